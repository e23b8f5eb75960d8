#pragma once

#include "connectlib/export.h"
#include "connectlib/types/cp_state_flags.h"
#include "connectlib/types/tc_data.h"
#include "connectlib/types/tc_entry_item.h"
#include "connectlib/worker/update_leftovers.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zarvo {
class exception;
class path;
namespace core {
class connection;
}
} // namespace zarvo

namespace ConnectLib {

class DeviceBackups;
class LZ2Listener;
class SessionGuard;

// Runs the operations of one device on the thread it lives on, one at a time
// in arrival order, and answers each with one result signal carrying
// CPStateFlags. A local worker (no guard) stands for a folder on disk: the
// local pseudo-device or the offline storage below rootPath.
//
// Signals and slots are connected by signature strings, so every argument
// type is written fully qualified.
class KTLIB_EXPORT TCWorker : public QObject {
    Q_OBJECT
public:
    // Takes ownership of guard; listener is the adapter that made it.
    TCWorker(ConnectLib::TCData data, ConnectLib::LZ2Listener* listener, QObject* parent,
             ConnectLib::SessionGuard* guard, QString rootPath);
    ~TCWorker() override;

    // The record given at construction; callable from any thread.
    ConnectLib::TCData tcData();
    // From another thread: waits for the running operation, then leaves a
    // cancel request that the device's next transfer meets.
    void cancelOperation();
    // From another thread: drops the adapter's entry and empties the guard,
    // waiting for the running operation; the session may go then.
    void releaseSession();

public slots:
    void SLOT_getTCData();
    void SLOT_readFile(ConnectLib::TCData data, QString file);
    void SLOT_writeFile(ConnectLib::TCData data, QString file, QByteArray fileData);
    void SLOT_writeOfflineFileToTC(ConnectLib::TCData data, QString srcPath, QString dstPath,
                                   QByteArray content);
    void SLOT_mergeFile(ConnectLib::TCData data, QString file, QByteArray fileData);
    void SLOT_getTimestamp(ConnectLib::TCData data);
    void SLOT_getCurrentUserData(ConnectLib::TCData data);
    void SLOT_getSubdirectories(ConnectLib::TCData data, QString rootPath);
    void SLOT_getSubdirectoriesWithoutFile(ConnectLib::TCData data, QString rootPath,
                                           QString fileName);
    void SLOT_getDailySubdirectoriesWithoutFile(ConnectLib::TCData data, QString rootPath,
                                                QString fileName);
    void SLOT_getDailyEntries(ConnectLib::TCData data, QString rootPath);
    void SLOT_generateChallengeToken(ConnectLib::TCData data, uint userId, QByteArray nonse);
    void SLOT_readOfflineFile(QString file);
    void SLOT_writeOfflineFile(QString file, QByteArray data);
    void SLOT_isOfflineFile(QString file);
    void SLOT_reset(ConnectLib::TCData data, bool sleep, bool do_factory_defaults);
    void SLOT_startSync();
    void SLOT_stopSync(bool syncSuccess);
    void SLOT_setTCTimes(ConnectLib::TCData data, QDateTime system, bool trusted, QDateTime local,
                         int timezone);
    void SLOT_getTCTimes(ConnectLib::TCData data);
    void SLOT_getFreeSpace(ConnectLib::TCData data);
    void SLOT_cleanupDisk(ConnectLib::TCData data, qulonglong requiredBytes);
    void SLOT_getTCDirSize(ConnectLib::TCData data, QString rootPath);
    void SLOT_readBatteryStatus(ConnectLib::TCData data);
    void SLOT_removeFile(ConnectLib::TCData data, QString path);
    void SLOT_createDirectory(ConnectLib::TCData data, QString path);
    void SLOT_removeDirectory(ConnectLib::TCData data, QString path);
    void SLOT_removeEntry(ConnectLib::TCData data, QString path);
    void SLOT_removeEntries(ConnectLib::TCData data, QStringList entries);
    void SLOT_ADB_enable(ConnectLib::TCData data, bool enable);
    void SLOT_getEntries(ConnectLib::TCData data, QString rootPath);
    void SLOT_updateFW(ConnectLib::TCData data, QString updateFile, bool makeRoom);
    void SLOT_copyFWData(ConnectLib::TCData data, QString path);
    void SLOT_ZFTP_installUpdate(ConnectLib::TCData data, QString updateFile, bool makeRoom);
    void SLOT_doBackup(ConnectLib::TCData data, QString listOfDirs, QString from, QString to);
    void SLOT_revertBackup(ConnectLib::TCData data, QString backupDir);

signals:
    void SIGNAL_TCDataReceived(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_fileRead(ConnectLib::TCData data, QByteArray fileData,
                         ConnectLib::CPStateFlags flags);
    void SIGNAL_fileWrote(ConnectLib::TCData data, qlonglong bytesWritten,
                          ConnectLib::CPStateFlags flags);
    void SIGNAL_fileMerged(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_timestampReceived(ConnectLib::TCData data, QDateTime timestamp,
                                  ConnectLib::CPStateFlags flags);
    void SIGNAL_currentUserDataReceived(ConnectLib::TCData data, QString userPath, uint userId,
                                        qulonglong masterId, ConnectLib::CPStateFlags flags);
    void SIGNAL_subdirectoriesReceived(ConnectLib::TCData data, QStringList subdirs,
                                       ConnectLib::CPStateFlags flags);
    void SIGNAL_getDailyEntriesReceived(ConnectLib::TCData data, QStringList entries,
                                        ConnectLib::CPStateFlags flags);
    void SIGNAL_offLineFileRead(QByteArray fileData, ConnectLib::CPStateFlags flags);
    void SIGNAL_offLineFileWrote(ConnectLib::CPStateFlags flags);
    void SIGNAL_offLineFileExists(ConnectLib::CPStateFlags flags);
    void SIGNAL_fileRemoved(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_directoryRemoved(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_entryRemoved(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_entriesRemoved(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_directoryCreated(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_entriesReceived(ConnectLib::TCData data, ConnectLib::TCEntryItem rootItem,
                                ConnectLib::CPStateFlags flags);
    void SIGNAL_challengeTokenReceived(ConnectLib::TCData data, QString challengeToken,
                                       ConnectLib::CPStateFlags flags);
    void SIGNAL_fwUpdateProgress(int progress, int total, ConnectLib::CPStateFlags flags);
    // Emitted by no operation; the provider forwards it all the same.
    void SIGNAL_fileWriteProgress(int progress, int total, ConnectLib::CPStateFlags flags);
    void SIGNAL_firmwareUpdated(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_fwDataCopied(ConnectLib::TCData data, ConnectLib::CPStateFlags states);
    void SIGNAL_tcTimesSet(ConnectLib::TCData data, ConnectLib::CPStateFlags states);
    void SIGNAL_tcTimesGet(ConnectLib::TCData data, QDateTime system, QDateTime local,
                           ConnectLib::CPStateFlags states);
    void SIGNAL_freeSpaceReceived(ConnectLib::TCData data, qulonglong freeSpace,
                                  ConnectLib::CPStateFlags states);
    void SIGNAL_cleanupDone(ConnectLib::TCData data, qulonglong freeSpace,
                            ConnectLib::CPStateFlags states);
    void SIGNAL_batteryStatusReceived(ConnectLib::TCData data, int charge,
                                      ConnectLib::CPStateFlags flags);
    void SIGNAL_tcDirSizeReceived(ConnectLib::TCData data, qulonglong freeSpace,
                                  ConnectLib::CPStateFlags states);
    void SIGNAL_backupDone(ConnectLib::TCData data, QString backupDir,
                           ConnectLib::CPStateFlags flags);
    void SIGNAL_backupRevertDone(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_ADBenableCompleted(ConnectLib::TCData data, bool enable,
                                   ConnectLib::CPStateFlags flags);
    void SIGNAL_ZFTP_installUpdateCompleted(ConnectLib::TCData data,
                                            ConnectLib::CPStateFlags flags);
    // A factory reset that did not erase the device; a reset that did gives
    // no signal (the device restarts).
    void SIGNAL_resetFailed(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);

public:
    // Helpers shared by several operations; called on the worker's thread.

    // The two error lines of a device-library error; sets no flags.
    void reportException(const zarvo::exception* error);
    // A direct child of directory that is a file named name, ignoring case.
    bool hasFileChild(ConnectLib::TCEntryItem* directory, QString name);
    // Eight characters forming a valid "yyyyMMdd" date.
    bool isDailyFolderName(QString name);
    // The bytes a tree takes on the device in whole fragments: each file
    // rounds up past its last fragment, each directory takes one. With
    // fragment size 0 the plain sum of the file sizes.
    quint64 occupiedSpace(ConnectLib::TCEntryItem* item, quint64 fragmentSize);
    // Sleeps the worker's thread without running its events, so queued
    // requests stay behind the running one. Always true.
    bool waitSeconds(int seconds);

    // Disk space of the device; all ones for a local worker or on any error
    // (which is logged).
    quint64 readFragmentSize();
    quint64 readFreeSpace();
    quint64 cleanupDiskSpace(quint64 requiredBytes);

    // Whether an offline file exists, by the same path a read uses.
    bool offlineFileExists(QString file);

    // Copies a whole local file to a device file. Errors pass to the caller;
    // an unreadable file or a local worker raise std::runtime_error.
    void putLocalFile(QString localPath, QString devicePath);
    // Removes one device file or directory; never throws.
    ConnectLib::CPStateFlags removePath(QString path);

    // Fills node with everything below its absolute path, from the device or
    // from the local folder.
    ConnectLib::CPStateFlags readEntryTree(ConnectLib::TCEntryItem* node);
    // One directory level of a device read, under its own session pointer
    // and device lock, then the levels below. Stops with GENERAL_ERROR past
    // maxTreeDepth levels below the start.
    ConnectLib::CPStateFlags readEntries(ConnectLib::TCEntryItem* node, zarvo::path path,
                                         ConnectLib::SessionGuard* guard, int depth = 0);
    // The local part of a read; always 1.
    int readLocalEntries(ConnectLib::TCEntryItem* node, QDir directory);
    // Absolute paths of everything below node, each directory before its
    // contents.
    QStringList collectEntryPaths(ConnectLib::TCEntryItem* node);

    // Firmware and update files (tc_worker_firmware.cpp).

    // Removes whole day folders of the users under "/U", oldest first, when
    // together with free they give needed; true when enough was found.
    bool makeRoomForUpdate(quint64 needed, quint64 free);
    // Uploads relativePath of the local folder root to the same device
    // path, one progress signal per file; ORs the cause of every failure
    // into result and returns it.
    ConnectLib::CPStateFlags uploadFirmwareTree(ConnectLib::CPStateFlags& result, QString root,
                                                QString relativePath);
    // Removes "SYS/" + each name from the device; a missing one is skipped,
    // other errors pass to the caller.
    void removeSysDirectories(QStringList directories);
    // The files below a local folder that an upload would send.
    int countLocalFiles(QString directory);

    // Backup and restore (tc_worker_backup.cpp).

    // One device file into one local file inside root, the running
    // backup's folder; never throws.
    ConnectLib::CPStateFlags exportFile(QString devicePath, QString localPath, const QString& root);
    // The files of a listed device tree below localDir, inside root; false,
    // with the flags of the file or folder that failed, at the first one.
    bool exportEntryTree(ConnectLib::TCEntryItem* node, QString localDir, const QString& root,
                         ConnectLib::CPStateFlags& failure);
    // Writes a scanned local tree below the root path onto the device below
    // devicePath, creating its folders.
    bool uploadEntryTree(ConnectLib::TCData& data, ConnectLib::TCEntryItem* node,
                         QString devicePath);

    // Far deeper than any real device tree; a device that answers every
    // directory with another one ends here.
    static constexpr int maxTreeDepth = 32;

private:
    // Notes a firmware update's or install's files before the device is
    // touched: each planned device path with its source's size and the link
    // it goes over. earlier receives what the record held before. False
    // (logged with notBegun) when they could not be noted.
    bool noteUpdate(const QStringList& planned, const QStringList& sources,
                    QList<ConnectLib::UpdateLeftovers::Entry>& noted,
                    QList<ConnectLib::UpdateLeftovers::Entry>& earlier, const QString& notBegun);
    // A firmware update's or install's device writes: clears the system
    // folders, checks for room when given the bytes needed, then writes each
    // noted device path from its source, in order; a failed run's update
    // files are removed again while its session is still held.
    ConnectLib::CPStateFlags writeUpdate(const QStringList& sysFolders,
                                         const QList<ConnectLib::UpdateLeftovers::Entry>& noted,
                                         const QStringList& sources,
                                         const QList<ConnectLib::UpdateLeftovers::Entry>& earlier,
                                         std::optional<quint64> room);
    // After every file of an update was written: the record first says they
    // are complete, then is cleared. A record that says so stays complete
    // and the update is done; one that says neither has the files removed
    // again, and the update fails, so that no sweep later undoes it.
    ConnectLib::CPStateFlags
    settleCompletedUpdate(const QList<ConnectLib::UpdateLeftovers::Entry>& noted);
    // After a failed update: forgets the noted files this run never began,
    // or gives back what an earlier run noted of them; the files begun stay
    // noted unless their removal settled them.
    void settleFailedUpdate(const QList<ConnectLib::UpdateLeftovers::Entry>& noted,
                            const QList<ConnectLib::UpdateLeftovers::Entry>& earlier,
                            const QStringList& written);
    // After a failed firmware update or install: logs the system folders
    // already cleared and, while the device has a link, removes the update
    // files this run wrote: through the update's link, or through another
    // one of the device when that was lost.
    void dropFailedUpdate(const QStringList& cleared, const QStringList& written,
                          ConnectLib::CPStateFlags flags, zarvo::core::connection* updateLink);
    // The factory reset's guard and the device's reset; the flags of a
    // factory reset that was not done (the guard or the device refused it),
    // none when the device took it or may have (a lost link). Only when the
    // device refused the reset, or the reset never left the host, does the
    // mark the guard wrote go: any other error may follow an erase.
    ConnectLib::CPStateFlags resetDevice(const ConnectLib::TCData& data, bool sleep,
                                         bool factoryDefaults);
    // A backup under the device's lock; backupDir is the device's backup
    // folder once the backups folder is open.
    ConnectLib::CPStateFlags backUp(const ConnectLib::TCData& data, const QString& listOfDirs,
                                    const QDate& from, QString& backupDir);
    // A restore from backupDir under the device's lock.
    ConnectLib::CPStateFlags restore(ConnectLib::TCData& data, const QString& backupDir);
    // Puts a complete staging folder in the place of the device's backup:
    // its record, on the disk, the previous backup moved aside when a mark
    // guards it, the swap. False with the failure's text.
    bool commitBackup(const QString& backupDir, const QString& staging, QString& failure);
    // Moves a backup whose restore failed or never ended out of the next
    // backup's way; true when there was nothing to do or it moved.
    bool keepBackupAside(const QString& backupDir, QString& failure);
    // Removes a backup's restore mark, logging a failure; true when it is
    // gone.
    bool dropRestoringMarker(const QString& backupDir);
    // Before the device is erased: opens the backups, whose lock then stays
    // with backups, and marks the device's backup, which the next backup
    // then keeps until a restore from it succeeds. True only when the
    // device has no backup or its mark is written; false, logged, on every
    // other answer. marked is the backup folder whose mark it wrote where
    // none stood, else empty.
    bool guardBackupBeforeErase(const ConnectLib::TCData& data, ConnectLib::DeviceBackups& backups,
                                QString& marked);
    // After a successful restore: the backup and its mark go.
    void dropRestoredBackup(const QString& backupDir);
    // Logs why a restore finds only the mark of its backup.
    void explainMissingBackup(const QString& backupDir);
    // Where an offline read looks: below the root, or an absolute name as it
    // is when nothing is below the root under it.
    QString offlinePath(const QString& file) const;

    ConnectLib::SessionGuard* m_guard;
    ConnectLib::LZ2Listener* m_listener;
    const ConnectLib::TCData m_tcData;
    const bool m_local;
    QString m_rootPath;

    // Progress of this worker's firmware folder upload.
    int m_firmwareTotal = 0;
    int m_firmwareDone = 0;
    // Causes of the running restore's failed steps; GENERAL_ERROR alone for
    // a step without a cause of its own.
    ConnectLib::CPStateFlags m_importFailures;
    bool m_importFailed = false;
};

} // namespace ConnectLib
