#include "devicelib/dorvane/sd_drop_note.h"

#include "devicelib/trace/trace.h"

namespace zarvo::dorvane {

void sd_drop_note::dropped(const char* what)
{
    if (dropping_.exchange(true))
        return;
    ZARVO_TRACE("zarvo::dorvane::sd_driver::queue_attempt",
                "more than %zu devices wait to be connected: %s dropped, and what follows "
                "until they are fewer",
                bounds_.max_waiting, what);
}

void sd_drop_note::settle(std::size_t queued, std::size_t reconnects)
{
    if (announced_ < bounds_.max_announced / 2 && queued < bounds_.max_waiting / 2 &&
        reconnects < bounds_.max_waiting / 2)
        dropping_ = false;
}

} // namespace zarvo::dorvane
