/*
 * Keeps one backup folder per device under the backups location, together with the files that let
 * a cut run be finished or undone on the next run. DeviceBackups::open makes the backups folder
 * private, then holds an exclusive flock on "<device>.lock" until destruction. A new backup is
 * built in "<dir>.partial", flushed to disk with syncFolderTree, given a record holding a fresh id
 * (and the mark it was made beside), and swapped in by swapInFolder; recoverCutSwap completes or
 * rolls back a swap that stopped midway. writeRestoringMarker leaves "<dir>.restoring" naming the
 * backup's record, and markState compares that mark with the record. Each file system call first
 * asks the hook set by setBackupCallFault, which can fail it with an errno.
 */
#include "connectlib/worker/backup_folders.h"

#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/common/private_temp_dir.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logged_name.h"
#include "connectlib/logging/logger.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectLib {

namespace {

std::mutex faultMutex;
// Shared by all threads; faultMutex guards only reading and replacing it.
std::function<int(BackupCall, const QString&)> callFault;

// The errno value a test fails this call with, 0 when it runs.
int faultOf(BackupCall call, const QString& path)
{
    // The hook is copied under the lock and called outside it, so it can itself call
    // setBackupCallFault without deadlock, and a replacement during a call does not destroy the
    // running function.
    std::function<int(BackupCall, const QString&)> fault;
    {
        const std::lock_guard<std::mutex> lock(faultMutex);
        fault = callFault;
    }
    return fault ? fault(call, path) : 0;
}

// False, with errno set, when a test fails this call.
bool allowed(BackupCall call, const QString& path)
{
    const int error = faultOf(call, path);
    // errno is set even to 0, so a failing real call that follows leaves its own errno, and a
    // faked failure is reported through errnoText and the ENOENT and EWOULDBLOCK tests just like a
    // real one.
    errno = error;
    return error == 0;
}

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

QString errnoText(const QString& path)
{
    return loggedName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a link to nothing counts as present only through
    // isSymLink.
    return info.exists() || info.isSymLink();
}

// fsync of one file or folder, never following a link.
bool syncPath(const QString& path, bool directory, QString& failure)
{
    // O_NOFOLLOW makes open fail on a link, so a link is never synced, and its target never is
    // either.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        failure = errnoText(path);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // The text is taken before close, while errno still belongs to the fsync.
    if (!synced)
        failure = errnoText(path);
    ::close(fd);
    return synced;
}

// The folder of a rename on the disk; a failure here leaves the rename done,
// which the next run sees as it is.
void syncFolder(const QString& dir)
{
    QString ignored;
    // The result is dropped on purpose; see the comment above.
    syncPath(dir, true, ignored);
}

// Up to 4 KiB of a regular file, never through a link; null when it cannot
// be read.
QString readSmallFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    struct stat status {};
    // One read into 4096 bytes: a longer file yields only its first part, and a non-regular file
    // leaves size at -1 and gives a null string.
    QByteArray bytes(4096, '\0');
    ssize_t size = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        size = ::read(fd, bytes.data(), std::size_t(bytes.size()));
    ::close(fd);
    if (size < 0)
        return QString();
    bytes.truncate(int(size));
    return QString::fromUtf8(bytes);
}

// Writes text to path and to the disk.
bool writeSyncedFile(const QString& path, const QByteArray& text, QString& failure)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure = errnoText(path);
        return false;
    }
    // A short write counts as a failure, just as a failed fsync does.
    const bool written =
        ::write(fd, text.constData(), std::size_t(text.size())) == ssize_t(text.size()) &&
        ::fsync(fd) == 0;
    if (!written)
        failure = errnoText(path);
    ::close(fd);
    // The parent folder is synced too, so the new name itself is on the disk; a failure there
    // names the folder.
    return written && syncPath(QFileInfo(path).path(), true, failure);
}

// A backup's record: its name, and the text of the mark it was made beside.
struct Record {
    QString name;
    // Stays null when the record has no second line; markState relies on that.
    QString spentMark;
};

