#pragma once

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <vector>

namespace zarvo::core {

// The device events of one session waiting for one listener. A device may
// send events faster than a listener takes them, so each kind is held once:
// a repeated idle or sync request is the same news, and a battery level is
// replaced by the latest. Kinds are delivered in the order they first came.
// One thread at a time delivers them; the engine starts it when add says so.
class pending_events {
public:
    enum class kind { idle, battery, sync };
    struct event {
        kind what = kind::idle;
        int level = 0;
    };

    // Engine thread. True when no thread delivers them now: the caller starts
    // one (or calls stopped when it cannot). Nothing is held once dropped.
    bool add(kind what, int level = 0);
    // The delivering thread: the next event, or false when none is left (it
    // ends then; a later add starts another).
    bool take(event& out);
    // The delivering thread ended, or was never started.
    void stopped();
    // Forgets every event, now and later (the session or listener is gone).
    void drop();
    std::size_t size() const;

private:
    mutable boost::mutex mutex_;
    std::vector<event> queue_;
    bool delivering_ = false;
    bool dropped_ = false;
};

} // namespace zarvo::core
