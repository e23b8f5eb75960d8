#pragma once

#include <QNetworkAccessManager>

namespace ConnectGlobals {

class ConnectionPool;

// The network manager of the program's own transfers: its GET, HEAD, PUT
// and POST of http and https addresses are StrictHttpReply exchanges, which
// prove a body whole only by a framing that reads one way; anything else is
// Qt's. The proxy is the manager's own when set, else the application's
// (its factory's answer for the address); the cookies are its jar's; idle
// connections wait in its pool.
class StrictNetworkManager : public QNetworkAccessManager {
public:
    explicit StrictNetworkManager(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    QNetworkProxy proxyFor(const QUrl& url) const;

    ConnectionPool* const m_pool;
};

} // namespace ConnectGlobals
