#pragma once

#include <QList>
#include <QNetworkAccessManager>

#include <functional>

class QWebPage;

namespace ConnectLayout {

// The network manager of every web page. The engine follows a redirect by
// sending the first request's headers to the new address; a request that
// carries its own credentials (a page's Authorization header with the
// application key) is redirected here instead, and only within its origin:
// a redirect to another scheme, host or port fails the request.
class PageNetworkManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit PageNetworkManager(QObject* parent = nullptr);

    // The program's end with these pages open: closeWindows deletes them,
    // and their managers go afterwards, together. Each manager ends its own
    // HTTP thread, which first closes the page's kept connections (the TLS
    // sessions' teardown): deleted with each page, one after another, the
    // end waited for each thread in turn, most of it on a busy machine. A
    // page's manager is taken from it before (the page then leaves it be),
    // so the engine still cancels the page's replies through it; then each
    // manager is moved to a thread of its own and deleted there, and the
    // call returns once every one is gone. A page closeWindows left keeps
    // its manager.
    static void endWithPages(const QList<QWebPage*>& pages,
                             const std::function<void()>& closeWindows);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};

} // namespace ConnectLayout
