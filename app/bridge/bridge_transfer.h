#pragma once

#include "app/bridge/transfer_end.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;

// What every transfer object of the bridge is. It owns its replies and what
// it keeps of them, and settles each reply once (settleReply); then it
// reports the end to its owner, the facade, as a reply reports finished():
// the facade judges the end, talks to the page and tells the object to keep
// what it settled, or to discard it. A transfer object never talks to the
// page itself: no page signal, no page variable, no script.
class BridgeTransfer : public QObject {
    Q_OBJECT
public:
    // Makes a network manager for owner: the facade's, so that every
    // transfer shares the page's cookie store and TLS error handling.
    using ManagerFactory = std::function<QNetworkAccessManager*(QObject* owner)>;

    ~BridgeTransfer() override;

    // The facade's word on the end it was just given: keep what was settled
    // (a file put in place, a body stored), or drop it.
    virtual ConnectGlobals::KeepResult keep(const ConnectGlobals::TransferEnd& end);
    virtual void discard(const ConnectGlobals::TransferEnd& end);

signals:
    // A transfer ended; the facade handles it before this returns.
    void ended(const ConnectGlobals::TransferEnd& end);

protected:
    explicit BridgeTransfer(ManagerFactory makeManager);
    // The object's own manager, made on first use.
    QNetworkAccessManager* manager();
    // Reports end to the facade.
    void report(const ConnectGlobals::TransferEnd& end);

private:
    ManagerFactory m_makeManager;
    QPointer<QNetworkAccessManager> m_manager;
};
