// Every load of the main frame replaces the page, whoever starts it (the
// bridge, or the engine for the page's own navigation, a followed link or a
// form): a run the page reported as under way ends as failed and the device
// hears so, and the outgoing page reaches nothing beyond itself while its
// replacement loads.
#include "app/sync_state/sync_state.h"
#include "tests/app/bridge/web_fixture.h"

namespace {

using ConnectGlobals::SyncState;
using RavoSync::Test::FakeRequest;
using RavoSync::Test::StubSynchroniser;
using RavoSync::Test::WebBridgeTest;

struct Navigation {
    const char* name;
    // Run in the page; empty: the bridge loads the next page.
    const char* script;
};

class RunningPage : public WebBridgeTest {
protected:
    // A page of the content server shown, its run reported under way.
    void showARunningPage(const QString& page = QStringLiteral("test/plain.html"))
    {
        QSignalSpy finished(m_bridge->webView(), &QWebView::loadFinished);
        m_bridge->loadPage(page);
        ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return finished.count() > 0; }));
        ASSERT_TRUE(RavoSync::Test::waitForJs(frame(), QStringLiteral("typeof JSObject !== "
                                                                      "'undefined'")));
        js(QStringLiteral("JSObject.SLOT_changeSyncState(%1);").arg(int(SyncState::SyncOn)));
        m_stub->clearCalls();
    }
};

class PageReplacement : public RunningPage, public ::testing::WithParamInterface<Navigation> {};

QStringList names(const QList<StubSynchroniser::Call>& calls)
{
    QStringList result;
    for (const StubSynchroniser::Call& call : calls)
        result.append(call.name);
    return result;
}

TEST_P(PageReplacement, EndsTheReportedRunAndRefusesTheOutgoingPage)
{
    const Navigation& row = GetParam();
    m_web->setRoutes({rule(QStringLiteral("/contentserver/test/hanging.html"),
                           {{QStringLiteral("hang"), true}})});
    ASSERT_NO_FATAL_FAILURE(showARunningPage());
    ASSERT_FALSE(m_bridge->SLOT_isPageOnItsWayOut());

    if (*row.script)
        js(QString::fromLatin1(row.script));
    else
        m_bridge->loadPage(QStringLiteral("test/hanging.html"));
    ASSERT_TRUE(m_web->waitForRequest(
        [](const FakeRequest& request) { return request.path.endsWith("/test/hanging.html"); }));

    // The run stored as failed, the device told.
    const QList<StubSynchroniser::Call> calls = m_stub->calls();
    ASSERT_EQ(names(calls),
              (QStringList{QStringLiteral("syncProcessStateChanged"), QStringLiteral("stopSync")}));
    EXPECT_EQ(calls.at(0).arguments.value(1).toInt(), int(SyncState::SyncError));
    EXPECT_EQ(calls.at(1).arguments, QVariantList{false});
    EXPECT_TRUE(m_bridge->SLOT_isPageOnItsWayOut());
    EXPECT_FALSE(m_bridge->runUnderWay());

    // What the outgoing page still asks for reaches nothing.
    m_stub->clearCalls();
    js(QStringLiteral("JSObject.SLOT_readFromLocal('/U/0/A.BPB');"
                      "JSObject.SLOT_changeSyncState(%1);")
           .arg(int(SyncState::SyncOn)));
    EXPECT_TRUE(m_stub->calls().isEmpty()) << names(m_stub->calls()).join(' ').toStdString();
}

// A move within the document (a link to its own anchor, as the translated
// texts have) leaves the page current.
TEST_F(PageReplacement, AnAnchorOfThePageLeavesItCurrent)
{
    ASSERT_NO_FATAL_FAILURE(showARunningPage());
    js(QStringLiteral("var a = document.createElement('a'); a.href = '#part';"
                      "document.body.appendChild(a); a.click();"));
    ASSERT_TRUE(RavoSync::Test::waitForJs(frame(), QStringLiteral("location.hash === '#part'")));
    EXPECT_FALSE(m_bridge->SLOT_isPageOnItsWayOut());
    EXPECT_TRUE(m_bridge->runUnderWay());
    EXPECT_TRUE(m_stub->calls().isEmpty()) << names(m_stub->calls()).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageReplacement,
    ::testing::Values(Navigation{"TheBridgeLoadsThePage", ""},
                      Navigation{"ThePageSetsItsAddress", "location.href = 'hanging.html';"},
                      Navigation{"AFollowedLink", "var a = document.createElement('a');"
                                                  "a.href = 'hanging.html';"
                                                  "document.body.appendChild(a); a.click();"},
                      Navigation{"AForm", "var f = document.createElement('form');"
                                          "f.action = 'hanging.html'; f.method = 'get';"
                                          "document.body.appendChild(f); f.submit();"}),
    [](const auto& info) { return std::string(info.param.name); });

// A navigation to the page's own address with a fragment: the engine loads
// a new document for a reload and a form that posts, whatever the address,
// and stays in the document for a link, an address set to a fragment, or a
// form that gets (its fields are the query) the same address. The page's
// own address hangs once shown, so a new document never arrives. A
// "javascript:" address whose script yields text replaces the document in
// place, without asking.
enum class Outcome { StaysInTheDocument, LoadsANewDocument, ReplacedInPlace };

struct SameAddress {
    const char* name;
    const char* script;
    Outcome outcome;
    const char* page = "test/plain.html";
};

class SameAddressNavigation : public RunningPage,
                              public ::testing::WithParamInterface<SameAddress> {
protected:
    int ownAddressRequests() const
    {
        int count = 0;
        for (const FakeRequest& request : m_web->requests())
            count += request.path == QLatin1String("/contentserver/test/plain.html");
        return count;
    }
};

