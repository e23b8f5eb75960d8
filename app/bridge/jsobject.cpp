// The bridge object the pages see as "JSObject" (jsobject.h), in its own
// file what makes and ends it: its private part and the wiring of the
// transfer objects to it, the window's web view and what the bridge hears
// from it, the page variables, and the offer of the object to each new
// document of a trusted origin, with the replacement of the page shown. The
// slots the pages call are in a file per kind of request (device_requests.cpp,
// download_requests.cpp, app_services.cpp, ...), the transfers' one
// completion step in transfer_completion.cpp, and what a page may call when
// in page_reach.cpp.
#include "app/bridge/jsobject.h"

#include "app/bridge/bridge_transfer.h"
#include "app/bridge/download_rules.h"
#include "app/bridge/file_download.h"
#include "app/bridge/firmware_download.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/language_packages.h"
#include "app/bridge/program_update.h"
#include "app/bridge/web_transfers.h"
#include "app/logging/app_log.h"
#include "app/windows/trusted_origin.h"
#include "app/windows/web_caches.h"
#include "app/windows/web_page.h"
#include "connectlib/common/common.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QWebSettings>

// QNetworkSession is deprecated in Qt 5.15; the bridge keeps one open on the
// default configuration as the view does.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>
#include <QNetworkSession>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

// A page's link to one of the bridge's signals is an engine object under the
// bridge that runs a handler of the page's document. A new document starts
// with none: what an earlier one left (the page's scripts let go of theirs
// as it unloads, but a document replaced without unloading cannot) would
// run the gone document's code.
void cutLinksOfEarlierDocuments(QObject* bridge)
{
    for (QObject* child : bridge->children()) {
        if (qstrcmp(child->metaObject()->className(), "JSC::Bindings::QtConnectionObject") == 0)
            QObject::disconnect(bridge, nullptr, child, nullptr);
    }
}

// The address a main frame's document came from, as the trusted-page rule
// reads it. Port 0 stands for the scheme's default.
QUrl originUrl(const QWebSecurityOrigin& origin)
{
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    if (origin.port() > 0)
        url.setPort(origin.port());
    return url;
}

} // namespace

JsObjectPrivate::JsObjectPrivate(JsObject* q)
    : q(q)
    , webView(new ConnectLayout::WebView(nullptr))
    , requests(std::make_unique<BridgeRequests>())
    , contentUrl(Common::getSettingsValue(QStringLiteral("contenturl")))
    , closeAfterSync(Common::getSettingsValue(QStringLiteral("closeaftersync")) ==
                     QLatin1String("true"))
{
}

JsObjectPrivate::~JsObjectPrivate() = default;

JsObjectPrivate* JsObjectPrivate::get(JsObject* bridge)
{
    return bridge->d.get();
}

const JsObjectPrivate* JsObjectPrivate::get(const JsObject* bridge)
{
    return bridge->d.get();
}

void JsObjectPrivate::initTransfers()
{
    const BridgeTransfer::ManagerFactory managers = [this](QObject* owner) {
        return newNetworkManager(owner);
    };
    web = std::make_unique<WebTransfers>(managers);
    file = std::make_unique<FileDownload>(managers, [this] { return deviceFreeSpace; });
    firmware = std::make_unique<FirmwareDownload>(managers);
    programUpdate = std::make_unique<ProgramUpdate>(managers);
    languages = std::make_unique<LanguagePackages>();
    for (BridgeTransfer* transfer : std::initializer_list<BridgeTransfer*>{
             web.get(), file.get(), firmware.get(), programUpdate.get()}) {
        QObject::connect(transfer, &BridgeTransfer::ended, q,
                         [this, transfer](const ConnectGlobals::TransferEnd& end) {
                             completeTransfer(*transfer, end);
                         });
    }
    QObject::connect(file.get(), &FileDownload::percentShown, q,
                     [this](int percent) { showMapPercent(percent); });
    QObject::connect(file.get(), &FileDownload::tenthsReceived, q,
                     [this](qint64 tenths) { showMapTenths(tenths); });
    QObject::connect(firmware.get(), &FirmwareDownload::percentShown, q,
                     [this](int percent) { showDownloadPercent(percent); });
    QObject::connect(programUpdate.get(), &ProgramUpdate::percentShown, q,
                     [this](int percent) { showDownloadPercent(percent); });
    QObject::connect(programUpdate.get(), &ProgramUpdate::fileStarted, q,
                     [this](int index, int count) { programFileStarted(index, count); });
    QObject::connect(
        programUpdate.get(), &ProgramUpdate::installerReady, q,
        [this](const QString& path, const QString& baseUrl) { startInstaller(path, baseUrl); });
    QObject::connect(languages.get(), &LanguagePackages::staged, q,
                     [this](quint64 deviceId, ConnectLib::CPStateFlags flags, const QString&) {
                         languagesStaged(deviceId, flags);
                     });
}

