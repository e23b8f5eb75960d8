/*
 * Holds the fixed table of signal-to-slot links between the three parties of a sync: the device
 * provider, one data synchroniser and the controller. It also makes those links for a given trio
 * of objects. Each row names its sender and receiver by party, and names its signal and method by
 * the strings Qt's SIGNAL and SLOT macros produce. A wrong name or argument type therefore shows
 * up only when connectSynchronizer runs and QObject::connect refuses that row. The table is built
 * once at static initialisation, and synchronizerLinks hands it out.
 */
#include "app/synchronizer/connection_table.h"

#include "app/synchronizer/data_synchronizer.h"

namespace ConnectGlobals {

namespace {

using Link = SynchronizerLink;
// Short aliases so that each row reads sender, signal, receiver, method. String-based connect
// compares signatures after Qt normalises them, so types must be spelled as the declarations spell
// them: ConnectLib::TCData and a bare TCData are different strings, and a slot may take only a
// leading part of the signal's arguments.
constexpr Link::Party P = Link::Provider;
// The synchroniser sends its device commands to the provider. It sends its program-level requests
// to the controller: quit, config change, process state, installer done and the re-announcement of
// devices.
constexpr Link::Party S = Link::Synchronizer;
// The controller only receives in this table; no row has it as a sender.
constexpr Link::Party C = Link::Controller;

// Provider results and events to every synchroniser, the synchroniser's
// requests to the provider and its window requests to the controller.
const QVector<Link> links = {
    {S, SIGNAL(SIGNAL_quit()), C, SLOT(SLOT_deleteDataSync())},
    {S, SIGNAL(SIGNAL_configChanged()), C, SLOT(SLOT_configChangedFromOutside())},
    {P, SIGNAL(SIGNAL_TCDataReceived(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_TCDataReceived(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_TCAppeared(ConnectLib::TCData)), S,
     SLOT(SLOT_tcAppeared(ConnectLib::TCData))},
    {P, SIGNAL(SIGNAL_TCRerouted(ConnectLib::TCData)), S,
     SLOT(SLOT_tcRerouted(ConnectLib::TCData))},
    {P, SIGNAL(SIGNAL_TCIdling(ConnectLib::TCData)), S, SLOT(SLOT_tcIdling(ConnectLib::TCData))},
    {P, SIGNAL(SIGNAL_TCBatteryStatus(ConnectLib::TCData, int)), S,
     SLOT(SLOT_tcBatteryStatus(ConnectLib::TCData, int))},
    {P, SIGNAL(SIGNAL_TCDisappeared(ConnectLib::TCData)), S,
     SLOT(SLOT_tcDisappeared(ConnectLib::TCData))},
    {P, SIGNAL(SIGNAL_fileRead(ConnectLib::TCData, QByteArray, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_fileRead(ConnectLib::TCData, QByteArray, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_fileWrote(ConnectLib::TCData, qlonglong, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_fileWrote(ConnectLib::TCData, qlonglong, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_fileMerged(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_fileMerged(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(
         SIGNAL_subdirectoriesReceived(ConnectLib::TCData, QStringList, ConnectLib::CPStateFlags)),
     S, SLOT(SLOT_subdirsReceived(ConnectLib::TCData, QStringList, ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(
         SIGNAL_getDailyEntriesReceived(ConnectLib::TCData, QStringList, ConnectLib::CPStateFlags)),
     S,
     SLOT(SLOT_getDailyEntriesReceived(ConnectLib::TCData, QStringList, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_offLineFileRead(QByteArray, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_offlineFileRead(QByteArray, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_offLineFileWrote(ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_offlineFileWrote(ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(SIGNAL_currentUserDataReceived(ConnectLib::TCData, QString, uint, qulonglong,
                                           ConnectLib::CPStateFlags)),
     S,
     SLOT(SLOT_currentUserDataReceived(ConnectLib::TCData, QString, uint, qulonglong,
                                       ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_fwUpdateProgress(int, int, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_fwUpdateProgress(int, int, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_fileWriteProgress(int, int, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_fileWriteProgress(int, int, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_firmwareUpdated(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_firmwareUpdated(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_ZFTP_installUpdateComplete(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_ZFTP_installUpdateCompleted(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_resetFailed(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_resetFailed(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_cancelled(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_requestCancelled(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_firmwareDataCopied(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_firmwareDataCopied(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(SIGNAL_challengeTokenReceived(ConnectLib::TCData, QString, ConnectLib::CPStateFlags)),
     S, SLOT(SLOT_challengeTokenReceived(ConnectLib::TCData, QString, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_entriesRemoved(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_entriesRemoved(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_tcTimesSet(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_tcTimesSet(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(SIGNAL_tcTimesGet(ConnectLib::TCData, QDateTime, QDateTime, ConnectLib::CPStateFlags)),
     S, SLOT(SLOT_tcTimesGet(ConnectLib::TCData, QDateTime, QDateTime, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_directoryCreated(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_dirCreated(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_freeSpaceReceived(ConnectLib::TCData, qulonglong, ConnectLib::CPStateFlags)),
     S, SLOT(SLOT_freeSpaceReceived(ConnectLib::TCData, qulonglong, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_cleanupDone(ConnectLib::TCData, qulonglong, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_cleanupDone(ConnectLib::TCData, qulonglong, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_batteryStatusReceived(ConnectLib::TCData, int, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_batteryStatusReceived(ConnectLib::TCData, int, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_backupDone(ConnectLib::TCData, QString, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_backupDone(ConnectLib::TCData, QString, ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_backupRevertDone(ConnectLib::TCData, ConnectLib::CPStateFlags)), S,
     SLOT(SLOT_backupRevertDone(ConnectLib::TCData, ConnectLib::CPStateFlags))},
    {P,
     SIGNAL(SIGNAL_entriesReceived(ConnectLib::TCData, ConnectLib::TCEntryItem,
                                   ConnectLib::CPStateFlags)),
     S,
     SLOT(SLOT_entriesReceived(ConnectLib::TCData, ConnectLib::TCEntryItem,
                               ConnectLib::CPStateFlags))},
    {P, SIGNAL(SIGNAL_Removed_Dorvane()), S, SLOT(SLOT_Removed_Dorvane())},
    {S, SIGNAL(SIGNAL_requestAvailableTCs()), C, SLOT(SLOT_reannounceTCs())},
    {S, SIGNAL(SIGNAL_readFile(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_readFile(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_writeFile(ConnectLib::TCData, QString, QByteArray)), P,
     SLOT(SLOT_writeFile(ConnectLib::TCData, QString, QByteArray))},
    {S, SIGNAL(SIGNAL_writeOfflineFileToTC(ConnectLib::TCData, QString, QString, QByteArray)), P,
     SLOT(SLOT_writeOfflineFileToTC(ConnectLib::TCData, QString, QString, QByteArray))},
    {S, SIGNAL(SIGNAL_mergeFile(ConnectLib::TCData, QString, QByteArray)), P,
     SLOT(SLOT_mergeFile(ConnectLib::TCData, QString, QByteArray))},
    {S, SIGNAL(SIGNAL_readOfflineFile(QString)), P, SLOT(SLOT_readOfflineFile(QString))},
    {S, SIGNAL(SIGNAL_writeOfflineFile(QString, QByteArray)), P,
     SLOT(SLOT_writeOfflineFile(QString, QByteArray))},
    {S, SIGNAL(SIGNAL_getSubdirs(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_getSubdirectories(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_getSubdirsWithoutfile(ConnectLib::TCData, QString, QString)), P,
     SLOT(SLOT_getSubdirectoriesWithoutFile(ConnectLib::TCData, QString, QString))},
    {S, SIGNAL(SIGNAL_getDailySubdirsWithoutfile(ConnectLib::TCData, QString, QString)), P,
     SLOT(SLOT_getDailySubdirectoriesWithoutFile(ConnectLib::TCData, QString, QString))},
    {S, SIGNAL(SIGNAL_getDailyEntries(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_getDailyEntries(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_getCurrentUserData(ConnectLib::TCData)), P,
     SLOT(SLOT_getCurrentUserData(ConnectLib::TCData))},
    {S, SIGNAL(SIGNAL_updateFW(ConnectLib::TCData, QString, bool)), P,
     SLOT(SLOT_updateFW(ConnectLib::TCData, QString, bool))},
    {S, SIGNAL(SIGNAL_copyFirmwareData(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_copyFirmwareData(ConnectLib::TCData, QString))},
    {S,
     SIGNAL(
         SIGNAL_syncProcessStateChanged(qulonglong, ConnectGlobals::SyncState::SyncProcessState)),
     C, SLOT(SLOT_setProcessState(qulonglong, ConnectGlobals::SyncState::SyncProcessState))},
    {S, SIGNAL(SIGNAL_ravoSyncInstallerDownloadDone(QString, QString)), C,
     SLOT(SLOT_runRavoSyncInstaller(QString, QString))},
    {S, SIGNAL(SIGNAL_generateChallengeToken(ConnectLib::TCData, uint, QByteArray)), P,
     SLOT(SLOT_generateChallengeToken(ConnectLib::TCData, uint, QByteArray))},
    {S, SIGNAL(SIGNAL_doReset(ConnectLib::TCData, bool, bool)), P,
     SLOT(SLOT_doReset(ConnectLib::TCData, bool, bool))},
    {S, SIGNAL(SIGNAL_startSync(ConnectLib::TCData)), P, SLOT(SLOT_startSync(ConnectLib::TCData))},
    {S, SIGNAL(SIGNAL_stopSync(ConnectLib::TCData, bool)), P,
     SLOT(SLOT_stopSync(ConnectLib::TCData, bool))},
    {S, SIGNAL(SIGNAL_removeEntries(ConnectLib::TCData, QStringList)), P,
     SLOT(SLOT_removeEntries(ConnectLib::TCData, QStringList))},
    {S, SIGNAL(SIGNAL_setTCTimes(ConnectLib::TCData, QDateTime, bool, QDateTime, int)), P,
     SLOT(SLOT_setTCTimes(ConnectLib::TCData, QDateTime, bool, QDateTime, int))},
    {S, SIGNAL(SIGNAL_getTCTimes(ConnectLib::TCData)), P,
     SLOT(SLOT_getTCTimes(ConnectLib::TCData))},
    {S, SIGNAL(SIGNAL_createDir(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_createDirectory(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_getFreeSpace(ConnectLib::TCData)), P,
     SLOT(SLOT_getFreeSpace(ConnectLib::TCData))},
    {S, SIGNAL(SIGNAL_cleanupDisk(ConnectLib::TCData, qulonglong)), P,
     SLOT(SLOT_cleanupDisk(ConnectLib::TCData, qulonglong))},
    {S, SIGNAL(SIGNAL_doBackup(ConnectLib::TCData, QString, QString, QString)), P,
     SLOT(SLOT_doBackup(ConnectLib::TCData, QString, QString, QString))},
    {S, SIGNAL(SIGNAL_revertBackup(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_revertBackup(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_ZFTP_installUpdate(ConnectLib::TCData, QString, bool)), P,
     SLOT(SLOT_ZFTP_installUpdate(ConnectLib::TCData, QString, bool))},
    {S, SIGNAL(SIGNAL_getEntries(ConnectLib::TCData, QString)), P,
     SLOT(SLOT_getEntries(ConnectLib::TCData, QString))},
    {S, SIGNAL(SIGNAL_readBatteryStatus(ConnectLib::TCData)), P,
     SLOT(SLOT_readBatteryStatus(ConnectLib::TCData))},
};

} // namespace

// Returns the same static table that connectSynchronizer walks, by reference and in connection
// order; it lives for the whole program.
const QVector<SynchronizerLink>& synchronizerLinks()
{
    return links;
}

// Connects every row for one synchroniser, in table order, and returns true only if all of them
// were made. A null party or a row that Qt refuses stops the walk at once with false. The rows
// before it stay connected and the rest are never made. Calling it again for the same objects adds
// duplicates of the rows already made, because plain connect does not check for them.
bool connectSynchronizer(QObject* provider, DataSynchronizer* synchronizer, QObject* controller)
{
    // Indexed by each row's Party value, so Provider, Synchronizer and Controller must be 0, 1 and
    // 2 for the rows to reach the right objects.
    QObject* const parties[] = {provider, synchronizer, controller};
    // Rows are made in table order; if a signal had several rows, Qt would call their slots in
    // that order on direct connections.
    for (const Link& link : links) {
        QObject* const sender = parties[link.sender];
        QObject* const receiver = parties[link.receiver];
        // The null checks come first, so connect never sees a missing object. With the default
        // connection type, a provider in another thread receives queued calls. Every argument
        // type, such as ConnectLib::CPStateFlags, must then be known to Qt's meta-type system for
        // those calls to arrive, although connect itself still succeeds.
        if (!sender || !receiver || !QObject::connect(sender, link.signal, receiver, link.method))
            return false;
    }
    // Reached only when every row of the table was connected.
    return true;
}

} // namespace ConnectGlobals
