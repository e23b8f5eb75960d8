/*
 * Routes GET, HEAD, PUT and POST of http and https addresses to StrictHttpReply. Each reply gets
 * the request with the jar's cookies added, the whole upload, the proxy chosen for the address and
 * the manager's one connection pool, which is a child of the manager. Every other request gets
 * QNetworkAccessManager's own handling.
 */
#include "app/network/strict_network_manager.h"

#include "app/network/connection_pool.h"
#include "app/network/strict_http_reply.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>

namespace ConnectGlobals {

StrictNetworkManager::StrictNetworkManager(QObject* parent)
    : QNetworkAccessManager(parent)
    , m_pool(new ConnectionPool(this))
{
}

QNetworkProxy StrictNetworkManager::proxyFor(const QUrl& url) const
{
    QList<QNetworkProxy> proxies;
    // A proxy set on the manager wins; otherwise the manager's own factory, and failing that the
    // application-wide one, answers for the address.
    if (proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {proxy()};
    else if (proxyFactory())
        proxies = proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    else
        proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    const bool https = url.scheme() == QLatin1String("https");
    // The first usable candidate decides: DefaultProxy or NoProxy means a direct connection, HTTP
    // and SOCKS 5 serve both schemes, and a caching proxy serves only http. Other candidates are
    // skipped, and with none left the connection is direct.
    for (const QNetworkProxy& candidate : qAsConst(proxies)) {
        switch (candidate.type()) {
        case QNetworkProxy::DefaultProxy:
        case QNetworkProxy::NoProxy:
            return QNetworkProxy(QNetworkProxy::NoProxy);
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::Socks5Proxy:
            return candidate;
        case QNetworkProxy::HttpCachingProxy:
            // A caching proxy cannot tunnel.
            if (!https)
                return candidate;
            break;
        default:
            break;
        }
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QNetworkReply* StrictNetworkManager::createRequest(Operation operation,
                                                   const QNetworkRequest& original,
                                                   QIODevice* outgoingData)
{
    const QString scheme = original.url().scheme();
    const bool ours = operation == GetOperation || operation == HeadOperation ||
                      operation == PutOperation || operation == PostOperation;
    if (!ours || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QNetworkAccessManager::createRequest(operation, original, outgoingData);
    QNetworkRequest request = original;
    // Cookies are added only when the caller set no Cookie header and left cookie loading
    // automatic; when no cookie matches, the header stays unset.
    if (cookieJar() && !request.hasRawHeader("Cookie") &&
        request.attribute(QNetworkRequest::CookieLoadControlAttribute,
                          QNetworkRequest::Automatic) == QNetworkRequest::Automatic) {
        const QList<QNetworkCookie> cookies = cookieJar()->cookiesForUrl(request.url());
        if (!cookies.isEmpty())
            request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    // The upload is read whole here, before the reply exists; a null device sends an empty body.
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    return new StrictHttpReply(this, operation, request, body, proxyFor(request.url()), m_pool);
}

} // namespace ConnectGlobals
