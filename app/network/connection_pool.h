#pragma once

#include <QObject>
#include <QString>

class QNetworkProxy;
class QSslSocket;
class QUrl;

namespace ConnectGlobals {

// The idle connections of one network manager's exchanges (StrictHttpReply),
// by server and proxy: a connection an answer ended cleanly is kept for the
// next exchange with that server, so a sync's many small transfers do not
// each open a connection, a tunnel and a TLS session. An idle connection goes
// when its server closes it or sends anything, after idleMs, or when more
// than maxIdle wait for one server.
class ConnectionPool : public QObject {
public:
    static constexpr int idleMs = 30000;
    static constexpr int maxIdle = 4;

    explicit ConnectionPool(QObject* parent);

    // Which connections may serve url through proxy.
    static QString keyOf(const QUrl& url, const QNetworkProxy& proxy);
    // An idle connection for key, handed over with no parent and no
    // connection to this pool; null when none.
    QSslSocket* take(const QString& key);
    // Keeps socket, connected and with nothing left to read, for key.
    void keep(const QString& key, QSslSocket* socket);
};

} // namespace ConnectGlobals
