/*
 * Confines redirects of requests that carry an Authorization header to their own origin, and ends
 * closing pages' managers in parallel. endWithPages detaches each page's own manager, runs
 * closeWindows, gives the surviving pages their managers back, and deletes each remaining manager
 * in a thread it was moved to, waiting for all of them.
 */
#include "app/windows/page_network_manager.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QWebPage>

#include <memory>
#include <vector>

namespace ConnectLayout {

PageNetworkManager::PageNetworkManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

QNetworkReply* PageNetworkManager::createRequest(Operation operation,
                                                 const QNetworkRequest& request,
                                                 QIODevice* outgoingData)
{
    // A request without an Authorization header keeps the default redirect policy.
    if (!request.hasRawHeader("Authorization"))
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // A copy, since the request passed in is const.
    QNetworkRequest confined(request);
    confined.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::SameOriginRedirectPolicy);
    return QNetworkAccessManager::createRequest(operation, confined, outgoingData);
}

void PageNetworkManager::endWithPages(const QList<QWebPage*>& pages,
                                      const std::function<void()>& closeWindows)
{
    struct Taken {
        QPointer<QWebPage> page;
        QPointer<QNetworkAccessManager> manager;
    };
    QList<Taken> taken;
    for (QWebPage* page : pages) {
        auto* manager =
            page ? qobject_cast<PageNetworkManager*>(page->networkAccessManager()) : nullptr;
        // Null pages, managers of another type and managers the page does not own are skipped, so
        // only a page's own manager is detached.
        if (!manager || manager->parent() != page)
            continue;
        manager->setParent(nullptr);
        taken.append({page, manager});
    }
    closeWindows();

    std::vector<std::unique_ptr<QThread>> ends;
    // The QPointers show which managers and pages closeWindows deleted.
    for (const Taken& kept : qAsConst(taken)) {
        QNetworkAccessManager* const manager = kept.manager.data();
        if (!manager)
            continue;
        // A page closeWindows left keeps its manager as before.
        if (kept.page) {
            manager->setParent(kept.page);
            continue;
        }
        // Deleted in the thread it belongs to, with its replies.
        std::unique_ptr<QThread> end(QThread::create([manager] { delete manager; }));
        end->setObjectName(QStringLiteral("page manager end"));
        manager->moveToThread(end.get());
        end->start();
        ends.push_back(std::move(end));
    }
    // Waiting starts only after every thread has started, so the deletions run at the same time;
    // each unique_ptr then deletes its finished thread.
    for (const std::unique_ptr<QThread>& end : ends)
        end->wait();
}

} // namespace ConnectLayout
