// File downloads for the page: maps into the offline store, anything else
// whole to the page.
#include "app/bridge/file_download.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/reply_facts.h"
#include "app/bridge/transfer_requests.h"
#include "app/bridge/web_transfers.h"
#include "app/common/offline_paths.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

using ConnectGlobals::logLine;
using ConnectGlobals::mapContentType;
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

FileDownload::FileDownload(JsObjectPrivate& bridge)
    : BridgeTransfer(bridge)
{
}

FileDownload::~FileDownload() = default;

bool FileDownload::start(const QString& url, const QString& contentType, const QString& acceptType,
                         const QString& showErrorDialog)
{
    JsObject* q = m_bridge.q;
    const auto refuse = [q](const QString& line, ConnectLib::CPStateFlags flags) {
        logLine(line);
        emit q->SIGNAL_fail(QString(), Common::stringFromStateFlags(flags), QString());
        return false;
    };
    const QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    if (!ConnectGlobals::isHttpsAddress(url) || !ConnectGlobals::isPlainFileName(name))
        return refuse(QStringLiteral("Download url not in accepted format: ") + url,
                      ConnectLib::INVALID_PARAMETER);
    const QNetworkRequest request = ConnectGlobals::downloadRequest(
        QUrl(url), contentType, acceptType, true, m_bridge.loginKey());
    const QString headerRefusal = ConnectGlobals::headerRefusal(request);
    if (!headerRefusal.isEmpty())
        return refuse(headerRefusal, ConnectLib::INVALID_PARAMETER);
    const bool isMap = contentType == mapContentType;
    QString target;
    if (isMap) {
        const QString deviceText = q->SLOT_getVariable(QStringLiteral("tcdeviceid"));
        const std::optional<quint64> deviceId = ConnectGlobals::deviceIdFromHex(deviceText);
        if (!deviceId)
            return refuse(QStringLiteral("Device id not in accepted format: ") + deviceText,
                          ConnectLib::INVALID_PARAMETER);
        target = ConnectGlobals::offlineStorePath(*deviceId, name);
        if (target.isEmpty())
            return refuse(QStringLiteral("No offline store for: ") + name,
                          ConnectLib::FILE_OPERATION_FAILED);
    }

    // One file download at a time: a running one is dropped unanswered
    // (with its partial file), so its late completion never passes for
    // this one's.
    if (m_reply)
        logLine(QStringLiteral("Earlier file download dropped: ") + m_reply->url().path());
    drop();
    m_targetPath.clear();
    q->SLOT_saveVariable(QStringLiteral("storagefilename"), name);

    if (isMap) {
        const QString folder = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(folder))
            return refuse(QStringLiteral("Could not create folder: ") + folder,
                          ConnectLib::FILE_OPERATION_FAILED);
        QFile::remove(target);
        m_target.setFileName(target);
        if (!m_target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return refuse(QStringLiteral("Could not create file: ") + target,
                          ConnectLib::FILE_OPERATION_FAILED);
        m_targetPath = target;
    }

    m_cancel.start();
    m_received = 0;
    m_expected = -1;
    m_lastPercent = -2;
    m_lastTenths = -1;
    m_contentType = contentType;
    m_startTime = m_endTime = QDateTime::currentDateTimeUtc();

    // What an earlier transfer left in the local buffer never goes out with
    // a later write.
    m_bridge.web->emptyLocalBuffer();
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
    return true;
}

