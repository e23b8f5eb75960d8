// Loading pages: dialog kinds, addresses, the proxy line, the page timer and
// the waiting animation.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/bridge_fixture.h"

#include "app/animation/kantrel_movie.h"
#include "app/windows/viewer.h"
#include "connectlib/common/common.h"
#include "tests/support/param_name.h"

#include <QLabel>
#include <QNetworkProxy>
#include <QTimer>

namespace {

using ConnectGlobals::SyncState;
using RavoSync::Test::BridgeTest;
using RavoSync::Test::stubPage;
using RavoSync::Test::waitForJs;

struct LoadCase {
    const char* page;
    const char* deviceId;
    SyncState::DialogState state;
    bool online;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.page << " device '" << c.deviceId << "'";
}

class PageLoading : public BridgeTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PageLoading, DialogKindAddressAndProxyLine)
{
    const QString page = QString::fromLatin1(GetParam().page);
    m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"),
                                QString::fromLatin1(GetParam().deviceId));
    m_bridge->loadPage(page);

    EXPECT_EQ(m_bridge->SLOT_isOfflineDialog(), GetParam().state == SyncState::OfflineDialog);
    EXPECT_EQ(m_bridge->SLOT_isDeviceListDialog(), GetParam().state == SyncState::DeviceListDialog);
    EXPECT_TRUE((JsObjectPrivate::get(m_bridge.get())->webTimerId != -1));
    if (GetParam().online) {
        const QString address = ConnectLib::Common::getSettingsValue(QStringLiteral("contenturl")) +
                                QStringLiteral("/ui/index.html");
        EXPECT_EQ(frame()->requestedUrl(), QUrl(address));
        EXPECT_TRUE(m_log.contains(QStringLiteral("Loading ") + address));
        EXPECT_TRUE(m_log.contains(QStringLiteral("Start loading dialog...")));
    } else {
        // The page's relative script ran.
        ASSERT_TRUE(waitForJs(frame(), QStringLiteral("typeof Stub !== 'undefined' && "
                                                      "Stub.scriptLoaded === true")));
        EXPECT_EQ(m_bridge->webView()->url(), QUrl(page));
        EXPECT_FALSE(m_log.contains(QStringLiteral("Loading ")));
    }
    // The window is shown before the page arrives.
    EXPECT_EQ(m_stub->viewer()->mainView(), m_bridge->webView());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageLoading,
    ::testing::Values(LoadCase{"ui/index.html", "ABCD1234", SyncState::SyncDialog, true},
                      LoadCase{"ui/index.html", "", SyncState::DeviceListDialog, true},
                      LoadCase{"qrc:/resources/test/ui/index.html", "ABCD1234",
                               SyncState::OfflineDialog, false}),
    zarvo::test::printed_name());

// The load's log line names the host and port it goes to, and the proxy,
// whether or not anything answers there. Every row's load stays on this
// machine: a closed local port, or a closed local proxy that never resolves
// the host.
struct LoadLineCase {
    const char* name;
    const char* contentUrl;
    QNetworkProxy proxy;
    const char* line;
};

void PrintTo(const LoadLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class PageLoadLine : public BridgeTest, public ::testing::WithParamInterface<LoadLineCase> {
protected:
    void TearDown() override
    {
        QNetworkProxy::setApplicationProxy(m_proxyBefore);
        BridgeTest::TearDown();
    }

    QNetworkProxy m_proxyBefore = QNetworkProxy::applicationProxy();
};

TEST_P(PageLoadLine, NamesTheHostPortAndProxyTried)
{
    const LoadLineCase& c = GetParam();
    QNetworkProxy::setApplicationProxy(c.proxy);
    JsObjectPrivate::get(m_bridge.get())->contentUrl = QString::fromLatin1(c.contentUrl);
    m_bridge->SLOT_saveVariable(QStringLiteral("tcdeviceid"), QStringLiteral("ABCD1234"));
    m_bridge->loadPage(QStringLiteral("ui/index.html"));
    EXPECT_TRUE(m_log.contains(QString::fromLatin1(c.line)))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m_log.contains(QStringLiteral("secret")));
    m_bridge->webView()->stop();
}

const QNetworkProxy closedProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1);

