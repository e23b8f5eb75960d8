/*
 * Keeps the deadlines of one exchange and turns them into the idle wait and end instant that each
 * read or write gets. begin sets the bounds and starts the low-speed window, and when registering
 * a whole-exchange deadline. moved restarts the window, and await_answer fixes the deadline that
 * header counts down. begin must come first, because the bounds and the window's start are set
 * only there.
 */
#include "devicelib/dorvane/exchange_clock.h"

#include <algorithm>

namespace zarvo::dorvane {
namespace {

// Negative becomes -1, which this clock treats as no idle limit; a huge count is cut to the
// largest int (3,000,000,000 ms gives 2147483647) rather than wrapped.
int milliseconds_of(std::chrono::milliseconds wait)
{
    if (wait.count() < 0)
        return -1;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 0x7FFFFFFF));
}

} // namespace

exchange_clock::exchange_clock(now_function now)
    : now_(now)
{
}

void exchange_clock::begin(const exchange_bounds& bounds, bool registering)
{
    bounds_ = bounds;
    registering_ = registering;
    window_began_ = now_();
    window_bytes_ = 0;
    whole_until_ = registering ? window_began_ + bounds.registration : platform::no_deadline;
    answer_until_ = platform::no_deadline;
}

void exchange_clock::moved(std::size_t bytes)
{
    // With 16384 as the minimum, 10000 then 7000 bytes make 17000 and restart the window at zero;
    // the 616 over are not carried.
    window_bytes_ += bytes;
    // Enough came: a new window begins.
    if (window_bytes_ >= bounds_.low_speed_bytes) {
        window_began_ = now_();
        window_bytes_ = 0;
    }
}

int exchange_clock::idle_ms() const
{
    // Registering takes the shorter wait: idle 10000 and first_exchange 3000 give 3000.
    return milliseconds_of(registering_ ? std::min(bounds_.idle, bounds_.first_exchange)
                                        : bounds_.idle);
}

exchange_clock::time_point exchange_clock::until() const
{
    return std::min(whole_until_, window_began_ + bounds_.low_speed_window);
}

void exchange_clock::await_answer()
{
    const int idle = idle_ms();
    answer_until_ = idle < 0 ? platform::no_deadline : now_() + std::chrono::milliseconds(idle);
}

exchange_wait exchange_clock::header() const
{
    exchange_wait wait;
    wait.idle_ms = idle_ms();
    if (answer_until_ != platform::no_deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(answer_until_ - now_());
        // A passed deadline gives 0, an immediate timeout, never a negative that would mean no
        // limit.
        wait.idle_ms = std::max(milliseconds_of(left), 0);
    }
    wait.until = until();
    return wait;
}

bool exchange_clock::answer_wait_over() const
{
    return answer_until_ != platform::no_deadline && now_() >= answer_until_;
}

exchange_wait exchange_clock::body(bool own, time_point header_at) const
{
    exchange_wait wait;
    wait.idle_ms = idle_ms();
    wait.until = until();
    if (own) {
        // However slowly it comes, a frame that keeps coming is the
        // low-speed rule's to judge; the frame bound only ends a stop.
        const int stall = milliseconds_of(bounds_.frame);
        // The frame bound wins when shorter or when the idle wait is unlimited: idle 10000, frame
        // 5000 give 5000.
        if (wait.idle_ms < 0 || stall < wait.idle_ms)
            wait.idle_ms = stall;
    } else {
        wait.until = std::min(wait.until, header_at + bounds_.frame);
    }
    return wait;
}

exchange_wait exchange_clock::send() const
{
    exchange_wait wait;
    wait.idle_ms = idle_ms();
    wait.until = until();
    return wait;
}

std::size_t exchange_clock::step() const
{
    // At least 1, so a zero low_speed_bytes never asks for a zero-byte read.
    return std::max<std::size_t>(bounds_.low_speed_bytes, 1);
}

bool exchange_clock::bound_passed(const exchange_wait& wait)
{
    return wait.until != platform::no_deadline && platform::stream_clock::now() >= wait.until;
}

} // namespace zarvo::dorvane
