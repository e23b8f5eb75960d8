/*
 * Rate-limits notifications as a token bucket; once one call finds less than one token, exceeded_
 * is set and later calls are refused.
 */
#include "devicelib/core/notification_rate.h"

#include <algorithm>

namespace zarvo::core {

bool notification_rate::admit()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (exceeded_)
        return false;
    const auto now = clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    // Refill by elapsed seconds, capped at burst: with per_second 2, half a second adds one token.
    allowance_ = std::min(burst, allowance_ + elapsed * per_second);
    if (allowance_ < 1) {
        exceeded_ = true;
        return false;
    }
    allowance_ -= 1;
    return true;
}

} // namespace zarvo::core
