// Every public method of "JSObject", taken from its meta-object, called
// through the door the web engine uses for a page's calls, from a page that
// is current, one on its way out and one in a closing window. Each call
// either answers (a query: it changes nothing) or is refused, logged once
// per kind, and reaches nothing: no page load, no request to the
// synchroniser or the web, no file, setting, window, clipboard or desktop
// change. A slot added later is in the table by being in the meta-object.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/bridge_fixture.h"
#include "tests/app/bridge/device_fixture.h"

#include "app/bridge/page_reach.h"
#include "app/platform/systemhooks.h"
#include "app/windows/viewer.h"
#include "connectlib/common/common.h"
#include "tests/app/support/door_calls.h"
#include "tests/app/support/fake_web.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/process_events.h"
#include "tests/support/param_name.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QWebPage>

#include <memory>
#include <vector>

namespace {

using ConnectGlobals::PageReach;
using ConnectGlobals::pageReachOf;
using ConnectGlobals::PageReachRow;
using RavoSync::Test::BridgeSignals;
using RavoSync::Test::FakeRequest;
using RavoSync::Test::FakeWeb;
using RavoSync::Test::StubSynchroniser;

enum class PageState { Current, OnItsWayOut, WindowClosing };

void PrintTo(PageState state, std::ostream* os)
{
    *os << (state == PageState::Current       ? "Current"
            : state == PageState::OnItsWayOut ? "OnItsWayOut"
                                              : "WindowClosing");
}

// Every text a call gives: an address the fake web service answers, a plain
// name would be refused by most slots before they act.
const QString probe = QStringLiteral("https://content.ravo.test/contentserver/probe.zip");
const QString hangingPage = QStringLiteral("/contentserver/test/hanging.html");

// The bridge with QObject's own count of a signal's receivers.
class ProbedBridge : public JsObject {
public:
    using JsObject::JsObject;
    int failHandlers() const { return receivers(SIGNAL(SIGNAL_fail(QString, QString, QString))); }
};

// Whatever a call could change beyond the page, as compared texts.
struct Reach {
    QStringList values;
    bool operator==(const Reach& other) const { return values == other.values; }
};

// Every file below folder with its size.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.append(path + QLatin1Char(':') + QString::number(QFileInfo(path).size()));
    }
    files.sort();
    return files;
}

class PageDoorTable : public ::testing::TestWithParam<PageState> {
protected:
    static void SetUpTestSuite()
    {
        s_web = new FakeWeb();
        s_web->setRoutes(
            {QJsonObject{{QStringLiteral("path"), hangingPage}, {QStringLiteral("hang"), true}}});
        SystemHooks::setOpenUrl([](const QUrl& url) {
            s_desktopLinks.append(url.toString());
            return true;
        });
    }
    static void TearDownTestSuite()
    {
        SystemHooks::setOpenUrl({});
        delete s_web;
        s_web = nullptr;
    }

    // A bridge with its stub synchroniser and the stub page, in the state.
    void openBridge(PageState state)
    {
        m_bridge = std::make_unique<ProbedBridge>(nullptr);
        m_stub = std::make_unique<StubSynchroniser>(m_bridge.get());
        ASSERT_TRUE(m_stub->wiredAll());
        m_bridge->loadPage(RavoSync::Test::stubPage);
        ASSERT_TRUE(RavoSync::Test::waitForJs(
            frame(), QStringLiteral("typeof Stub !== 'undefined' && "
                                    "typeof JSObject !== 'undefined' && "
                                    "!JSObject.SLOT_isPageOnItsWayOut()")));
        js(QStringLiteral("Stub.listen('SIGNAL_fail');"));
        if (state == PageState::OnItsWayOut)
            m_bridge->loadPage(QStringLiteral("test/hanging.html"));
        else if (state == PageState::WindowClosing)
            m_bridge->SLOT_close();
        ASSERT_EQ(m_bridge->SLOT_isPageOnItsWayOut(), state != PageState::Current);
        m_signals = std::make_unique<BridgeSignals>(m_bridge.get());
        m_log = std::make_unique<ConnectLib::Test::LogLines>();
    }
    void closeBridge()
    {
        m_log.reset();
        m_signals.reset();
        m_stub.reset();
        m_bridge.reset();
    }
    QWebFrame* frame() { return m_bridge->webView()->page()->mainFrame(); }
    QVariant js(const QString& expression) { return RavoSync::Test::evalJs(frame(), expression); }

