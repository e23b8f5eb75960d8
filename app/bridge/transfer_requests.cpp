#include "app/bridge/transfer_requests.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/reply_facts.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

namespace ConnectGlobals {

using ConnectLib::Common;

bool isServiceAddress(const QUrl& url)
{
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    for (const char* key : {"contenturl", "remoteurl", "ravourl"}) {
        const QUrl service(Common::getSettingsValue(QString::fromLatin1(key)).trimmed());
        if (service.scheme() == QLatin1String("https") && !service.host().isEmpty() &&
            service.host().compare(url.host(), Qt::CaseInsensitive) == 0 &&
            service.port(443) == url.port(443))
            return true;
    }
    return false;
}

namespace {

void setCommonHeaders(QNetworkRequest& request, const QString& acceptType)
{
    request.setRawHeader("Accept", acceptType.toUtf8());
    request.setRawHeader("Accept-Language",
                         Common::getSettingsValue(QStringLiteral("language")).toUtf8());
    // A body the network layer decodes loses the length it was checked
    // against: a compressed body cut short would pass for a whole one.
    request.setRawHeader("Accept-Encoding", "identity");
}

} // namespace

QNetworkRequest transferRequest(const QUrl& url, const QString& acceptType, const QString& loginKey)
{
    QNetworkRequest request(url);
    setCommonHeaders(request, acceptType);
    // The application's credentials go only to our own services and only
    // encrypted.
    if (isServiceAddress(url)) {
        request.setRawHeader("Authorization", QByteArrayLiteral("Basic ") + loginKey.toUtf8());
    } else {
        logLine(QStringLiteral("Authorization not sent to: ") + url.scheme() +
                QStringLiteral("://") + url.host() +
                (url.port() != -1 ? QStringLiteral(":") + QString::number(url.port()) : QString()));
    }
    return request;
}

QNetworkRequest downloadRequest(const QUrl& url, const QString& contentType,
                                const QString& acceptType, bool withAuthorization,
                                const QString& loginKey)
{
    QNetworkRequest request(url);
    if (withAuthorization)
        request = transferRequest(url, acceptType, loginKey);
    else
        setCommonHeaders(request, acceptType);
    request.setRawHeader("Content-Type", contentType.toUtf8());
    // A redirect is an answer like any other, and no success: its page is
    // not the file, and following it could take the credentials elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A download may take long; only silence ends it.
    request.setTransferTimeout(requestTimeoutMs());
    return request;
}

void armReplyTimeout(QNetworkReply* reply)
{
    auto* timeout = new QTimer(reply);
    timeout->setSingleShot(true);
    timeout->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout, &QTimer::timeout, reply, [reply] {
        if (!reply->isRunning())
            return;
        logLine(QStringLiteral("Request timed out: ") + reply->url().path());
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    timeout->start(requestTimeoutMs());
}

void capWholeBody(QNetworkReply* reply, const QString& folder)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, folder](qint64 received, qint64 total) {
                         if (reply->property(tooLargeProperty).toBool())
                             return;
                         const QString refusal = wholeBodyRefusal(received, total, folder);
                         if (refusal.isEmpty())
                             return;
                         logLine(QStringLiteral("Download too large (") + refusal +
                                 QStringLiteral("): ") + reply->url().path());
                         reply->setProperty(tooLargeProperty, true);
                         // Once the progress signal is over: the completion
                         // it brings runs nothing inside the reply's signal.
                         // A body that is already whole completes first and
                         // is judged by the mark.
                         QMetaObject::invokeMethod(reply, &QNetworkReply::abort,
                                                   Qt::QueuedConnection);
                     });
}

void logProxy(QNetworkAccessManager* manager, const QString& prefix)
{
    QNetworkProxy proxy = manager->proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        proxy = QNetworkProxy::applicationProxy();
    logLine(prefix + proxy.hostName() + QStringLiteral(", port: ") + QString::number(proxy.port()));
}

} // namespace ConnectGlobals
