// The firmware archive download: the archive goes whole to the synchroniser,
// which stores it in the firmware-update folder for the device update.
#include "app/bridge/firmware_download.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/reply_log.h"
#include "app/bridge/transfer_requests.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

const QString octetStream = QStringLiteral("application/octet-stream");

} // namespace

FirmwareDownload::FirmwareDownload(ManagerFactory makeManager)
    : BridgeTransfer(std::move(makeManager))
{
}

FirmwareDownload::~FirmwareDownload() = default;

bool FirmwareDownload::start(const QString& url, const QString& loginKey)
{
    // The archive's name is joined to the firmware folder: the address's
    // last part must be a plain file name.
    const QString name = ConnectGlobals::fileNameOf(url);
    if (!ConnectGlobals::isHttpsAddress(url) || !url.toLower().endsWith(QLatin1String(".zip")) ||
        !ConnectGlobals::isPlainFileName(name)) {
        logLine(QStringLiteral("Update url not in accepted format: ") + url);
        return false;
    }
    const QNetworkRequest request =
        ConnectGlobals::downloadRequest(QUrl(url), octetStream, octetStream, true, loginKey);
    const QString headerRefusal = ConnectGlobals::headerRefusal(request);
    if (!headerRefusal.isEmpty()) {
        logLine(headerRefusal);
        return false;
    }
    // One firmware download at a time: a running one is dropped unreported,
    // so its late completion can never pass for the new one's.
    if (QNetworkReply* earlier = m_reply) {
        disconnect(earlier, nullptr, this, nullptr);
        logLine(QStringLiteral("Earlier firmware download dropped: ") + earlier->url().path());
        earlier->abort();
        earlier->deleteLater();
    }
    m_prevReceived = 0;
    m_lastPercent = -2;
    m_cancel.start();
    m_name = name;

    QNetworkReply* reply = manager()->get(request);
    logLine(QStringLiteral("Firmware update loading started."));
    ConnectGlobals::logProxy(manager(), QStringLiteral("With proxy: "));
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) { progress(reply, received, total); });
    ConnectGlobals::capWholeBody(reply, Common::getFWUpdateDataPath());
    return true;
}

void FirmwareDownload::cancel(ConnectLib::CPStateFlags flags)
{
    m_cancel.cancel(m_reply, flags, QStringLiteral("SLOT_cancelFWDownload: abort _fwUpdateReply"));
}

void FirmwareDownload::progress(QNetworkReply* sender, qint64 received, qint64 total)
{
    // A reply's own signal names it; the program's call means the running
    // one.
    if (!m_reply || (sender && sender != m_reply))
        return;
    logLine(ConnectGlobals::progressCounts(received, m_prevReceived, total) +
            QStringLiteral(", fwUpdateReplyDeleted: %0, fwDownloadAborted: %1/")
                .arg(int(m_cancel.replyDeleted()))
                .arg(int(m_cancel.aborted())) +
            Common::stringFromStateFlags(m_cancel.flags()));
    if (m_cancel.aborted())
        return;
    m_prevReceived = received;
    const int percent = ConnectGlobals::downloadPercent(received, total);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    emit percentShown(percent);
}

void FirmwareDownload::finished(QNetworkReply* reply)
{
    if (!reply || reply != m_reply)
        return;
    // Ends once: the abort in the settling must not come back here.
    disconnect(reply, nullptr, this, nullptr);
    ConnectGlobals::TransferEnd end =
        ConnectGlobals::settleReply(reply, ConnectGlobals::TransferKind::FirmwareArchive,
                                    reply->isOpen() ? reply->readAll() : QByteArray());
    end.cancelled = m_cancel.aborted();
    end.failureFlags = m_cancel.failureFlags();
    m_reply = nullptr;
    m_cancel.settle();
    // Settled and forgotten before any page script runs: the page's verdict
    // may already start the next download.
    m_settledName = m_name;
    report(end);
}

ConnectGlobals::KeepResult FirmwareDownload::keep(const ConnectGlobals::TransferEnd&)
{
    ConnectGlobals::KeepResult result;
    const QString folder = Common::getFWUpdateDataPath();
    if (folder.isEmpty()) {
        logLine(QStringLiteral("No firmware update folder for: ") + m_settledName);
        result.outcome = ConnectGlobals::KeepResult::Failed;
        result.failure = Common::stringFromStateFlags(ConnectLib::FILE_OPERATION_FAILED |
                                                      ConnectLib::FW_UPDATE_FAILED);
        return result;
    }
    result.target = folder + QLatin1Char('/') + m_settledName;
    return result;
}
