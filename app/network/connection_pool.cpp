/*
 * Holds idle sockets as direct children of the pool, each tagged with its key in a dynamic
 * property, so finding them is a scan of the children. keep() parents and tags a socket, and arms
 * it to be dropped on any of its signals or on a single-shot child timer. take() undoes that
 * wiring before it hands a socket over.
 */
#include "app/network/connection_pool.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace ConnectGlobals {

namespace {

const char* const keyProperty = "ravoPoolKey";

// Children come in the order they were added, so the first is the one kept longest.
QList<QSslSocket*> idleFor(const QObject* pool, const QString& key)
{
    QList<QSslSocket*> out;
    for (QSslSocket* socket :
         pool->findChildren<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (socket->property(keyProperty).toString() == key)
            out.append(socket);
    }
    return out;
}

} // namespace

ConnectionPool::ConnectionPool(QObject* parent)
    : QObject(parent)
{
}

QString ConnectionPool::keyOf(const QUrl& url, const QNetworkProxy& proxy)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3 %4 %5:%6 %7")
        .arg(url.scheme(), url.host().toLower())
        .arg(port)
        .arg(int(proxy.type()))
        .arg(proxy.hostName())
        .arg(proxy.port())
        .arg(proxy.user());
}

QSslSocket* ConnectionPool::take(const QString& key)
{
    for (QSslSocket* socket : idleFor(this, key)) {
        disconnect(socket, nullptr, this, nullptr);
        for (QTimer* timer : socket->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            delete timer;
        socket->setParent(nullptr);
        // A socket that has closed or holds unread bytes is discarded, and the scan goes on to the
        // next.
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0)
            return socket;
        socket->abort();
        socket->deleteLater();
    }
    return nullptr;
}

void ConnectionPool::keep(const QString& key, QSslSocket* socket)
{
    const QList<QSslSocket*> waiting = idleFor(this, key);
    if (waiting.size() >= maxIdle) {
        // The oldest goes: it is the likeliest to be closed by its server.
        disconnect(waiting.first(), nullptr, this, nullptr);
        waiting.first()->abort();
        waiting.first()->deleteLater();
    }
    socket->setParent(this);
    socket->setProperty(keyProperty, key);
    // Anything from an idle connection is no answer of ours: it goes.
    const auto drop = [this, socket] {
        disconnect(socket, nullptr, this, nullptr);
        // Clearing the key first keeps a socket that is waiting for deletion out of later scans.
        socket->setProperty(keyProperty, QVariant());
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QSslSocket::readyRead, this, drop);
    connect(socket, &QSslSocket::disconnected, this, drop);
    connect(socket, &QSslSocket::errorOccurred, this, drop);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, drop);
    idle->start(idleMs);
}

} // namespace ConnectGlobals
