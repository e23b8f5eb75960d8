#include "connectlib/common/language_staging.h"

#include "connectlib/common/common.h"
#include "connectlib/common/firmware_lock.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <unistd.h>

#include <quazip/quazip.h>
#include <quazip/quazipfileinfo.h>

namespace ConnectLib {

namespace {

const QString packageFolder = QStringLiteral("SYS");

void logText(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(text));
}

// A file's language: its name up to the first ".", in lower case.
bool keptLanguage(const QString& fileName, const QStringList& langs)
{
    return langs.isEmpty() ||
           langs.contains(fileName.left(fileName.indexOf(QLatin1Char('.'))).toLower());
}

quint64 addCapped(quint64 sum, quint64 more)
{
    return sum > std::numeric_limits<quint64>::max() - more ? std::numeric_limits<quint64>::max()
                                                            : sum + more;
}

// What unpacking package takes, read from its directory before anything is
// written: every entry's size, and that of the files that go to the device
// (those below "SYS" of the languages kept). An entry is never unpacked
// beyond the size its directory gives.
bool measure(const QByteArray& package, const QStringList& langs, quint64& total,
             quint64& forDevice, QString& failure)
{
    QBuffer buffer;
    buffer.setData(package);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip)) {
        failure = QStringLiteral("not a zip archive");
        return false;
    }
    total = 0;
    forDevice = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            failure = QStringLiteral("damaged archive");
            return false;
        }
        if (info.name.endsWith(QLatin1Char('/')))
            continue;
        total = addCapped(total, info.uncompressedSize);
        // As extraction writes it: "./SYS/x" and "a/../SYS/x" land in "SYS".
        const QString written = QDir::cleanPath(info.name);
        if (written.startsWith(packageFolder + QLatin1Char('/')) &&
            keptLanguage(QFileInfo(written).fileName(), langs))
            forDevice = addCapped(forDevice, info.uncompressedSize);
    }
    if (zip.getZipError() != UNZ_OK) {
        failure =
            QStringLiteral("damaged archive, zip error ") + QString::number(zip.getZipError());
        return false;
    }
    return true;
}

// The folder below root that a page's relative path names, or empty when
// the path is absolute, climbs with "..", stays at root or passes through
// a symbolic link or anything but a folder on its way.
QString folderBelow(const QString& root, const QString& path)
{
    if (root.isEmpty() || path.isEmpty() || path.startsWith(QLatin1Char('/')) ||
        path.contains(QChar(0)))
        return QString();
    QString folder = root;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return QString();
        if (part == QLatin1String("."))
            continue;
        folder += QLatin1Char('/') + part;
        const QFileInfo info(folder);
        if (info.isSymLink() || !info.isDir())
            return QString();
    }
    return Common::isInsideDirectory(root, folder) ? folder : QString();
}

// Removes every file below folder whose language is not in langs. Links are
// removed as links and never entered. False when something could not be
// removed.
bool removeLanguagesBelow(const QString& folder, const QStringList& langs)
{
    bool removedAll = true;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            removedAll = removeLanguagesBelow(entry.filePath(), langs) && removedAll;
            continue;
        }
        if (keptLanguage(entry.fileName(), langs))
            continue;
        if (!QFile::remove(entry.filePath())) {
            logText(QStringLiteral("Could not remove language file: ") + entry.filePath());
            removedAll = false;
        }
    }
    return removedAll;
}

