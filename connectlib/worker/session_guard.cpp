/*
 * Implements the guarded session and its per-use pointer. getSessionPointer locks the guard's
 * recursive mutex and hands that one lock to a move-only SessionPointer, which unlocks it on
 * destruction or move-assignment. Dereferencing throws session_expired once nullify has cleared
 * the session. nullify takes the recursive mutex and then the cancel mutex, so it waits for uses
 * on other threads. cancelRunning takes only the cancel mutex, so it can reach a session that is
 * in use.
 */
#include "connectlib/worker/session_guard.h"

#include "connectlib/common/test_points.h"
#include "devicelib/core/session.h"
#include "devicelib/errors/errors.h"

#include <atomic>
#include <functional>
#include <utility>

namespace ConnectLib {

SessionPointer::SessionPointer(zarvo::session* session, std::recursive_mutex& mutex)
    : m_mutex(&mutex)
    , m_session(session)
{
}

SessionPointer::SessionPointer(SessionPointer&& other) noexcept
    : m_mutex(other.m_mutex)
    , m_session(other.m_session)
{
    // Nulling the source's mutex makes its destructor unlock nothing, so the one lock passes over
    // exactly once.
    other.m_mutex = nullptr;
    other.m_session = nullptr;
}

SessionPointer& SessionPointer::operator=(SessionPointer&& other) noexcept
{
    if (this != &other) {
        // A self-move is skipped because it would unlock the lock this pointer keeps.
        release();
        m_mutex = other.m_mutex;
        m_session = other.m_session;
        other.m_mutex = nullptr;
        other.m_session = nullptr;
    }
    return *this;
}

SessionPointer::~SessionPointer()
{
    release();
}

void SessionPointer::release()
{
    if (m_mutex)
        m_mutex->unlock();
    m_mutex = nullptr;
}

bool SessionPointer::operator==(const zarvo::session* other) const
{
    return m_session == other;
}

bool SessionPointer::operator!=(const zarvo::session* other) const
{
    return m_session != other;
}

bool SessionPointer::operator<(const zarvo::session* other) const
{
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // guarantee.
    return std::less<const zarvo::session*>()(m_session, other);
}

bool SessionPointer::operator>(const zarvo::session* other) const
{
    return std::less<const zarvo::session*>()(other, m_session);
}

bool SessionPointer::operator<=(const zarvo::session* other) const
{
    return !(*this > other);
}

bool SessionPointer::operator>=(const zarvo::session* other) const
{
    return !(*this < other);
}

zarvo::session* SessionPointer::operator->()
{
    if (!m_session)
        throw zarvo::session_expired();
    return m_session;
}

const zarvo::session* SessionPointer::operator->() const
{
    if (!m_session)
        throw zarvo::session_expired();
    return m_session;
}

zarvo::session& SessionPointer::operator*()
{
    return *operator->();
}

const zarvo::session& SessionPointer::operator*() const
{
    return *operator->();
}

namespace {
std::atomic<int> guardsAlive{0};
} // namespace

SessionGuard::SessionGuard(zarvo::session* session)
    : m_session(session)
    , m_hold(session ? zarvo::session_hold(*session) : zarvo::session_hold())
{
    ++guardsAlive;
}

SessionGuard::SessionGuard(const SessionGuard& other)
    : m_session(nullptr)
{
    // Holding the other guard's mutex means a concurrent nullify cannot clear the pointer between
    // copying it and copying its hold.
    std::lock_guard<std::recursive_mutex> lock(other.m_mutex);
    m_session = other.m_session;
    m_hold = other.m_hold;
    ++guardsAlive;
}

SessionGuard::~SessionGuard()
{
    --guardsAlive;
}

int SessionGuard::instances()
{
    return guardsAlive;
}

SessionPointer SessionGuard::getSessionPointer()
{
    // The returned pointer releases this lock; a nested call on the same thread adds one more
    // recursive level.
    m_mutex.lock();
    return SessionPointer(m_session, m_mutex);
}

void SessionGuard::nullify()
{
    reachTestPoint(TestPoint::GuardEmptying);
    // Declared outside the locked scope so that dropping the hold, which may delete the session,
    // happens after both locks are released.
    zarvo::session_hold letGo;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
        m_session = nullptr;
        letGo = std::move(m_hold);
    }
    // Outside the guard's locks: the session may be deleted here.
}

void SessionGuard::cancelRunning()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    // m_mutex is not taken here, so a cancel does not wait for the running use.
    if (m_session)
        m_session->cancel();
}

} // namespace ConnectLib
