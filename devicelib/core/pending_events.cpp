/*
 * Keeps one session's device events under one mutex. add stores a single entry per kind,
 * overwriting the level of a kind already held, and reports whether the caller must start a
 * delivering thread. take hands entries out front first, and clears delivering_ when none is left
 * so that the next add starts a new thread. drop ends everything for good.
 */
#include "devicelib/core/pending_events.h"

#include <boost/thread/locks.hpp>

#include <algorithm>

namespace zarvo::core {

bool pending_events::add(kind what, int level)
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (dropped_)
        return false;
    const auto held = std::find_if(queue_.begin(), queue_.end(),
                                   [what](const event& e) { return e.what == what; });
    if (held != queue_.end())
        held->level = level;
    else
        queue_.push_back(event{what, level});
    // A thread that is delivering now will reach this entry through take, so no second one is
    // started.
    if (delivering_)
        return false;
    delivering_ = true;
    return true;
}

bool pending_events::take(event& out)
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    if (dropped_ || queue_.empty()) {
        delivering_ = false;
        return false;
    }
    out = queue_.front();
    queue_.erase(queue_.begin());
    return true;
}

void pending_events::stopped()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    delivering_ = false;
}

void pending_events::drop()
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    dropped_ = true;
    delivering_ = false;
    queue_.clear();
}

std::size_t pending_events::size() const
{
    boost::lock_guard<boost::mutex> lock(mutex_);
    return queue_.size();
}

} // namespace zarvo::core
