// Loading a window's pages: the dialog kind, the offline dialog's data, the
// address and the proxy.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include "app/logging/app_log.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

using ConnectGlobals::SyncState;

namespace {

// The main frame's document before anything was loaded into a view.
const QLatin1String emptyDocument("<html><head></head><body></body></html>");

// A content address the pages can be loaded from: an http or https address
// with a host. An empty or garbled "contenturl" in hosts.conf is none.
bool isUsableContentAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// "Loading <address> from <host>:<port>, <proxy>": where the load goes,
// so a log of a host that cannot be reached still names it.
QString loadLine(const QUrl& address, QNetworkProxy proxy)
{
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        proxy = QNetworkProxy::applicationProxy();
    const int defaultPort = address.scheme() == QLatin1String("https") ? 443 : 80;
    // One arg() call each: a second would read a "%3" of the address as its
    // place.
    const QString line = QStringLiteral("Loading %1 from %2:%3, ")
                             .arg(address.toDisplayString(QUrl::RemoveUserInfo), address.host(),
                                  QString::number(address.port(defaultPort)));
    if (proxy.type() == QNetworkProxy::NoProxy || proxy.hostName().isEmpty())
        return line + QStringLiteral("without a proxy");
    return line + QStringLiteral("through the proxy %1:%2")
                      .arg(proxy.hostName(), QString::number(proxy.port()));
}

} // namespace

void JsObject::SLOT_startByLoading(QString htmlFileName)
{
    SLOT_startByLoading(htmlFileName, QString(), QStringList(), QString(), QString());
}

void JsObject::SLOT_startByLoading(QString htmlFileName, QString contentHtmlName)
{
    SLOT_startByLoading(htmlFileName, contentHtmlName, QStringList(), QString(), QString());
}

void JsObject::SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                                   QStringList contentTextIds)
{
    SLOT_startByLoading(htmlFileName, contentHtmlName, contentTextIds, QString(), QString());
}

void JsObject::SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                                   QStringList contentTextIds, QString dialogButtons)
{
    SLOT_startByLoading(htmlFileName, contentHtmlName, contentTextIds, dialogButtons, QString());
}

void JsObject::SLOT_startByLoading(QString htmlFileName, QString contentHtmlName,
                                   QStringList contentTextIds, QString dialogButtons,
                                   QString executeScript)
{
    loadPage(htmlFileName, contentHtmlName, contentTextIds, dialogButtons, executeScript);
}

void JsObject::loadPage(const QString& htmlFileName, const QString& contentHtmlName,
                        const QStringList& contentTextIds, const QString& dialogButtons,
                        const QString& executeScript)
{
    if (htmlFileName.startsWith(QLatin1String("qrc:"))) {
        d->dialogState = SyncState::OfflineDialog;
    } else if (!isUsableContentAddress(d->contentUrl)) {
        // Nothing could ever answer: the built-in offline page says so
        // instead of a waiting animation that never ends.
        ConnectGlobals::logLine(QStringLiteral("Invalid content address \"") + d->contentUrl +
                                QStringLiteral("\" (contenturl in hosts.conf); showing the "
                                               "offline page."));
        d->showOfflineDialogFor(QStringLiteral("error_nonetworkconnection"),
                                QStringLiteral("errorDlgValues.buttons.syncagain=1;"
                                               "errorDlgValues.buttons.close=1;"),
                                QStringLiteral("App.syncMain.errorCase();"));
        return;
    } else {
        ConnectGlobals::logLine(QStringLiteral("Start loading dialog..."));
        d->dialogState = SLOT_getVariable(QStringLiteral("tcdeviceid")).isEmpty()
                             ? SyncState::DeviceListDialog
                             : SyncState::SyncDialog;
    }

    emit d->requests->SIGNAL_showDialog(d->webView);

    // Only a window that has shown nothing yet waits with the animation.
    if (d->webView && htmlFileName.contains(QLatin1String("index.html")) &&
        d->webView->page()->mainFrame()->toHtml() == emptyDocument)
        SLOT_runWaitAnimation();

    d->offlineContentPage = contentHtmlName;
    d->contentTextIds = contentTextIds;
    d->dialogButtons = dialogButtons;
    d->executeScript = executeScript;

    SLOT_resetProxy();

    if (!d->webView) {
        ConnectGlobals::logLine(QStringLiteral(" ERROR: ") + QStringLiteral("WebView was null"));
        return;
    }

    pageIsOnItsWayOut();
    d->startPageTimer();
    if (d->dialogState != SyncState::OfflineDialog) {
        const QUrl address(QStringLiteral("%0/%1").arg(d->contentUrl, htmlFileName));
        ConnectGlobals::logLine(
            loadLine(address, d->webView->page()->networkAccessManager()->proxy()));
        const QNetworkRequest request(address);
        d->webView->load(request, QNetworkAccessManager::GetOperation, QByteArray());
    } else {
        d->webView->load(QUrl(htmlFileName));
    }
}

QString JsObject::SLOT_offlineFileName()
{
    return d->offlineContentPage;
}

QStringList JsObject::SLOT_contentTextIds()
{
    return d->contentTextIds;
}

QString JsObject::SLOT_dialogButtons()
{
    return d->dialogButtons;
}

QString JsObject::SLOT_executeScript()
{
    return d->executeScript;
}

bool JsObject::SLOT_isOfflineDialog()
{
    return d->dialogState == SyncState::OfflineDialog;
}

bool JsObject::SLOT_isDeviceListDialog()
{
    return d->dialogState == SyncState::DeviceListDialog;
}

void JsObject::SLOT_setDialogStateOffline()
{
    d->dialogState = SyncState::OfflineDialog;
}