// The steps of stage() once the lock is held and the folder is empty.
CPStateFlags unpack(const QString& folder, const QByteArray& package, const QStringList& langs,
                    std::optional<quint64> deviceFree, QString& failure)
{
    quint64 total = 0;
    quint64 forDevice = 0;
    if (!measure(package, langs, total, forDevice, failure))
        return INVALID_CONTENT;
    const QStorageInfo disk(folder);
    const quint64 onDisk = addCapped(total, quint64(package.size()));
    if (disk.isValid() && onDisk > quint64(disk.bytesAvailable())) {
        failure = QStringLiteral("%1 bytes to unpack, more than the %2 free on the disk at %3")
                      .arg(onDisk)
                      .arg(disk.bytesAvailable())
                      .arg(folder);
        return DISK_FULL;
    }
    if (deviceFree && forDevice > *deviceFree) {
        failure = QStringLiteral("%1 bytes for the device, more than the %2 free on the device")
                      .arg(forDevice)
                      .arg(*deviceFree);
        return DISK_FULL;
    }

    // Beside the folder: no entry of the package can name it. It is read
    // once and removed, so it need not reach the disk.
    const QString archive = folder + QStringLiteral(".zip");
    QFile file(archive);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(package) != qint64(package.size())) {
        failure = Common::writeFailure(file, errno);
        QFile::remove(archive);
        return FILE_OPERATION_FAILED;
    }
    if (!Common::flushWritten(file, package.size(), failure)) {
        QFile::remove(archive);
        return FILE_OPERATION_FAILED;
    }
    file.close();
    const QStringList extracted =
        Common::extractDir(archive, folder, failure, Common::ExtractWrites::CallerSyncs);
    QFile::remove(archive);
    if (extracted.isEmpty()) {
        if (failure.isEmpty())
            failure = QStringLiteral("the package holds nothing");
        return INVALID_CONTENT;
    }
    // A package without its folder has nothing for the device either.
    const QString system = folderBelow(folder, packageFolder);
    if (system.isEmpty()) {
        failure =
            QStringLiteral("the package holds no ") + packageFolder + QStringLiteral(" folder");
        return INVALID_CONTENT;
    }
    if (!removeLanguagesBelow(system, langs)) {
        failure = QStringLiteral("other languages could not be removed");
        return FILE_OPERATION_FAILED;
    }
    return OK;
}

} // namespace

QString LanguageStaging::folderOf(quint64 deviceId)
{
    const QString temp = Common::getTempFilesDataPath();
    if (temp.isEmpty())
        return QString();
    const QString folder = temp + QStringLiteral("/langs/") +
                           QStringLiteral("%1").arg(deviceId, 16, 16, QLatin1Char('0')).toUpper();
    return QDir().mkpath(folder) ? folder : QString();
}

CPStateFlags LanguageStaging::stage(quint64 deviceId, const QByteArray& package,
                                    const QStringList& langs, std::optional<quint64> deviceFree,
                                    QString& failure)
{
    failure.clear();
    std::unique_lock<std::mutex> lock(firmwareFolderMutex());
    QString folder = folderOf(deviceId);
    // What an earlier package left would go to the device with this one.
    if (folder.isEmpty() || !Common::deleteLocalDirectory(folder) ||
        (folder = folderOf(deviceId)).isEmpty()) {
        failure = QStringLiteral("no private folder for the language package");
        return FILE_OPERATION_FAILED;
    }
    // Opened before anything is written: its sync reports the write-back
    // errors of all that follows.
    const int tree = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (tree < 0) {
        failure = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        Common::deleteLocalDirectory(folder);
        return FILE_OPERATION_FAILED;
    }
    CPStateFlags flags = unpack(folder, package, langs, deviceFree, failure);
    if (flags == OK) {
        // The writing is done: another device's update need not wait for the
        // disk. Nothing copies this package before stage() returns.
        lock.unlock();
        if (::syncfs(tree) != 0) {
            failure = folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            flags = FILE_OPERATION_FAILED;
            lock.lock();
        }
    }
    ::close(tree);
    // Nothing of a failed package stays.
    if (flags != OK)
        Common::deleteLocalDirectory(folder);
    return flags;
}

bool LanguageStaging::removeOtherLanguages(quint64 deviceId, const QString& path,
                                           const QStringList& langs)
{
    // The page's call: the user interface never waits for an update.
    std::unique_lock<std::mutex> lock(firmwareFolderMutex(), std::try_to_lock);
    if (!lock.owns_lock()) {
        logText(QStringLiteral("Language files not removed: a firmware operation is running."));
        return false;
    }
    const QString folder = folderBelow(folderOf(deviceId), path);
    if (folder.isEmpty()) {
        logText(QStringLiteral("Language folder refused: ") + path);
        return false;
    }
    return removeLanguagesBelow(folder, langs);
}

} // namespace ConnectLib