    Reach reach()
    {
        Reach out;
        QStringList& v = out.values;
        for (const BridgeSignals::Emission& emission : m_signals->emissions())
            v << QStringLiteral("emitted ") + emission.name;
        ConnectLayout::WebView* view = m_bridge->webView();
        int replies = m_bridge->findChildren<QNetworkReply*>().size();
        if (view)
            replies += view->page()->networkAccessManager()->findChildren<QNetworkReply*>().size();
        v << QStringLiteral("replies %1").arg(replies);
        v << QStringLiteral("view %1 visible %2 closable %3 labels %4")
                 .arg(view != nullptr)
                 .arg(view && view->isVisible())
                 .arg(view && view->closingAllowed())
                 .arg(view ? view->findChildren<QLabel*>().size() : -1);
        v << QStringLiteral("shown %1").arg(m_stub->viewer()->isVisible());
        v << QStringLiteral("clipboard ") + QGuiApplication::clipboard()->text();
        v << QStringLiteral("links ") + s_desktopLinks.join(QLatin1Char(' '));
        v << filesBelow(QFileInfo(ConnectLib::Common::getTempFilesDataPath()).absolutePath());
        v << QStringLiteral("autostart %1")
                 .arg(QFileInfo::exists(ConnectLib::Common::autostartEntryPath()));
        QSettings settings;
        for (const QString& key : settings.allKeys())
            v << key + QLatin1Char('=') + settings.value(key).toString();
        v << QStringLiteral("dialog %1 %2 outgoing %3 excluded %4 network device %5")
                 .arg(m_bridge->SLOT_isOfflineDialog())
                 .arg(m_bridge->SLOT_isDeviceListDialog())
                 .arg(m_bridge->SLOT_isPageOnItsWayOut())
                 .arg(m_bridge->SLOT_dontAutosyncDevice())
                 .arg(m_bridge->SLOT_isDorvaneConnected());
        v << QStringLiteral("variable ") + m_bridge->SLOT_getVariable(probe);
        v << QStringLiteral("timer %1 handlers %2")
                 .arg((JsObjectPrivate::get(m_bridge.get())->webTimerId != -1))
                 .arg(m_bridge->failHandlers());
        if (view) {
            v << QStringLiteral("page ") +
                     js(QStringLiteral("Stub.translations.length + ' ' + typeof syncStates"))
                         .toString();
        }
        return out;
    }
    // The refusal lines logged since the bridge was opened.
    QStringList refusals() const { return RavoSync::Test::doorRefusals(m_log->lines()); }

    static FakeWeb* s_web;
    static QStringList s_desktopLinks;
    std::unique_ptr<ProbedBridge> m_bridge;
    std::unique_ptr<StubSynchroniser> m_stub;
    std::unique_ptr<BridgeSignals> m_signals;
    std::unique_ptr<ConnectLib::Test::LogLines> m_log;
};

FakeWeb* PageDoorTable::s_web = nullptr;
QStringList PageDoorTable::s_desktopLinks;

