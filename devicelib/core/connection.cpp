#include "devicelib/core/connection.h"

#include "devicelib/errors/errors.h"

namespace zarvo::core {

connection::~connection() = default;

connection::placement_type connection::placement()
{
    throw zarvo::not_implemented("Device's placement is not known.");
}

bool connection::end_unregistered()
{
    return false;
}

void connection::mark_registered()
{
    // The time first: a reader that sees the flag sees the time too.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::chrono::steady_clock::rep none = 0;
    registered_at_.compare_exchange_strong(none, now);
    registered_ = true;
}

void connection::mark_answered()
{
    // Answers before the registration (its own reads) earn nothing.
    if (registered_)
        answered_registered_ = true;
}

bool connection::proven(std::chrono::steady_clock::duration after) const
{
    if (!registered_ || !answered_registered_)
        return false;
    const std::chrono::steady_clock::time_point registered{
        std::chrono::steady_clock::duration(registered_at_.load())};
    return std::chrono::steady_clock::now() - registered >= after;
}

} // namespace zarvo::core
