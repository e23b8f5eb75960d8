#include "devicelib/dorvane/exchange_clock.h"

#include <algorithm>

namespace zarvo::dorvane {

void exchange_clock::begin(const exchange_bounds& bounds, bool registering, int first_idle_ms)
{
    bounds_ = bounds;
    registering_ = registering;
    first_idle_ms_ = first_idle_ms;
    window_began_ = platform::stream_clock::now();
    window_bytes_ = 0;
    whole_until_ = registering ? window_began_ + bounds.registration : platform::no_deadline;
}

void exchange_clock::moved(std::size_t bytes)
{
    window_bytes_ += bytes;
    // Enough came: a new window begins.
    if (window_bytes_ >= bounds_.low_speed_bytes) {
        window_began_ = platform::stream_clock::now();
        window_bytes_ = 0;
    }
}

exchange_wait exchange_clock::next(int idle_ms) const
{
    exchange_wait wait;
    wait.idle_ms = idle_ms;
    if (registering_ && idle_ms >= 0)
        wait.idle_ms = std::min(idle_ms, first_idle_ms_);
    wait.until = std::min(whole_until_, window_began_ + bounds_.low_speed_window);
    return wait;
}

exchange_wait exchange_clock::body(int idle_ms, time_point header_at) const
{
    exchange_wait wait = next(idle_ms);
    wait.until = std::min(wait.until, header_at + bounds_.frame);
    return wait;
}

std::size_t exchange_clock::step() const
{
    return std::max<std::size_t>(bounds_.low_speed_bytes, 1);
}

bool exchange_clock::bound_passed(const exchange_wait& wait)
{
    return wait.until != platform::no_deadline && platform::stream_clock::now() >= wait.until;
}

} // namespace zarvo::dorvane