TEST_P(PageDoorTable, EachMethodAnswersOrIsRefusedAndReachesNothing)
{
    const PageState state = GetParam();
    RavoSync::Test::forEachPageCall(
        &JsObject::staticMetaObject, pageReachOf, state == PageState::Current,
        [&](int index, const RavoSync::Test::DoorVerdict& verdict) {
            openBridge(state);
            if (HasFatalFailure())
                return;
            m_signals->clear();
            const Reach before = reach();
            // A refused call twice: a kind refused is logged once. An
            // answered request once: a page load makes the page one on its
            // way out.
            for (int call = 0; call < (verdict.refused ? 2 : 1); ++call)
                RavoSync::Test::callAsPage(m_bridge.get(), index, probe);
            EXPECT_EQ(refusals(), verdict.refused ? QStringList{verdict.line} : QStringList());
            // What a page may call as it goes reaches nothing, nor does what
            // it may never call; a query changes nothing in any state.
            if (verdict.refused || verdict.query) {
                EXPECT_EQ(reach().values, before.values);
            }
            // Whatever the call did, the engine offers nothing past the door.
            EXPECT_EQ(RavoSync::Test::pastTheDoor(m_bridge.get()), QStringList());
            closeBridge();
        });
    // Nothing reached the web service but the hanging page a replacement
    // loads.
    if (state != PageState::Current) {
        ConnectLib::Test::processFor(300);
        for (const FakeRequest& request : s_web->requests())
            EXPECT_EQ(request.path, hangingPage);
    }
}

// A page writes no property: each writable one of the meta-object written
// through the door, and one written by the page's own assignment, is
// refused, logged once, and stays as it was; a name the object lacks
// becomes no property of it.
TEST_P(PageDoorTable, EveryPropertyWriteIsRefused)
{
    openBridge(GetParam());
    if (HasFatalFailure())
        return;
    m_bridge->setObjectName(QString());
    const QStringList names = RavoSync::Test::writeEveryPropertyAsPage(m_bridge.get(), probe);
    ASSERT_TRUE(names.contains(QStringLiteral("objectName")));
    RavoSync::Test::writeEveryPropertyAsPage(m_bridge.get(), probe);
    if (GetParam() == PageState::Current) {
        js(QStringLiteral("JSObject.objectName = 'renamed'; JSObject.fresh = 'new';"));
        EXPECT_EQ(js(QStringLiteral("JSObject.objectName")).toString(), QString());
    }
    EXPECT_EQ(m_bridge->objectName(), QString());
    EXPECT_EQ(RavoSync::Test::pastTheDoor(m_bridge.get()), QStringList());
    EXPECT_EQ(refusals(), RavoSync::Test::propertyWriteRefusals(names));
    closeBridge();
}

INSTANTIATE_TEST_SUITE_P(Table, PageDoorTable,
                         ::testing::Values(PageState::Current, PageState::OnItsWayOut,
                                           PageState::WindowClosing),
                         zarvo::test::printed_name());

// What the table leans on: a method a page cannot even give arguments to
// (the program's flags, records, replies) is the program's own, as are the
// synchroniser's results and the announcement that loads a page.
TEST(PageDoorRows, MethodsWithTheProgramsTypesAreTheProgramsOwn)
{
    const QSet<int> pageTypes = {QMetaType::QString,  QMetaType::QStringList, QMetaType::Bool,
                                 QMetaType::Int,      QMetaType::UInt,        QMetaType::LongLong,
                                 QMetaType::ULongLong};
    const QMetaObject* meta = &JsObject::staticMetaObject;
    for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        bool pageArguments = true;
        for (int i = 0; i < method.parameterCount(); ++i)
            pageArguments = pageArguments && pageTypes.contains(method.parameterType(i));
        const PageReachRow* row = pageReachOf(method);
        if (!pageArguments) {
            EXPECT_TRUE(!row || row->reach == PageReach::Program)
                << method.methodSignature().constData();
        }
    }
    for (const char* name : {"SLOT_continueWithDevice", "SLOT_backupDone", "SLOT_Announce_Dorvane",
                             "SLOT_loadFinnished", "SLOT_addJSObject"}) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).name() != name)
                continue;
            const PageReachRow* row = pageReachOf(meta->method(i));
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->reach, PageReach::Program) << name;
        }
    }
}

} // namespace
