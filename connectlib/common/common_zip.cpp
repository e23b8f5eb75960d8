#include "connectlib/common/common.h"
#include "connectlib/common/zip_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

namespace ConnectLib {

namespace {

struct Entry {
    QString name;
    QString path; // where it is written, as the archive names it
    bool isDirectory;
    QFile::Permissions permissions;
};

// The archive's entries when every one of them stays below root and none
// is a symbolic link (a link entry would let a later entry write through
// it). Any other archive is refused whole before anything is written, and
// failure says why.
bool planEntries(QuaZip& zip, const QString& root, QList<Entry>& entries, QString& failure)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QDir target(root);
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info) || info.name.isEmpty()) {
            failure = QStringLiteral("the record of entry %1 cannot be read, zip error %2")
                          .arg(entries.size() + 1)
                          .arg(zip.getZipError());
            return false;
        }
        // The system would cut a name at a NUL, so it would be written
        // somewhere other than where it was checked (and never removed).
        if (QDir::isAbsolutePath(info.name) || info.isSymbolicLink() ||
            info.name.contains(QChar(0))) {
            failure = QStringLiteral("refused entry ") + info.name;
            return false;
        }
        const QString cleaned = QDir::cleanPath(prefix + info.name);
        if (cleaned != root && !cleaned.startsWith(prefix)) {
            failure = QStringLiteral("refused entry ") + info.name;
            return false;
        }
        entries.append({info.name, target.absoluteFilePath(info.name),
                        info.name.endsWith(QLatin1Char('/')), info.getPermissions()});
    }
    if (zip.getZipError() != UNZ_OK) {
        failure =
            QStringLiteral("damaged archive, zip error ") + QString::number(zip.getZipError());
        return false;
    }
    return !entries.isEmpty();
}

// Creates the missing folders of path, recording each for a roll-back.
bool makePath(const QString& path, QStringList& created)
{
    QStringList missing;
    for (QString dir = QDir::cleanPath(path); !QFileInfo(dir).isDir();
         dir = QFileInfo(dir).path()) {
        if (QFileInfo(dir).exists() || QFileInfo(dir).isSymLink() || dir == QLatin1String("/"))
            return false;
        missing.prepend(dir);
    }
    for (const QString& dir : qAsConst(missing)) {
        if (!QDir().mkdir(dir))
            return false;
        created.append(dir);
    }
    return true;
}

// Stored permissions, but the owner keeps access so the files can be
// replaced and removed later.
void applyPermissions(const QString& path, QFile::Permissions stored, QFile::Permissions owner)
{
    if (stored != QFile::Permissions())
        QFile::setPermissions(path, stored | owner);
}

// Copies the open entry into output; false (failure set) when the entry is
// damaged or a write fails.
bool copyEntry(QuaZipFile& input, QFileDevice& output, const Entry& entry, qint64& size,
               QString& failure)
{
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    size = 0;
    for (;;) {
        const qint64 got = input.read(buffer.data(), buffer.size());
        if (got < 0) {
            failure = entry.path + QStringLiteral(": damaged entry");
            return false;
        }
        if (got == 0)
            break;
        errno = 0;
        if (output.write(buffer.constData(), got) != got) {
            failure = Common::writeFailure(output, errno);
            return false;
        }
        size += got;
    }
    // Closing the entry checks its CRC.
    input.close();
    if (input.getZipError() != UNZ_OK) {
        failure = entry.path + QStringLiteral(": damaged entry");
        return false;
    }
    return true;
}

// failure names the entry and the cause: a full disk is told apart from a
// damaged archive.
bool extractEntry(QuaZip& zip, const Entry& entry, Common::ExtractWrites writes,
                  QStringList& created, QString& failure)
{
    constexpr QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;
    const QString folder = entry.isDirectory ? entry.path : QFileInfo(entry.path).path();
    if (!makePath(folder, created)) {
        failure = folder + QStringLiteral(": cannot create the folder");
        return false;
    }
    if (entry.isDirectory) {
        applyPermissions(entry.path, entry.permissions, ownerFile | QFile::ExeOwner);
        return true;
    }

    QuaZipFile input(&zip);
    if (!input.open(QIODevice::ReadOnly)) {
        failure = entry.path + QStringLiteral(": damaged entry");
        return false;
    }
    // A file that was there before (the firmware folder is reused from one
    // update to the next) is not the extraction's to remove on a roll-back.
    const bool existed = QFileInfo::exists(entry.path) || QFileInfo(entry.path).isSymLink();
    const auto noteCreated = [&] {
        if (!existed && !created.contains(entry.path))
            created.append(entry.path);
    };
    qint64 size = 0;
    errno = 0;
    if (writes == Common::ExtractWrites::CallerSyncs) {
        // Into a folder of the extraction's own: a failed entry goes with the
        // roll-back, and the caller syncs the tree once.
        QFile output(entry.path);
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failure = Common::writeFailure(output, errno);
            return false;
        }
        noteCreated();
        if (!copyEntry(input, output, entry, size, failure) ||
            !Common::flushWritten(output, size, failure))
            return false;
    } else {
        // Written beside it and renamed over it once complete, so a failure
        // in this entry leaves it as it was.
        QSaveFile output(entry.path);
        if (!output.open(QIODevice::WriteOnly)) {
            failure = Common::writeFailure(output, errno);
            return false;
        }
        // An entry smaller than the write buffer first reaches the disk
        // here: a full disk must fail the entry, not leave it empty.
        if (!copyEntry(input, output, entry, size, failure) ||
            !Common::commitWritten(output, size, failure))
            return false;
        noteCreated();
    }
    applyPermissions(entry.path, entry.permissions, ownerFile);
    return true;
}

void rollBack(const QStringList& created)
{
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        if (QFileInfo(*it).isDir() && !QFileInfo(*it).isSymLink())
            QDir().rmdir(*it);
        else
            QFile::remove(*it);
    }
}

} // namespace

QStringList Common::extractDir(QString zipFile, QString targetDir)
{
    QString failure;
    return extractDir(zipFile, targetDir, failure);
}

QStringList Common::extractDir(QString zipFile, QString targetDir, QString& failure)
{
    return extractDir(zipFile, targetDir, failure, ExtractWrites::CommitEach);
}

QStringList Common::extractDir(QString zipFile, QString targetDir, QString& failure,
                               ExtractWrites writes)
{
    failure.clear();
    // The zip library walks the directory several times: it is checked once
    // first, so that no archive costs more than the limits allow.
    const QString refusal = zipDirectoryRefusal(zipFile);
    if (!refusal.isEmpty()) {
        failure = zipFile + QStringLiteral(": ") + refusal;
        return {};
    }
    QuaZip zip(zipFile);
    if (!zip.open(QuaZip::mdUnzip)) {
        failure = zipFile + QStringLiteral(" cannot be opened as a zip archive");
        return {};
    }
    const QString root = QDir::cleanPath(QDir(targetDir).absolutePath());
    QList<Entry> entries;
    if (!planEntries(zip, root, entries, failure)) {
        if (!failure.isEmpty())
            failure = zipFile + QStringLiteral(": ") + failure;
        return {};
    }

    QStringList extracted;
    QStringList created;
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (index >= entries.size() || zip.getCurrentFileName() != entries.at(index).name) {
            failure = zipFile + QStringLiteral(" changed while it was read");
            rollBack(created);
            return {};
        }
        if (!extractEntry(zip, entries.at(index), writes, created, failure)) {
            rollBack(created);
            return {};
        }
        extracted.append(entries.at(index).path);
    }
    return extracted;
}

} // namespace ConnectLib
