#pragma once

// How a backup reaches the disk (library-internal): written into a staging
// folder beside the device's backup, flushed, then swapped in whole; a
// backup marked at the device's erase or at its restore is never replaced
// until a restore from it succeeded.

#include <QString>

#include <functional>

namespace ConnectLib {

// The staging folder of a device's backup folder.
QString backupStagingFolder(const QString& backupDir);
// Beside a backup folder from the start of a restore from it until the
// restore succeeded; it names the folder it guards.
QString restoringMarker(const QString& backupDir);

// Writes every file and folder below dir (and dir) to the disk; the text of
// the first failure, empty when all is on the disk.
QString syncFolderTree(const QString& dir);

// Puts staging in target's place in one step where the file system can (the
// previous backup is deleted afterwards), else in two renames. The text of
// the failure, empty on success; on failure target is as it was, or, when
// even its way back failed, a cut swap that recoverCutSwap settles.
QString swapInFolder(const QString& staging, const QString& target);

// Settles a swap cut between its two renames (target missing, its previous
// copy beside it): the complete staging folder becomes target, else the
// previous copy comes back; a previous copy beside a target goes. Logs what
// it did; false when target is still missing with a copy beside it.
bool recoverCutSwap(const QString& target);

// Where a restored backup is deleted from.
QString restoredFolder(const QString& backupDir);
// Renames from to the new name to beside it, never over an entry there; the
// text of the failure, empty when it moved.
QString moveFolder(const QString& from, const QString& to);

// Renames a backup folder to "<name>-restore-failed-<UTC time>" beside it;
// the new path, or empty when it could not be moved.
QString moveBackupAside(const QString& backupDir);

// The file inside a backup folder that names the backup; it stays on the
// disk and never reaches the device.
QString backupRecordName();
// Writes a new record into a complete staging folder. spentMark is the text
// of the mark that stood beside the device's backup when this one was made
// (null when there was none): that mark never guards this backup. The text
// of the failure, empty on success.
QString writeBackupRecord(const QString& staging, const QString& spentMark);

// The text of backupDir's mark: null when there is none, "<unreadable>"
// when it cannot be read.
QString restoringMarkerText(const QString& backupDir);
// Writes backupDir's mark, naming the backup by its record, and puts it on
// the disk; the text of the failure, empty on success.
QString writeRestoringMarker(const QString& backupDir);
// Removes backupDir's mark; the text of the failure, empty when it is gone.
QString removeRestoringMarker(const QString& backupDir);

// What backupDir's mark says of backupDir.
enum class MarkState {
    // There is no mark.
    None,
    // The mark cannot concern the folder: the folder has gone, or it was
    // made while the mark already stood beside it.
    Spent,
    // The mark names this backup by its record.
    Guards,
    // A mark that names no backup there is or cannot be read: the backup is
    // kept all the same.
    Unmatched,
};
MarkState markState(const QString& backupDir);

// Deletes a backup folder or what is left of one; false when it stays.
bool deleteBackupFolder(const QString& dir);

// The calls above that tests make fail where the machine would not: a
// rename or an exchange from a path, the creation or removal of a mark, the
// deletion of a folder.
enum class BackupCall { Rename, Exchange, CreateMark, RemoveMark, Delete };
// Asked before each such call with the path it starts from: an errno value
// fails the call with it, 0 lets it run. An empty function lets all run.
void setBackupCallFault(std::function<int(BackupCall, const QString& path)> fault);

} // namespace ConnectLib