TEST_P(SameAddressNavigation, ReplacesThePageOnlyWhenANewDocumentLoads)
{
    const SameAddress& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(showARunningPage(QString::fromLatin1(row.page)));
    // The page's own link to a bridge signal: it reads from the device.
    js(QStringLiteral("JSObject.SIGNAL_announceDorvane.connect(function () {"
                      " JSObject.SLOT_readFromLocal('/U/0/A.BPB'); });"));
    const int shown = ownAddressRequests();
    m_web->setRoutes(
        {rule(QStringLiteral("/contentserver/test/plain.html"), {{QStringLiteral("hang"), true}})});
    js(QString::fromLatin1(row.script));

    switch (row.outcome) {
    case Outcome::LoadsANewDocument:
        ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return ownAddressRequests() > shown; }));
        break;
    case Outcome::ReplacedInPlace:
        ASSERT_TRUE(ConnectLib::Test::processUntil(
            [&] { return frame()->toPlainText() == QLatin1String("replaced"); }));
        break;
    case Outcome::StaysInTheDocument:
        ASSERT_TRUE(
            RavoSync::Test::waitForJs(frame(), QStringLiteral("location.hash === '#part'")));
        ConnectLib::Test::processFor(200);
        EXPECT_EQ(ownAddressRequests(), shown);
        EXPECT_FALSE(m_bridge->SLOT_isPageOnItsWayOut());
        EXPECT_TRUE(m_bridge->runUnderWay());
        EXPECT_TRUE(m_stub->calls().isEmpty()) << names(m_stub->calls()).join(' ').toStdString();
        return;
    }

    // The run stored as failed, the device told.
    const QList<StubSynchroniser::Call> calls = m_stub->calls();
    ASSERT_EQ(names(calls),
              (QStringList{QStringLiteral("syncProcessStateChanged"), QStringLiteral("stopSync")}));
    EXPECT_EQ(calls.at(0).arguments.value(1).toInt(), int(SyncState::SyncError));
    EXPECT_FALSE(m_bridge->runUnderWay());
    // Nothing of the outgoing page reaches the device: a read it asks for
    // while its replacement loads, nor its link once another document is
    // there.
    m_stub->clearCalls();
    if (row.outcome == Outcome::LoadsANewDocument) {
        EXPECT_TRUE(m_bridge->SLOT_isPageOnItsWayOut());
        js(QStringLiteral("JSObject.SLOT_readFromLocal('/U/0/A.BPB');"));
    }
    emit m_bridge->SIGNAL_announceDorvane();
    EXPECT_TRUE(m_stub->calls().isEmpty()) << names(m_stub->calls()).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameAddressNavigation,
    ::testing::Values(
        SameAddress{"AReloadAfterAnAnchor", "location.hash = 'part'; location.reload();",
                    Outcome::LoadsANewDocument},
        SameAddress{"AFormPostToAnAnchor",
                    "var f = document.createElement('form'); f.method = 'post';"
                    "f.action = '#part'; document.body.appendChild(f); f.submit();",
                    Outcome::LoadsANewDocument},
        SameAddress{"AFormPostToItsOwnAddressAfterAnAnchor",
                    "location.hash = 'part'; var f = document.createElement('form');"
                    "f.method = 'post'; f.action = location.href;"
                    "document.body.appendChild(f); f.submit();",
                    Outcome::LoadsANewDocument},
        SameAddress{"AnAnchorMove", "location.hash = 'part';", Outcome::StaysInTheDocument},
        SameAddress{"AnAddressReplacedByAnAnchor", "location.replace('#part');",
                    Outcome::StaysInTheDocument},
        SameAddress{"AGetFormToItsOwnAddressAndQuery",
                    "var f = document.createElement('form'); f.method = 'get';"
                    "f.action = '#part'; var i = document.createElement('input');"
                    "i.type = 'hidden'; i.name = 'x'; i.value = '1'; f.appendChild(i);"
                    "document.body.appendChild(f); f.submit();",
                    Outcome::StaysInTheDocument, "test/plain.html?x=1"},
        // Its fields make another query, or one the address did not have.
        SameAddress{"AGetFormToAnotherQuery",
                    "var f = document.createElement('form'); f.method = 'get';"
                    "f.action = '#part'; var i = document.createElement('input');"
                    "i.type = 'hidden'; i.name = 'x'; i.value = '2'; f.appendChild(i);"
                    "document.body.appendChild(f); f.submit();",
                    Outcome::LoadsANewDocument, "test/plain.html?x=1"},
        SameAddress{"AGetFormWithoutFieldsToAnAnchor",
                    "var f = document.createElement('form'); f.method = 'get';"
                    "f.action = '#part'; document.body.appendChild(f); f.submit();",
                    Outcome::LoadsANewDocument},
        SameAddress{"AJavascriptAddressThatYieldsText",
                    "window.f = function () { return 'replaced'; };"
                    "location.href = 'javascript:f()';",
                    Outcome::ReplacedInPlace},
        SameAddress{"AJavascriptAddressThatYieldsTextInItsOwnWindow",
                    "window.f = function () { return 'replaced'; };"
                    "window.open('javascript:f()', '_self');",
                    Outcome::ReplacedInPlace},
        // One that yields nothing leaves the document as it is.
        SameAddress{"AJavascriptAddressThatYieldsNothing",
                    "location.href = 'javascript:void(location.hash = \\'part\\')';",
                    Outcome::StaysInTheDocument}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
