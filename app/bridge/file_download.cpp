// File downloads for the page: maps into the offline store, anything else
// whole to the page.
#include "app/bridge/file_download.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/transfer_requests.h"
#include "app/common/offline_paths.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>

using ConnectGlobals::logLine;
using ConnectGlobals::mapContentType;
using ConnectGlobals::TransferEnd;
using ConnectGlobals::TransferKind;
using ConnectLib::Common;

namespace {

const char* const showErrorDialogProperty = "ravoShowErrorDialog";
const char* const isMapProperty = "ravoIsMap";
constexpr qint64 mapReadBufferSize = 1048576;

QString elapsedText(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

FileDownload::FileDownload(ManagerFactory makeManager, FreeSpace deviceFreeSpace)
    : BridgeTransfer(std::move(makeManager))
    , m_deviceFreeSpace(std::move(deviceFreeSpace))
{
}

FileDownload::~FileDownload()
{
    drop();
}

std::optional<ConnectLib::CPStateFlags>
FileDownload::start(const QString& url, const QString& contentType, const QString& acceptType,
                    const QString& showErrorDialog, const QString& loginKey,
                    const QString& deviceIdText)
{
    const auto refuse = [](const QString& line, ConnectLib::CPStateFlags flags) {
        logLine(line);
        return std::optional<ConnectLib::CPStateFlags>(flags);
    };
    const QString name = ConnectGlobals::fileNameOf(url);
    if (!ConnectGlobals::isHttpsAddress(url) || !ConnectGlobals::isPlainFileName(name))
        return refuse(QStringLiteral("Download url not in accepted format: ") + url,
                      ConnectLib::INVALID_PARAMETER);
    const QNetworkRequest request =
        ConnectGlobals::downloadRequest(QUrl(url), contentType, acceptType, true, loginKey);
    const QString headerRefusal = ConnectGlobals::headerRefusal(request);
    if (!headerRefusal.isEmpty())
        return refuse(headerRefusal, ConnectLib::INVALID_PARAMETER);
    const bool isMap = contentType == mapContentType;
    QString target;
    if (isMap) {
        const std::optional<quint64> deviceId = ConnectGlobals::deviceIdFromHex(deviceIdText);
        if (!deviceId)
            return refuse(QStringLiteral("Device id not in accepted format: ") + deviceIdText,
                          ConnectLib::INVALID_PARAMETER);
        target = ConnectGlobals::offlineStorePath(*deviceId, name);
        if (target.isEmpty())
            return refuse(QStringLiteral("No offline store for: ") + name,
                          ConnectLib::FILE_OPERATION_FAILED);
    }

    // One file download at a time: a running one is dropped unreported
    // (with its partial file), so its late completion never passes for
    // this one's.
    if (m_reply)
        logLine(QStringLiteral("Earlier file download dropped: ") + m_reply->url().path());
    drop();
    m_mapPath.clear();

    if (isMap) {
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder))
            return refuse(QStringLiteral("Could not create folder: ") + folder,
                          ConnectLib::FILE_OPERATION_FAILED);
        // An earlier map of the name is not this one: nothing is left under
        // the name unless this map is kept.
        QFile::remove(target);
        m_target = std::make_unique<QSaveFile>(target);
        if (!m_target->open(QIODevice::WriteOnly)) {
            m_target.reset();
            return refuse(QStringLiteral("Could not create file: ") + target,
                          ConnectLib::FILE_OPERATION_FAILED);
        }
    }

    m_cancel.start();
    m_received = 0;
    m_expected = -1;
    m_lastPercent = -2;
    m_lastTenths = -1;
    m_contentType = contentType;
    m_startTime = QDateTime::currentDateTimeUtc();

    QNetworkReply* reply = manager()->get(request);
    reply->setProperty(showErrorDialogProperty, showErrorDialog);
    reply->setProperty(isMapProperty, isMap);
    logLine(QStringLiteral("File downloading started."));
    ConnectGlobals::logProxy(manager(), QStringLiteral("With proxy: "));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    if (isMap) {
        reply->setReadBufferSize(mapReadBufferSize);
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this, reply](qint64 received, qint64 total) { progress(reply, received, total); });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readyRead(reply); });
    } else {
        // Read whole, under the transfers' own time-out.
        ConnectGlobals::armReplyTimeout(reply);
        ConnectGlobals::capWholeBody(reply, QString());
    }
    return std::nullopt;
}

// Whether the map still fits the device's last reported free space (-1 from
// a device without a figure fits everything): its announced size, or while
// that is unknown, what arrived so far. False after cancelling it.
bool FileDownload::mapFitsDevice()
{
    const quint64 deviceFreeSpace = m_deviceFreeSpace().value_or(0);
    const quint64 needed = quint64(m_expected >= 0 ? m_expected : m_received);
    if (needed <= deviceFreeSpace)
        return true;
    logLine(QStringLiteral("Not enough free space on the device: %0 bytes needed, %1 free")
                .arg(needed)
                .arg(deviceFreeSpace));
    cancel(ConnectLib::DISK_FULL);
    return false;
}

void FileDownload::showProgress(qint64 received, qint64 total)
{
    const int percent = ConnectGlobals::downloadPercent(received, total);
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        emit percentShown(percent);
    }
    if (percent >= 0)
        return;
    // Without a size the bar only runs: the message tells how far it got,
    // in tenths of a megabyte that never step back (the network's count
    // runs ahead of the written one).
    const qint64 tenths = received / 100000;
    if (tenths <= m_lastTenths)
        return;
    m_lastTenths = tenths;
    emit tenthsReceived(tenths);
}

