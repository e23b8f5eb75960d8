// The synchroniser's object: construction, the bridge wiring, the device
// filter and the window services the controller uses.
#include "app/synchronizer/data_synchronizer.h"

#include "app/bridge/jsobject.h"
#include "app/common/connection_group.h"
#include "app/common/offline_paths.h"
#include "app/logging/app_log.h"
#include "app/windows/viewer.h"
#include "connectlib/common/common.h"

#include <QSet>
#include <QWebFrame>
#include <QWebPage>

using ConnectLib::CPStateFlags;
using ConnectLib::TCData;

// Every window hears every device's signals and drops those of other devices.
// A drop is told once a device for all the windows over one provider, so the
// log does not grow with the number of windows or of signals.
class DroppedDevices : public QObject {
public:
    // The object name is set here so that over() can find the memo among the provider's children.
    explicit DroppedDevices(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QLatin1String(name));
    }
    // The memo shared by the windows over provider (their own without one).
    static DroppedDevices* over(QObject* provider, QObject* window)
    {
        // A QObject's parent must live in the same thread, so when the provider is in another
        // thread, or there is none, the window keeps a memo of its own; its drops are then told
        // once a device for that window alone.
        if (!provider || provider->thread() != window->thread())
            return new DroppedDevices(window);
        // Only direct children are searched, and the cast rejects a child that has this name but a
        // different type.
        auto* shared = dynamic_cast<DroppedDevices*>(
            provider->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly));
        // The first window over a provider creates the memo under the provider, so it outlives any
        // single window and later windows find it.
        return shared ? shared : new DroppedDevices(provider);
    }
    // Returns true only the first time an id is seen since the last clearing. Example: device 42
    // dropped twice gives true, then false. Once 1024 ids are held, the set empties before the
    // check, so 42 would be told once more.
    bool firstFor(quint64 deviceId)
    {
        // Peers that change their id on each connection could grow it without end.
        if (m_told.size() >= maxDevices)
            m_told.clear();
        if (m_told.contains(deviceId))
            return false;
        m_told.insert(deviceId);
        return true;
    }

private:
    // This name must be unique among the provider's direct children, because the lookup goes by
    // the name alone.
    static constexpr const char* name = "ravosync-dropped-devices";
    // Reaching this bound forgets every id at once, not just the oldest.
    static constexpr int maxDevices = 1024;
    QSet<quint64> m_told;
};

// The viewer is made with no parent, which is why the destructor deletes it itself. The offline
// folder is read from its setting only once, here.
DataSynchronizer::DataSynchronizer(QObject* provider, QObject* parent)
    : QObject(parent)
    , m_viewer(new ConnectLayout::Viewer())
    , m_provider(provider)
    , m_offlineFileDir(ConnectGlobals::folderSetting(QStringLiteral("offlinefiledir")))
    , m_droppedDevices(DroppedDevices::over(provider, this))
{
    // Runs last because the wiring reads m_viewer and m_provider, which the initialiser list has
    // set by now.
    connectBridge();
}

DataSynchronizer::~DataSynchronizer()
{
    // The window first: it tracks the bridge's view, never the reverse.
    delete m_viewer.data();
    // The null lets the bridge check in showDialogIfLoaded hold for any call made after this
    // point.
    delete m_bridge;
    m_bridge = nullptr;
}

ConnectLayout::Viewer* DataSynchronizer::viewer() const
{
    // The caller gets the window without taking ownership; this object deletes it.
    return m_viewer.data();
}

