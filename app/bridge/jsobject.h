#pragma once

#include "app/bridge/bridge_requests.h"
#include "app/bridge/page_reach.h"
#include "app/sync_state/sync_state.h"
#include "app/windows/web_view.h"
#include "connectlib/types/cp_state_flags.h"
#include "connectlib/types/tc_data.h"

#include <QList>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QSslError;
class JsObjectPrivate;

// The script object "JSObject" of a sync window's pages: it owns the
// window's web view and is the pages' whole native interface. Page scripts
// call its slots synchronously, each call through the door of PageDoor,
// whose table (page_reach.cpp) says what a page may call and when; the
// program calls them directly. Its signals go only to the handlers the pages
// connect (and the window's quick dialog): the requests to the window, the
// synchroniser and the controller leave through requests().
//
// It is a facade: the page state lives in its private part, and each kind
// of transfer is an object of its own that owns its reply, file, cancel and
// progress state (web_transfers.h, file_download.h, firmware_download.h,
// program_update.h, language_packages.h). The transfer objects report their
// ends to the facade, which alone talks to the page (bridge_transfer.h).
// Tests reach the private part through jsobject_p.h.
//
// Every enumeration and class type in a signature is spelled fully
// qualified: the synchroniser connects by signature text.
class JsObject : public ConnectGlobals::PageDoor {
    Q_OBJECT
public:
    // parent is the creating synchroniser (may be null).
    explicit JsObject(QObject* parent);
    ~JsObject() override;

    ConnectLayout::WebView* webView() const;
    // The bridge's requests to its window, synchroniser and controller,
    // which the synchroniser wires; never offered to a page.
    BridgeRequests* requests() const;

    // Judges a device result through the page's parseLocalReply with the
    // stored show-error-dialog value, which is then set back to "true".
    bool isLocalReplyOk(ConnectLib::CPStateFlags flags);
    // What a device request stores as the show-error-dialog value: "false"
    // for exactly "false", "true" for anything else (it goes into a script
    // as a bare boolean).
    void storeShowErrorDialog(const QString& value);

    // "'Key':'value'" for each key of metaEnum in declaration order, joined
    // with ",": the body of a script object literal.
    static QString toJsKeyValue(const QMetaEnum& metaEnum);

    // Whether the pages run something a page load would cut short: a sync
    // or firmware update they reported, or a device they wait for (after
    // an update, a reset, during a restore).
    bool runUnderWay() const;
    // Whether the pages wait for this device (hexadecimal id) to return.
    bool awaitsDevice(const QString& hexId) const;
    // The window takes a device or loads a page: a run still reported ends
    // as a failure, and the next state the pages report reaches the
    // controller whatever the last one was.
    void startStatesAfresh();
    // Whether the page shown is on its way out: the bridge loads its
    // replacement, or the window closes. Such a page reaches nothing beyond
    // itself: the door lets only its queries through.
    bool pageOnItsWayOut() const override;
    // The bridge's row in its door's table (page_reach.cpp).
    const ConnectGlobals::PageReachRow* reachOf(const QMetaMethod& method) const override;
    // Loads a page into the window for the program (the synchroniser, the
    // bridge itself): the pages' own SLOT_startByLoading ends here too
    // unless their page is on its way out.
    void loadPage(const QString& htmlFileName, const QString& contentHtmlName = QString(),
                  const QStringList& contentTextIds = QStringList(),
                  const QString& dialogButtons = QString(),
                  const QString& executeScript = QString());

public slots:
    // Page variables.
    void SLOT_saveVariable(QString key, QString value);
    QString SLOT_getVariable(QString key);

    void SLOT_addJSObject();
    QVariant SLOT_evaluateJS(QString jsCommand);
    void SLOT_resetProxy();

    void SLOT_loadStart();
    void SLOT_setProgress(int progress);
    void SLOT_loadFinnished(bool status);
    void SLOT_closed();

    void SLOT_disconnectReadSignals();
    void SLOT_disconnectWriteSignals();
    void SLOT_disconnectMergeSignals();
    void SLOT_disconnectFWUpdateSignals();
    void SLOT_disconnectTimesetSignals();
    void SLOT_disconnectDirSignals();
    void SLOT_disconnectEntriesSignal();
    void SLOT_disconnectBatterySignals();
    void SLOT_disconnectGetSubdirsSignals();
    void SLOT_disconnectGetDailyEntriesSignals();
    void SLOT_disconnectRemoveSignals();

