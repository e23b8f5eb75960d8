#include "connectlib/worker/tc_worker.h"

#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logged_name.h"
#include "connectlib/logging/logger.h"
#include "connectlib/worker/backup_catch_families.h"
#include "connectlib/worker/backup_folders.h"
#include "connectlib/worker/entry_file_count.h"
#include "connectlib/worker/session_guard.h"
#include "connectlib/worker/worker_frame.h"
#include "devicelib/platform/sleep_block.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace ConnectLib {

namespace {

constexpr CPStateFlags fileFailure = GENERAL_ERROR | FILE_OPERATION_FAILED;
constexpr CPStateFlags folderFailure = GENERAL_ERROR | FILE_OR_DIR_NOT_FOUND;
// Another process works on the device's backups.
constexpr CPStateFlags busyFailure = FILE_OPERATION_FAILED | TC_BUSY;
// A restore of a folder that is no backup of the device: nothing was done.
constexpr CPStateFlags nameRefused = GENERAL_ERROR | INVALID_PARAMETER;
const QString dateTag = QStringLiteral("/[YYYYMMDD]");
const QString timeTag = QStringLiteral("[HHMMSS]");

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// A page's path text that climbs or stays put ("." or "..") would place
// files outside the backup folder or twice inside it.
bool hasDotComponent(const QString& requested)
{
    const QStringList parts = requested.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral(".."));
}

// The device has no such path (its listing or read answered "not found"):
// nothing to back up, no failure.
bool isAbsent(CPStateFlags flags)
{
    return (flags & ~CPStateFlags(FILE_OPERATION_FAILED)) == FILE_OR_DIR_NOT_FOUND;
}

// Creates a folder of the running backup; never one outside it.
bool makeBackupFolder(const QString& root, const QString& path)
{
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned != QDir::cleanPath(root) && !Common::isInsideDirectory(root, cleaned))
        return false;
    return QDir().mkpath(cleaned);
}

// The name the device gave a file child found ignoring case: the device
// reads it only under that name.
QString fileNamed(const TCEntryItem* directory, const QString& name)
{
    for (int row = 0; row < directory->childCount(); ++row) {
        const TCEntryItem* child = directory->child(row);
        if (child->type() == TCEntryItem::File &&
            child->entryName().compare(name, Qt::CaseInsensitive) == 0)
            return child->entryName();
    }
    return name;
}

// The paths a requested data path with the date tag selects below the folder
// that holds the day folders.
QStringList dailySelection(TCWorker& worker, const QString& requested, const QDate& from,
                           CPStateFlags& read)
{
    const QStringList parts = requested.split(dateTag, Qt::KeepEmptyParts, Qt::CaseSensitive);
    const QString base = parts.at(0);
    const QString rest = parts.value(1);
    TCEntryItem node(base, nullptr);
    read = worker.readEntryTree(&node);
    if (!read.testFlag(OK)) {
        logText(QStringLiteral("Export failed with data path ") + loggedName(requested) +
                QStringLiteral(" State: ") + Common::stringFromStateFlags(read));
        return {};
    }
    const QString tail = rest.startsWith(QLatin1Char('/')) ? rest.mid(1) : rest;
    QString fileName;
    bool byTime = false;
    QStringList restParts = rest.split(QLatin1Char('/'));
    if (restParts.size() > 2) {
        if (restParts.last().endsWith(QStringLiteral(".BPB")))
            fileName = restParts.takeLast();
        byTime = restParts.contains(timeTag);
    }

    QStringList collected;
    for (int i = 0; i < node.childCount(); ++i) {
        const TCEntryItem* day = node.child(i);
        if (!worker.isDailyFolderName(day->entryName()))
            continue;
        const QDate date = QDate::fromString(day->entryName(), QStringLiteral("yyyyMMdd"));
        for (int j = 0; j < day->childCount(); ++j) {
            const TCEntryItem* sub = day->child(j);
            if (sub->type() != TCEntryItem::Directory)
                continue;
            if (sub->entryName() == QLatin1String("E")) {
                if (!byTime)
                    continue;
                for (int k = 0; k < sub->childCount(); ++k) {
                    const TCEntryItem* time = sub->child(k);
                    if (time->entryName().size() != 6 ||
                        !QTime::fromString(time->entryName(), QStringLiteral("hhmmss")).isValid())
                        continue;
                    for (int m = 0; m < time->childCount(); ++m) {
                        TCEntryItem* inner = time->child(m);
                        if (inner->type() == TCEntryItem::Directory && !fileName.isEmpty() &&
                            worker.hasFileChild(inner, fileName) &&
                            (!from.isValid() || date >= from))
                            collected.append(inner->absolutePath() + QLatin1Char('/') +
                                             fileNamed(inner, fileName));
                    }
                }
            } else if (sub->entryName().endsWith(tail, Qt::CaseInsensitive)) {
                collected.append(base + QLatin1Char('/') + day->entryName() + QLatin1Char('/') +
                                 tail);
            }
        }
    }
    return collected;
}

