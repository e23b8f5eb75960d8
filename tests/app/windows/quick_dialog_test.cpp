/*
 * Tests a Viewer's quick dialog: a second web view that SLOT_showQuickDialog fills with inline
 * HTML, keeps hidden until the page calls SLOT_quickDlgReady, places according to dialog type, and
 * exposes the viewer to its page as JSObject. The fixture opens the dialog and waits for its
 * document to be complete before each check. Several tests first load a main WebView and give it
 * to SLOT_showDialog, because the prompt's position and its button clicks act on that main page. A
 * table of cases checks that a prompt's answer reaches only the document that asked, and that a
 * log line is written when the answer is dropped.
 */
#include "app/windows/viewer.h"
#include "app/windows/web_page.h"
#include "app/windows/web_view.h"
#include "connectlib/common/common.h"
#include "tests/app/support/web_wait.h"
#include "tests/connectlib/support/log_lines.h"
#include "tests/support/param_name.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QWebFrame>
#include <gtest/gtest.h>

#include <memory>

namespace {

using ConnectGlobals::SyncState;
using ConnectLayout::Viewer;
using ConnectLayout::WebView;
using RavoSync::Test::evalJs;
using RavoSync::Test::loadAndWait;
using RavoSync::Test::waitForJs;

// A quick page: a style sheet by relative address and a marker that says
// the document is there.
const QString quickPage = QStringLiteral(
    "<html><head><link rel=\"stylesheet\" href=\"test_quick.css\"></head>"
    "<body><div id=\"quickstyle\"></div><div id=\"marker\">quick</div></body></html>");

// Requiring the marker as well as readyState makes sure the quick page itself is present, not an
// earlier empty document.
const QString loaded = QStringLiteral(
    "document.readyState === 'complete' && document.getElementById('marker') !== null");

class QuickDialog : public ::testing::Test {
protected:
    // Opens a quick dialog and waits for its document.
    void open(Viewer& viewer, SyncState::DialogState state, SyncState::DialogType type,
              const QString& script = QString())
    {
        viewer.SLOT_showQuickDialog(state, type, quickPage, script);
        ASSERT_NE(viewer.quickView(), nullptr);
        ASSERT_TRUE(waitForJs(quickFrame(viewer), loaded));
    }
    // Static and taking a viewer, so the same helpers serve a second Viewer.
    static QWebFrame* quickFrame(Viewer& viewer) { return viewer.quickView()->page()->mainFrame(); }
    static QString typeOfJsObject(Viewer& viewer)
    {
        return evalJs(quickFrame(viewer), QStringLiteral("typeof JSObject")).toString();
    }

    Viewer m_viewer;
};

TEST_F(QuickDialog, HelpOpensAtTheCursor)
{
    QCursor::setPos(QPoint(123, 77));
    // Stops the test if the cursor could not actually be moved to the point the dialog is expected
    // at.
    ASSERT_EQ(QCursor::pos(), QPoint(123, 77));
    open(m_viewer, SyncState::SyncDialog, SyncState::QuickHelpDialog);
    EXPECT_EQ(m_viewer.quickView()->pos(), QPoint(123, 77));
    const Qt::WindowFlags flags = m_viewer.quickView()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    // Hidden until the page says it is ready.
    EXPECT_FALSE(m_viewer.quickView()->isVisible());
}

TEST_F(QuickDialog, PromptOpensBesideTheMainView)
{
    WebView main;
    ASSERT_TRUE(loadAndWait(&main, QUrl(QStringLiteral("qrc:/fixtures/main.html"))));
    m_viewer.SLOT_showDialog(&main);
    main.move(100, 90);
    open(m_viewer, SyncState::SyncDialog, SyncState::PromptDialog);
    // With the main view at (100, 90), the prompt must sit 20 to the right and 50 below it, at
    // (120, 140).
    EXPECT_EQ(m_viewer.quickView()->pos(), QPoint(120, 140));
}

TEST_F(QuickDialog, OfflineResolvesFromTheBuiltInResources)
{
    open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog);
    // The offline base is the built-in resources, so the relative test_quick.css resolves there;
    // the width of 123 shows that the sheet loaded.
    EXPECT_EQ(m_viewer.quickView()->url(), QUrl(QStringLiteral("qrc:/resources/ui/")));
    EXPECT_TRUE(
        waitForJs(quickFrame(m_viewer),
                  QStringLiteral("document.getElementById('quickstyle').offsetWidth == 123")));
}