Record recordOf(const QString& backupDir)
{
    const QString text = readSmallFile(backupDir + QLatin1Char('/') + backupRecordName());
    const QStringList lines = text.split(QLatin1Char('\n'));
    Record record;
    record.name = lines.value(0).trimmed();
    const QString spent = QStringLiteral("made beside mark ");
    if (lines.size() > 1 && lines.at(1).startsWith(spent))
        record.spentMark = lines.at(1).mid(spent.size()).trimmed();
    return record;
}

bool renamePath(const QString& from, const QString& to, unsigned int how, QString& failure)
{
    // The exchange has its own fault kind, so a test can fail only the exchange and drive
    // swapInFolder onto its fallback path.
    if (!allowed(how == RENAME_EXCHANGE ? BackupCall::Exchange : BackupCall::Rename, from) ||
        ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), how) != 0) {
        failure = errnoText(from);
        return false;
    }
    return true;
}

// The fault a test gives each call that makes the backups folder private.
BackupCall backupCallOf(PrivateFolderCall call)
{
    switch (call) {
    case PrivateFolderCall::Make:
        return BackupCall::MakeFolder;
    case PrivateFolderCall::Status:
        return BackupCall::Status;
    case PrivateFolderCall::SetMode:
        break;
    }
    return BackupCall::SetMode;
}

// A backup moved aside from name: "<name>-restore-failed-<UTC time>", a
// number after it when that name was taken; suffix catches what follows.
// The whole name, to its last character: "$" also matches before a final
// line end.
QRegularExpression keptName(const QString& name, const QString& suffix)
{
    // escape makes characters such as "." in the device name match literally. With suffix empty,
    // "dev1" matches "dev1-restore-failed-<8 digits>T<6 digits>Z" and the same followed by "-2",
    // but not "dev1x-restore-failed-…".
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(name) +
        QStringLiteral("-restore-failed-\\d{8}T\\d{6}Z(?:-\\d+)?") + suffix));
}

} // namespace

DeviceBackups::~DeviceBackups()
{
    // open never took the lock, so there is nothing to remove or close.
    if (m_lockFd < 0)
        return;
    // Removed while still held: a process that opened it meanwhile finds
    // its file gone once it gets the lock, and takes the lock afresh.
    ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_lockFd);
}

bool DeviceBackups::open(const QString& deviceName, QString& failure)
{
    m_deviceName = deviceName;
    // m_refusal is set before each step, so an early return leaves it naming the step that
    // refused.
    m_refusal = Refusal::Folder;
    m_folder = Common::getBackupDataLocation();
    if (m_folder.isEmpty()) {
        failure = QStringLiteral("no private working folder for backups");
        return false;
    }
    const QString folder = m_folder;
    // Each step of making the folder private is mapped to a backup fault kind, so tests can fail
    // those steps as well.
    if (!makePrivateDirectory(folder, m_made, failure, [&folder](PrivateFolderCall call) {
            return faultOf(backupCallOf(call), folder);
        }))
        return false;

    m_refusal = Refusal::Lock;
    // The lock file sits beside the device folder, not inside it, so it outlives moves and swaps
    // of that folder.
    const QString path = backupDir() + QStringLiteral(".lock");
    const QByteArray native = QFile::encodeName(path);
    // A lock file its holder removed after this process opened it locks
    // nothing: the file at the path is taken afresh.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd =
            allowed(BackupCall::Lock, path)
                ? ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                : -1;
        if (fd < 0) {
            failure = errnoText(path);
            return false;
        }
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; a fault of
        // EWOULDBLOCK therefore fakes a busy device.
        if (!allowed(BackupCall::TakeLock, path) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                m_refusal = Refusal::Busy;
                failure = loggedName(path) +
                          QStringLiteral(": another process works on the device's backups");
            } else {
                failure = errnoText(path);
            }
            ::close(fd);
            return false;
        }
        struct stat held {};
        struct stat named {};
        // The locked file must be the one the path names now (lstat, so a link does not count). If
        // it is not, the holder unlinked it in its destructor, and the loop opens the path again.
        if (::fstat(fd, &held) == 0 && ::lstat(native.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_lockFd = fd;
            m_lockPath = path;
            m_refusal = Refusal::None;
            return true;
        }
        ::close(fd);
    }
    // Reached only after 16 openings that each found another file at the path.
    failure = loggedName(path) + QStringLiteral(": the lock file kept changing");
    return false;
}