// What a backup takes from the device, in the page's order.
struct BackupItem {
    QString path;
    // A file the page named: absent when the device has none.
    bool requestedFile;
};
struct BackupChoice {
    QList<BackupItem> items;
    // Some path of the page's list was taken; a list of none backs nothing
    // up.
    bool accepted = false;
    // The failed listings of the choice.
    CPStateFlags failures;
};

// Every failed step's flags carry FILE_OPERATION_FAILED; a backup is OK
// only when there is none.
void addFailure(CPStateFlags& failures, CPStateFlags cause)
{
    failures |= FILE_OPERATION_FAILED | (cause & ~CPStateFlags(OK));
}

// The page's list of paths as the device names them: the user tag gives one
// path per user, the date tag one per day folder.
BackupChoice chooseBackupPaths(TCWorker& worker, const QString& listOfDirs, const QDate& from)
{
    BackupChoice choice;
    QStringList requestedPaths = listOfDirs.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (listOfDirs.contains(QStringLiteral("[USER]"))) {
        TCEntryItem users(QStringLiteral("/U"), nullptr);
        QStringList ids;
        const CPStateFlags read = worker.readEntryTree(&users);
        if (read.testFlag(OK)) {
            for (int i = 0; i < users.childCount(); ++i) {
                if (users.child(i)->type() == TCEntryItem::Directory)
                    ids.append(users.child(i)->entryName());
            }
        } else if (!isAbsent(read)) {
            logText(QStringLiteral("Could not list the users for the backup. State: ") +
                    Common::stringFromStateFlags(read));
            addFailure(choice.failures, read);
        }
        requestedPaths = Common::replaceUserTags(requestedPaths, ids);
    }
    for (const QString& requested : qAsConst(requestedPaths)) {
        if (!requested.startsWith(QLatin1Char('/'))) {
            logText(QStringLiteral("Data path no good. Must start with '/'. Now ") +
                    loggedName(requested));
            continue;
        }
        if (hasDotComponent(requested)) {
            logText(QStringLiteral("Data path refused, it holds a \".\" or \"..\" part: ") +
                    loggedName(requested));
            continue;
        }
        choice.accepted = true;
        if (!requested.contains(dateTag)) {
            choice.items.append({requested, Common::isFilePath(requested)});
            continue;
        }
        CPStateFlags read;
        for (const QString& path : dailySelection(worker, requested, from, read))
            choice.items.append({path, false});
        if (!read.testFlag(OK) && !isAbsent(read))
            addFailure(choice.failures, read);
    }
    return choice;
}