TEST_F(QuickDialog, PageReachesTheViewerAsJsObject)
{
    open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog);
    QWebFrame* frame = quickFrame(m_viewer);
    ASSERT_EQ(typeOfJsObject(m_viewer), QStringLiteral("object"));
    // The page's calls go to the viewer: a setting is read, the dialog state is reported, and text
    // is copied to the clipboard.
    EXPECT_EQ(evalJs(frame, QStringLiteral("JSObject.SLOT_loadAppSetting('app_name')")).toString(),
              ConnectLib::Common::getSettingsValue(QStringLiteral("app_name")));
    EXPECT_EQ(evalJs(frame, QStringLiteral("JSObject.SLOT_isOfflineDialog()")), QVariant(true));
    evalJs(frame, QStringLiteral("JSObject.SLOT_copyToClipboard('copied by the page')"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied by the page"));

    // Reopening the same viewer in SyncDialog state turns the answer to false.
    open(m_viewer, SyncState::SyncDialog, SyncState::QuickHelpDialog);
    EXPECT_EQ(evalJs(quickFrame(m_viewer), QStringLiteral("JSObject.SLOT_isOfflineDialog()")),
              QVariant(false));
}

TEST_F(QuickDialog, ContentServerPageGetsJsObject)
{
    open(m_viewer, SyncState::SyncDialog, SyncState::QuickHelpDialog);
    EXPECT_EQ(m_viewer.quickView()->url(),
              QUrl(QStringLiteral("https://content.ravo.test/contentserver/ui/")));
    EXPECT_EQ(typeOfJsObject(m_viewer), QStringLiteral("object"));
}

TEST_F(QuickDialog, UntrustedDocumentGetsNoJsObject)
{
    open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog);
    ASSERT_EQ(typeOfJsObject(m_viewer), QStringLiteral("object"));
    // A document without a trusted origin in the same view.
    m_viewer.quickView()->setHtml(quickPage);
    ASSERT_TRUE(waitForJs(quickFrame(m_viewer), loaded));
    EXPECT_EQ(typeOfJsObject(m_viewer), QStringLiteral("undefined"));
}

TEST_F(QuickDialog, ScriptRunsOnlyWhenThePageIsReady)
{
    // The script passed to open must not run yet and the view must stay hidden; both change only
    // after SLOT_quickDlgReady.
    open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog,
         QStringLiteral("document.body.setAttribute('data-ran', 'yes');"));
    QWebFrame* frame = quickFrame(m_viewer);
    EXPECT_TRUE(
        evalJs(frame, QStringLiteral("document.body.getAttribute('data-ran') === null")).toBool());
    EXPECT_FALSE(m_viewer.quickView()->isVisible());

    evalJs(frame, QStringLiteral("JSObject.SLOT_quickDlgReady()"));
    EXPECT_EQ(evalJs(frame, QStringLiteral("document.body.getAttribute('data-ran')")).toString(),
              QStringLiteral("yes"));
    EXPECT_TRUE(m_viewer.quickView()->isVisible());
}

TEST_F(QuickDialog, ClickHidesTheDialogAndRunsInTheMainPage)
{
    WebView main;
    ASSERT_TRUE(loadAndWait(&main, QUrl(QStringLiteral("qrc:/fixtures/main.html"))));
    m_viewer.SLOT_showDialog(&main);
    open(m_viewer, SyncState::OfflineDialog, SyncState::PromptDialog);
    m_viewer.SLOT_quickDlgReady();
    ASSERT_TRUE(m_viewer.quickView()->isVisible());

    // The clicked text is script that runs in the main page; the main page then shows the button
    // name in #clicked.
    evalJs(quickFrame(m_viewer),
           QStringLiteral("JSObject.SLOT_clicked(\"quickClicked('button_yes')\")"));
    EXPECT_FALSE(m_viewer.quickView()->isVisible());
    EXPECT_EQ(evalJs(main.page()->mainFrame(), QStringLiteral("$('#clicked').text()")).toString(),
              QStringLiteral("button_yes"));
}

// A prompt belongs to the document of the main view that asked for it: once
// that document is gone (replaced, its window closed, its view deleted) the
// prompt's buttons close the dialog and act on nothing.
enum class PromptPage { StillShown, Reloaded, WindowClosed, ViewDeleted };

// gtest uses this overload to print the parameter; names are indexed by enum value, so their order
// must follow the enum declaration.
void PrintTo(PromptPage page, std::ostream* os)
{
    static const char* const names[] = {"StillShown", "Reloaded", "WindowClosed", "ViewDeleted"};
    *os << names[int(page)];
}

