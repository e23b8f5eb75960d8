// How a window takes its device, publishes it to the pages and starts them.
#include "app/bridge/jsobject.h"
#include "app/logging/app_log.h"
#include "app/synchronizer/data_synchronizer.h"
#include "connectlib/common/common.h"

using ConnectLib::CPStateFlags;
using ConnectLib::TCData;

namespace {

// The one page every sync start loads; SLOT_showOfflineDialog also uses it as the last part of its
// shell path.
const QString syncPage = QStringLiteral("ui/index.html");

// Drops every whitespace character, not only the outer ones. For example, the model "X 1 Pro"
// becomes "X1Pro" for tcmodel, while tcfullmodel keeps the spaces.
QString withoutBlanks(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

} // namespace

// Saves the nine pairs one by one through the bridge, in table order. tcstatus holds the record's
// state as the text of its flags.
void DataSynchronizer::publishTCData(const TCData& tcData)
{
    const struct {
        const char* key;
        QString value;
    } variables[] = {
        {"tcmodel", withoutBlanks(tcData.model())},
        {"tcfullmodel", tcData.model()},
        {"tcdeviceid", tcData.deviceIdAsHexString()},
        {"tcbootloader", tcData.bootloader()},
        {"tcfirmware", tcData.firmware()},
        {"tctype", tcData.type()},
        {"tccolor", tcData.color()},
        {"tcdesign", tcData.design()},
        {"tcstatus", ConnectLib::Common::stringFromStateFlags(CPStateFlags(tcData.tcState()))},
    };
    for (const auto& variable : variables)
        m_bridge->SLOT_saveVariable(QString::fromLatin1(variable.key), variable.value);
}

// Example: with a run under way, a null record gives true, and a record of the device a page
// awaits gives false. With no run under way, the answer is always false.
bool DataSynchronizer::busyFor(const TCData* record) const
{
    return m_bridge->runUnderWay() &&
           !(record && m_bridge->awaitsDevice(record->deviceIdAsHexString()));
}

bool DataSynchronizer::keepsRun(const QString& what) const
{
    if (!m_bridge->runUnderWay())
        return false;
    ConnectGlobals::logLine(QStringLiteral("Not starting ") + what +
                            QStringLiteral(": the window's run goes on."));
    return true;
}

// The awaited device is checked before keepsRun because the waiting page's run is itself under
// way, and keepsRun would turn that device away.
void DataSynchronizer::SLOT_startSyncProcess(TCData tcData)
{
    if (m_bridge->awaitsDevice(tcData.deviceIdAsHexString())) {
        // The device a page waits for after a reset or an update: that page
        // goes on.
        m_tcData = tcData;
        publishTCData(m_tcData);
        m_bridge->SLOT_continueWithDevice(m_tcData.deviceIdAsHexString(), ConnectLib::OK);
        return;
    }
    // A page load would start the run again from its login: the clocks set
    // twice, files sent twice.
    if (keepsRun(QStringLiteral("a sync for ") + tcData.deviceIdAsHexString()))
        return;
    if (m_userDataPending && m_tcData.deviceId() == tcData.deviceId()) {
        ConnectGlobals::logLine(QStringLiteral("Not asking again for the user of ") +
                                tcData.deviceIdAsHexString() +
                                QStringLiteral(": the answer is on its way."));
        return;
    }
    // The record is set before the states restart and before the request, so an answer filtered by
    // passesResult matches this device. The pending flag is set before the emit, so an answer
    // delivered inside the emit clears it and does not leave it set.
    m_tcData = tcData;
    m_bridge->startStatesAfresh();
    m_userDataPending = true;
    emit SIGNAL_getCurrentUserData(m_tcData);
}

void DataSynchronizer::SLOT_startSyncProcess()
{
    if (keepsRun(QStringLiteral("the sync page")))
        return;
    m_bridge->loadPage(syncPage);
}

// The id is queued before the provider's SLOT_getTCData runs. The flag marks the span in which an
// answer belongs to this request.
void DataSynchronizer::SLOT_startSyncWithDeviceRequested(qulonglong deviceId)
{
    m_requestedIds.append(deviceId);
    m_sendingDeviceRequest = true;
}

void DataSynchronizer::SLOT_startSyncWithDeviceSent(qulonglong)
{
    m_sendingDeviceRequest = false;
}

// An answer inside the request carries no usable id, so the id just appended is dropped whatever
// the record says. Example: with pending ids [5, 7] and the request for 7 under way, 7 is removed.
// Otherwise removeOne takes the first match, so a device asked for twice needs two answers.
bool DataSynchronizer::takesTCDataAnswer(const TCData& tcData)
{
    if (m_sendingDeviceRequest && !m_requestedIds.isEmpty()) {
        // Answered inside this window's own request (an unknown device's
        // empty record): it settles the request just made.
        m_requestedIds.removeLast();
        m_sendingDeviceRequest = false;
        return true;
    }
    if (m_requestedIds.removeOne(tcData.deviceId()))
        return true;
    ConnectGlobals::logLine(QStringLiteral("Ignoring device data of ") +
                            tcData.deviceIdAsHexString() +
                            QStringLiteral(": this window did not ask for it."));
    return false;
}

// The flags are not read; an unknown device's record still starts the process.
void DataSynchronizer::SLOT_TCDataReceived(TCData tcData, CPStateFlags)
{
    if (takesTCDataAnswer(tcData))
        SLOT_startSyncProcess(tcData);
}

// Only this window's device gets here. The user variables and device variables are stored before
// loadPage, so they are in place when the page is loaded.
void DataSynchronizer::SLOT_currentUserDataReceived(TCData tcData, QString userPath, uint userId,
                                                    qulonglong masterId, CPStateFlags status)
{
    if (!passesResult(tcData))
        return;
    m_userDataPending = false;
    ConnectGlobals::logLine(status.testFlag(ConnectLib::OK)
                                ? QStringLiteral("Userdata get ok.")
                                : QStringLiteral("Could not get userdata from device. Please try "
                                                 "again by unpluggin and plugging the Zarvo "
                                                 "Device."));
    m_bridge->SLOT_saveVariable(QStringLiteral("currentuserdir"), userPath);
    m_bridge->SLOT_saveVariable(QStringLiteral("currentuserid"), QString::number(userId));
    m_bridge->SLOT_saveVariable(QStringLiteral("currentmasterid"), QString::number(masterId));
    publishTCData(tcData);
    m_bridge->SLOT_tcAppeared(tcData);
    m_bridge->loadPage(syncPage);
}

// Nothing happens when the bridge names a device not to sync automatically, that is, when the
// returned text is non-empty.
void DataSynchronizer::SLOT_Announce_Dorvane()
{
    if (!m_bridge->SLOT_dontAutosyncDevice().isEmpty())
        return;
    m_bridge->SLOT_saveVariable(QStringLiteral("tcfullmodel"), QStringLiteral("Zarvo N410"));
    m_bridge->SLOT_Announce_Dorvane(syncPage);
}

// The shorter overloads fill the missing arguments with empty values and end in the four-argument
// form.
void DataSynchronizer::SLOT_showOfflineDialog(QString htmlFileName)
{
    SLOT_showOfflineDialog(htmlFileName, QStringList(), QString(), QString());
}

void DataSynchronizer::SLOT_showOfflineDialog(QString htmlFileName, QStringList contentIds)
{
    SLOT_showOfflineDialog(htmlFileName, contentIds, QString(), QString());
}

void DataSynchronizer::SLOT_showOfflineDialog(QString htmlFileName, QStringList contentIds,
                                              QString dialogButtons)
{
    SLOT_showOfflineDialog(htmlFileName, contentIds, dialogButtons, QString());
}

void DataSynchronizer::SLOT_showOfflineDialog(QString htmlFileName, QStringList contentIds,
                                              QString dialogButtons, QString executeScript)
{
    // Example: with m_offlineFileDir "offline", the shell is "qrc:/offline/ui/index.html". The
    // dialog file and content ids go to loadPage alongside it.
    const QString shell = QStringLiteral("%0/%1").arg(QStringLiteral("qrc:"), m_offlineFileDir) +
                          QLatin1Char('/') + syncPage;
    m_bridge->loadPage(shell, htmlFileName, contentIds, dialogButtons, executeScript);
}