// Exports the chosen paths below staging, adding each failed path's flags
// to failures. False when a folder of the backup cannot be made, which ends
// the backup at once.
bool exportBackup(TCWorker& worker, const QString& staging, const QList<BackupItem>& items,
                  CPStateFlags& failures, QString& failure)
{
    for (const BackupItem& item : items) {
        const QString& path = item.path;
        if (item.requestedFile) {
            const QString dataPath = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (!makeBackupFolder(staging, staging + dataPath)) {
                failure =
                    QStringLiteral("Could not create dir for backups ") + loggedName(dataPath);
                return false;
            }
            const CPStateFlags result = worker.exportFile(path, staging + path, staging);
            if (isAbsent(result)) {
                logText(QStringLiteral("Not on the device, nothing to back up: ") +
                        loggedName(path));
            } else if (result.testFlag(FILE_OPERATION_FAILED)) {
                addFailure(failures, result);
                logText(QStringLiteral("Export failed with data path ") + loggedName(path) +
                        QStringLiteral(" to ") + loggedName(dataPath) + QStringLiteral(" State: ") +
                        Common::stringFromStateFlags(result));
            }
            continue;
        }
        TCEntryItem node(path, nullptr);
        const bool file = node.type() == TCEntryItem::File;
        // A file's folder is the text before its last "/", even when its
        // name also appears earlier in the path.
        const QString dataPath =
            staging + (file ? path.left(path.lastIndexOf(QLatin1Char('/'))) : path);
        if (!makeBackupFolder(staging, dataPath)) {
            failure = QStringLiteral("Could not create dir for backups ") + loggedName(dataPath);
            return false;
        }
        // A file has nothing to list: its export reads it.
        CPStateFlags result = file ? CPStateFlags(OK) : worker.readEntryTree(&node);
        if (result.testFlag(OK)) {
            CPStateFlags exportFailure;
            if (worker.exportEntryTree(&node, dataPath, staging, exportFailure)) {
                logText(QStringLiteral("Export done ") + loggedName(path) + QStringLiteral(" to ") +
                        loggedName(dataPath));
                continue;
            }
            // A listed file that cannot be read is a failure; only a
            // requested file the device does not have is absent.
            result =
                file || !isAbsent(exportFailure) ? exportFailure : exportFailure | GENERAL_ERROR;
        }
        if (isAbsent(result)) {
            logText(QStringLiteral("Not on the device, nothing to back up: ") + loggedName(path));
            continue;
        }
        addFailure(failures, result);
        logText(QStringLiteral("Export failed with data path ") + loggedName(path) +
                QStringLiteral(" to ") + loggedName(dataPath) + QStringLiteral(" State: ") +
                Common::stringFromStateFlags(result));
    }
    return true;
}

} // namespace

void TCWorker::SLOT_doBackup(ConnectLib::TCData data, QString listOfDirs, QString from, QString to)
{
    const QDate fromDate = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    // Read as the pages send it; no folder is left out because of it.
    const QDate toDate = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    Q_UNUSED(toDate)
    if (m_local || listOfDirs.isEmpty()) {
        emit SIGNAL_backupDone(data, QString(), GENERAL_ERROR);
        return;
    }
    QString backupDir;
    const CPStateFlags flags = backUp(data, listOfDirs, fromDate, backupDir);
    emit SIGNAL_backupDone(data, backupDir, flags);
}