    // Page loading.
    void SLOT_startByLoading(QString htmlFileName);
    void SLOT_startByLoading(QString htmlFileName, QString contentHtmlName);
    void SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                             QStringList contentTextIds);
    void SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                             QStringList contentTextIds, QString dialogButtons);
    void SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                             QStringList contentTextIds, QString dialogButtons,
                             QString executeScript);
    QString SLOT_offlineFileName();
    QStringList SLOT_contentTextIds();
    QString SLOT_dialogButtons();
    QString SLOT_executeScript();
    bool SLOT_isOfflineDialog();
    // Whether this page is on its way out (its replacement loads, or the
    // window closes): its script then ends quietly.
    bool SLOT_isPageOnItsWayOut();
    bool SLOT_isDeviceListDialog();
    void SLOT_setDialogStateOffline();

    // Waiting animation.
    void SLOT_runWaitAnimation();
    void SLOT_stopWaitingAnim();
    void SLOT_changeFrame(int frame);

    // Window control.
    void SLOT_showDialog(bool visible);
    void SLOT_putOnTop(bool onTop);
    void SLOT_resizeme();
    void SLOT_showQuickDialog(int dlgType, QString helpContent, QString script);
    void SLOT_disableClose();
    void SLOT_enableClose();
    void SLOT_close();
    void SLOT_quit();
    void SLOT_webViewDestroyed();

    // Sync control.
    void SLOT_changeSyncState(int state);
    void SLOT_syncIsReady();
    void SLOT_resync();
    void SLOT_dontAutosyncDevice(QString deviceId);
    QString SLOT_dontAutosyncDevice();
    void SLOT_initSyncStatesJson();

    // Application services.
    void SLOT_saveAppSetting(QString key, QString value);
    QString SLOT_loadAppSetting(QString key);
    void SLOT_initConfigs();
    void SLOT_reinitConfigurations();
    void SLOT_setApplicationToStartAtLogin(bool enable);
    QString SLOT_getOSVersion();
    QString SLOT_getOSname();
    bool SLOT_openExternalLink(QString url);
    void SLOT_copyToClipboard(QString text);
    QString SLOT_getLogFilePath();
    QString SLOT_getSecret(int len);
    bool SLOT_hasOfflineFile(QString fileName);
    bool SLOT_deleteFwUpdFiles();

    // Page timer (no transfer's time-out depends on it).
    void SLOT_stopReqTimer();
    void SLOT_stopWebReqTimer(int timerId);
    void SLOT_webTimerEvent();

    // Web transfers: raw-data reads and writes (bodies as Base64 text).
    void SLOT_readBinaryFromRemote(QString url, QString httpMethod, QString acceptType,
                                   bool useLocalBuffer = false,
                                   QString showErrorDialog = QStringLiteral("true"));
    void SLOT_readBinary(QString url, QString httpMethod, QString acceptType);
    void SLOT_writeBinaryToRemote(QString url, QString httpMethod, QString data,
                                  QString contentType, QString acceptType,
                                  QString contentEncoding = QString());
    void SLOT_writeBinary(QString url, QString httpMethod, QString data, QString contentType,
                          QString acceptType, QString contentEncoding = QString());
    // The raw-data transfers' completions by their documented names; nothing
    // connects them (each transfer takes its own reply's signals). A reply
    // the bridge does not track, or one already handled, is ignored.
    void SLOT_readBinaryFromRemoteReplyReceived(QNetworkReply* reply);
    void SLOT_writeBinaryToRemoteReplyReceived(QNetworkReply* reply);
    // Every reply of the page's own manager.
    void SLOT_replyReceived(QNetworkReply* reply);
    void SLOT_handleSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void SLOT_networkAccessibleChanged(int accessible);
    void SLOT_stateChanged(int state);
    void SLOT_error(int error);

    // Device requests: each emits one request signal to the synchroniser.
    // Those with a showErrorDialog argument store it first for the next
    // judged result. The defaults give the shorter overloads the pages call.
    void SLOT_readFromLocal(QString url, QString showErrorDialog = QStringLiteral("true"));
    void SLOT_read(QString url, QString showErrorDialog = QStringLiteral("true"));
    void SLOT_readOfflineFile(QString filename, QString showErrorDialog = QStringLiteral("true"));
    void SLOT_writeToLocal(QString url, QString data,
                           QString showErrorDialog = QStringLiteral("true"),
                           bool fromLocalBuffer = false);
    void SLOT_write(QString url, QString data, QString showErrorDialog = QStringLiteral("true"));
    void SLOT_writeOfflineFile(QString filename, QString content,
                               QString showErrorDialog = QStringLiteral("true"));
    void SLOT_writeOfflineFileToTC(QString filename, QString content,
                                   QString showErrorDialog = QStringLiteral("true"),
                                   QString contentType = QString());
    void SLOT_merge(QString url, QString data, QString showErrorDialog = QStringLiteral("true"));
    void SLOT_createDir(QString dirpath);
    void SLOT_removeEntries(QString entryList);
    void SLOT_getSubdirs(QString parentPath);
    void SLOT_getSubdirsWithoutFile(QString parentPath, QString filename);
    void SLOT_getDailySubdirsWithoutFile(QString parentPath, QString filename);
    void SLOT_getDailyEntries(QString parentPath);
    void SLOT_getEntries(QString path);
    void SLOT_getFreeSpace();
    void SLOT_cleanupDisk(qulonglong requiredBytes);
    void SLOT_readBatteryStatus();
    void SLOT_setTCTimes(QString system, bool trusted, QString local, int timezone);
    void SLOT_getTCTimes();
    void SLOT_doReset(bool sleep, bool do_factory_defaults = true);
    void SLOT_doFactoryReset(bool sleep);
    void SLOT_generateChallengeToken(QString userId, QString nonse);
    void SLOT_startSync();
    void SLOT_stopSync(bool syncSuccess);
    void SLOT_updateFirmware(QString zipPath, bool makeRoom);
    void SLOT_ZFTP_installUpdate(QString zipPath, bool makeRoom = true);
    void SLOT_copyFirmwareData(QString path);
    void SLOT_doBackup(QString listOfDirs, QString from, QString to);
    void SLOT_revertBackup(QString backupDir);
    void SLOT_startSyncWithDevice(QString deviceId);

    // Time services for the pages.
    QString SLOT_getComputerTime();
    int SLOT_getTimezoneMinutes();

    // Device results from the synchroniser.
    void SLOT_readFromLocalDone(ConnectLib::CPStateFlags status, QString data);
    void SLOT_writeToLocalDone(ConnectLib::CPStateFlags status);
    void SLOT_mergeDone(ConnectLib::CPStateFlags status);
    void SLOT_dirCreated(ConnectLib::CPStateFlags status);
    void SLOT_entriesRemoved(ConnectLib::CPStateFlags status);
    void SLOT_tcTimesSet(ConnectLib::CPStateFlags status);
    void SLOT_continueWithDevice(QString deviceId, ConnectLib::CPStateFlags status);
    // A factory reset not done, heard at once: the page waiting for the
    // device's return hears SIGNAL_fail with keptBackup (the folder that
    // holds the device's data when BACKUP_KEPT is set, else empty) as data.
    void SLOT_resetNotDone(QString deviceId, ConnectLib::CPStateFlags status, QString keptBackup);
    void SLOT_tcTimesGet(QString system, QString local, ConnectLib::CPStateFlags status);
    void SLOT_freeSpaceReceived(qulonglong freeSpace, ConnectLib::CPStateFlags flags);
    void SLOT_cleanupDone(qulonglong freeSpace, ConnectLib::CPStateFlags flags);
    void SLOT_batteryStatusReceived(int charge, ConnectLib::CPStateFlags flags);
    void SLOT_backupDone(QString backupDir, ConnectLib::CPStateFlags flags);
    void SLOT_backupRevertDone(ConnectLib::CPStateFlags flags);
    void SLOT_entriesReceived(QStringList entries, ConnectLib::CPStateFlags flags);
    void SLOT_returnSubdirs(ConnectLib::CPStateFlags status, QStringList dirList);
    void SLOT_returnDailyEntries(ConnectLib::CPStateFlags status, QStringList entries);
    void SLOT_firmwareDataCopied(ConnectLib::CPStateFlags status);
    void SLOT_challengeTokenReceived(QString challengeToken);

    // Device events from the synchroniser.
    void SLOT_tcAppeared(ConnectLib::TCData tcData);
    void SLOT_tcIdling(ConnectLib::TCData tcData);
    void SLOT_tcBatteryStatus(ConnectLib::TCData tcData, int charge);
    void SLOT_tcRerouted(ConnectLib::TCData tcData);
    void SLOT_tcDisappeared(ConnectLib::TCData tcData);
    void SLOT_Announce_Dorvane(QString htmlFile);
    void SLOT_Removed_Dorvane();
    bool SLOT_isDorvaneConnected();
    bool SLOT_releaseTCevents();
    void SLOT_reannounceTCs();

    // Progress of device writes, relayed by the synchroniser.
    void SLOT_fwUpdateProgress(int progress, int total);
    void SLOT_fileWriteProgress(int progress, int total);
    // Cancel a running firmware or file download; flags go into its failure.
    void SLOT_cancelFWDownload(ConnectLib::CPStateFlags flags);
    void SLOT_cancelFileDownload(ConnectLib::CPStateFlags flags);

    // Downloads, https only, each on a reply of its own: a firmware archive
    // for the synchroniser, a file streamed into the offline store (maps) or
    // read whole for the page (any other content type), the program's own
    // update. A refused address or name answers false.
    bool SLOT_downloadFirmware(QString url);
    bool SLOT_downloadFile(QString url, QString httpMethod, QString contentType, QString acceptType,
                           QString showErrorDialog);
    bool SLOT_updateRavoSync(QString url, QString filename, QStringList libs);
    // A language package (downloaded into the local buffer) to the device.
    void SLOT_copyLangsToLocal(QString langResourceFileName, QStringList langs = QStringList());
    bool SLOT_deleteUnwantedLangfiles(QString path, QStringList langs);
    // The downloads' reply signals by their documented names, the program's
    // own; they exist for those names alone: nothing connects them, as each
    // download takes its own reply's signals. A call hands on to the
    // download, which ignores a reply it does not track (or none).
    void SLOT_downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void SLOT_fileDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void SLOT_downloadReadyRead();
    void SLOT_updateFirmwareReceived(QNetworkReply* reply);
    void SLOT_downloadFileReceived(QNetworkReply* reply);
    void SLOT_ravoSyncUpdateFirmwareReceived(QNetworkReply* reply);
    void SLOT_ktInstallerSaved();

