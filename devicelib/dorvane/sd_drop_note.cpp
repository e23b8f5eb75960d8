/*
 * Traces a drop for want of room once, then stays silent until settle finds every count below half
 * its bound, or clear resets it.
 */
#include "devicelib/dorvane/sd_drop_note.h"

#include "devicelib/trace/trace.h"

namespace zarvo::dorvane {

void sd_drop_note::dropped(const char* what, const char* bound, std::size_t limit)
{
    // exchange returns the earlier flag, so only the first drop traces.
    if (dropping_.exchange(true))
        return;
    ZARVO_TRACE("zarvo::dorvane::sd_drop_note::dropped",
                "%s dropped: sd_bounds::%s (%zu) reached; what follows is dropped too until "
                "fewer devices wait to be connected",
                what, bound, limit);
}

void sd_drop_note::settle(std::size_t queued, std::size_t reconnects)
{
    // With max_waiting 8, queued and reconnects must each be 3 or fewer.
    if (announced_ < bounds_.max_announced / 2 && queued < bounds_.max_waiting / 2 &&
        reconnects < bounds_.max_waiting / 2)
        dropping_ = false;
}

} // namespace zarvo::dorvane