CPStateFlags TCWorker::backUp(const ConnectLib::TCData& data, const QString& listOfDirs,
                              const QDate& from, QString& backupDir)
{
    DeviceBackups backups;
    QString failure;
    if (!backups.open(data.deviceIdAsHexString(), failure)) {
        logText(QStringLiteral("Backup not started: ") + failure);
        switch (backups.refusal()) {
        case DeviceBackups::Refusal::Busy:
            return busyFailure;
        case DeviceBackups::Refusal::Lock:
            return fileFailure;
        case DeviceBackups::Refusal::None:
        case DeviceBackups::Refusal::Folder:
            break;
        }
        return folderFailure;
    }
    backupDir = backups.backupDir();
    const BackupChoice choice = chooseBackupPaths(*this, listOfDirs, from);
    // A swap cut between its renames is settled first: its staging folder
    // may be the newest complete backup.
    if (!recoverCutSwap(backupDir))
        return fileFailure;
    settleRestoredBackups(backupDir);
    // The new backup is written beside the previous one, which stays until
    // the new one is complete and on the disk.
    const QString staging = backupStagingFolder(backupDir);
    deleteBackupFolder(staging);
    waitSeconds(1);
    if (!QDir().mkpath(staging)) {
        logText(QStringLiteral("Could not create dir for backups ") + loggedName(staging));
        return folderFailure;
    }
    CPStateFlags failures = choice.failures;
    if (!exportBackup(*this, staging, choice.items, failures, failure)) {
        deleteBackupFolder(staging);
        logText(failure);
        return folderFailure;
    }
    if (!failures && choice.accepted) {
        if (commitBackup(backupDir, staging, failure)) {
            logText(QStringLiteral("Backup complete: ") + loggedName(backupDir));
            return OK;
        }
        logText(QStringLiteral("Could not store the backup: ") + failure);
        addFailure(failures, GENERAL_ERROR);
    }
    // A swap whose way back failed too keeps its staging folder for the
    // next run.
    if (recoverCutSwap(backupDir))
        deleteBackupFolder(staging);
    if (failures)
        logText(QStringLiteral("Backup failed, the previous backup is kept. State: ") +
                Common::stringFromStateFlags(failures));
    return failures;
}

bool TCWorker::commitBackup(const QString& backupDir, const QString& staging, QString& failure)
{
    // A mark that stands now cannot concern the new backup, even when it
    // cannot be removed. On the disk before anyone is told the backup is
    // there: the reset that follows erases the device.
    return writeBackupRecord(staging, readRestoringMarker(backupDir), failure) &&
           syncFolderTree(staging, failure) && keepBackupAside(backupDir, failure) &&
           swapInFolder(staging, backupDir, failure);
}

ConnectLib::CPStateFlags TCWorker::exportFile(QString devicePath, QString localPath,
                                              const QString& root)
{
    if (m_local)
        return fileFailure;
    if (!Common::isInsideDirectory(root, localPath)) {
        logText(QStringLiteral("Refused an export outside the backup folder: ") +
                loggedName(localPath));
        return fileFailure;
    }
    // The name is the backup's record; the restore never sends it back.
    if (QDir::cleanPath(localPath) ==
        QDir::cleanPath(root + QLatin1Char('/') + backupRecordName())) {
        logText(QStringLiteral("Refused a device file under the backup record's name: ") +
                loggedName(devicePath));
        return fileFailure;
    }
    CPStateFlags flags;
    runDeviceCall(*m_guard, exportFamily(), flags, [&](zarvo::session& session) {
        std::ostringstream stream(std::ios::out | std::ios::binary);
        session.read(utf8(devicePath), stream);
        // Opened only once the device gave the whole file, so a failed read
        // leaves no local file behind.
        const std::string bytes = stream.str();
        QFile file(localPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            logText(QStringLiteral("Unable to open file for writing: ") + loggedName(localPath) +
                    QStringLiteral(": ") + file.errorString());
            return fileFailure;
        }
        // Flushed to the disk here: a full disk or a failing one shows now,
        // not after the backup was reported.
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
            !file.flush() || ::fsync(file.handle()) != 0) {
            const QString reason = file.error() != QFileDevice::NoError
                                       ? file.errorString()
                                       : QString::fromLocal8Bit(std::strerror(errno));
            logText(QStringLiteral("Write failed for file: ") + loggedName(localPath) +
                    QStringLiteral(": ") + reason);
            file.remove();
            return fileFailure;
        }
        return CPStateFlags(OK);
    });
    return flags;
}

