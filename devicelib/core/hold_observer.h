#pragma once

// What tests see of a session's holders letting go (exported for the tests
// of programs over the shared library, not for clients): an observer may
// stop the letting thread just before or just after its hold ends, and so
// stand for that thread being preempted there.

#include "devicelib/export.h"

#include <cstdint>

namespace zarvo::core {

enum class hold_moment {
    letting_go, // the holder's locks are released, its hold not yet
    deleted,    // it was the last: the session is gone (before let_go)
    let_go,     // its hold has ended; the session may be gone already
};

// session is the session's address as a number: it tells sessions apart and
// is no way to one, which may be gone after letting_go.
// holder names the holder ("core", "session_hold", which a session_lock
// holds by, "cancel", "fetch", "query", "device command", ...).
using hold_observer = void (*)(std::uintptr_t session, const char* holder, hold_moment moment);

// Replaces the observer; null (the default) observes nothing.
ZARVO_EXPORT void set_hold_observer(hold_observer observer) noexcept;
void observe_hold(std::uintptr_t session, const char* holder, hold_moment moment) noexcept;

} // namespace zarvo::core
