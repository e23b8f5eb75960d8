// A sync window whose quick page called what a page must not (QObject's
// own methods of its "JSObject", a write of its name): the window's keeper
// lives on, and the window closes cleanly, its keeper deleted once.
#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "app/windows/quick_door.h"
#include "app/windows/viewer.h"
#include "tests/support/param_name.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace RavoSync::Test {
namespace {

using ConnectGlobals::SyncState;

struct QuickPageCall {
    const char* name;
    const char* script;
};

void PrintTo(const QuickPageCall& row, std::ostream* os)
{
    *os << row.name;
}

class QuickPageEnd : public SynchronizerTest,
                     public ::testing::WithParamInterface<QuickPageCall> {};

TEST_P(QuickPageEnd, TheWindowClosesCleanly)
{
    ConnectLayout::Viewer* viewer = m_sync->viewer();
    viewer->SLOT_showQuickDialog(SyncState::OfflineDialog, SyncState::QuickHelpDialog,
                                 QStringLiteral("<html><body>help</body></html>"), QString());
    QWebFrame* quick = viewer->quickView()->page()->mainFrame();
    ASSERT_TRUE(waitForJs(quick, QStringLiteral("typeof JSObject === 'object'")));
    QPointer<ConnectLayout::Viewer> keeper = viewer;
    QPointer<ConnectLayout::QuickDoor> door = viewer->quickDoor();

    evalJs(quick, QString::fromLatin1(GetParam().script));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ConnectLib::Test::processFor(50);
    EXPECT_FALSE(keeper.isNull());
    EXPECT_FALSE(door.isNull());
    EXPECT_EQ(m_sync->viewer(), keeper.data());

    // The controller's end of the window.
    m_sync.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(keeper.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuickPageEnd,
    ::testing::Values(QuickPageCall{"deleteLater", "JSObject.deleteLater();"},
                      QuickPageCall{"destroyed", "JSObject.destroyed();"},
                      QuickPageCall{"rename", "JSObject.objectName = 'renamed';"},
                      QuickPageCall{"close", "JSObject.SLOT_close(); JSObject.close && "
                                             "JSObject.close();"}),
    zarvo::test::printed_name());

} // namespace
} // namespace RavoSync::Test
