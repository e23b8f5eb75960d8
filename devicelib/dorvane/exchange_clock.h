#pragma once

// The waits of one exchange with a network device, asked by each of its
// reads and writes: how long it may wait now.

#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/platform/tcp_stream.h"

#include <cstddef>

namespace zarvo::dorvane {

// A transfer of the exchange waits at most idle_ms for each arrival, and
// ends by until however its bytes trickle.
struct exchange_wait {
    int idle_ms = -1;
    platform::stream_clock::time_point until = platform::no_deadline;
};

// Only the exchange's own bytes move it on (exchange_bounds); the caller
// never reports a device notification. Used by the thread that holds the
// exchange only.
class exchange_clock {
public:
    using time_point = platform::stream_clock::time_point;

    // An exchange begins now. registering: none has completed on the link
    // yet, so the exchange is bound as a whole and each arrival waited for
    // at most first_idle_ms.
    void begin(const exchange_bounds& bounds, bool registering, int first_idle_ms);
    // Bytes of the exchange's own went out or came in.
    void moved(std::size_t bytes);
    // How long a read or write may wait now, given the callback's idle wait
    // (below 0: none).
    exchange_wait next(int idle_ms) const;
    // The same for a frame's body whose header came at header_at.
    exchange_wait body(int idle_ms, time_point header_at) const;
    // The most a transfer should take at once, so that what it moved counts
    // before the window would end without it.
    std::size_t step() const;
    // A transfer that timed out with until passed was ended by a bound of
    // the exchange, not by its idle wait.
    static bool bound_passed(const exchange_wait& wait);

private:
    exchange_bounds bounds_;
    bool registering_ = false;
    int first_idle_ms_ = -1;
    time_point whole_until_ = platform::no_deadline;
    time_point window_began_{};
    std::size_t window_bytes_ = 0;
};

} // namespace zarvo::dorvane
