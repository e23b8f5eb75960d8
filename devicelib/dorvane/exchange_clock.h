#pragma once

// The waits of one exchange with a network device, asked by each of its
// reads and writes: how long it may wait now.

#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/platform/tcp_stream.h"

#include <chrono>
#include <cstddef>

namespace zarvo::dorvane {

// A transfer of the exchange waits at most idle_ms for each arrival, and
// ends by until however its bytes trickle.
struct exchange_wait {
    int idle_ms = -1;
    platform::stream_clock::time_point until = platform::no_deadline;
};

// One rule cuts a working exchange: too few of its own bytes within the
// low-speed window (exchange_bounds). Everything else bounds a stall: the
// idle wait of each arrival, and a frame's body that stops. Only the
// exchange's own bytes move it on; a device notification never does. Used
// by the thread that holds the exchange only.
class exchange_clock {
public:
    using time_point = platform::stream_clock::time_point;
    using now_function = time_point (*)();

    // now: the clock the exchange's instants come from (tests play a
    // transfer on one of their own).
    explicit exchange_clock(now_function now = &platform::stream_clock::now);

    // An exchange begins now. registering: none has completed on the link
    // yet, so the exchange is bound as a whole and each arrival waited for
    // at most bounds.first_exchange instead of bounds.idle.
    void begin(const exchange_bounds& bounds, bool registering);
    // Bytes of the exchange's own went out or came in.
    void moved(std::size_t bytes);

    // The device's next answer (a frame or a status) is awaited now. Device
    // notifications that come before it are read within the same wait: they
    // never extend it.
    void await_answer();
    // The next frame's header: what is left of the answer's wait.
    exchange_wait header() const;
    // A notification came before the answer and the answer's wait is over.
    bool answer_wait_over() const;
    // A frame's body whose header came at header_at. own: the answer's, whose
    // pace only the low-speed rule judges, so a frame bound only stops a
    // stall; a notification's moves nothing and is bound as a whole.
    exchange_wait body(bool own, time_point header_at) const;
    // A frame of the exchange's own sent whole.
    exchange_wait send() const;

    // The most a read should take at once, so that what it moved counts
    // before the window would end without it.
    std::size_t step() const;
    // A transfer that timed out with until passed was ended by a bound of
    // the exchange, not by its idle wait.
    static bool bound_passed(const exchange_wait& wait);

private:
    // The idle wait of each arrival (registering: the first exchange's).
    int idle_ms() const;
    // The low-speed window's end, or the registration's whole bound.
    time_point until() const;

    now_function now_;
    exchange_bounds bounds_;
    bool registering_ = false;
    time_point whole_until_ = platform::no_deadline;
    time_point window_began_{};
    std::size_t window_bytes_ = 0;
    time_point answer_until_ = platform::no_deadline;
};

} // namespace zarvo::dorvane
