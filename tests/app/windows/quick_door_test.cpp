// Every public method of the quick dialog's "JSObject", taken from its
// meta-object, called through the door the web engine uses for a page's
// calls, from a quick page that is current and from one whose dialog has
// closed. Each call either answers (a query changes
// nothing) or is refused, logged once per kind, and reaches nothing: no
// window deleted, hidden or closed but through SLOT_close, no answer in the
// main page, no clipboard or setting. Every property write is refused, and
// the door offers the engine nothing past it.
#include "app/windows/quick_door.h"
#include "app/windows/viewer.h"
#include "app/windows/web_view.h"
#include "connectlib/common/common.h"
#include "tests/app/support/door_calls.h"
#include "tests/app/support/web_wait.h"
#include "tests/connectlib/support/log_lines.h"
#include "tests/connectlib/support/process_events.h"
#include "tests/support/param_name.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>
#include <QWebFrame>
#include <gtest/gtest.h>

#include <memory>

namespace {

using ConnectGlobals::SyncState;
using ConnectLayout::QuickDoor;
using ConnectLayout::quickReachOf;
using ConnectLayout::Viewer;
using ConnectLayout::WebView;
using RavoSync::Test::evalJs;
using RavoSync::Test::waitForJs;

enum class QuickState { Current, Closed };

void PrintTo(QuickState state, std::ostream* os)
{
    *os << (state == QuickState::Current ? "Current" : "Closed");
}

// A text every slot takes: as a script, it marks the main page.
const QString probe = QStringLiteral("quickClicked('probe')");

const QString quickPage =
    QStringLiteral("<html><body><div id=\"marker\">quick</div></body></html>");

class QuickDoorTable : public ::testing::TestWithParam<QuickState> {
protected:
    // A viewer beside a main page, its quick dialog in the state.
    void open(QuickState state)
    {
        m_main = std::make_unique<WebView>();
        ASSERT_TRUE(RavoSync::Test::loadAndWait(m_main.get(),
                                                QUrl(QStringLiteral("qrc:/fixtures/main.html"))));
        m_viewer = std::make_unique<Viewer>();
        m_viewer->SLOT_showDialog(m_main.get());
        m_viewer->SLOT_showQuickDialog(SyncState::OfflineDialog, SyncState::PromptDialog, quickPage,
                                       QString());
        ASSERT_TRUE(waitForJs(quickFrame(), QStringLiteral("typeof JSObject === 'object'")));
        evalJs(quickFrame(), QStringLiteral("JSObject.SLOT_quickDlgReady()"));
        ASSERT_TRUE(m_viewer->quickView()->isVisible());
        if (state == QuickState::Closed)
            m_viewer->SLOT_close();
        ASSERT_EQ(m_viewer->quickPageIsCurrent(), state == QuickState::Current);
        m_log = std::make_unique<ConnectLib::Test::LogLines>();
    }
    void close()
    {
        m_log.reset();
        m_viewer.reset();
        m_main.reset();
    }
    QWebFrame* quickFrame() const { return m_viewer->quickView()->page()->mainFrame(); }

    // Whatever a call could change beyond the quick page, as texts.
    QStringList reach() const
    {
        QStringList v;
        v << QStringLiteral("viewer %1 door %2").arg(!m_viewerAlive.isNull()).arg(!m_door.isNull());
        v << QStringLiteral("main shown %1 answered ")
                 .arg(m_main->isVisible())
                 .append(evalJs(m_main->page()->mainFrame(), QStringLiteral("$('#clicked').text()"))
                             .toString());
        v << QStringLiteral("quick view %1 visible %2")
                 .arg(m_viewer->quickView() != nullptr)
                 .arg(m_viewer->quickView() && m_viewer->quickView()->isVisible());
        v << QStringLiteral("viewer visible %1 hidden %2")
                 .arg(m_viewer->isVisible())
                 .arg(m_viewer->isHidden());
        v << QStringLiteral("clipboard ") + QGuiApplication::clipboard()->text();
        QSettings settings;
        for (const QString& key : settings.allKeys())
            v << key + QLatin1Char('=') + settings.value(key).toString();
        v << QStringLiteral("door name ") + m_viewer->quickDoor()->objectName();
        return v;
    }
    QStringList refusals() const { return RavoSync::Test::doorRefusals(m_log->lines()); }

