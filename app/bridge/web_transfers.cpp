#include "app/bridge/web_transfers.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/reply_errors.h"
#include "app/bridge/reply_facts.h"
#include "app/bridge/transfer_requests.h"
#include "app/logging/app_log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using ConnectGlobals::logLine;
using ConnectGlobals::ReplyFacts;

namespace {

const char* const useLocalBufferProperty = "ravoUseLocalBuffer";
const char* const showErrorDialogProperty = "ravoShowErrorDialog";
const char* const completedProperty = "ravoCompleted";

// A reply is handled once: a late second signal finds it marked.
bool beginCompletion(QNetworkReply* reply)
{
    if (reply->property(completedProperty).toBool())
        return false;
    reply->setProperty(completedProperty, true);
    // Its time-out is a child of the reply; it must not fire any more.
    for (QTimer* timer : reply->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    return true;
}

void endReply(QNetworkReply* reply, const QString& handlerName)
{
    if (reply->isRunning()) {
        logLine(handlerName + QStringLiteral(": abort reply"));
        reply->abort();
    }
    reply->deleteLater();
}

} // namespace

WebTransfers::WebTransfers(JsObjectPrivate& bridge)
    : BridgeTransfer(bridge)
{
}

WebTransfers::~WebTransfers() = default;

void WebTransfers::emptyLocalBuffer()
{
    m_localBuffer.clear();
    m_useLocalBuffer = false;
}

bool WebTransfers::refuseAddress(const QUrl& url)
{
    // Web addresses only: a page never reads local files through the bridge.
    if (url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return false;
    logLine(QStringLiteral("Transfer refused, not a web address: ") + url.scheme() +
            QLatin1Char(':'));
    failRefused();
    return true;
}

bool WebTransfers::refuseHeaders(const QNetworkRequest& request)
{
    const QString refusal = ConnectGlobals::headerRefusal(request);
    if (refusal.isEmpty())
        return false;
    logLine(refusal);
    failRefused();
    return true;
}

void WebTransfers::failRefused()
{
    // Failed as a reply that never answered, after the caller returned, as
    // every transfer completes.
    JsObject* q = m_bridge.q;
    QTimer::singleShot(0, this,
                       [q] { emit q->SIGNAL_fail(QString(), QStringLiteral("0"), QString()); });
}

void WebTransfers::track(QNetworkReply* reply, void (WebTransfers::*handler)(QNetworkReply*))
{
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, handler] { (this->*handler)(reply); });
    ConnectGlobals::armReplyTimeout(reply);
}

void WebTransfers::read(const QString& url, const QString& acceptType, bool toLocalBuffer,
                        const QString& showErrorDialog)
{
    m_useLocalBuffer = toLocalBuffer;
    if (refuseAddress(QUrl(url)))
        return;
    const QNetworkRequest request =
        ConnectGlobals::transferRequest(QUrl(url), acceptType, m_bridge.loginKey());
    if (refuseHeaders(request))
        return;
    QNetworkReply* reply = manager()->get(request);
    reply->setProperty(useLocalBufferProperty, toLocalBuffer);
    reply->setProperty(showErrorDialogProperty, showErrorDialog);
    track(reply, &WebTransfers::readFinished);
    ConnectGlobals::capWholeBody(reply, QString());
}

void WebTransfers::write(const QString& url, const QString& method, const QString& data,
                         const QString& contentType, const QString& acceptType,
                         const QString& contentEncoding)
{
    if (refuseAddress(QUrl(url)))
        return;
    QNetworkRequest request =
        ConnectGlobals::transferRequest(QUrl(url), acceptType, m_bridge.loginKey());
    request.setRawHeader("Content-Type", contentType.toUtf8());
    if (!contentEncoding.isEmpty())
        request.setRawHeader("Content-Encoding", contentEncoding.toUtf8());
    if (refuseHeaders(request))
        return;
    const QByteArray body = QByteArray::fromBase64(data.toLatin1());
    QNetworkReply* reply = method == QLatin1String("PUT") ? manager()->put(request, body)
                                                          : manager()->post(request, body);
    track(reply, &WebTransfers::writeFinished);
}