std::optional<quint64> JsObjectPrivate::deviceId() const
{
    return ConnectGlobals::deviceIdFromHex(variables.value(QStringLiteral("tcdeviceid")));
}

JsObject::JsObject(QObject* parent)
    : PageDoor(parent)
    , d(std::make_unique<JsObjectPrivate>(this))
{
    d->initTransfers();
    d->initVariables();
    d->initWebView();
}

JsObject::~JsObject()
{
    // The replies the engine cancels as the view goes find a closing window.
    d->closing = true;
    // An unfinished map leaves no partial file in the offline store.
    d->file->drop();
    ConnectLayout::clearWebCachesSoon();
    delete d->webTimer;
    d->webTimer = nullptr;
    d->webTimerId = -1;
    // The view's destroyed() still runs SLOT_quit here, which forgets it;
    // everything SLOT_quit touches is alive until the end of this body.
    delete d->webView;
    d->webView = nullptr;
}

ConnectLayout::WebView* JsObject::webView() const
{
    return d->webView;
}

BridgeRequests* JsObject::requests() const
{
    return d->requests.get();
}

void JsObjectPrivate::initVariables()
{
    q->SLOT_saveVariable(QStringLiteral("login_api_encoded_key"),
                         QString::fromLatin1(Common::createBasicAuth(
                             Common::getSettingsValue(QStringLiteral("apploginname")),
                             Common::getSettingsValue(QStringLiteral("apploginapikey")))));
    q->SLOT_saveVariable(QStringLiteral("avllangcodes"),
                         Common::getAvailableLangCodes().join(QLatin1Char(',')));
    q->SLOT_saveVariable(QStringLiteral("ravologin"),
                         QString::fromLatin1(Common::createBasicAuth(
                             Common::getSettingsValue(QStringLiteral("ravologinname")),
                             Common::getSettingsValue(QStringLiteral("ravologinpass")))));
}

void JsObjectPrivate::initWebView()
{
    if (webView) {
        QObject::disconnect(webView, SIGNAL(destroyed()), nullptr, nullptr);
        QObject::connect(webView, SIGNAL(destroyed()), q, SLOT(SLOT_quit()));

        webView->setContent(QByteArray(), QString(), QUrl());
        webView->setContextMenuPolicy(Qt::NoContextMenu);

        QWebFrame* frame = webView->page()->mainFrame();
        // The page's own handler (a new document no navigation announced)
        // stays, and runs first.
        QObject::disconnect(frame, SIGNAL(javaScriptWindowObjectCleared()), q, nullptr);
        QObject::connect(frame, SIGNAL(javaScriptWindowObjectCleared()), q,
                         SLOT(SLOT_addJSObject()));

        QObject::disconnect(webView, SIGNAL(SIGNAL_close()), nullptr, nullptr);
        QObject::connect(webView, SIGNAL(SIGNAL_close()), q, SLOT(SLOT_close()));

        QNetworkAccessManager* manager = webView->page()->networkAccessManager();
        QObject::disconnect(manager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), q,
                            SLOT(SLOT_handleSslErrors(QNetworkReply*, QList<QSslError>)));
        QObject::connect(manager, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), q,
                         SLOT(SLOT_handleSslErrors(QNetworkReply*, QList<QSslError>)));

        // The view keeps its own load handlers (its timing line); only the
        // bridge's earlier ones go.
        QObject::disconnect(webView, SIGNAL(loadStarted()), q, nullptr);
        QObject::disconnect(webView, SIGNAL(loadProgress(int)), q, nullptr);
        QObject::disconnect(webView, SIGNAL(loadFinished(bool)), q, nullptr);
        QObject::connect(webView, SIGNAL(loadStarted()), q, SLOT(SLOT_loadStart()));
        if (auto* page = qobject_cast<ConnectLayout::WebPage*>(webView->page())) {
            QObject::disconnect(page, &ConnectLayout::WebPage::SIGNAL_mainFrameNavigates, q,
                                nullptr);
            QObject::connect(page, &ConnectLayout::WebPage::SIGNAL_mainFrameNavigates, q,
                             [this] { q->navigationReplacesPage(); });
        }
        QObject::connect(webView, SIGNAL(loadProgress(int)), q, SLOT(SLOT_setProgress(int)));
        QObject::connect(webView, SIGNAL(loadFinished(bool)), q, SLOT(SLOT_loadFinnished(bool)));

        // Without a network-management daemon the default configuration is
        // the always-open generic one; the session never holds requests back.
        // Its state and errors are only logged when a page asks.
        QNetworkConfigurationManager configurations;
        networkSession = new QNetworkSession(configurations.defaultConfiguration(), q);
        if (!networkSession->isOpen())
            networkSession->open();

        QObject::disconnect(manager, SIGNAL(finished(QNetworkReply*)), q, nullptr);
        QObject::connect(manager, SIGNAL(finished(QNetworkReply*)), q,
                         SLOT(SLOT_replyReceived(QNetworkReply*)));
        QObject::disconnect(manager, &QNetworkAccessManager::networkAccessibleChanged, q, nullptr);
        QObject::connect(manager, &QNetworkAccessManager::networkAccessibleChanged, q,
                         [this](QNetworkAccessManager::NetworkAccessibility accessible) {
                             q->SLOT_networkAccessibleChanged(int(accessible));
                         });

        q->SLOT_resetProxy();
    }

    QWebSettings* settings = QWebSettings::globalSettings();
    QWebSettings::setMaximumPagesInCache(0);
    QWebSettings::setObjectCacheCapacities(0, 0, 0);
    settings->setDefaultTextEncoding(QStringLiteral("utf-8"));
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
}

