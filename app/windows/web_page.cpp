#include "app/windows/web_page.h"

#include "app/logging/app_log.h"
#include "app/platform/systemhooks.h"
#include "app/windows/page_addresses.h"
#include "app/windows/page_network_manager.h"
#include "app/windows/trusted_origin.h"
#include "app/windows/web_view.h"

#include <QNetworkRequest>
#include <QWebFrame>
#include <qwebkitglobal.h>

namespace ConnectLayout {

namespace {

// Addresses a link may hand to the desktop: web pages and mail.
bool opensOutside(const QUrl& url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

// Web addresses without credentials, query or fragment; of anything else (a
// data: document, a local file) only the scheme.
QString loggedAddress(const QUrl& url)
{
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return url.scheme() + QLatin1Char(':');
}

// Hands a frame's new window to the main page's runs. A frame of another
// origin cannot reach the main page, nor the main page it.
const QLatin1String adoptByRuns(
    "(function () {"
    " var top;"
    " try {"
    "  top = window.top;"
    "  if (top === window || !top.App || !top.App.Run || typeof top.App.Run.adopt !== 'function')"
    "   return;"
    " } catch (e) {"
    "  return;"
    " }"
    " top.App.Run.adopt(window);"
    "}());");

} // namespace

WebPage::WebPage(WebView* view)
    : QWebPage(view)
{
    setNetworkAccessManager(new PageNetworkManager(this));
    ConnectGlobals::logLine(QStringLiteral("QtWebKit version: ") + qWebKitVersion());
    PageAddresses::fillWhenEmpty();
    connect(this, &QWebPage::frameCreated, this, &WebPage::frameMade);
    connect(mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &WebPage::mainWindowMade);
}

WebPage::~WebPage() = default;

void WebPage::documentEnds()
{
    ++m_documentNumber;
}

void WebPage::frameMade(QWebFrame* frame)
{
    if (!frame->parentFrame())
        return;
    // Each new document of the frame has a new window: it is handed over
    // before the document's own scripts run.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            [frame] { frame->evaluateJavaScript(adoptByRuns); });
}

void WebPage::mainWindowMade()
{
    // Every new document has a new window. One that no navigation announced
    // since the last (the engine runs a "javascript:" address without
    // asking, and its text replaces the document) has replaced the page
    // all the same.
    if (m_hasWindow && m_windowDocument == m_documentNumber) {
        ConnectGlobals::logLine(
            QStringLiteral("The main frame has a new document that no navigation announced."));
        documentEnds();
        emit SIGNAL_mainFrameNavigates();
    }
    m_hasWindow = true;
    m_windowDocument = m_documentNumber;
}

void WebPage::javaScriptConsoleMessage(const QString& message, int, const QString&)
{
    if (!message.startsWith(QLatin1String("-D")))
        return;
    // Only the marker goes: a "-D" further on belongs to the line (a folder
    // such as "/tmp/rse-DZ1" must name that folder in the log).
    QString line = message.mid(2);
    // Server addresses stay out of the log.
    if (!PageAddresses::content().isEmpty())
        line.remove(PageAddresses::content());
    if (!PageAddresses::remote().isEmpty())
        line.remove(PageAddresses::remote());
    ConnectGlobals::logLine(line);
}

bool WebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                      NavigationType type)
{
    if (!allowsNavigation(frame, request, type))
        return false;
    if (frame == mainFrame() && !movesWithinDocument(request, type)) {
        documentEnds();
        emit SIGNAL_mainFrameNavigates();
    }
    return true;
}

bool WebPage::movesWithinDocument(const QNetworkRequest& request, NavigationType type)
{
    // The engine loads a new document for a reload, a form that posts
    // (whatever its address) and a step through the history it asks about;
    // a link, an address set and a form that gets (its fields are the
    // query) stay in the document when the address differs by its fragment
    // alone. The engine gives no method: a post sends a body, whose type is
    // among the headers.
    const bool gets = type == NavigationTypeFormSubmitted &&
                      !request.hasRawHeader(QByteArrayLiteral("Content-Type"));
    if (type != NavigationTypeLinkClicked && type != NavigationTypeOther && !gets)
        return false;
    const QUrl url = request.url();
    return url.hasFragment() &&
           url.adjusted(QUrl::RemoveFragment) == mainFrame()->url().adjusted(QUrl::RemoveFragment);
}

bool WebPage::allowsNavigation(QWebFrame* frame, const QNetworkRequest& request,
                               NavigationType type)
{
    const QUrl url = request.url();
    if (type == NavigationTypeLinkClicked) {
        if (isTrustedPageOrigin(url)) {
            // A link meant for a new window loads here instead.
            if (!frame) {
                mainFrame()->load(url);
                return false;
            }
            return true;
        }
        if (opensOutside(url)) {
            ConnectGlobals::logLine(QStringLiteral("Opening link in the browser: ") +
                                    loggedAddress(url));
            SystemHooks::openUrl(url);
        } else {
            ConnectGlobals::logLine(QStringLiteral("Link dropped: ") + url.scheme() +
                                    QLatin1Char(':'));
        }
        return false;
    }
    if ((!frame || frame == mainFrame()) && !isTrustedPageOrigin(url)) {
        ConnectGlobals::logLine(QStringLiteral("Navigation refused to untrusted address: ") +
                                loggedAddress(url));
        return false;
    }
    return QWebPage::acceptNavigationRequest(frame, request, type);
}

} // namespace ConnectLayout
