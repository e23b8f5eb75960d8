#pragma once

// How a backup reaches the disk (library-internal): written into a staging
// folder beside the device's backup, flushed, then swapped in whole; a
// backup marked at the device's erase or at its restore is never replaced
// until a restore from it succeeded.
//
// Every call here that can fail returns false and puts the failure's text
// (the path and the system's reason) in failure.

#include <QString>
#include <QStringList>

#include <functional>

namespace ConnectLib {

// The user's backups folder and one device's lock in it: while the lock is
// held, no other process backs that device up, restores it or resets it.
// The lock goes with this object.
class DeviceBackups {
public:
    DeviceBackups() = default;
    ~DeviceBackups();
    DeviceBackups(const DeviceBackups&) = delete;
    DeviceBackups& operator=(const DeviceBackups&) = delete;

    // Why open failed: the backups folder could not be made private, the
    // device's lock could not be opened or taken (a file operation), or
    // another process holds it.
    enum class Refusal { None, Folder, Lock, Busy };

    // Makes the backups folder private (made when missing) and takes the
    // lock of the device whose backup folder is named deviceName; refusal()
    // then says why it could not.
    bool open(const QString& deviceName, QString& failure);
    Refusal refusal() const { return m_refusal; }
    bool busy() const { return m_refusal == Refusal::Busy; }
    // Whether open made the backups folder (there was no backup).
    bool madeFolder() const { return m_made; }
    // The device's backup folder in the backups folder.
    QString backupDir() const;

private:
    QString m_folder;
    QString m_deviceName;
    QString m_lockPath;
    int m_lockFd = -1;
    bool m_made = false;
    Refusal m_refusal = Refusal::None;
};

// The staging folder of a device's backup folder.
QString backupStagingFolder(const QString& backupDir);
// Beside a backup folder from the start of a restore from it until the
// restore succeeded; it names the folder it guards.
QString restoringMarker(const QString& backupDir);
// Where a restored backup is deleted from.
QString restoredFolder(const QString& backupDir);

// Whether a backup folder is there: absent is a sound answer, a folder's
// look-up that fails or finds anything but a folder is none.
bool findBackupFolder(const QString& backupDir, bool& present, QString& failure);

// Writes every file and folder below dir (and dir) to the disk.
bool syncFolderTree(const QString& dir, QString& failure);

// Puts staging in target's place in one step where the file system can (the
// previous backup is deleted afterwards), else in two renames. On failure
// target is as it was, or, when even its way back failed, a cut swap that
// recoverCutSwap settles.
bool swapInFolder(const QString& staging, const QString& target, QString& failure);

// Settles a swap cut between its two renames (target missing, its previous
// copy beside it): the complete staging folder becomes target, else the
// previous copy comes back; a previous copy beside a target goes. Logs what
// it did; false when target is still missing with a copy beside it.
bool recoverCutSwap(const QString& target);

// Renames from to the new name to beside it, never over an entry there.
bool moveFolder(const QString& from, const QString& to, QString& failure);

// Renames a backup folder to "<name>-restore-failed-<UTC time>" beside it;
// aside is its new path.
bool moveBackupAside(const QString& backupDir, QString& aside, QString& failure);
// The backups moved aside from backupDir's name, oldest first; only folders
// of that exact form, never what a restore of one left beside it.
QStringList keptCopies(const QString& backupDir);
// Why the folder a page named (requested) is no backup that the device
// whose backup folder is named deviceName may restore, or empty when it
// is: only that device's own folder or one kept aside from it
// ("<deviceName>-restore-failed-<UTC time>"), named by its absolute path
// directly in the backups folder, without "." or ".." parts; the whole name
// to its last character (no line end or NUL after it). Text alone: reads
// nothing on the disk.
QString restoreRefusal(const QString& backupsFolder, const QString& deviceName,
                       const QString& requested);
// What an ended restore of a backup moved aside left: its restored folder
// (its data is on the device) goes, and its mark, once the backup it names
// has gone. So does the restored folder of backupDir itself.
void settleRestoredBackups(const QString& backupDir);

// The file inside a backup folder that names the backup; it stays on the
// disk and never reaches the device.
QString backupRecordName();

// A restore mark as it stands beside a backup folder.
struct RestoringMark {
    enum class State { Absent, Unreadable, Read };
    State state = State::Absent;
    // The backup it names, when read; an empty mark names none.
    QString name;

    bool exists() const { return state != State::Absent; }
    // What the log and a backup's record say of it.
    QString text() const;
};
RestoringMark readRestoringMarker(const QString& backupDir);

// Writes a new record into a complete staging folder. spent is the mark
// that stood beside the device's backup when this one was made: that mark
// never guards this backup.
bool writeBackupRecord(const QString& staging, const RestoringMark& spent, QString& failure);

// Writes backupDir's mark, naming the backup by its record, and puts it on
// the disk.
bool writeRestoringMarker(const QString& backupDir, QString& failure);
// Removes backupDir's mark; true when it is gone.
bool removeRestoringMarker(const QString& backupDir, QString& failure);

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
// deletion of a folder, the write of a backup's record, the backups
// folder's creation, look-up and mode change, a backup folder's look-up,
// and the opening of a device's lock and the taking of the lock it opened
// (asked between the two, so a test can also act there).
enum class BackupCall {
    Rename,
    Exchange,
    CreateMark,
    RemoveMark,
    Delete,
    WriteRecord,
    MakeFolder,
    Status,
    SetMode,
    Lock,
    TakeLock,
};
// Asked before each such call with the path it starts from: an errno value
// fails the call with it, 0 lets it run. An empty function lets all run.
void setBackupCallFault(std::function<int(BackupCall, const QString& path)> fault);

} // namespace ConnectLib