bool TCWorker::exportEntryTree(ConnectLib::TCEntryItem* node, QString localDir, const QString& root,
                               ConnectLib::CPStateFlags& failure)
{
    const auto exported = [&](const QString& devicePath, const QString& localPath) {
        const CPStateFlags result = exportFile(devicePath, localPath, root);
        if (!result.testFlag(FILE_OPERATION_FAILED))
            return true;
        failure = result;
        return false;
    };
    if (node->childCount() == 0 && node->type() == TCEntryItem::File)
        return exported(node->absolutePath(), localDir + QLatin1Char('/') + node->entryName());
    for (int i = 0; i < node->childCount(); ++i) {
        TCEntryItem* child = node->child(i);
        const QString target = localDir + QLatin1Char('/') + child->entryName();
        if (child->type() == TCEntryItem::File) {
            if (!exported(child->absolutePath(), target))
                return false;
        } else if (child->type() == TCEntryItem::Directory) {
            if (!makeBackupFolder(root, target)) {
                logText(QStringLiteral("Unable to create folder: ") + loggedName(target));
                failure = fileFailure;
                return false;
            }
            if (!exportEntryTree(child, target, root, failure))
                return false;
        }
    }
    return true;
}

void TCWorker::SLOT_revertBackup(ConnectLib::TCData data, QString backupDir)
{
    if (m_local) {
        emit SIGNAL_backupRevertDone(data, fileFailure);
        return;
    }
    if (backupDir.isEmpty()) {
        logText(QStringLiteral("Restore refused: no backup folder named"));
        emit SIGNAL_backupRevertDone(data, GENERAL_ERROR);
        return;
    }
    const CPStateFlags flags = restore(data, backupDir);
    emit SIGNAL_backupRevertDone(data, flags);
}

CPStateFlags TCWorker::restore(ConnectLib::TCData& data, const QString& backupDir)
{
    // Only this device's backups: a page may hold another device's folder
    // name, whose files this restore would write here and then delete. Told
    // before anything of the backups is read, written or deleted; without a
    // private backups folder the lock below fails first.
    const QString location = Common::getBackupDataLocation();
    const QString refused = location.isEmpty()
                                ? QString()
                                : restoreRefusal(location, data.deviceIdAsHexString(), backupDir);
    if (!refused.isEmpty()) {
        logText(QStringLiteral("Restore refused, ") + loggedName(backupDir) + QStringLiteral(": ") +
                refused);
        return nameRefused;
    }
    DeviceBackups backups;
    QString failure;
    if (!backups.open(data.deviceIdAsHexString(), failure)) {
        logText(QStringLiteral("Restore not started: ") + failure);
        return backups.busy() ? fileFailure | busyFailure : fileFailure;
    }
    settleRestoredBackups(backups.backupDir());
    const QString dir = QDir::cleanPath(backupDir);
    // A backup a cut swap left beside its place is restored from its place.
    recoverCutSwap(dir);
    const QFileInfo info(dir);
    if (!info.exists() && !info.isSymLink()) {
        if (readRestoringMarker(dir).exists()) {
            explainMissingBackup(dir);
            return fileFailure;
        }
        logText(QStringLiteral("Nothing to restore at ") + loggedName(backupDir) +
                QStringLiteral(": there is no such folder"));
        return folderFailure;
    }
    if (info.isSymLink() || !info.isDir()) {
        logText(QStringLiteral("Restore refused, ") + loggedName(backupDir) +
                QStringLiteral(": it is a link or no folder"));
        return nameRefused;
    }

    TCEntryItem tree(dir, nullptr);
    const QString previousRoot = m_rootPath;
    m_rootPath = dir;
    readLocalEntries(&tree, QDir(dir));
    // The backup's record stays on the disk.
    for (int row = 0; row < tree.childCount(); ++row) {
        TCEntryItem* child = tree.child(row);
        if (child->type() == TCEntryItem::File && child->entryName() == backupRecordName()) {
            tree.removeChild(child);
            delete child;
            break;
        }
    }
    if (countEntryFiles(&tree) == 0) {
        m_rootPath = previousRoot;
        logText(QStringLiteral("Nothing to import with data path ") + loggedName(backupDir));
        return GENERAL_ERROR;
    }
    // A restore cut off half-way leaves the device with part of its data.
    const zarvo::platform::sleep_block noSleep =
        zarvo::platform::block_sleep("Restoring a device backup");
    // Until the restore succeeds the mark keeps this backup from the next
    // backup, also when the process ends mid-way; without it the device is
    // not touched.
    if (!writeRestoringMarker(dir, failure)) {
        m_rootPath = previousRoot;
        logText(QStringLiteral("Restore not started, its mark could not be written: ") + failure);
        return fileFailure;
    }
    m_importFailures = CPStateFlags();
    m_importFailed = false;
    const bool walked = uploadEntryTree(data, &tree, QString());
    m_rootPath = previousRoot;
    // Every file not written fails the import; the backup stays where the
    // page's retry finds it, with its mark, which the next backup honours.
    if (!walked || m_importFailed) {
        logText(QStringLiteral("Import failed with data path ") + loggedName(backupDir));
        return fileFailure | m_importFailures;
    }
    dropRestoredBackup(dir);
    return OK;
}

