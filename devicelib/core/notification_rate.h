#pragma once

#include <chrono>
#include <mutex>

namespace zarvo::core {

// How many notifications a device link takes before it counts the device as
// flooding: a burst of `burst`, then `per_second` on average. A device that
// behaves sends a few a minute; a peer past this is disconnected, so that no
// queue or thread of the host grows with what it sends. Safe from any thread.
class notification_rate {
public:
    static constexpr double burst = 1000;
    static constexpr double per_second = 100;

    // Counts one notification; false once the link is over the rate (and
    // from then on).
    bool admit();

private:
    using clock = std::chrono::steady_clock;

    std::mutex mutex_;
    double allowance_ = burst;
    clock::time_point last_ = clock::now();
    bool exceeded_ = false;
};

} // namespace zarvo::core