signals:
    // The only signal the pages emit for the program: it hides the window's
    // quick dialog.
    void SIGNAL_hideQuickDialog();
    // A notice for the pages that the program update's installer was saved
    // and handed on; connected to nothing of the program.
    void SIGNAL_ravoSyncInstallerDownloadDone(QString filePath, QString updFilelistUrl);

    // To the pages: results.
    void SIGNAL_fileRead(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_fileWritten(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_fileMerged(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_dirCreated(QString data, QString successFlags);
    void SIGNAL_entriesRemoved(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_tcTimesSet(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_tcTimesGet(QString system, QString local, QString successFlags);
    void SIGNAL_continueWithDevice(QString deviceId, QString successFlags);
    void SIGNAL_returnFreeSpace(qulonglong freeSpace, QString successFlags);
    void SIGNAL_cleanupDone(qulonglong freeSpace, QString successFlags);
    void SIGNAL_batteryStatusReceived(int charge, QString successFlags);
    void SIGNAL_backupDone(QString backupDir, QString successFlags);
    void SIGNAL_backupRevertDone(QString successFlags);
    void SIGNAL_entriesReceived(QStringList entries, QString successFlags);
    void SIGNAL_returnSubdirs(QStringList dirList, QString successFlags);
    void SIGNAL_returnDailyEntries(QStringList entries, QString successFlags);
    void SIGNAL_firmwareDataCopied(QString successFlags);
    void SIGNAL_challengeTokenReceived(QString challengeToken);
    void SIGNAL_fail(QString xmlObj, QString successFlags, QString errorMessage);
    // Declared for the pages; the program never emits them.
    void SIGNAL_fwUpdateDone(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_fileUpdateDone(QString data, QString successFlags, QString xmlObj);
    void SIGNAL_copyFileData(QString path);
    void SIGNAL_fileDataCopied(QString successFlags);

    // To the pages: device events.
    void SIGNAL_tcAppeared(QString deviceId, QString hexId, QString pageName);
    void SIGNAL_tcIdling(QString deviceId, QString hexId, QString pageName);
    void SIGNAL_tcBatteryStatus(QString deviceId, QString hexId, QString pageName, int charge);
    void SIGNAL_tcDisappeared(QString deviceId, QString hexId, QString pageName);
    void SIGNAL_announceDorvane();
    void SIGNAL_removedDorvane();

private:
    // The main frame goes to another document that loadPage did not ask
    // for: the page is replaced all the same.
    void navigationReplacesPage();
    // Whoever replaces the page: from here it is on its way out.
    void pageIsOnItsWayOut();

    friend class JsObjectPrivate;
    const std::unique_ptr<JsObjectPrivate> d;
};