// Whether the map still fits the device's last reported free space (-1 from
// a device without a figure fits everything): its announced size, or while
// that is unknown, what arrived so far. False after cancelling it.
bool FileDownload::mapFitsDevice()
{
    const quint64 deviceFreeSpace = m_bridge.deviceFreeSpace.value_or(0);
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
    JsObject* q = m_bridge.q;
    const int percent = ConnectGlobals::downloadPercent(received, total);
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        if (percent < 0) {
            q->SLOT_evaluateJS(QStringLiteral("App.syncMain.updateSyncStatus(self.name, -1);"));
        } else {
            // Page variables go in as numbers only.
            const int phases = q->SLOT_getVariable(QStringLiteral("major_phases")).toInt();
            const int phase = q->SLOT_getVariable(QStringLiteral("major_phase")).toInt();
            q->SLOT_evaluateJS(QStringLiteral("App.syncMain.updateSyncStatus(self.name, "
                                              "App.Common.countMyProgress(%0, %1, 100, %2));")
                                   .arg(phases)
                                   .arg(phase)
                                   .arg(percent));
        }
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
    q->SLOT_evaluateJS(QStringLiteral("App.Common.setText('progress_syncmessage',"
                                      "'maps_downloading_received',['%0.%1']);")
                           .arg(tenths / 10)
                           .arg(tenths % 10));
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
    if (!m_target.isOpen() || m_target.write(data) != qint64(data.size())) {
        logLine(QStringLiteral("Could not write to file: ") + m_targetPath);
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
    JsObject* q = m_bridge.q;
    // Completes once: neither the abort below nor the transfer time-out
    // comes back here.
    disconnect(reply, nullptr, this, nullptr);
    const bool isMap = reply->property(isMapProperty).toBool();
    const bool quietDialog =
        reply->property(showErrorDialogProperty).toString() == QLatin1String("false");
    m_endTime = QDateTime::currentDateTimeUtc();
    const qint64 ms = m_startTime.msecsTo(m_endTime);
    logLine(QStringLiteral("Download duration: ") + elapsedText(ms) +
            QStringLiteral(", rate (MB/sec): ") +
            (ms > 0 ? QString::number(double(m_received) / 1000000.0 / (ms / 1000.0), 'g', 6)
                    : QStringLiteral("-")));

    // A map's body went to its file; only its unread tail is here.
    QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    const ConnectGlobals::ReplyFacts facts =
        ConnectGlobals::replyFacts(reply, (isMap ? m_received : 0) + rest.size());
    const int status = ConnectGlobals::judgedStatus(facts.status, facts.error);
    const ConnectGlobals::ReplyErrorDecision decision = m_bridge.noteReply(facts, rest);
    const bool cancelled = m_cancel.aborted();

    enum class Outcome { Read, Fail, Dialog } outcome = Outcome::Fail;
    QString flagsText = Common::stringFromStateFlags(m_cancel.failureFlags());
    QString data;
    // Whether the page's verdict on the status decides; it is asked once
    // the reply is settled and forgotten.
    bool askPage = false;
    if (cancelled || !facts.arrivedWhole()) {
        outcome = Outcome::Fail;
    } else if (!quietDialog && !decision.quiet) {
        outcome = Outcome::Dialog;
    } else {
        askPage = true;
        if (!ConnectGlobals::isSuccessStatus(status)) {
            // A refused status (a redirect too: its page is not the file).
        } else if (isMap) {
            if (!writeMapPiece(rest) || !m_target.flush()) {
                logLine(QStringLiteral("Could not write to file: ") + m_targetPath);
                flagsText = Common::stringFromStateFlags(m_cancel.failureFlags());
            } else {
                outcome = Outcome::Read;
                data = QString::number(m_received);
                logLine(QStringLiteral("data=") + data);
            }
        } else {
            outcome = Outcome::Read;
            data = reply->header(QNetworkRequest::ContentTypeHeader)
                           .toString()
                           .startsWith(QLatin1String("application/x-"))
                       ? QString::fromLatin1(rest.toBase64())
                       : QString::fromUtf8(rest.constData(), rest.size());
        }
    }

    if (reply->isRunning()) {
        logLine(QStringLiteral("Net reply isRunning -> aborting"));
        reply->abort();
    }
    if (isMap)
        closeTarget(outcome == Outcome::Read);
    const QString mapPath = isMap && outcome == Outcome::Read ? m_targetPath : QString();
    reply->deleteLater();
    m_reply = nullptr;
    m_cancel.settle();

    // Settled and forgotten: the page's verdict, and its handlers below, may
    // start the next download.
    if (askPage && (!m_bridge.remoteReplyOk(status) || !ConnectGlobals::isSuccessStatus(status))) {
        outcome = Outcome::Fail;
        // With the dialog turned off the page hears the status itself.
        if (quietDialog)
            flagsText = QString::number(status);
        // The refused map goes, unless a download the verdict started is
        // writing that file now.
        if (!mapPath.isEmpty() && !(m_target.isOpen() && m_targetPath == mapPath)) {
            QFile::remove(mapPath);
            if (m_targetPath == mapPath)
                m_targetPath.clear();
        }
    }

    switch (outcome) {
    case Outcome::Read:
        emit q->SIGNAL_fileRead(data, QString::number(status), QString());
        emit m_bridge.requests->SIGNAL_resizeView(m_bridge.webView);
        break;
    case Outcome::Dialog:
        m_bridge.showOfflineDialog(decision);
        break;
    case Outcome::Fail:
        emit q->SIGNAL_fail(QString(), flagsText, QString());
        break;
    }
}

void FileDownload::closeTarget(bool keep)
{
    // Only a file still being written can be partial; a map that completed
    // stays for the device write.
    if (!m_target.isOpen())
        return;
    m_target.close();
    if (keep)
        return;
    QFile::remove(m_targetPath);
    logLine(QStringLiteral("Partial file removed: ") + m_targetPath);
    m_targetPath.clear();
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
    closeTarget(false);
}

void FileDownload::writeStreamedMap(const QString& filename)
{
    JsObject* q = m_bridge.q;
    // The map is already in the store under the name it was downloaded
    // as; the page's buffer never held it.
    const auto answer = [q](bool ok) {
        q->SLOT_writeToLocalDone(ok ? ConnectLib::OK : ConnectLib::FILE_OPERATION_FAILED);
    };
    const std::optional<quint64> deviceId =
        ConnectGlobals::deviceIdFromHex(q->SLOT_getVariable(QStringLiteral("tcdeviceid")));
    const QString target =
        deviceId ? ConnectGlobals::offlineStorePath(*deviceId, filename) : QString();
    if (m_reply || m_targetPath.isEmpty() || target.isEmpty() ||
        !QFileInfo(m_targetPath).isFile()) {
        logLine(QStringLiteral("No downloaded map to write as: ") + filename);
        answer(false);
        return;
    }
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(m_targetPath).absoluteFilePath()) {
        answer(true);
        return;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    const bool copied = QFile::copy(m_targetPath, target);
    if (!copied)
        logLine(QStringLiteral("Could not write offline file: ") + target);
    answer(copied);
}

// The page's slot and the replies' own.

bool JsObject::SLOT_downloadFile(QString url, QString, QString contentType, QString acceptType,
                                 QString showErrorDialog)
{
    return d->file->start(url, contentType, acceptType, showErrorDialog);
}

void JsObject::SLOT_cancelFileDownload(ConnectLib::CPStateFlags flags)
{
    d->file->cancel(flags);
}

void JsObject::SLOT_fileDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    d->file->progress(qobject_cast<QNetworkReply*>(sender()), bytesReceived, bytesTotal);
}

void JsObject::SLOT_downloadReadyRead()
{
    d->file->readyRead(qobject_cast<QNetworkReply*>(sender()));
}

void JsObject::SLOT_downloadFileReceived(QNetworkReply* reply)
{
    d->file->finished(reply);
}
