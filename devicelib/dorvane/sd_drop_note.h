#pragma once

// What the network driver drops for want of room is traced once, and again
// only after the waiting have become fewer: a crowd of announcements costs
// one line, not one per service.

#include "devicelib/dorvane/sd_bounds.h"

#include <atomic>
#include <cstddef>

namespace zarvo::dorvane {

class sd_drop_note {
public:
    explicit sd_drop_note(const sd_bounds& bounds)
        : bounds_(bounds)
    {
    }
    // Something was dropped for want of room under the named bound
    // (sd_bounds' member, and its value): traced unless it was already.
    void dropped(const char* what, const char* bound, std::size_t limit);
    // The services waiting for their resolve, as the DNS-SD front counts
    // them.
    void set_announced(std::size_t count) { announced_ = count; }
    // Traced again only once the announced, the queued attempts and the
    // reconnections are each fewer than half their bound.
    void settle(std::size_t queued, std::size_t reconnects);
    void clear() { dropping_ = false; }

private:
    const sd_bounds& bounds_;
    std::atomic<std::size_t> announced_{0};
    std::atomic<bool> dropping_{false};
};

} // namespace zarvo::dorvane