void FileDownload::progress(QNetworkReply* sender, qint64 received, qint64 total)
{
    if (!m_reply || (sender && sender != m_reply) || m_cancel.aborted())
        return;
    if (total >= 0)
        m_expected = total;
    if (!mapFitsDevice())
        return;
    showProgress(received, total);
}

bool FileDownload::writeMapPiece(const QByteArray& data)
{
    m_received += data.size();
    if (!mapFitsDevice())
        return false;
    if (data.isEmpty())
        return true;
    if (!m_target || m_target->write(data) != qint64(data.size())) {
        logLine(QStringLiteral("Could not write to file: ") +
                (m_target ? m_target->fileName() : QString()));
        cancel(ConnectLib::FILE_OPERATION_FAILED);
        return false;
    }
    return true;
}

void FileDownload::readyRead(QNetworkReply* sender)
{
    QNetworkReply* reply = m_reply;
    if (!reply || (sender && sender != reply) || m_cancel.aborted() ||
        !reply->property(isMapProperty).toBool())
        return;
    // The size is known once the headers are: no placeholder stands in
    // for it until the first progress report.
    if (m_expected < 0)
        m_expected = ConnectGlobals::announcedSize(reply);
    if (!writeMapPiece(reply->readAll()))
        return;
    showProgress(m_received, m_expected);
}

void FileDownload::finished(QNetworkReply* reply)
{
    if (!reply || reply != m_reply)
        return;
    // Ends once: neither the abort below nor the transfer time-out comes
    // back here.
    disconnect(reply, nullptr, this, nullptr);
    const bool isMap = reply->property(isMapProperty).toBool();
    const qint64 ms = m_startTime.msecsTo(QDateTime::currentDateTimeUtc());
    logLine(QStringLiteral("Download duration: ") + elapsedText(ms) +
            QStringLiteral(", rate (MB/sec): ") +
            (ms > 0 ? QString::number(double(m_received) / 1000000.0 / (ms / 1000.0), 'g', 6)
                    : QStringLiteral("-")));

    // A map's body went to its file; only its unread tail is here.
    QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (isMap && !m_cancel.aborted() && writeMapPiece(rest))
        rest.clear();
    TransferEnd end = ConnectGlobals::settleReply(
        reply, isMap ? TransferKind::Map : TransferKind::File, rest, isMap ? m_received : 0);
    end.quietDialog = reply->property(showErrorDialogProperty).toString() == QLatin1String("false");
    end.cancelled = m_cancel.aborted();
    end.failureFlags = m_cancel.failureFlags();
    m_reply = nullptr;
    m_cancel.settle();
    // Settled and forgotten: the page's verdict may start the next download,
    // which writes a file of its own.
    m_settled = std::move(m_target);
    report(end);
    // Whatever the facade did not keep goes.
    if (m_settled)
        discard(end);
}

ConnectGlobals::KeepResult FileDownload::keep(const TransferEnd& end)
{
    ConnectGlobals::KeepResult result;
    if (end.kind != TransferKind::Map || !m_settled)
        return result;
    const std::unique_ptr<QSaveFile> map = std::move(m_settled);
    QString failure;
    if (!Common::commitWritten(*map, end.received, failure)) {
        logLine(QStringLiteral("Could not write to file: ") + failure);
        result.outcome = ConnectGlobals::KeepResult::Failed;
        result.failure = Common::stringFromStateFlags(ConnectLib::FILE_OPERATION_FAILED |
                                                      ConnectLib::FW_UPDATE_FAILED);
        return result;
    }
    m_mapPath = map->fileName();
    logLine(QStringLiteral("data=") + QString::number(end.received));
    return result;
}

void FileDownload::discard(const TransferEnd&)
{
    if (!m_settled)
        return;
    logLine(QStringLiteral("Partial file removed: ") + m_settled->fileName());
    m_settled->cancelWriting();
    m_settled.reset();
}

void FileDownload::dropTarget()
{
    if (!m_target)
        return;
    logLine(QStringLiteral("Partial file removed: ") + m_target->fileName());
    m_target->cancelWriting();
    m_target.reset();
}

void FileDownload::cancel(ConnectLib::CPStateFlags flags)
{
    m_cancel.cancel(m_reply, flags,
                    QStringLiteral("SLOT_cancelFileDownload: abort _fileDownloadReply"));
}

void FileDownload::drop()
{
    if (QNetworkReply* reply = m_reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        m_reply = nullptr;
    }
    dropTarget();
}

bool FileDownload::writeStreamedMap(const QString& filename, const QString& deviceIdText)
{
    // The map is already in the store under the name it was downloaded
    // as; the page's buffer never held it.
    const std::optional<quint64> deviceId = ConnectGlobals::deviceIdFromHex(deviceIdText);
    const QString target =
        deviceId ? ConnectGlobals::offlineStorePath(*deviceId, filename) : QString();
    if (m_reply || m_mapPath.isEmpty() || target.isEmpty() || !QFileInfo(m_mapPath).isFile()) {
        logLine(QStringLiteral("No downloaded map to write as: ") + filename);
        return false;
    }
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_mapPath).absoluteFilePath())
        return true;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    const bool copied = QFile::copy(m_mapPath, target);
    if (!copied)
        logLine(QStringLiteral("Could not write offline file: ") + target);
    return copied;
}
