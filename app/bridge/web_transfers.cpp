/*
 * Starts the pages' raw-data reads and writes and turns each reply into a single TransferEnd
 * passed to report. A call first checks the address alone, then builds the request and checks its
 * headers; either refusal schedules a refused end instead of a reply. Each started reply carries
 * its own marks as properties: the use-local-buffer flag (set only on reads, so its absence marks
 * a write), the show-error-dialog value, and a handled mark that lets completion run once. After
 * report, keep moves a buffered read's body into m_localBuffer.
 */
#include "app/bridge/web_transfers.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/transfer_requests.h"
#include "app/logging/app_log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

using ConnectGlobals::logLine;
using ConnectGlobals::TransferEnd;
using ConnectGlobals::TransferKind;

namespace {

const char* const useLocalBufferProperty = "ravoUseLocalBuffer";
const char* const showErrorDialogProperty = "ravoShowErrorDialog";
const char* const handledProperty = "ravoHandled";

} // namespace

WebTransfers::WebTransfers(ManagerFactory makeManager)
    : BridgeTransfer(std::move(makeManager))
{
}

WebTransfers::~WebTransfers() = default;

void WebTransfers::emptyLocalBuffer()
{
    m_localBuffer.clear();
    m_useLocalBuffer = false;
}

// With no request only the address is checked, so a non-web address is refused before any request
// is built.
bool WebTransfers::refused(TransferKind kind, const QUrl& url, const QNetworkRequest* request)
{
    QString refusal;
    // Web addresses only: a page never reads local files through the bridge.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        refusal = QStringLiteral("Transfer refused, not a web address: ") + url.scheme() +
                  QLatin1Char(':');
    else if (request)
        refusal = ConnectGlobals::headerRefusal(*request);
    if (refusal.isEmpty())
        return false;
    logLine(refusal);
    // Ended as a reply that never answered, after the caller returned, as
    // every transfer ends.
    TransferEnd end;
    // Only kind and refused are set; facts, body and sizes keep their defaults.
    end.kind = kind;
    end.refused = true;
    // A zero-delay timer runs report after read or write has returned, as a real reply's
    // completion would, and not at all once this object is gone.
    QTimer::singleShot(0, this, [this, end] { report(end); });
    return true;
}

void WebTransfers::track(QNetworkReply* reply, TransferKind kind)
{
    // The kind is fixed when the reply starts and carried into finished.
    connect(reply, &QNetworkReply::finished, this, [this, reply, kind] { finished(reply, kind); });
    ConnectGlobals::armReplyTimeout(reply);
}

void WebTransfers::read(const QString& url, const QString& acceptType, bool toLocalBuffer,
                        const QString& showErrorDialog, const QString& loginKey)
{
    const TransferKind kind = toLocalBuffer ? TransferKind::WebReadToBuffer : TransferKind::WebRead;
    // What an earlier read kept is never taken for this one's body.
    if (toLocalBuffer)
        m_localBuffer.clear();
    // A plain read leaves the buffer's bytes but still clears the flag, so no later write takes
    // them as this read's body.
    m_useLocalBuffer = false;
    if (refused(kind, QUrl(url), nullptr))
        return;
    const QNetworkRequest request =
        ConnectGlobals::transferRequest(QUrl(url), acceptType, loginKey);
    if (refused(kind, QUrl(url), &request))
        return;
    QNetworkReply* reply = manager()->get(request);
    reply->setProperty(useLocalBufferProperty, toLocalBuffer);
    reply->setProperty(showErrorDialogProperty, showErrorDialog);
    track(reply, kind);
    // An empty folder means only the whole-body size limit applies, with no free-space check.
    ConnectGlobals::capWholeBody(reply, QString());
}

void WebTransfers::write(const QString& url, const QString& method, const QString& data,
                         const QString& contentType, const QString& acceptType,
                         const QString& contentEncoding, const QString& loginKey)
{
    if (refused(TransferKind::WebWrite, QUrl(url), nullptr))
        return;
    QNetworkRequest request = ConnectGlobals::transferRequest(QUrl(url), acceptType, loginKey);
    request.setRawHeader("Content-Type", contentType.toUtf8());
    if (!contentEncoding.isEmpty())
        request.setRawHeader("Content-Encoding", contentEncoding.toUtf8());
    if (refused(TransferKind::WebWrite, QUrl(url), &request))
        return;
    const QByteArray body = QByteArray::fromBase64(data.toLatin1());
    // Only the exact text "PUT" sends a PUT; "put" or any other method is sent as a POST.
    QNetworkReply* reply = method == QLatin1String("PUT") ? manager()->put(request, body)
                                                          : manager()->post(request, body);
    track(reply, TransferKind::WebWrite);
    ConnectGlobals::capWholeBody(reply, QString());
}

void WebTransfers::finished(QNetworkReply* reply, TransferKind kind)
{
    // Handled once: neither the abort below nor a late time-out comes back.
    if (reply->property(handledProperty).toBool())
        return;
    reply->setProperty(handledProperty, true);
    // Drops this object's connections to the reply, the finished connection from track among them.
    disconnect(reply, nullptr, this, nullptr);
    for (QTimer* timer : reply->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    const QVariant dialog = reply->property(showErrorDialogProperty);
    TransferEnd end =
        ConnectGlobals::settleReply(reply, kind, reply->isOpen() ? reply->readAll() : QByteArray());
    // Only a read made with "false" keeps its failures from the dialog.
    end.quietDialog = dialog.toString() == QLatin1String("false");
    report(end);
}

void WebTransfers::readFinished(QNetworkReply* reply)
{
    // A reply without the use-local-buffer property is a write and is left to writeFinished; the
    // flag's value picks the read kind.
    if (ours(reply) && !reply->property(useLocalBufferProperty).isNull())
        finished(reply, reply->property(useLocalBufferProperty).toBool()
                            ? TransferKind::WebReadToBuffer
                            : TransferKind::WebRead);
}

void WebTransfers::writeFinished(QNetworkReply* reply)
{
    if (ours(reply) && reply->property(useLocalBufferProperty).isNull())
        finished(reply, TransferKind::WebWrite);
}

bool WebTransfers::ours(QNetworkReply* reply) const
{
    return reply && reply->manager() && reply->manager()->parent() == this;
}

ConnectGlobals::KeepResult WebTransfers::keep(const TransferEnd& end)
{
    // Only a buffered read changes the buffer; every kind gets a default result, Kept, with no
    // failure text or target.
    if (end.kind == TransferKind::WebReadToBuffer) {
        m_localBuffer = end.body;
        m_useLocalBuffer = true;
    }
    return ConnectGlobals::KeepResult();
}
