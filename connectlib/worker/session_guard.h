#pragma once

#include "connectlib/export.h"
#include "devicelib/core/session_hold.h"

#include <mutex>

namespace zarvo {
class session;
}

namespace ConnectLib {

class SessionGuard;

// One use of a guarded session: holds one lock of the guard's recursive
// mutex from getSessionPointer until it is destroyed. Move-only, so exactly
// the lock that was taken is released, once.
class KTLIB_EXPORT SessionPointer {
public:
    SessionPointer(SessionPointer&& other) noexcept;
    SessionPointer& operator=(SessionPointer&& other) noexcept;
    SessionPointer(const SessionPointer&) = delete;
    SessionPointer& operator=(const SessionPointer&) = delete;
    ~SessionPointer();

    explicit operator bool() const { return m_session != nullptr; }
    bool operator!() const { return m_session == nullptr; }

    // The held pointer is the left operand.
    bool operator==(const zarvo::session* other) const;
    bool operator!=(const zarvo::session* other) const;
    bool operator<(const zarvo::session* other) const;
    bool operator>(const zarvo::session* other) const;
    bool operator<=(const zarvo::session* other) const;
    bool operator>=(const zarvo::session* other) const;

    // Throw zarvo::session_expired when the guard had been emptied.
    zarvo::session* operator->();
    const zarvo::session* operator->() const;
    zarvo::session& operator*();
    const zarvo::session& operator*() const;

    // Unchecked; null once the guard has been emptied.
    zarvo::session* raw() { return m_session; }
    const zarvo::session* raw() const { return m_session; }

private:
    friend class SessionGuard;
    // mutex is already locked once for this pointer.
    SessionPointer(zarvo::session* session, std::recursive_mutex& mutex);

    void release();

    std::recursive_mutex* m_mutex;
    zarvo::session* m_session;
};

// Couples a device session, owned by the device library, with a recursive
// mutex. Every use of the session holds the mutex through a SessionPointer;
// nullify() empties the guard for good once the running use has ended.
//
// The guard holds its session (zarvo::session_hold) from its construction,
// in the listener's callback, until it is emptied or deleted: a worker's use
// keeps the session whatever the order in which the adapter forgets the
// guard, the session's disconnected returns and the guard is emptied. The
// hold ends after the guard's locks, so the session may go then.
class KTLIB_EXPORT SessionGuard {
public:
    // session must be alive: the guard is made inside a listener callback.
    explicit SessionGuard(zarvo::session* session);
    // Takes the other guard's session, and a hold of its own on it; shares no
    // lock with it.
    SessionGuard(const SessionGuard& other);
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard();

    // Waits while another thread uses the session; the owning thread may nest.
    SessionPointer getSessionPointer();
    // Waits for the use in progress, then forgets the session and lets go of
    // it (which may delete it, on this thread).
    void nullify();
    // Asks the use in progress to end (the session's cancel, which waits
    // for no transfer) without waiting for it: a closing provider cannot
    // wait for as long as a peer keeps a transfer going.
    void cancelRunning();

    // Guards alive in the process, for leak checks.
    static int instances();

private:
    zarvo::session* m_session;
    // Keeps m_session alive while it is set.
    zarvo::session_hold m_hold;
    // A standard mutex, so race checkers see it.
    mutable std::recursive_mutex m_mutex;
    // Held while the session is forgotten (after m_mutex) and while it is
    // cancelled (alone), so a cancel never meets a session that has gone.
    std::mutex m_cancelMutex;
};

} // namespace ConnectLib
