// Files the pages have the synchroniser keep on this computer (the offline
// store, the firmware archive) and the device clock request. Every path a
// page names is checked here: a page is remote content and must not pick
// where on the disk bytes land.
#include "app/bridge/jsobject.h"
#include "app/common/offline_paths.h"
#include "app/logging/app_log.h"
#include "app/synchronizer/data_synchronizer.h"
#include "connectlib/common/common.h"
#include "connectlib/common/firmware_folder_lock.h"

#include <QDir>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QtConcurrent>

using ConnectLib::Common;
using ConnectLib::CPStateFlags;

namespace {

void logRefusedOfflineName(const QString& name)
{
    ConnectGlobals::logLine(QStringLiteral("Refused offline file name: ") + name);
}

} // namespace

void DataSynchronizer::SLOT_writeOfflineFile(QString url, QString content)
{
    if (const std::optional<QByteArray> bytes = decodeContent(url, content))
        SLOT_writeOfflineBinaryFile(url, *bytes);
    else
        emit SIGNAL_fileWritten(ConnectLib::GENERAL_ERROR | ConnectLib::FILE_OPERATION_FAILED);
}

void DataSynchronizer::SLOT_writeOfflineBinaryFile(QString url, QByteArray bytes)
{
    const QString path = ConnectGlobals::offlineStorePath(m_tcData.deviceId(), url);
    if (path.isEmpty()) {
        logRefusedOfflineName(url);
        emit SIGNAL_fileWritten(ConnectLib::FILE_OPERATION_FAILED);
        return;
    }
    // Counted first: a provider without its store answers inside the call.
    ++m_pendingOfflineWrites;
    emit SIGNAL_writeOfflineFile(path, bytes);
}

void DataSynchronizer::SLOT_writeOfflineToTCFile(QString filename, QByteArray content)
{
    const QString name = m_bridge->SLOT_getVariable(QStringLiteral("storagefilename"));
    const QString source = ConnectGlobals::offlineStorePath(m_tcData.deviceId(), name);
    if (source.isEmpty()) {
        logRefusedOfflineName(name);
        emit SIGNAL_fileWritten(ConnectLib::FILE_OPERATION_FAILED);
        return;
    }
    emit SIGNAL_writeOfflineFileToTC(m_tcData, source, filename, content);
}

void DataSynchronizer::SLOT_readOfflineFile(QString url)
{
    const QString path = ConnectGlobals::offlineReadPath(url);
    if (path.isEmpty()) {
        logRefusedOfflineName(url);
        m_bridge->SLOT_readFromLocalDone(ConnectLib::FILE_OPERATION_FAILED, QString());
        return;
    }
    ++m_pendingOfflineReads;
    emit SIGNAL_readOfflineFile(path);
}

void DataSynchronizer::SLOT_writeFileToAbsolutePath(QString storagePath, QString path,
                                                    QByteArray data)
{
    writeLocalFile(storagePath, path, data);
}

void DataSynchronizer::SLOT_writeFWFileToAbsolutePath(QString path, QByteArray data)
{
    SLOT_writeFileToAbsolutePath(QStringLiteral("fwupdfilezippath"), path, data);
}

namespace {

struct LocalWrite {
    CPStateFlags flags = ConnectLib::OK;
    QString failure;
};

// The write of a local file, under the firmware folder's lock: the folder is
// every device's, and an update empties it.
LocalWrite writeUnderFirmwareLock(const QString& path, const QByteArray& data)
{
    ConnectLib::FirmwareFolderLock lock;
    LocalWrite written;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? path : path.left(slash);
    const QDir dir(folder);
    if (!dir.mkpath(dir.absolutePath())) {
        written = {ConnectLib::FILE_OPERATION_FAILED,
                   QStringLiteral("Could not create folder: ") + folder};
        return written;
    }
    // A save file replaces the target only when every byte reached the
    // disk, so a full disk never leaves a truncated archive behind, and
    // nothing is under the archive's name until it is whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        written = {ConnectLib::FILE_OPERATION_FAILED,
                   QStringLiteral("Unable to open file for write : ") + path};
        return written;
    }
    QString failure;
    if (!Common::writeWhole(file, data, failure))
        written = {ConnectLib::FILE_OPERATION_FAILED,
                   QStringLiteral("Write failed for file: ") + failure};
    return written;
}

} // namespace

void DataSynchronizer::writeLocalFile(const QString& storagePath, const QString& path,
                                      const QByteArray& data)
{
    // Only below the program's private working folder, where the firmware
    // folder lies too.
    if (!QDir::isAbsolutePath(path) ||
        !Common::isInsideDirectory(Common::getTempFilesDataPath(), path)) {
        ConnectGlobals::logLine(QStringLiteral("Refused to write outside the working folder: ") +
                                path);
        emit SIGNAL_fileWritten(ConnectLib::FILE_OPERATION_FAILED);
        return;
    }
    // The lock waits for another device's update, which may take minutes:
    // never on this thread. The window may go meanwhile; the file is
    // written all the same, and nobody is answered.
    auto* watcher = new QFutureWatcher<LocalWrite>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, storagePath, path] {
        const LocalWrite written = watcher->result();
        watcher->deleteLater();
        if (written.flags != ConnectLib::OK)
            ConnectGlobals::logLine(written.failure);
        else
            m_bridge->SLOT_saveVariable(storagePath, path);
        emit SIGNAL_fileWritten(written.flags);
    });
    watcher->setFuture(
        QtConcurrent::run([path, data] { return writeUnderFirmwareLock(path, data); }));
}

void DataSynchronizer::SLOT_setTCTimes(QString system, bool trusted, QString local, int timezone)
{
    QDateTime systemTime;
    QDateTime localTime;
    if (!system.isEmpty()) {
        systemTime = QDateTime::fromString(system, Qt::ISODate);
        localTime = QDateTime::fromString(local, Qt::ISODate);
    } else {
        ConnectGlobals::logLine(
            QStringLiteral("System time not set. Getting times from computer."));
        systemTime = QDateTime::currentDateTimeUtc();
        localTime = QDateTime::currentDateTime();
        trusted = false;
        timezone = Common::getTimezoneMinutes();
    }
    if (systemTime.isValid() && localTime.isValid()) {
        emit SIGNAL_setTCTimes(m_tcData, systemTime, trusted, localTime, timezone);
        return;
    }
    ConnectGlobals::logLine(QStringLiteral(" ERROR: ") +
                            QStringLiteral("Could not set times to training computer."));
    SLOT_tcTimesSet(m_tcData, ConnectLib::GENERAL_ERROR);
}
