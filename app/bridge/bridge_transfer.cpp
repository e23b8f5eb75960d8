#include "app/bridge/bridge_transfer.h"

#include "app/bridge/jsobject_p.h"

#include <QNetworkAccessManager>

BridgeTransfer::BridgeTransfer(JsObjectPrivate& bridge)
    : m_bridge(bridge)
{
}

BridgeTransfer::~BridgeTransfer() = default;

QNetworkAccessManager* BridgeTransfer::manager()
{
    if (!m_manager)
        m_manager = m_bridge.newNetworkManager(this);
    return m_manager;
}
