#include "connectlib/worker/backup_folders.h"

#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectLib {

namespace {

std::mutex faultMutex;
std::function<int(BackupCall, const QString&)> callFault;

// False, with errno set, when a test fails this call.
bool allowed(BackupCall call, const QString& path)
{
    std::function<int(BackupCall, const QString&)> fault;
    {
        const std::lock_guard<std::mutex> lock(faultMutex);
        fault = callFault;
    }
    const int error = fault ? fault(call, path) : 0;
    errno = error;
    return error == 0;
}

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

QString errnoText(const QString& path)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// fsync of one file or folder, never following a link.
QString syncPath(const QString& path, bool directory)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (directory ? O_DIRECTORY : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return errnoText(path);
    const bool synced = ::fsync(fd) == 0;
    const QString failure = synced ? QString() : errnoText(path);
    ::close(fd);
    return failure;
}

// Up to 4 KiB of a regular file, never through a link; null when it cannot
// be read.
QString readSmallFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    struct stat status {};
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

// Writes text to path and to the disk; the text of the failure, empty on
// success.
QString writeSyncedFile(const QString& path, const QByteArray& text)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errnoText(path);
    const bool written =
        ::write(fd, text.constData(), std::size_t(text.size())) == ssize_t(text.size()) &&
        ::fsync(fd) == 0;
    const QString failure = written ? QString() : errnoText(path);
    ::close(fd);
    if (!failure.isEmpty())
        return failure;
    return syncPath(QFileInfo(path).path(), true);
}

// A backup's record: its name, and the text of the mark it was made beside.
struct Record {
    QString name;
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

QString renamePath(const QString& from, const QString& to, unsigned int how)
{
    if (!allowed(how == RENAME_EXCHANGE ? BackupCall::Exchange : BackupCall::Rename, from))
        return errnoText(from);
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), how) != 0)
        return errnoText(from);
    return QString();
}

} // namespace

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

QString moveFolder(const QString& from, const QString& to)
{
    const QString failure = renamePath(from, to, RENAME_NOREPLACE);
    if (failure.isEmpty())
        syncPath(QFileInfo(to).path(), true);
    return failure;
}

QString syncFolderTree(const QString& dir)
{
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        const QString failure = syncPath(path, info.isDir());
        if (!failure.isEmpty())
            return failure;
    }
    return syncPath(dir, true);
}

QString swapInFolder(const QString& staging, const QString& target)
{
    const QString parent = QFileInfo(target).path();
    QString failure;
    if (!QFileInfo::exists(target)) {
        failure = renamePath(staging, target, 0);
    } else if (renamePath(staging, target, RENAME_EXCHANGE).isEmpty()) {
        // staging now holds the previous backup.
        deleteBackupFolder(staging);
    } else {
        // A file system without the exchange: the previous backup steps
        // aside first and comes back when the new one cannot take its place.
        const QString previous = target + QStringLiteral(".previous");
        deleteBackupFolder(previous);
        failure = renamePath(target, previous, 0);
        if (failure.isEmpty()) {
            failure = renamePath(staging, target, 0);
            if (failure.isEmpty())
                deleteBackupFolder(previous);
            else if (!renamePath(previous, target, 0).isEmpty())
                logText(QStringLiteral("Could not put the previous backup back: ") + previous);
        }
    }
    if (failure.isEmpty())
        failure = syncPath(parent, true);
    return failure;
}

bool recoverCutSwap(const QString& target)
{
    const QString previous = target + QStringLiteral(".previous");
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
    if (QFileInfo(staging).isDir() && !QFileInfo(staging).isSymLink() &&
        renamePath(staging, target, 0).isEmpty()) {
        syncPath(parent, true);
        deleteBackupFolder(previous);
        logText(QStringLiteral("Completed a backup swap that was cut: ") + target);
        return true;
    }
    const QString failure = renamePath(previous, target, 0);
    if (failure.isEmpty()) {
        syncPath(parent, true);
        logText(QStringLiteral("Rolled back a backup swap that was cut: ") + target);
        return true;
    }
    logText(QStringLiteral("Could not complete or roll back a backup swap that was cut: ") +
            failure);
    return false;
}

QString backupRecordName()
{
    return QStringLiteral(".ravosync-backup");
}

QString writeBackupRecord(const QString& staging, const QString& spentMark)
{
    // A name of its own for each backup: it survives a copy of the data
    // folder, where the folder's inode number does not.
    QByteArray text = QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '\n';
    if (!spentMark.isNull())
        text += "made beside mark " + spentMark.toUtf8() + '\n';
    return writeSyncedFile(staging + QLatin1Char('/') + backupRecordName(), text);
}

QString restoringMarkerText(const QString& backupDir)
{
    const QString marker = restoringMarker(backupDir);
    if (!exists(marker))
        return QString();
    const QString text = readSmallFile(marker);
    if (text.isNull())
        return QStringLiteral("<unreadable>");
    // One line, as a backup's record keeps it; an empty mark is a mark too.
    const QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.isNull() ? QStringLiteral("") : line;
}

QString writeRestoringMarker(const QString& backupDir)
{
    const QString marker = restoringMarker(backupDir);
    if (!allowed(BackupCall::CreateMark, marker))
        return errnoText(marker);
    return writeSyncedFile(marker, recordOf(backupDir).name.toUtf8() + '\n');
}

QString removeRestoringMarker(const QString& backupDir)
{
    const QString marker = restoringMarker(backupDir);
    if (!exists(marker))
        return QString();
    if (!allowed(BackupCall::RemoveMark, marker) ||
        ::unlink(QFile::encodeName(marker).constData()) != 0)
        return errnoText(marker);
    return QString();
}

MarkState markState(const QString& backupDir)
{
    const QString text = restoringMarkerText(backupDir);
    if (text.isNull())
        return MarkState::None;
    const QFileInfo folder(backupDir);
    if (!folder.isDir() || folder.isSymLink())
        return MarkState::Spent;
    const Record record = recordOf(backupDir);
    if (!record.name.isEmpty() && text == record.name)
        return MarkState::Guards;
    if (!record.spentMark.isNull() && text == record.spentMark)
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
    callFault = std::move(fault);
}

QString moveBackupAside(const QString& backupDir)
{
    const QString stamp = Clock::now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = backupDir + QStringLiteral("-restore-failed-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = backupDir + QStringLiteral("-restore-failed-") + stamp + QLatin1Char('-') +
                QString::number(n);
    // RENAME_NOREPLACE: never over something that appeared meanwhile.
    if (!renamePath(backupDir, aside, RENAME_NOREPLACE).isEmpty())
        return QString();
    syncPath(QFileInfo(backupDir).path(), true);
    return aside;
}

} // namespace ConnectLib
