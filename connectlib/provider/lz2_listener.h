#pragma once

#include "connectlib/attach/deviceattachlistner.h"
#include "connectlib/export.h"
#include "devicelib/core/listener.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace zarvo {
class session;
}

namespace ConnectLib {

class SessionGuard;

// The library's listener on the device library: one guard per established
// session, kept in a map under a non-recursive mutex, and every callback
// turned into a signal. The device library calls on its own threads, which
// run no event loop; the provider connects the session signals directly, so
// its slots run inside the callbacks.
//
// The mutex is held only to look the map up and change it, never while a
// slot runs: a registration reads its device, and an event's slot waits for
// the device's running operation, each under its own guard only, so no
// device's registration or operation keeps another device's callbacks
// waiting. A callback that hands a guard to a slot counts as a use of the
// guard until the slot returns; the guard is deleted only once its uses
// have ended.
//
// A guard belongs to the device's worker once registration hands it over
// (guardAdopted); a guard no worker took is deleted when its session ends.
class KTLIB_EXPORT LZ2Listener : public QObject,
                                 public zarvo::listener,
                                 public deviceattachlistner::deviceattach_subscriber {
    Q_OBJECT
public:
    // Subscribes to the USB attach listener.
    explicit LZ2Listener(QObject* parent = nullptr);
    // Withdraws the attach subscription, waiting for a callback in progress.
    // Stop the listener first. Guards still in the map are emptied, and
    // those no worker took deleted.
    ~LZ2Listener() override;

    // The adapter lets go of the guard, which its worker is about to delete:
    // removes its entry and waits until the callbacks using it have ended.
    // Takes no guard's mutex.
    void forget(SessionGuard* guard);

    // Registration has given guard to a worker. Called from a slot of
    // SIGNAL_SessionEstablished, on that callback's thread, without the
    // guard's mutex.
    void guardAdopted(SessionGuard* guard);

    // zarvo::listener. established registers a session's first connection;
    // disconnected ends it when its last connection has gone. A further
    // connection, or the loss of one, that changes the kind of the session's
    // current link (a USB link taking over from a network one, which may
    // only have claimed the device's id) registers the session anew.
    void established(zarvo::session& s) override;
    // The device library never calls it.
    void rerouted(zarvo::session& s) override;
    void disconnected(zarvo::session& s) override;
    // Forwarded for a session in the map only.
    void idling(zarvo::session& s) override;
    void battery_status(zarvo::session& s, int level) override;

    // deviceattachlistner::deviceattach_subscriber
    void dorvane_device_attached() override;
    void dorvane_device_detached() override;

signals:
    // Each emitted without the map's mutex, the guard in use until the slot
    // returns.
    void SIGNAL_SessionEstablished(ConnectLib::LZ2Listener* listener,
                                   ConnectLib::SessionGuard* session);
    void SIGNAL_SessionRerouted(ConnectLib::SessionGuard* session);
    // The session's last connection has gone; session is its guard, emptied
    // already.
    void SIGNAL_SessionDisappeared(quint64 device_id, ConnectLib::SessionGuard* session);
    void SIGNAL_SessionIdling(ConnectLib::SessionGuard* session);
    void SIGNAL_SessionBatteryStatus(ConnectLib::SessionGuard* session, int charge);
    void SIGNAL_DorvaneAttached();
    void SIGNAL_DorvaneDetached();

protected:
    // What the adapter knows of a guard it made.
    struct GuardState {
        // Callbacks using the guard outside the mutex.
        int uses = 0;
        // A worker owns it.
        bool adopted = false;
    };
    // Under m_mutex: the session's guard, counted as used; null when the
    // session is not in the map.
    SessionGuard* useLocked(zarvo::session* s);
    // Ends a use of guard.
    void release(SessionGuard* guard);
    // Hands the session's guard, if it is in the map, to emitter as a use.
    void forward(zarvo::session& s, const std::function<void(SessionGuard*)>& emitter);
    // Registers s anew under a new guard when its current link's kind is
    // not the one its guard was made for; the earlier registration ends
    // either way, its guard emptied before the new one reads the device.
    void registerAgainIfLinkChanged(zarvo::session& s);

    // Lock order: this mutex before any guard's mutex, never the other way;
    // and no guard's mutex is ever waited for while it is held.
    std::mutex m_mutex;
    std::condition_variable m_released;
    QMap<zarvo::session*, SessionGuard*> m_sessions;
    // The kind of the current link each session's guard was made for.
    QMap<zarvo::session*, QString> m_links;
    QHash<SessionGuard*, GuardState> m_guards;
};

} // namespace ConnectLib
