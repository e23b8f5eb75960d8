#include "connectlib/provider/lz2_listener.h"

#include "connectlib/common/test_points.h"
#include "connectlib/worker/session_guard.h"
#include "devicelib/core/session.h"

namespace ConnectLib {

namespace {

// The transport of the session's current link; empty when it has none.
QString currentLink(zarvo::session& s)
{
    try {
        zarvo::core::connection* current = s.current_connection();
        return current ? QString::fromStdString(s.transport(current)) : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace

LZ2Listener::LZ2Listener(QObject* parent)
    : QObject(parent)
{
    deviceattachlistner::instance().subscribe(this);
}

LZ2Listener::~LZ2Listener()
{
    deviceattachlistner::instance().unsubscribe(this);
    // The library's stop tells every session disconnected, a session whose
    // connections it has not withdrawn yet included, which then stays in
    // the map. No callback runs any more: its guard lets go of the session
    // (which the library deletes once it has withdrawn the connections), and
    // a guard no worker took goes with the map.
    for (SessionGuard* guard : qAsConst(m_sessions)) {
        guard->nullify();
        if (!m_guards.value(guard).adopted)
            delete guard;
    }
    m_sessions.clear();
    m_guards.clear();
}

SessionGuard* LZ2Listener::useLocked(zarvo::session* s)
{
    SessionGuard* guard = m_sessions.value(s);
    if (guard)
        ++m_guards[guard].uses;
    return guard;
}

void LZ2Listener::release(SessionGuard* guard)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_guards[guard].uses;
    m_released.notify_all();
}

void LZ2Listener::forget(SessionGuard* guard)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto entry = m_sessions.begin(); entry != m_sessions.end();) {
        if (entry.value() == guard) {
            m_links.remove(entry.key());
            entry = m_sessions.erase(entry);
        } else
            ++entry;
    }
    // A slot still running with the guard returns soon: its session is gone
    // or the guard emptied, so it finds no session to wait on.
    m_released.wait(lock, [&] { return m_guards.value(guard).uses == 0; });
    m_guards.remove(guard);
}

void LZ2Listener::guardAdopted(SessionGuard* guard)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_guards[guard].adopted = true;
}

void LZ2Listener::established(zarvo::session& s)
{
    SessionGuard* guard = nullptr;
    const QString link = currentLink(s);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sessions.contains(&s)) {
            guard = new SessionGuard(&s);
            m_sessions.insert(&s, guard);
            m_links.insert(&s, link);
            m_guards.insert(guard, GuardState{1, false});
        }
    }
    // A further connection changes nothing unless it took the session over.
    if (!guard) {
        registerAgainIfLinkChanged(s);
        return;
    }
    // The registration runs inside this emission, outside the mutex: other
    // devices' callbacks go on while it waits on its device.
    emit SIGNAL_SessionEstablished(this, guard);
    release(guard);
}

void LZ2Listener::registerAgainIfLinkChanged(zarvo::session& s)
{
    const QString link = currentLink(s);
    SessionGuard* previous = nullptr;
    SessionGuard* guard = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        previous = m_sessions.value(&s);
        // A registration under way decides first.
        m_released.wait(lock, [&] {
            return m_sessions.value(&s) != previous || m_guards.value(previous).uses == 0;
        });
        if (!previous || m_sessions.value(&s) != previous || link.isEmpty() ||
            m_links.value(&s) == link)
            return;
        guard = new SessionGuard(&s);
        m_sessions.insert(&s, guard);
        m_links.insert(&s, link);
        m_guards.insert(guard, GuardState{1, false});
    }
    // The earlier worker's running operation ends first, and it begins no
    // other: the two registrations would meet on the device's lock, and the
    // earlier one would go on over a link that is no longer the device's.
    previous->nullify();
    emit SIGNAL_SessionEstablished(this, guard);
    bool endPrevious = false;
    bool dropPrevious = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_guards.contains(previous)) {
            // Let go of by the new registration.
        } else if (!m_guards.value(previous).adopted) {
            // The earlier registration had been dropped: its guard, which
            // nothing else holds now, goes.
            m_released.wait(lock, [&] { return m_guards.value(previous).uses == 0; });
            m_guards.remove(previous);
            dropPrevious = true;
        } else {
            // The new registration failed, or the session ended meanwhile:
            // the earlier registration ends all the same.
            endPrevious = true;
        }
    }
    if (dropPrevious)
        delete previous;
    if (endPrevious)
        emit SIGNAL_SessionDisappeared(s.device_id(), previous);
    release(guard);
}

void LZ2Listener::forward(zarvo::session& s, const std::function<void(SessionGuard*)>& emitter)
{
    SessionGuard* guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        guard = useLocked(&s);
    }
    if (!guard)
        return;
    // The slot may wait for the device's running operation: outside the
    // mutex.
    emitter(guard);
    release(guard);
}

void LZ2Listener::rerouted(zarvo::session& s)
{
    forward(s, [this](SessionGuard* guard) { emit SIGNAL_SessionRerouted(guard); });
}

void LZ2Listener::disconnected(zarvo::session& s)
{
    reachTestPoint(TestPoint::SessionDisconnecting);
    // The loss of one of several connections changes nothing, unless the
    // current link's kind changed with it.
    if (s.connection_count() != 0) {
        registerAgainIfLinkChanged(s);
        return;
    }
    SessionGuard* guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        guard = useLocked(&s);
        if (!guard)
            return;
        m_sessions.remove(&s);
        m_links.remove(&s);
    }
    // Waits for the device's running operation, or its registration's
    // reads, with no lock of the adapter held.
    guard->nullify();
    bool adopted = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A registration still under way decides before its use ends whether
        // a worker takes the guard.
        m_released.wait(lock, [&] {
            const GuardState state = m_guards.value(guard);
            return state.adopted || state.uses == 1;
        });
        adopted = m_guards.value(guard).adopted;
        if (!adopted)
            m_guards.remove(guard);
    }
    emit SIGNAL_SessionDisappeared(s.device_id(), guard);
    // Nobody else can reach a guard that no worker took: it left the map,
    // and every other use of it has ended.
    if (adopted)
        release(guard);
    else
        delete guard;
}

void LZ2Listener::idling(zarvo::session& s)
{
    forward(s, [this](SessionGuard* guard) { emit SIGNAL_SessionIdling(guard); });
}

void LZ2Listener::battery_status(zarvo::session& s, int level)
{
    forward(s,
            [this, level](SessionGuard* guard) { emit SIGNAL_SessionBatteryStatus(guard, level); });
}

void LZ2Listener::dorvane_device_attached()
{
    emit SIGNAL_DorvaneAttached();
}

void LZ2Listener::dorvane_device_detached()
{
    emit SIGNAL_DorvaneDetached();
}

} // namespace ConnectLib