void JsObject::SLOT_resetProxy()
{
    if (d->webView && d->webView->page())
        d->webView->page()->networkAccessManager()->setProxy(QNetworkProxy::applicationProxy());
}

void JsObject::SLOT_saveVariable(QString key, QString value)
{
    d->variables.insert(key, value);
}

QString JsObject::SLOT_getVariable(QString key)
{
    return d->variables.value(key);
}

void JsObject::SLOT_addJSObject()
{
    if (!d->webView || !d->webView->page())
        return;
    QWebFrame* frame = d->webView->page()->mainFrame();
    cutLinksOfEarlierDocuments(this);
    // The new document exists: the replaced page's requests were all
    // cancelled before it.
    d->replacingPage = false;
    // Judged at this moment: the origin is already the new document's.
    const QUrl origin = originUrl(frame->securityOrigin());
    if (!ConnectLayout::isTrustedPageOrigin(origin)) {
        logLine(QStringLiteral("JSObject not offered to an untrusted page: ") + origin.toString());
        return;
    }
    frame->addToJavaScriptWindowObject(QStringLiteral("JSObject"), this);
}

QVariant JsObject::SLOT_evaluateJS(QString jsCommand)
{
    if (!d->webView || !d->webView->page())
        return QVariant(false);
    return d->webView->page()->mainFrame()->evaluateJavaScript(jsCommand);
}

void JsObject::storeShowErrorDialog(const QString& value)
{
    d->showErrorDialog =
        value == QLatin1String("false") ? QStringLiteral("false") : QStringLiteral("true");
}

bool JsObject::isLocalReplyOk(ConnectLib::CPStateFlags flags)
{
    const QString flagsText = Common::stringFromStateFlags(flags);
    // The flags text is made of flag names; the value is "true" or "false".
    const QVariant verdict = SLOT_evaluateJS(
        QStringLiteral("App.Common.parseLocalReply('%0',%1)").arg(flagsText, d->showErrorDialog));
    d->showErrorDialog = QStringLiteral("true");
    return verdict.toBool();
}

void JsObject::SLOT_loadStart() {}

void JsObject::navigationReplacesPage()
{
    // Whoever sends the main frame elsewhere (the page's own navigation, a
    // followed link, a form), the page shown is replaced as by loadPage: a
    // run it still reported ends as failed, and it is on its way out.
    if (d->replacingPage)
        return;
    ConnectGlobals::logLine(QStringLiteral("The page navigates away: it is replaced."));
    pageIsOnItsWayOut();
}

void JsObject::pageIsOnItsWayOut()
{
    // A run the page still reported ends as failed; what its script asks for
    // from here is refused, each kind logged once.
    startStatesAfresh();
    d->replacingPage = true;
    forgetRefusals();
}

void JsObject::SLOT_setProgress(int progress)
{
    logLine(QStringLiteral("progress: ") + QString::number(progress));
}

void JsObject::SLOT_loadFinnished(bool status)
{
    // The replaced page's own load ends failed while the new one runs: only
    // a load that succeeded (or the new document, SLOT_addJSObject) ends the
    // replacement.
    if (status)
        d->replacingPage = false;
    logLine(QStringLiteral("status: ") + QString::number(status ? 1 : 0));
    // The replaced page is unreachable now: its script heap and decoded
    // resources go back at once, not at some later collection, so a window
    // that loads its pages again and again stays the size it was.
    if (status)
        QWebSettings::clearMemoryCaches();
}

void JsObject::SLOT_closed()
{
    logLine(QStringLiteral("Session closed"));
}

QT_WARNING_POP
