#pragma once

#include <QObject>
#include <QPointer>

class JsObjectPrivate;
class QNetworkAccessManager;

// What every transfer object of the bridge has: the bridge whose page it
// answers, and a network manager of its own, made on first use.
class BridgeTransfer : public QObject {
protected:
    explicit BridgeTransfer(JsObjectPrivate& bridge);
    ~BridgeTransfer() override;
    QNetworkAccessManager* manager();

    JsObjectPrivate& m_bridge;

private:
    QPointer<QNetworkAccessManager> m_manager;
};