class PromptOfAPage : public QuickDialog, public ::testing::WithParamInterface<PromptPage> {};

TEST_P(PromptOfAPage, AnswersOnlyTheDocumentThatAsked)
{
    const PromptPage page = GetParam();
    auto main = std::make_unique<WebView>();
    const QUrl address(QStringLiteral("qrc:/fixtures/main.html"));
    ASSERT_TRUE(loadAndWait(main.get(), address));
    m_viewer.SLOT_showDialog(main.get());
    open(m_viewer, SyncState::OfflineDialog, SyncState::PromptDialog);
    m_viewer.SLOT_quickDlgReady();
    ASSERT_TRUE(m_viewer.quickView()->isVisible());

    switch (page) {
    case PromptPage::StillShown:
        break;
    case PromptPage::Reloaded:
        // Loading the same address again makes a new document, so the prompt no longer belongs to
        // it.
        ASSERT_TRUE(loadAndWait(main.get(), address));
        break;
    case PromptPage::WindowClosed:
        // The document is ended and the window hidden, but the view stays alive, so the main page
        // is still checked below.
        main->webPage()->documentEnds();
        main->hide();
        break;
    case PromptPage::ViewDeleted:
        // The view is deleted, so the main-page check below is skipped and only the log is
        // checked.
        main.reset();
        break;
    }
    // Made just before the click, so only lines logged from the click on are seen.
    ConnectLib::Test::LogLines log;
    evalJs(quickFrame(m_viewer),
           QStringLiteral("JSObject.SLOT_clicked(\"quickClicked('button_yes')\")"));
    EXPECT_FALSE(m_viewer.quickView()->isVisible());
    // Only the unchanged document gets the answer; in every other case the page stays empty and
    // the drop is logged.
    const bool answered = page == PromptPage::StillShown;
    if (main) {
        EXPECT_EQ(
            evalJs(main->page()->mainFrame(), QStringLiteral("$('#clicked').text()")).toString(),
            answered ? QStringLiteral("button_yes") : QString());
    }
    EXPECT_EQ(log.contains(QStringLiteral("The page that opened the quick dialog is gone: its "
                                          "answer is dropped.")),
              !answered);
}

INSTANTIATE_TEST_SUITE_P(Table, PromptOfAPage,
                         ::testing::Values(PromptPage::StillShown, PromptPage::Reloaded,
                                           PromptPage::WindowClosed, PromptPage::ViewDeleted),
                         zarvo::test::printed_name());

TEST_F(QuickDialog, HideCloseAndQuitCloseTheQuickView)
{
    m_viewer.SLOT_hideQuickDialog(); // none yet: nothing happens
    // Each closer is run on a dialog that was just opened and shown, so every one of them must
    // hide a visible view.
    void (Viewer::*closers[])() = {&Viewer::SLOT_hideQuickDialog, &Viewer::SLOT_close,
                                   &Viewer::SLOT_quit};
    for (auto closer : closers) {
        open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog);
        m_viewer.SLOT_quickDlgReady();
        ASSERT_TRUE(m_viewer.quickView()->isVisible());
        (m_viewer.*closer)();
        EXPECT_FALSE(m_viewer.quickView()->isVisible());
    }
}

TEST_F(QuickDialog, TwoViewersKeepTheirOwnScripts)
{
    // Both dialogs are opened before either is made ready, so the test fails if a later open
    // replaced the other viewer's script.
    Viewer other;
    open(m_viewer, SyncState::OfflineDialog, SyncState::QuickHelpDialog,
         QStringLiteral("document.body.setAttribute('data-script', 'first');"));
    open(other, SyncState::OfflineDialog, SyncState::QuickHelpDialog,
         QStringLiteral("document.body.setAttribute('data-script', 'second');"));
    m_viewer.SLOT_quickDlgReady();
    other.SLOT_quickDlgReady();
    EXPECT_EQ(
        evalJs(quickFrame(m_viewer), QStringLiteral("document.body.getAttribute('data-script')"))
            .toString(),
        QStringLiteral("first"));
    EXPECT_EQ(evalJs(quickFrame(other), QStringLiteral("document.body.getAttribute('data-script')"))
                  .toString(),
              QStringLiteral("second"));
}

TEST_F(QuickDialog, DialogStateStartsAsSyncDialog)
{
    // A new viewer starts in SyncDialog state, so it does not report an offline dialog.
    EXPECT_EQ(m_viewer.dialogState(), SyncState::SyncDialog);
    EXPECT_FALSE(m_viewer.SLOT_isOfflineDialog());
}

} // namespace