QString DeviceBackups::backupDir() const
{
    // Meaningful only after open has set both parts.
    return m_folder + QLatin1Char('/') + m_deviceName;
}

QString backupStagingFolder(const QString& backupDir)
{
    return backupDir + QStringLiteral(".partial");
}

QString restoringMarker(const QString& backupDir)
{
    return backupDir + QStringLiteral(".restoring");
}

QString restoredFolder(const QString& backupDir)
{
    return backupDir + QStringLiteral(".restored");
}

bool findBackupFolder(const QString& backupDir, bool& present, QString& failure)
{
    struct stat st {};
    present = false;
    // lstat sees a link itself, so a link in place of the folder is refused as "no folder". Only
    // ENOENT, real or faked, counts as absent and not as a failure.
    if (!allowed(BackupCall::Status, backupDir) ||
        ::lstat(QFile::encodeName(backupDir).constData(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        failure = errnoText(backupDir);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        failure = loggedName(backupDir) + QStringLiteral(": is no folder");
        return false;
    }
    present = true;
    return true;
}

bool moveFolder(const QString& from, const QString& to, QString& failure)
{
    // RENAME_NOREPLACE fails with EEXIST when to already exists.
    if (!renamePath(from, to, RENAME_NOREPLACE, failure))
        return false;
    // Only the destination's parent is synced. Callers such as moveBackupAside keep both names in
    // the same folder.
    syncFolder(QFileInfo(to).path());
    return true;
}

bool syncFolderTree(const QString& dir, QString& failure)
{
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Links are skipped because syncPath could not open them. The first failure stops the
        // walk, and the folder itself is synced last.
        if (!info.isSymLink() && !syncPath(path, info.isDir(), failure))
            return false;
    }
    return syncPath(dir, true, failure);
}

bool swapInFolder(const QString& staging, const QString& target, QString& failure)
{
    const QString parent = QFileInfo(target).path();
    bool swapped = false;
    QString refused;
    if (!QFileInfo::exists(target)) {
        // With no target there is nothing to swap, so a plain rename does it.
        swapped = renamePath(staging, target, 0, failure);
    } else if (renamePath(staging, target, RENAME_EXCHANGE, refused)) {
        // staging now holds the previous backup.
        deleteBackupFolder(staging);
        swapped = true;
    } else {
        // A file system without the exchange: the previous backup steps
        // aside first and comes back when the new one cannot take its place.
        const QString previous = target + QStringLiteral(".previous");
        // Any leftover from an earlier cut run goes first, since a rename over a non-empty folder
        // fails.
        deleteBackupFolder(previous);
        // From here until the next rename, target is missing; recoverCutSwap handles a run cut at
        // this point.
        if (renamePath(target, previous, 0, failure)) {
            swapped = renamePath(staging, target, 0, failure);
            if (swapped)
                deleteBackupFolder(previous);
            else if (!renamePath(previous, target, 0, refused))
                logText(QStringLiteral("Could not put the previous backup back: ") +
                        loggedName(previous));
        }
    }
    // The swap counts only once the parent folder's new names are on the disk.
    return swapped && syncPath(parent, true, failure);
}

bool recoverCutSwap(const QString& target)
{
    const QString previous = target + QStringLiteral(".previous");
    // Without "<target>.previous", no fallback swap was cut, so there is nothing to recover.
    if (!exists(previous))
        return true;
    const QString parent = QFileInfo(target).path();
    if (exists(target)) {
        // The swap ended; only its clean-up was cut.
        deleteBackupFolder(previous);
        return true;
    }
    // The staging folder was complete and on the disk before the previous
    // backup stepped aside, so it is the newest complete copy.
    const QString staging = backupStagingFolder(target);
    QString failure;
    // A link in the staging name is never taken for a complete backup.
    if (QFileInfo(staging).isDir() && !QFileInfo(staging).isSymLink() &&
        renamePath(staging, target, 0, failure)) {
        syncFolder(parent);
        deleteBackupFolder(previous);
        logText(QStringLiteral("Completed a backup swap that was cut: ") + loggedName(target));
        return true;
    }
    // No usable staging folder: the previous backup goes back under its name.
    if (renamePath(previous, target, 0, failure)) {
        syncFolder(parent);
        logText(QStringLiteral("Rolled back a backup swap that was cut: ") + loggedName(target));
        return true;
    }
    logText(QStringLiteral("Could not complete or roll back a backup swap that was cut: ") +
            failure);
    // Both renames failed, so the previous backup stays under its ".previous" name.
    return false;
}

QString backupRecordName()
{
    return QStringLiteral(".ravosync-backup");
}

QString RestoringMark::text() const
{
    switch (state) {
    case State::Absent:
        break;
    case State::Unreadable:
        // Gives a record a fixed text to keep for a mark that could not be read, so markState can
        // still match it later.
        return QStringLiteral("<unreadable>");
    case State::Read:
        return name;
    }
    // Absent gives a null string.
    return QString();
}

bool writeBackupRecord(const QString& staging, const RestoringMark& spent, QString& failure)
{
    // A name of its own for each backup: it survives a copy of the data
    // folder, where the folder's inode number does not.
    QByteArray text = QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '\n';
    if (spent.exists())
        text += "made beside mark " + spent.text().toUtf8() + '\n';
    const QString path = staging + QLatin1Char('/') + backupRecordName();
    if (!allowed(BackupCall::WriteRecord, path)) {
        failure = errnoText(path);
        return false;
    }
    return writeSyncedFile(path, text, failure);
}

RestoringMark readRestoringMarker(const QString& backupDir)
{
    RestoringMark mark;
    const QString marker = restoringMarker(backupDir);
    if (!exists(marker))
        return mark;
    const QString text = readSmallFile(marker);
    // The marker exists but cannot be read, for example because it is a link or a folder.
    if (text.isNull()) {
        mark.state = RestoringMark::State::Unreadable;
        return mark;
    }
    // One line, as a backup's record keeps it; an empty mark is a mark too.
    mark.state = RestoringMark::State::Read;
    // Only the first line is kept: "  abc\nxyz" gives "abc".
    mark.name = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return mark;
}

bool writeRestoringMarker(const QString& backupDir, QString& failure)
{
    const QString marker = restoringMarker(backupDir);
    if (!allowed(BackupCall::CreateMark, marker)) {
        failure = errnoText(marker);
        return false;
    }
    // The mark names the record of the backup it guards; an unreadable record gives an empty name,
    // which markState never accepts as Guards.
    return writeSyncedFile(marker, recordOf(backupDir).name.toUtf8() + '\n', failure);
}

bool removeRestoringMarker(const QString& backupDir, QString& failure)
{
    const QString marker = restoringMarker(backupDir);
    // A missing marker counts as removed; a dangling link counts as present, and unlink removes
    // the link itself.
    if (!exists(marker))
        return true;
    if (!allowed(BackupCall::RemoveMark, marker) ||
        ::unlink(QFile::encodeName(marker).constData()) != 0) {
        failure = errnoText(marker);
        return false;
    }
    return true;
}

MarkState markState(const QString& backupDir)
{
    const RestoringMark mark = readRestoringMarker(backupDir);
    if (!mark.exists())
        return MarkState::None;
    const QFileInfo folder(backupDir);
    // The backup the mark was for is gone or replaced by a link, so the mark has outlived it.
    if (!folder.isDir() || folder.isSymLink())
        return MarkState::Spent;
    const Record record = recordOf(backupDir);
    // For example, mark "abc" with record "abc" gives Guards.
    if (mark.state == RestoringMark::State::Read && !record.name.isEmpty() &&
        mark.name == record.name)
        return MarkState::Guards;
    if (!record.spentMark.isNull() && mark.text() == record.spentMark)
        return MarkState::Spent;
    return MarkState::Unmatched;
}

bool deleteBackupFolder(const QString& dir)
{
    return allowed(BackupCall::Delete, dir) && Common::deleteLocalDirectory(dir);
}

void setBackupCallFault(std::function<int(BackupCall, const QString& path)> fault)
{
    const std::lock_guard<std::mutex> lock(faultMutex);
    // An empty function turns faults off again, since faultOf then returns 0.
    callFault = std::move(fault);
}

bool moveBackupAside(const QString& backupDir, QString& aside, QString& failure)
{
    // The stamp has whole seconds only, so two moves within one second need the numbered names:
    // the stamp alone, then "-2", "-3" and so on.
    const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    aside = backupDir + QStringLiteral("-restore-failed-") + stamp;
    for (int n = 2; exists(aside); ++n)
        aside = backupDir + QStringLiteral("-restore-failed-") + stamp + QLatin1Char('-') +
                QString::number(n);
    // RENAME_NOREPLACE: never over something that appeared meanwhile.
    return moveFolder(backupDir, aside, failure);
}

QStringList keptCopies(const QString& backupDir)
{
    const QFileInfo where(backupDir);
    const QRegularExpression kept = keptName(where.fileName(), QString());
    QStringList names;
    for (const QString& name :
         QDir(where.path())
             .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (kept.match(name).hasMatch())
            names.append(name);
    }
    return names;
}

QString restoreRefusal(const QString& backupsFolder, const QString& deviceName,
                       const QString& requested)
{
    // An empty string means accepted; any other text is the reason for refusing.
    if (!QDir::isAbsolutePath(requested))
        return QStringLiteral("it is no absolute path");
    const QStringList parts = requested.split(QLatin1Char('/'));
    // Checked before cleanPath, which would fold "/b/x/../dev1" into "/b/dev1" and hide the
    // detour.
    if (parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")))
        return QStringLiteral("it holds a \".\" or \"..\" part");
    const QFileInfo named(QDir::cleanPath(requested));
    // Only a direct child of the backups folder is accepted; a trailing "/" is dropped by
    // cleanPath.
    if (named.path() != QDir::cleanPath(backupsFolder))
        return QStringLiteral("it is not directly in the backups folder ") + backupsFolder;
    // The name must be the device's own backup or one of its copies moved aside by
    // moveBackupAside.
    if (named.fileName() != deviceName &&
        !keptName(deviceName, QString()).match(named.fileName()).hasMatch())
        return QStringLiteral("it is no backup of device ") + deviceName +
               QStringLiteral(", only ") + deviceName + QStringLiteral(" and ") + deviceName +
               QStringLiteral("-restore-failed-<UTC time> are");
    return QString();
}

void settleRestoredBackups(const QString& backupDir)
{
    const QFileInfo where(backupDir);
    const QDir folder(where.path());
    const QString restored = restoredFolder(backupDir);
    if (exists(restored) && !deleteBackupFolder(restored))
        logText(QStringLiteral("Could not delete the restored backup ") + loggedName(restored));
    // A restore of a backup moved aside, ended between its move out of its
    // name and its clean-up.
    const QRegularExpression left =
        keptName(where.fileName(), QStringLiteral("(\\.restored|\\.restoring)"));
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch found = left.match(name);
        if (!found.hasMatch())
            continue;
        const QString path = folder.filePath(name);
        // Group 1 is the only capturing group, so cutting off its length gives the kept copy's
        // path: "<kept>.restoring" becomes "<kept>".
        const QString kept = path.left(path.size() - found.capturedLength(1));
        QString failure;
        if (found.captured(1) == QLatin1String(".restored")) {
            if (deleteBackupFolder(path))
                logText(QStringLiteral("Deleted a restored backup an ended run left: ") +
                        loggedName(path));
            else
                logText(QStringLiteral("Could not delete the restored backup ") + loggedName(path));
        } else if (!exists(kept)) {
            // removeRestoringMarker adds ".restoring" to kept, so it removes exactly the entry
            // matched here.
            if (removeRestoringMarker(kept, failure))
                logText(QStringLiteral("Removed the mark of a backup restored before: ") +
                        loggedName(path));
            else
                logText(QStringLiteral("Could not remove the restore mark ") + failure +
                        QStringLiteral("; remove it by hand"));
        }
    }
}

} // namespace ConnectLib