namespace {

// The page's verdict on a transfer's status: success (with data) only for
// a reply that arrived whole, else SIGNAL_fail.
template <typename Success>
void judge(JsObjectPrivate& bridge, const ReplyFacts& facts, bool whole, Success success)
{
    const int status = ConnectGlobals::judgedStatus(facts.status, facts.error);
    const QString statusText = QString::number(status);
    if (bridge.remoteReplyOk(status) && whole)
        success(statusText);
    else
        emit bridge.q->SIGNAL_fail(QString(), statusText, QString());
}

} // namespace

void WebTransfers::readFinished(QNetworkReply* reply)
{
    if (!reply || !beginCompletion(reply))
        return;
    const bool toLocalBuffer = reply->property(useLocalBufferProperty).toBool();
    const QVariant showDialog = reply->property(showErrorDialogProperty);
    const QByteArray body = reply->readAll();
    const ReplyFacts facts = ConnectGlobals::replyFacts(reply, body.size());
    const bool whole = facts.arrivedWhole();

    QString data;
    if (whole) {
        if (toLocalBuffer)
            m_localBuffer = body;
        else if (reply->header(QNetworkRequest::ContentTypeHeader)
                     .toString()
                     .startsWith(QLatin1String("application/x-")))
            data = QString::fromLatin1(body.toBase64());
        else
            data = QString::fromUtf8(body.constData(), body.size());
    }
    const ConnectGlobals::ReplyErrorDecision decision = m_bridge.noteReply(facts, body);
    // Only a read made with "false" keeps its failures from the dialog.
    if (showDialog.toString() != QLatin1String("false") && !decision.quiet) {
        m_bridge.showOfflineDialog(decision);
    } else {
        JsObject* q = m_bridge.q;
        judge(m_bridge, facts, whole,
              [&](const QString& status) { emit q->SIGNAL_fileRead(data, status, QString()); });
    }
    endReply(reply, QStringLiteral("SLOT_readBinaryFromRemoteReplyReceived"));
}

void WebTransfers::writeFinished(QNetworkReply* reply)
{
    if (!reply || !beginCompletion(reply))
        return;
    const QByteArray body = reply->readAll();
    const ReplyFacts facts = ConnectGlobals::replyFacts(reply);
    const bool whole = facts.arrivedWhole();
    QString data;
    if (whole) {
        data = reply->header(QNetworkRequest::ContentTypeHeader).toString() ==
                       QLatin1String("application/x-protobuf")
                   ? QString::fromLatin1(body.toBase64())
                   : QString::fromUtf8(body.constData(), body.size());
    }
    const ConnectGlobals::ReplyErrorDecision decision = m_bridge.noteReply(facts, body);
    if (!decision.quiet) {
        m_bridge.showOfflineDialog(decision);
    } else {
        m_bridge.q->SLOT_saveVariable(QStringLiteral("Location"),
                                      QString::fromUtf8(reply->rawHeader("Location")));
        JsObject* q = m_bridge.q;
        judge(m_bridge, facts, whole,
              [&](const QString& status) { emit q->SIGNAL_fileWritten(data, status, QString()); });
    }
    endReply(reply, QStringLiteral("SLOT_writeBinaryToRemoteReplyReceived"));
}

// The page's slots.

void JsObject::SLOT_readBinary(QString url, QString httpMethod, QString acceptType)
{
    SLOT_readBinaryFromRemote(url, httpMethod, acceptType, false, QStringLiteral("true"));
}

void JsObject::SLOT_readBinaryFromRemote(QString url, QString, QString acceptType,
                                         bool useLocalBuffer, QString showErrorDialog)
{
    d->web->read(url, acceptType, useLocalBuffer, showErrorDialog);
}

void JsObject::SLOT_writeBinary(QString url, QString httpMethod, QString data, QString contentType,
                                QString acceptType, QString contentEncoding)
{
    SLOT_writeBinaryToRemote(url, httpMethod, data, contentType, acceptType, contentEncoding);
}

void JsObject::SLOT_writeBinaryToRemote(QString url, QString httpMethod, QString data,
                                        QString contentType, QString acceptType,
                                        QString contentEncoding)
{
    d->web->write(url, httpMethod, data, contentType, acceptType, contentEncoding);
}

void JsObject::SLOT_readBinaryFromRemoteReplyReceived(QNetworkReply* reply)
{
    d->web->readFinished(reply);
}

void JsObject::SLOT_writeBinaryToRemoteReplyReceived(QNetworkReply* reply)
{
    d->web->writeFinished(reply);
}
