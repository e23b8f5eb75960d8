/*
 * Counts references on a core::session. Constructing or copying a hold retains, moving hands the
 * pointer over and empties the source, and reset or destruction releases, which may delete the
 * session.
 */
#include "devicelib/core/session_hold.h"

#include "devicelib/core/core_session.h"

#include <utility>

namespace zarvo {

namespace {

const char* const hold_name = "session_hold";

} // namespace

session_hold::session_hold(zarvo::session& s)
    : session_(dynamic_cast<core::session*>(&s))
{
    if (session_)
        session_->retain();
}

session_hold::session_hold(const session_hold& other) noexcept
    : session_(other.session_)
{
    if (session_)
        session_->retain();
}

session_hold::session_hold(session_hold&& other) noexcept
    : session_(std::exchange(other.session_, nullptr))
{
}

session_hold& session_hold::operator=(const session_hold& other) noexcept
{
    // Copy first, then move: the new retain is taken before the old hold is let go, so assigning a
    // hold on the same session never drops its count to zero.
    if (this != &other) {
        session_hold copy(other);
        *this = std::move(copy);
    }
    return *this;
}

session_hold& session_hold::operator=(session_hold&& other) noexcept
{
    if (this != &other) {
        reset();
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

session_hold::~session_hold()
{
    reset();
}

void session_hold::reset() noexcept
{
    if (core::session* held = std::exchange(session_, nullptr))
        held->release(hold_name);
}

} // namespace zarvo
