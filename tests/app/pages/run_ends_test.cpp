// Everything a run can start (device read, write and delete, web read, raw
// ajax, a bridge link, a timeout, an interval, the first-time use's long
// poll), every other carrier of later work the engine offers (a plain
// request, a promise a request resolves, an animation frame loop, a timer
// through a frame's window, a listener on the document) and what it hands to
// a library that runs it later (jQuery's animation and fade completions, an
// animation's option callbacks, the queue's promise, a Deferred the page
// settles, a function on jQuery's clock, pushed onto its timers or given as a
// handle object's handler, a request's status-code map, the facade's signal
// as the bridge's own) x how the run ends
// (its error case, the device unplugged, a navigation of the page, the
// window closed): whatever arrives for the ended run reaches neither the
// device, nor the web service, nor the stored state, nor the next run
// (run_ends.js in shell_host.html).
#include "tests/app/support/page_script_test.h"
#include "tests/app/support/web_wait.h"
#include "tests/connectlib/support/process_events.h"

#include "app/sync_state/sync_state.h"
#include "connectlib/types/tc_data.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebView>

namespace RavoSync::Test {
namespace {

using ConnectGlobals::SyncState;

const QString gate = QStringLiteral("late");

enum class End { ErrorCase, Unplug, Navigation, WindowClosed };

struct RunEnd {
    const char* start; // RunEnds' name of what the run starts
    End end;
};

std::string rowName(const RunEnd& row)
{
    static const char* const ends[] = {"ErrorCase", "Unplug", "Navigation", "WindowClosed"};
    std::string name;
    bool upper = true;
    for (const char* c = row.start; *c; ++c) {
        if (*c == ' ') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name + "_" + ends[int(row.end)];
}

QJsonObject held(const QString& method, const QString& path, const QJsonObject& more = {})
{
    QJsonObject rule{{"method", method},
                     {"host", "content.ravo.test"},
                     {"path", path},
                     {"holdUntil", gate},
                     {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                     {"body", "{\"late\":true}"}};
    for (auto it = more.begin(); it != more.end(); ++it)
        rule.insert(it.key(), it.value());
    return rule;
}

class RunEnds : public PageScriptTest, public ::testing::WithParamInterface<RunEnd> {
protected:
    void SetUp() override
    {
        PageScriptTest::SetUp();
        if (HasFatalFailure())
            return;
        exposeStubDevice();
        exposeProbe();
    }

    bool page(const QString& predicate, int timeoutMs = 20000)
    {
        return waitForJs(frame(), predicate, timeoutMs);
    }
    int webRequests(const QString& prefix) const
    {
        int count = 0;
        for (const FakeRequest& request : m_web->requests())
            count += request.path.startsWith(prefix);
        return count;
    }
    // What the ended run would reach on the web service: its held requests
    // again, a poll, a login's clock, the effect.
    int runRequests() const
    {
        return webRequests(QStringLiteral("/contentserver/test/late")) +
               webRequests(QStringLiteral("/v2/"));
    }
    QStringList callNames() const { return m_stub->callNames(); }
};

TEST_P(RunEnds, NothingOfTheEndedRunActs)
{
    const RunEnd& row = GetParam();
    const QString start = QString::fromLatin1(row.start);
    m_web->setRoutes(
        QJsonArray{held(QStringLiteral("GET"), QStringLiteral("/contentserver/test/late*")),
                   held(QStringLiteral("POST"), QStringLiteral("/v2/login/sso/associateToApp"),
                        {{"status", 504}}),
                   QJsonObject{{"method", "GET"},
                               {"host", "content.ravo.test"},
                               {"path", "/contentserver/test/hold.html"},
                               {"hang", true}},
                   FakeWeb::handlerRule(QStringLiteral("GET"), QStringLiteral("/v2/time/*"),
                                        QStringLiteral("time"), {})});
    ASSERT_TRUE(loadHostPage(QStringLiteral("shell_host.html")));
    const QString error = evaluateFile(QStringLiteral("run_ends.js"));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    js(QStringLiteral("RunEnds.begin(%1);").arg(QStringLiteral("'") + start + QLatin1Char('\'')));
    ASSERT_TRUE(page(QStringLiteral("RunEnds.starts === 1")));
    js(QStringLiteral("RunEnds.start();"));

    // What the run started is on its way.
    const std::map<QString, std::function<bool()>> started = {
        {QStringLiteral("device read"), [&] { return callNames().contains("readFromFile"); }},
        {QStringLiteral("device write"), [&] { return callNames().contains("writeToFile"); }},
        {QStringLiteral("device delete"), [&] { return callNames().contains("removeEntries"); }},
        {QStringLiteral("web read"),
         [&] { return webRequests(QStringLiteral("/contentserver/test/late.json")) > 0; }},
        {QStringLiteral("raw ajax"),
         [&] { return webRequests(QStringLiteral("/contentserver/test/late-ajax")) > 0; }},
        {QStringLiteral("long poll"),
         [&] { return webRequests(QStringLiteral("/v2/login/sso/")) > 0; }},
        {QStringLiteral("plain request"),
         [&] { return webRequests(QStringLiteral("/contentserver/test/late-request")) > 0; }},
        {QStringLiteral("request promise"),
         [&] { return webRequests(QStringLiteral("/contentserver/test/late-promise")) > 0; }},
        {QStringLiteral("status code"),
         [&] { return webRequests(QStringLiteral("/contentserver/test/late-status")) > 0; }},
    };
    const auto found = started.find(start);
    if (found != started.end()) {
        ASSERT_TRUE(ConnectLib::Test::processUntil(found->second, 20000)) << row.start;
    }

    // The run ends; the state stored is the failure.
    QSignalSpy destroyed(m_bridge->webView(), &QObject::destroyed);
    switch (row.end) {
    case End::ErrorCase:
        js(QStringLiteral("RunEnds.errorCase();"));
        break;
    case End::Unplug: {
        m_bridge->SLOT_tcDisappeared(
            ConnectLib::TCData(0xFA1, QStringLiteral("Tovri"), QStringLiteral("ZarvoTovri"), true,
                               QStringLiteral("HID"), QString(), QString(), QStringLiteral("1.0.0"),
                               QString(), QString(), ConnectLib::OK));
        break;
    }
    case End::Navigation:
        js(QStringLiteral("RunEnds.navigate();"));
        ASSERT_TRUE(m_web->waitForRequest([](const FakeRequest& request) {
            return request.path == QLatin1String("/contentserver/test/hold.html");
        }));
        break;
    case End::WindowClosed:
        m_bridge->SLOT_close();
        // The page goes before it could run anything more.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(ConnectLib::Test::processUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return destroyed.count() > 0;
        }));
        break;
    }
    QList<int> states;
    for (const StubSynchroniser::Call& call : m_stub->calls()) {
        if (call.name == QLatin1String("syncProcessStateChanged"))
            states.append(call.arguments.value(1).toInt());
    }
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), int(SyncState::SyncError));
    EXPECT_EQ(m_stub->callNames().count(QStringLiteral("stopSync")), 1);

    const bool pageLives = row.end != End::WindowClosed;
    const bool nextRun = row.end == End::ErrorCase || row.end == End::Unplug;
    if (nextRun) {
        // Once Synchronize is back (after the unplug, with the device list).
        ASSERT_TRUE(page(QStringLiteral("!$('#button_synchronize').hasClass('buttonDisabled')")));
        js(QStringLiteral("RunEnds.next();"));
        ASSERT_TRUE(page(QStringLiteral("RunEnds.starts === 2")));
    }

    // From here nothing of the ended run may reach beyond the page.
    m_stub->clearCalls();
    const int requestsBefore = runRequests();
    if (pageLives)
        js(QStringLiteral("RunEnds.waitForTimers();"));
    m_web->release(gate);
    if (start.startsWith(QLatin1String("device"))) {
        if (start == QLatin1String("device read"))
            m_bridge->SLOT_readFromLocalDone(ConnectLib::OK, QStringLiteral("bGF0ZQ=="));
        else if (start == QLatin1String("device write"))
            m_bridge->SLOT_writeToLocalDone(ConnectLib::OK);
        else
            m_bridge->SLOT_entriesRemoved(ConnectLib::OK);
    }
    if (start == QLatin1String("bridge link") || start == QLatin1String("real signal link"))
        m_bridge->SLOT_continueWithDevice(QStringLiteral("00000FA1"), ConnectLib::OK);

    if (pageLives) {
        // Timers due, the web's held answers and the device's late one
        // dropped by the ended run.
        ASSERT_TRUE(page(QStringLiteral("RunEnds.sentinel === true")));
        ASSERT_TRUE(page(QStringLiteral("RunEnds.requestSettled()")));
        if (start.startsWith(QLatin1String("device"))) {
            ASSERT_TRUE(page(QStringLiteral("RunEnds.drops.length > 0")));
        }
        EXPECT_EQ(js(QStringLiteral("RunEnds.effects")).toInt(), 0);
        if (nextRun) {
            EXPECT_TRUE(js(QStringLiteral("RunEnds.nextRunUntouched()")).toBool());
        }
    }
    EXPECT_EQ(m_stub->callNames(), QStringList()) << "nothing reaches the device or the state";
    EXPECT_EQ(runRequests(), requestsBefore) << "nothing reaches the web service";
}