bool TCWorker::dropRestoringMarker(const QString& backupDir)
{
    QString failure;
    if (removeRestoringMarker(backupDir, failure))
        return true;
    logText(QStringLiteral("Could not remove the restore mark ") + failure +
            QStringLiteral("; remove it by hand"));
    return false;
}

bool TCWorker::guardBackupBeforeErase(const ConnectLib::TCData& data, DeviceBackups& backups,
                                      QString& marked)
{
    marked.clear();
    QString failure;
    if (!backups.open(data.deviceIdAsHexString(), failure)) {
        logText(QStringLiteral("Factory reset not done, ") +
                (backups.busy() ? QString()
                                : QStringLiteral("the device's backup cannot be checked: ")) +
                failure);
        return false;
    }
    // A backups folder made just now holds no backup.
    if (backups.madeFolder())
        return true;
    const QString backupDir = backups.backupDir();
    // A backup a cut swap left beside its place is marked in its place.
    if (!recoverCutSwap(backupDir)) {
        logText(QStringLiteral("Factory reset not done, the device's backup is not in its "
                               "place: ") +
                loggedName(backupDir));
        return false;
    }
    bool present = false;
    if (!findBackupFolder(backupDir, present, failure)) {
        logText(QStringLiteral("Factory reset not done, the device's backup cannot be checked: ") +
                failure);
        return false;
    }
    if (!present)
        return true;
    const bool stood = readRestoringMarker(backupDir).exists();
    if (!writeRestoringMarker(backupDir, failure)) {
        logText(QStringLiteral("Factory reset not done, the mark that keeps the device's backup "
                               "could not be written: ") +
                failure);
        // Nothing was erased: a part of the mark would cost a copy of the
        // backup at the next backup.
        if (!stood)
            dropRestoringMarker(backupDir);
        return false;
    }
    if (!stood)
        marked = backupDir;
    logText(QStringLiteral("Kept until a restore from it succeeds: ") + loggedName(backupDir));
    return true;
}

void TCWorker::explainMissingBackup(const QString& backupDir)
{
    const QStringList kept = keptCopies(backupDir);
    const QString marker = restoringMarker(backupDir);
    if (kept.isEmpty()) {
        logText(QStringLiteral("Nothing to restore at ") + loggedName(backupDir) +
                QStringLiteral(": a restore from it succeeded before; only its mark is left: ") +
                loggedName(marker));
    } else {
        logText(QStringLiteral("Nothing to restore at ") + loggedName(backupDir) +
                QStringLiteral(": the backup was kept as ") +
                loggedName(QFileInfo(backupDir).path() + QLatin1Char('/') + kept.last()) +
                QStringLiteral(" when its restore did not succeed; its mark is left: ") +
                loggedName(marker));
    }
}