    std::unique_ptr<WebView> m_main;
    std::unique_ptr<Viewer> m_viewer;
    std::unique_ptr<ConnectLib::Test::LogLines> m_log;
    QPointer<Viewer> m_viewerAlive;
    QPointer<QuickDoor> m_door;
};

TEST_P(QuickDoorTable, EachMethodAnswersOrIsRefusedAndReachesNothing)
{
    const QuickState state = GetParam();
    RavoSync::Test::forEachPageCall(
        &QuickDoor::staticMetaObject, quickReachOf, state == QuickState::Current,
        [&](int index, const RavoSync::Test::DoorVerdict& verdict) {
            open(state);
            if (HasFatalFailure())
                return;
            QGuiApplication::clipboard()->clear();
            m_viewerAlive = m_viewer.get();
            m_door = m_viewer->quickDoor();
            const QStringList before = reach();
            for (int call = 0; call < (verdict.refused ? 2 : 1); ++call)
                RavoSync::Test::callAsPage(m_door.data(), index, probe);
            // A deletion the door let through would happen now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(m_door.isNull());
            ASSERT_FALSE(m_viewerAlive.isNull());
            EXPECT_EQ(refusals(), verdict.refused ? QStringList{verdict.line} : QStringList());
            if (verdict.refused || verdict.query) {
                EXPECT_EQ(reach(), before);
            }
            EXPECT_EQ(RavoSync::Test::pastTheDoor(m_door.data()), QStringList());
            close();
        });
}

// A quick page writes no property of its door, through the door or by its
// own assignment; a name the door lacks becomes no property of it.
TEST_P(QuickDoorTable, EveryPropertyWriteIsRefused)
{
    open(GetParam());
    if (HasFatalFailure())
        return;
    QuickDoor* door = m_viewer->quickDoor();
    const QStringList names = RavoSync::Test::writeEveryPropertyAsPage(door, probe);
    ASSERT_TRUE(names.contains(QStringLiteral("objectName")));
    RavoSync::Test::writeEveryPropertyAsPage(door, probe);
    if (GetParam() == QuickState::Current) {
        evalJs(quickFrame(),
               QStringLiteral("JSObject.objectName = 'renamed'; JSObject.fresh = 1;"));
        EXPECT_EQ(evalJs(quickFrame(), QStringLiteral("JSObject.objectName")).toString(),
                  QString());
    }
    EXPECT_EQ(door->objectName(), QString());
    EXPECT_EQ(RavoSync::Test::pastTheDoor(door), QStringList());
    EXPECT_EQ(refusals(), RavoSync::Test::propertyWriteRefusals(names));
    close();
}

INSTANTIATE_TEST_SUITE_P(Table, QuickDoorTable,
                         ::testing::Values(QuickState::Current, QuickState::Closed),
                         zarvo::test::printed_name());

// The quick page sees its door, not the window: none of a widget's methods
// (the viewer's, the quick view's) is there to call, and QObject's own are
// refused.
TEST(QuickDoor, TheQuickPageSeesNoWindow)
{
    Viewer viewer;
    viewer.SLOT_showQuickDialog(SyncState::OfflineDialog, SyncState::QuickHelpDialog, quickPage,
                                QString());
    QWebFrame* frame = viewer.quickView()->page()->mainFrame();
    ASSERT_TRUE(waitForJs(frame, QStringLiteral("typeof JSObject === 'object'")));
    for (const char* name :
         {"close", "hide", "show", "setStyleSheet", "grab", "SLOT_evaluateJS", "SLOT_quit",
          "SLOT_showDialog", "SLOT_putOnTop", "SLOT_showQuickDialog", "SLOT_addJSObject"})
        EXPECT_EQ(
            evalJs(frame, QStringLiteral("typeof JSObject.%1").arg(QLatin1String(name))).toString(),
            QStringLiteral("undefined"))
            << name;
    QPointer<QuickDoor> door = viewer.quickDoor();
    evalJs(frame, QStringLiteral("JSObject.deleteLater();"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(door.isNull());
}

} // namespace
