// The firmware archive download: the archive goes whole to the synchroniser,
// which stores it in the firmware-update folder for the device update.
#include "app/bridge/firmware_download.h"

#include "app/bridge/download_progress.h"
#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/reply_facts.h"
#include "app/bridge/transfer_requests.h"
#include "app/bridge/web_transfers.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QNetworkAccessManager>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

const char* const fileNameProperty = "ravoFirmwareFileName";
const QString octetStream = QStringLiteral("application/octet-stream");

// The archive's name is joined to the firmware folder: the address's last
// part must be a plain file name.
QString archiveName(const QString& url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

FirmwareDownload::FirmwareDownload(JsObjectPrivate& bridge)
    : BridgeTransfer(bridge)
{
}

FirmwareDownload::~FirmwareDownload() = default;

bool FirmwareDownload::start(const QString& url)
{
    const QString name = archiveName(url);
    if (!ConnectGlobals::isHttpsAddress(url) || !url.toLower().endsWith(QLatin1String(".zip")) ||
        !ConnectGlobals::isPlainFileName(name)) {
        logLine(QStringLiteral("Update url not in accepted format: ") + url);
        return false;
    }
    const QNetworkRequest request = ConnectGlobals::downloadRequest(
        QUrl(url), octetStream, octetStream, true, m_bridge.loginKey());
    const QString headerRefusal = ConnectGlobals::headerRefusal(request);
    if (!headerRefusal.isEmpty()) {
        logLine(headerRefusal);
        return false;
    }
    // One firmware download at a time: a running one is dropped unanswered,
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
    m_reply = nullptr;

    // What an earlier transfer left in the local buffer never goes out with
    // a later write.
    m_bridge.web->emptyLocalBuffer();
    QNetworkReply* reply = manager()->get(request);
    reply->setProperty(fileNameProperty, name);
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
    ConnectGlobals::showDownloadPercent(*m_bridge.q, m_lastPercent, received, total);
}

void FirmwareDownload::finished(QNetworkReply* reply)
{
    if (!reply || reply != m_reply)
        return;
    JsObject* q = m_bridge.q;
    // Completes once: the abort below must not come back here.
    disconnect(reply, nullptr, this, nullptr);
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    const ConnectGlobals::ReplyFacts facts = ConnectGlobals::replyFacts(reply, body.size());
    const ConnectGlobals::ReplyErrorDecision decision = m_bridge.noteReply(facts, body);
    const int status = ConnectGlobals::judgedStatus(facts.status, facts.error);
    // A cancel or a body not proven whole never counts, whatever the status
    // said; nor does anything but a 2xx answer.
    const bool whole = !m_cancel.aborted() && facts.arrivedWhole() && decision.quiet &&
                       ConnectGlobals::isSuccessStatus(status);
    const ConnectLib::CPStateFlags flags = m_cancel.failureFlags();
    const QString name = reply->property(fileNameProperty).toString();

    if (reply->isRunning()) {
        logLine(QStringLiteral("Net reply isRunning -> aborting"));
        reply->abort();
    }
    reply->deleteLater();
    m_reply = nullptr;
    m_cancel.settle();

    // Settled and forgotten before any page script runs: the page's verdict
    // may already start the next download.
    const bool ok = whole && m_bridge.remoteReplyOk(status);

    // The page may start the next step inside these signals: the reply is
    // forgotten first.
    if (!ok) {
        emit q->SIGNAL_fail(QString(), Common::stringFromStateFlags(flags), QString());
        return;
    }
    const QString folder = Common::getFWUpdateDataPath();
    if (folder.isEmpty()) {
        logLine(QStringLiteral("No firmware update folder for: ") + name);
        emit q->SIGNAL_fail(QString(),
                            Common::stringFromStateFlags(ConnectLib::FILE_OPERATION_FAILED |
                                                         ConnectLib::FW_UPDATE_FAILED),
                            QString());
        return;
    }
    emit m_bridge.requests->SIGNAL_writeFWFileToAbsolutePath(folder + QLatin1Char('/') + name,
                                                             body);
    emit m_bridge.requests->SIGNAL_resizeView(m_bridge.webView);
}

// The page's slot and the replies' own.

bool JsObject::SLOT_downloadFirmware(QString url)
{
    return d->firmware->start(url);
}

void JsObject::SLOT_cancelFWDownload(ConnectLib::CPStateFlags flags)
{
    d->firmware->cancel(flags);
}

void JsObject::SLOT_updateFirmwareReceived(QNetworkReply* reply)
{
    d->firmware->finished(reply);
}