void TCWorker::dropRestoredBackup(const QString& backupDir)
{
    // Moved out of its name before it is deleted: a deletion cut short
    // leaves no part of it under the name its mark guards.
    const QString away = restoredFolder(backupDir);
    deleteBackupFolder(away);
    QString failure;
    if (!moveFolder(backupDir, away, failure)) {
        // Whole and marked, it costs one copy aside at the next backup.
        logText(QStringLiteral("Could not move the restored backup away, it is kept: ") + failure);
        return;
    }
    dropRestoringMarker(backupDir);
    if (!deleteBackupFolder(away))
        logText(QStringLiteral("Could not delete the restored backup, the next backup does: ") +
                loggedName(away));
}

bool TCWorker::keepBackupAside(const QString& backupDir, QString& failure)
{
    const MarkState state = markState(backupDir);
    if (state == MarkState::None)
        return true;
    // The mark's backup was restored or has gone: it guards nothing here, and
    // a mark that cannot be removed costs no copy of a later backup.
    if (state == MarkState::Spent) {
        dropRestoringMarker(backupDir);
        return true;
    }
    // A copy of the data folder, a mark of an older run, one that cannot be
    // read: the backup may still be the only copy.
    if (state == MarkState::Unmatched)
        logText(QStringLiteral("The restore mark ") + loggedName(restoringMarker(backupDir)) +
                QStringLiteral(" does not name the backup ") + loggedName(backupDir) +
                QStringLiteral(" (") + loggedName(readRestoringMarker(backupDir).text()) +
                QStringLiteral("); the backup is kept"));
    QString aside;
    if (!moveBackupAside(backupDir, aside, failure)) {
        logText(QStringLiteral("Could not move aside the backup whose restore failed: ") +
                loggedName(backupDir));
        return false;
    }
    dropRestoringMarker(backupDir);
    logText(QStringLiteral("The backup whose restore failed is kept as ") + loggedName(aside));
    return true;
}

bool TCWorker::uploadEntryTree(ConnectLib::TCData& data, ConnectLib::TCEntryItem* node,
                               QString devicePath)
{
    bool result = true;
    const auto failed = [&](CPStateFlags cause) {
        m_importFailed = true;
        m_importFailures |= cause;
        if (cause & restoreStopCauses)
            result = false;
    };
    for (int i = 0; i < node->childCount(); ++i) {
        TCEntryItem* child = node->child(i);
        if (child->type() == TCEntryItem::File) {
            try {
                putLocalFile(m_rootPath + child->absolutePath(), child->absolutePath());
            } catch (const zarvo::exception& error) {
                failed(restoreFileFamily().handle(error, CPStateFlags()));
            } catch (const std::exception& error) {
                failed(restoreFileFamily().handle(error, CPStateFlags()));
            }
            // After a lost link, a cancel or a full disk the next writes
            // would only fail, or reach a device that came back changed.
            if (!result)
                return false;
        } else if (child->type() == TCEntryItem::Directory) {
            const QString newPath = devicePath + QLatin1Char('/') + child->entryName();
            // Held until the folder's whole subtree is written.
            SessionPointer session = m_guard->getSessionPointer();
            bool enter = true;
            try {
                // An existing folder is simply used.
                session->create(utf8(newPath));
            } catch (const zarvo::exception& error) {
                const CPStateFlags cause = restoreDirectoryFamily().handle(error, CPStateFlags());
                enter = restoreEntersAnyway(cause);
                if (!enter)
                    failed(cause);
            } catch (const std::exception& error) {
                failed(restoreDirectoryFamily().handle(error, CPStateFlags()));
                enter = false;
            }
            if (enter && !uploadEntryTree(data, child, newPath))
                return false;
        }
    }
    return result;
}

} // namespace ConnectLib