INSTANTIATE_TEST_SUITE_P(
    Table, PageLoadLine,
    ::testing::Values(
        LoadLineCase{"own_port_without_a_proxy", "https://127.0.0.1:1/contentserver",
                     QNetworkProxy(QNetworkProxy::NoProxy),
                     "Loading https://127.0.0.1:1/contentserver/ui/index.html from 127.0.0.1:1, "
                     "without a proxy"},
        LoadLineCase{"https_port_through_a_proxy", "https://content.unreachable.test/contentserver",
                     closedProxy,
                     "Loading https://content.unreachable.test/contentserver/ui/index.html from "
                     "content.unreachable.test:443, through the proxy 127.0.0.1:1"},
        LoadLineCase{"http_port_through_a_proxy", "http://content.unreachable.test/cs", closedProxy,
                     "Loading http://content.unreachable.test/cs/ui/index.html from "
                     "content.unreachable.test:80, through the proxy 127.0.0.1:1"},
        LoadLineCase{"credentials_left_out", "https://user:secret@content.unreachable.test:8443/cs",
                     closedProxy,
                     "Loading https://content.unreachable.test:8443/cs/ui/index.html from "
                     "content.unreachable.test:8443, through the proxy 127.0.0.1:1"}),
    zarvo::test::printed_name());

class PageLoad : public BridgeTest {};

TEST_F(PageLoad, WithoutAViewOnlyTheErrorIsLogged)
{
    delete m_bridge->webView();
    m_log.clear();
    m_bridge->loadPage(stubPage);
    EXPECT_EQ(m_log.errors(), QStringList{QStringLiteral("WebView was null")});
    EXPECT_FALSE((JsObjectPrivate::get(m_bridge.get())->webTimerId != -1));
}

TEST_F(PageLoad, TheLastLoadGivesTheOfflineDialogData)
{
    m_bridge->loadPage(stubPage, QStringLiteral("ui/progress.html"),
                       QStringList{QStringLiteral("error_message_408")},
                       QStringLiteral("buttons();"), QStringLiteral("extra();"));
    EXPECT_EQ(m_bridge->SLOT_offlineFileName(), QStringLiteral("ui/progress.html"));
    EXPECT_EQ(m_bridge->SLOT_contentTextIds(), QStringList{QStringLiteral("error_message_408")});
    EXPECT_EQ(m_bridge->SLOT_dialogButtons(), QStringLiteral("buttons();"));
    EXPECT_EQ(m_bridge->SLOT_executeScript(), QStringLiteral("extra();"));
    m_bridge->loadPage(stubPage, QStringLiteral("other.html"));
    EXPECT_EQ(m_bridge->SLOT_offlineFileName(), QStringLiteral("other.html"));
    EXPECT_TRUE(m_bridge->SLOT_contentTextIds().isEmpty());
    EXPECT_TRUE(m_bridge->SLOT_dialogButtons().isEmpty());
    EXPECT_TRUE(m_bridge->SLOT_executeScript().isEmpty());
}

TEST_F(PageLoad, PageTimerStopSlotsStopIt)
{
    for (const char* script : {"JSObject.SLOT_stopReqTimer();", "JSObject.SLOT_stopWebReqTimer(7);",
                               "JSObject.SLOT_webTimerEvent();"}) {
        loadStubPage();
        ASSERT_TRUE((JsObjectPrivate::get(m_bridge.get())->webTimerId != -1));
        js(QString::fromLatin1(script));
        EXPECT_FALSE((JsObjectPrivate::get(m_bridge.get())->webTimerId != -1)) << script;
    }
}

class WaitingAnimation : public BridgeTest {
protected:
    KantrelMovie* movie() { return m_bridge->webView()->findChild<KantrelMovie*>(); }
    bool animating() { return movie() && movie()->timer() && movie()->timer()->isActive(); }
};

TEST_F(WaitingAnimation, OnlyTheFirstIndexLoadIntoTheEmptyViewStartsIt)
{
    m_bridge->loadPage(stubPage);
    ASSERT_TRUE(animating());
    ConnectLayout::WebView* view = m_bridge->webView();
    const QList<QLabel*> labels =
        view->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(labels.size(), 2);
    bool logo = false;
    bool waiting = false;
    for (QLabel* label : labels) {
        logo = logo || label->size() == QSize(view->width(), int(view->height() / 1.8));
        waiting = waiting || label->size() == QSize(view->width(), 80);
    }
    EXPECT_TRUE(logo);
    EXPECT_TRUE(waiting);

    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("typeof Stub !== 'undefined'")));
    m_bridge->SLOT_stopWaitingAnim();
    EXPECT_FALSE(animating());
    for (QLabel* label : labels)
        EXPECT_TRUE(label->isHidden());

    m_bridge->loadPage(stubPage);
    EXPECT_FALSE(animating());
    for (QLabel* label : labels)
        EXPECT_TRUE(label->isHidden());
}

TEST_F(WaitingAnimation, OtherPagesDoNotStartIt)
{
    m_bridge->loadPage(QStringLiteral("qrc:/fixtures/main.html"));
    EXPECT_FALSE(animating());
}

} // namespace