// Creates the bridge and wires requests, device events and replies between the bridge's request
// object, this synchroniser, its window and the provider. Where one signal has several rows,
// direct connections run in the order listed. So SLOT_startSyncWithDeviceRequested runs before the
// provider's SLOT_getTCData, and SLOT_startSyncWithDeviceSent runs after it. Rows whose method is
// a SIGNAL re-emit from this object, which lets the connection table's controller links pick them
// up.
void DataSynchronizer::connectBridge()
{
    // Created before any row names the bridge or its request object.
    m_bridge = new JsObject(this);
    // Plain QObject pointers give every row the same shape; m_viewer is turned into its raw
    // pointer here.
    QObject* const bridge = m_bridge;
    // The bridge's requests leave through an object no page can reach.
    QObject* const requests = m_bridge->requests();
    QObject* const self = this;
    QObject* const window = m_viewer;
    // Used by a single row: the one that forwards the page's choice of device.
    QObject* const provider = m_provider;

    // In this order; the first connection that cannot be made ends the
    // wiring (the ones made stay).
    const bool made = ConnectGlobals::connectInOrder({
        // Device events to the bridge.
        {self, SIGNAL(SIGNAL_tcAppeared(ConnectLib::TCData)), bridge,
         SLOT(SLOT_tcAppeared(ConnectLib::TCData))},
        {self, SIGNAL(SIGNAL_tcRerouted(ConnectLib::TCData)), bridge,
         SLOT(SLOT_tcRerouted(ConnectLib::TCData))},
        {self, SIGNAL(SIGNAL_tcIdling(ConnectLib::TCData)), bridge,
         SLOT(SLOT_tcIdling(ConnectLib::TCData))},
        {self, SIGNAL(SIGNAL_tcBatteryStatus(ConnectLib::TCData, int)), bridge,
         SLOT(SLOT_tcBatteryStatus(ConnectLib::TCData, int))},
        {self, SIGNAL(SIGNAL_tcDisappeared(ConnectLib::TCData)), bridge,
         SLOT(SLOT_tcDisappeared(ConnectLib::TCData))},
        // The page's device request goes to the provider directly; around it
        // the window notes that it asked, so that only it takes the answer.
        {requests, SIGNAL(SIGNAL_startSyncWithDevice(qulonglong)), self,
         SLOT(SLOT_startSyncWithDeviceRequested(qulonglong))},
        {requests, SIGNAL(SIGNAL_startSyncWithDevice(qulonglong)), provider,
         SLOT(SLOT_getTCData(qulonglong))},
        {requests, SIGNAL(SIGNAL_startSyncWithDevice(qulonglong)), self,
         SLOT(SLOT_startSyncWithDeviceSent(qulonglong))},
        {requests, SIGNAL(SIGNAL_resync()), self, SLOT(SLOT_startSyncProcess())},
        {requests,
         SIGNAL(SIGNAL_syncProcessStateChanged(qulonglong,
                                               ConnectGlobals::SyncState::SyncProcessState)),
         self,
         SIGNAL(SIGNAL_syncProcessStateChanged(qulonglong,
                                               ConnectGlobals::SyncState::SyncProcessState))},
        {requests, SIGNAL(SIGNAL_writeToFile(QString, QString)), self,
         SLOT(SLOT_writeToFile(QString, QString))},
        {requests, SIGNAL(SIGNAL_writeToFile(QString, QByteArray)), self,
         SLOT(SLOT_writeToFile(QString, QByteArray))},
        {requests, SIGNAL(SIGNAL_writeOfflineToTCFile(QString, QByteArray)), self,
         SLOT(SLOT_writeOfflineToTCFile(QString, QByteArray))},
        {self, SIGNAL(SIGNAL_fileWritten(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_writeToLocalDone(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_mergeToFile(QString, QString)), self,
         SLOT(SLOT_mergeToFile(QString, QString))},
        {self, SIGNAL(SIGNAL_fileMerged(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_mergeDone(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_readFromFile(QString)), self, SLOT(SLOT_readFromFile(QString))},
        {self, SIGNAL(SIGNAL_fileRead(ConnectLib::CPStateFlags, QString)), bridge,
         SLOT(SLOT_readFromLocalDone(ConnectLib::CPStateFlags, QString))},
        {requests, SIGNAL(SIGNAL_writeOfflineFile(QString, QString)), self,
         SLOT(SLOT_writeOfflineFile(QString, QString))},
        {requests, SIGNAL(SIGNAL_writeFWFileToAbsolutePath(QString, QByteArray)), self,
         SLOT(SLOT_writeFWFileToAbsolutePath(QString, QByteArray))},
        {requests, SIGNAL(SIGNAL_updateFirmware(QString, bool)), self,
         SLOT(SLOT_updateFirmware(QString, bool))},
        {self, SIGNAL(SIGNAL_fwUpdateProgress(int, int)), bridge,
         SLOT(SLOT_fwUpdateProgress(int, int))},
        {self, SIGNAL(SIGNAL_fileWriteProgress(int, int)), bridge,
         SLOT(SLOT_fileWriteProgress(int, int))},
        {requests, SIGNAL(SIGNAL_copyFirmwareData(QString)), self,
         SLOT(SLOT_copyFirmwareData(QString))},
        {self, SIGNAL(SIGNAL_firmwareDataCopied(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_firmwareDataCopied(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_ZFTP_installUpdate(QString, bool)), self,
         SLOT(SLOT_ZFTP_installUpdate(QString, bool))},
        {requests, SIGNAL(SIGNAL_readOfflineFile(QString)), self,
         SLOT(SLOT_readOfflineFile(QString))},
        // Window control.
        {requests, SIGNAL(SIGNAL_showDialog(ConnectLayout::WebView*)), window,
         SLOT(SLOT_showDialog(ConnectLayout::WebView*))},
        {requests, SIGNAL(SIGNAL_putOnTop(ConnectLayout::WebView*)), window,
         SLOT(SLOT_putOnTop(ConnectLayout::WebView*))},
        {requests, SIGNAL(SIGNAL_resizeView(ConnectLayout::WebView*)), window,
         SLOT(SLOT_resizeView(ConnectLayout::WebView*))},
        {requests,
         SIGNAL(SIGNAL_showQuickDialog(ConnectGlobals::SyncState::DialogState,
                                       ConnectGlobals::SyncState::DialogType, QString, QString)),
         window,
         SLOT(SLOT_showQuickDialog(ConnectGlobals::SyncState::DialogState,
                                   ConnectGlobals::SyncState::DialogType, QString, QString))},
        {bridge, SIGNAL(SIGNAL_hideQuickDialog()), window, SLOT(SLOT_hideQuickDialog())},
        {requests, SIGNAL(SIGNAL_getSubdirs(QString)), self, SLOT(SLOT_getSubdirs(QString))},
        {requests, SIGNAL(SIGNAL_getSubdirsWithoutFile(QString, QString)), self,
         SLOT(SLOT_getSubdirsWithoutFile(QString, QString))},
        {requests, SIGNAL(SIGNAL_getDailySubdirsWithoutFile(QString, QString)), self,
         SLOT(SLOT_getDailySubdirsWithoutFile(QString, QString))},
        {requests, SIGNAL(SIGNAL_getDailyEntries(QString)), self,
         SLOT(SLOT_getDailyEntries(QString))},
        {requests, SIGNAL(SIGNAL_requestAvailableTCs()), self,
         SIGNAL(SIGNAL_requestAvailableTCs())},
        {requests, SIGNAL(SIGNAL_showOfflineDialog(QString, QStringList, QString, QString)), self,
         SLOT(SLOT_showOfflineDialog(QString, QStringList, QString, QString))},
        {self, SIGNAL(SIGNAL_runScript(QString)), bridge, SLOT(SLOT_evaluateJS(QString))},
        {requests, SIGNAL(SIGNAL_quit()), self, SIGNAL(SIGNAL_quit())},
        {requests, SIGNAL(SIGNAL_ravoSyncInstallerDownloadDone(QString, QString)), self,
         SIGNAL(SIGNAL_ravoSyncInstallerDownloadDone(QString, QString))},
        {requests, SIGNAL(SIGNAL_initConfigs()), self, SIGNAL(SIGNAL_configChanged())},
        {requests, SIGNAL(SIGNAL_generateChallengeToken(uint, QByteArray)), self,
         SLOT(SLOT_generateChallengeToken(uint, QByteArray))},
        {self, SIGNAL(SIGNAL_challengeTokenReceived(QString)), bridge,
         SLOT(SLOT_challengeTokenReceived(QString))},
        {requests, SIGNAL(SIGNAL_doReset(bool, bool)), self, SLOT(SLOT_doReset(bool, bool))},
        {requests, SIGNAL(SIGNAL_startSync()), self, SLOT(SLOT_startSync())},
        {requests, SIGNAL(SIGNAL_stopSync(bool)), self, SLOT(SLOT_stopSync(bool))},
        {requests, SIGNAL(SIGNAL_setTCTimes(QString, bool, QString, int)), self,
         SLOT(SLOT_setTCTimes(QString, bool, QString, int))},
        {self, SIGNAL(SIGNAL_tcTimesSet(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_tcTimesSet(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_removeEntries(QStringList)), self,
         SLOT(SLOT_removeEntries(QStringList))},
        {self, SIGNAL(SIGNAL_entriesRemoved(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_entriesRemoved(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_createDir(QString)), self, SLOT(SLOT_createDir(QString))},
        {self, SIGNAL(SIGNAL_dirCreated(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_dirCreated(ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_getTCTimes()), self, SLOT(SLOT_getTCTimes())},
        {self, SIGNAL(SIGNAL_tcTimesGet(QString, QString, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_tcTimesGet(QString, QString, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_getFreeSpace()), self, SLOT(SLOT_getFreeSpace())},
        {self, SIGNAL(SIGNAL_freeSpaceReceived(qulonglong, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_freeSpaceReceived(qulonglong, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_cleanupDisk(qulonglong)), self,
         SLOT(SLOT_cleanupDisk(qulonglong))},
        {self, SIGNAL(SIGNAL_cleanupDone(qulonglong, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_cleanupDone(qulonglong, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_readBatteryStatus()), self, SLOT(SLOT_readBatteryStatus())},
        {self, SIGNAL(SIGNAL_batteryStatusReceived(int, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_batteryStatusReceived(int, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_getEntries(QString)), self, SLOT(SLOT_getEntries(QString))},
        {self, SIGNAL(SIGNAL_entriesReceived(QStringList, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_entriesReceived(QStringList, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_doBackup(QString, QString, QString)), self,
         SLOT(SLOT_doBackup(QString, QString, QString))},
        {self, SIGNAL(SIGNAL_backupDone(QString, ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_backupDone(QString, ConnectLib::CPStateFlags))},
        {requests, SIGNAL(SIGNAL_revertBackup(QString)), self, SLOT(SLOT_revertBackup(QString))},
        {self, SIGNAL(SIGNAL_backupRevertDone(ConnectLib::CPStateFlags)), bridge,
         SLOT(SLOT_backupRevertDone(ConnectLib::CPStateFlags))},
    });
    // A failure is only logged. The object stays in use with the rows made before the failing one,
    // and every later request or reply goes nowhere.
    if (!made)
        ConnectGlobals::logLine(QStringLiteral("Could not make all datasynchronizer connections."));
}

// Shows the bridge's dialog only once its page has content, and returns whether it did. Example:
// no view, no page, or a main frame that is still blank all give false and show nothing.
bool DataSynchronizer::showDialogIfLoaded()
{
    if (!m_bridge)
        return false;
    const ConnectLayout::WebView* view = m_bridge->webView();
    const QWebPage* page = view ? view->page() : nullptr;
    // The test for "not loaded" is empty plain text, so a page whose frame has no text at all also
    // counts as not loaded.
    if (!page || !page->mainFrame() || page->mainFrame()->toPlainText().isEmpty())
        return false;
    m_bridge->SLOT_showDialog(true);
    return true;
}

void DataSynchronizer::SLOT_runScript(QString script)
{
    // Reaches the bridge's SLOT_evaluateJS only through the row made in connectBridge; if the
    // wiring stopped before that row, the script is dropped without notice.
    emit SIGNAL_runScript(script);
}

void DataSynchronizer::SLOT_configChanged()
{
    // Called directly on the bridge, which the constructor always creates and which stays set
    // until destruction.
    m_bridge->SLOT_reinitConfigurations();
}

// Device events pass while this window has no device (id 0) or when they name its own device.
// Example: with id 0, an event from device 42 passes; with id 7, the same event is dropped and
// logged.
bool DataSynchronizer::passesEvent(const TCData& tcData) const
{
    if (m_tcData.deviceId() == 0 || m_tcData.deviceId() == tcData.deviceId())
        return true;
    logDropped(tcData);
    return false;
}

// Results need an exact id match, even while no device is chosen: with id 0, a result from device
// 42 is dropped.
bool DataSynchronizer::passesResult(const TCData& tcData) const
{
    if (m_tcData.deviceId() == tcData.deviceId())
        return true;
    logDropped(tcData);
    return false;
}

void DataSynchronizer::logDropped(const TCData& tcData) const
{
    // Silent when there is no memo or the device was already told; because the memo is shared, a
    // second window that drops device 42 logs nothing.
    if (!m_droppedDevices || !m_droppedDevices->firstFor(tcData.deviceId()))
        return;
    ConnectGlobals::logLine(
        QStringLiteral("Received signal from different device. Mine %0 received %1 (told once "
                       "a device)")
            .arg(m_tcData.deviceId())
            .arg(tcData.deviceId()));
}