std::vector<RunEnd> allRows()
{
    std::vector<RunEnd> rows;
    for (const char* start : {"device read",     "device write",      "device delete",
                              "web read",        "raw ajax",          "bridge link",
                              "timeout",         "interval",          "long poll",
                              "plain request",   "request promise",   "animation frame",
                              "frame timer",     "document listener", "animation completion",
                              "fade completion", "animation options", "animation promise",
                              "Deferred done",   "Deferred then",     "real signal link",
                              "clock timer",     "timers push",       "handle object handler",
                              "status code"}) {
        for (End end : {End::ErrorCase, End::Unplug, End::Navigation, End::WindowClosed})
            rows.push_back({start, end});
    }
    return rows;
}

// Every other carrier of later work the engine offers, once as the page's
// code and once as an ended run's (run_carriers.js), and the engine's handler
// properties against the runs' list.
class RunCarriers : public PageScriptTest {};

TEST_F(RunCarriers, Tables)
{
    runSuite(QStringLiteral("shell_host.html"), QStringLiteral("run_carriers.js"));
}

// The window's own handler properties, set by the page, a script element and
// a run's code, on a page of the runs and on a plain one (window_handlers.js).
class WindowHandlers : public PageScriptTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowHandlers, TakeAHandlerAsInAPlainDocument)
{
    runSuite(QString::fromLatin1(GetParam()), QStringLiteral("window_handlers.js"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, WindowHandlers,
                         ::testing::Values("shell_host.html", "plain_host.html"),
                         [](const auto& info) {
                             return std::string(info.param).substr(0, 5) == "shell" ? "RunsPage"
                                                                                    : "PlainPage";
                         });

INSTANTIATE_TEST_SUITE_P(Table, RunEnds, ::testing::ValuesIn(allRows()),
                         [](const auto& info) { return rowName(info.param); });

} // namespace
} // namespace RavoSync::Test
