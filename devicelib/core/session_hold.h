#pragma once

// Who may touch a session, and until when.
//
// The core makes a session when the first connection of a device appears and
// holds one reference to it. Every holder adds one for as long as it uses the
// session; the last one to let go deletes it, on its own thread and never
// under a mutex of the session. The holders are:
// - the core, from the session's creation until its last connection has gone
//   and every listener's notification threads for it have ended (each
//   listener's disconnected has returned);
// - every call of a session member, for the whole call (a device operation,
//   an inspection such as connection_count, cancel, a device command with all
//   the operations it sends again);
// - every zarvo::session_lock, from its construction until its destructor
//   has released the device lock;
// - every zarvo::session_hold, from its construction until it is destroyed
//   or reset.
// A client may touch a session it was given in a listener callback until that
// listener's disconnected for it has returned, and afterwards only through a
// session_hold (or a session_lock) it took before then. So a thread that uses
// a session on behalf of a callback takes a session_hold while the callback
// still runs, and the session stays, expired but valid, for as long as the
// thread keeps it: its device operations then raise zarvo::session_expired.
// The core never waits for a holder.

#include "devicelib/export.h"

namespace zarvo {

class session;

namespace core {
class session;
}

// A hold on one session: the session is not deleted while it exists. A hold
// on a session that is not this library's (a client's own implementation)
// holds nothing: its owner decides its life.
class ZARVO_EXPORT session_hold {
public:
    // Holds nothing.
    session_hold() noexcept = default;
    // Takes a hold on s, which must be alive now (see above).
    explicit session_hold(zarvo::session& s);
    // One more hold on the same session.
    session_hold(const session_hold& other) noexcept;
    session_hold(session_hold&& other) noexcept;
    session_hold& operator=(const session_hold& other) noexcept;
    session_hold& operator=(session_hold&& other) noexcept;
    // Lets go; may delete the session, so no mutex of the session may be held.
    ~session_hold();

    // Lets go now; afterwards the hold holds nothing.
    void reset() noexcept;
    // Whether it holds a session of this library.
    bool holds() const noexcept { return session_ != nullptr; }

private:
    core::session* session_ = nullptr;
};

} // namespace zarvo
