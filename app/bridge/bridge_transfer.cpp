/*
 * Base behaviour shared by the bridge's transfer objects: a network manager made on first use
 * through the factory given at construction, keep and discard that do nothing, and report, which
 * forwards each end through ended.
 */
#include "app/bridge/bridge_transfer.h"

#include <QNetworkAccessManager>

BridgeTransfer::BridgeTransfer(ManagerFactory makeManager)
    : m_makeManager(std::move(makeManager))
{
}

BridgeTransfer::~BridgeTransfer() = default;

QNetworkAccessManager* BridgeTransfer::manager()
{
    // QPointer clears itself if the manager is destroyed, so the next call makes a fresh one.
    if (!m_manager)
        m_manager = m_makeManager(this);
    return m_manager;
}

ConnectGlobals::KeepResult BridgeTransfer::keep(const ConnectGlobals::TransferEnd&)
{
    return ConnectGlobals::KeepResult();
}

void BridgeTransfer::discard(const ConnectGlobals::TransferEnd&) {}

void BridgeTransfer::report(const ConnectGlobals::TransferEnd& end)
{
    emit ended(end);
}
