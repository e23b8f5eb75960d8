// What the bridge's transfers share of its page side: their network
// managers, the reply's log and dialog decision, and the page's verdict.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include "app/logging/app_log.h"
#include "app/network/strict_network_manager.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QWebPage>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfiguration>

using ConnectGlobals::logLine;

QNetworkAccessManager* JsObjectPrivate::pageManager() const
{
    if (!webView || !webView->page())
        return nullptr;
    return webView->page()->networkAccessManager();
}

QNetworkAccessManager* JsObjectPrivate::newNetworkManager(QObject* owner)
{
    auto* manager = new ConnectGlobals::StrictNetworkManager(owner);
    if (QNetworkAccessManager* page = pageManager()) {
        manager->setConfiguration(page->activeConfiguration());
        // One cookie store for the pages and the bridge's transfers. The
        // manager takes the store as its child; it goes to the bridge, which
        // outlives both the view's manager and its own, so no manager is
        // ever left with a deleted store.
        QNetworkCookieJar* jar = page->cookieJar();
        manager->setCookieJar(jar);
        jar->setParent(q);
    }
    QObject::connect(manager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), q,
                     SLOT(SLOT_handleSslErrors(QNetworkReply*, QList<QSslError>)));
    QObject::connect(manager, &QNetworkAccessManager::networkAccessibleChanged, q,
                     [this](QNetworkAccessManager::NetworkAccessibility accessible) {
                         q->SLOT_networkAccessibleChanged(int(accessible));
                     });
    return manager;
}

void JsObjectPrivate::showOfflineDialogFor(const QString& textId, const QString& buttons,
                                           const QString& script)
{
    // Not in a window being deleted.
    if (closing) {
        logLine(QStringLiteral("Offline error dialog left out: the window is closing."));
        return;
    }
    logLine(QStringLiteral("Show offline error dialog."));
    emit requests->SIGNAL_showOfflineDialog(QStringLiteral("ui/progress.html"), QStringList{textId},
                                            buttons, script);
}

void JsObjectPrivate::showOfflineDialog(const ConnectGlobals::ReplyErrorDecision& decision)
{
    showOfflineDialogFor(decision.textId, decision.buttons, decision.script);
}

ConnectGlobals::ReplyErrorDecision
JsObjectPrivate::noteReply(const ConnectGlobals::ReplyFacts& facts, const QByteArray& body)
{
    ConnectGlobals::logReply(facts);
    ConnectGlobals::logReplyContent(facts, body);
    q->SLOT_saveVariable(QStringLiteral("replyurl"), facts.address);
    ConnectGlobals::ReplyErrorDecision decision =
        ConnectGlobals::showReplyError(facts.status, facts.error, facts.address, contentUrl);
    if (!decision.logLine.isEmpty())
        logLine(decision.logLine);
    return decision;
}

bool JsObjectPrivate::remoteReplyOk(int status)
{
    return q->SLOT_evaluateJS(QStringLiteral("App.Common.parseRemoteReply(%0)").arg(status))
        .toBool();
}

QString JsObjectPrivate::loginKey() const
{
    return variables.value(QStringLiteral("login_api_encoded_key"));
}

QT_WARNING_POP
