// The program's end for the pages' network managers: taken from the pages
// that go, deleted together afterwards, and left to a page that stays.
#include "app/windows/page_network_manager.h"
#include "app/windows/web_view.h"
#include "tests/app/support/web_wait.h"

#include <QPointer>
#include <QThread>
#include <QWebPage>
#include <gtest/gtest.h>

namespace {

using ConnectLayout::PageNetworkManager;
using ConnectLayout::WebView;
using RavoSync::Test::loadAndWait;

// Each view loads this page, both before the end and after it.
const QUrl sized(QStringLiteral("qrc:/fixtures/sized.html"));

TEST(PageManagerEnd, ClosedPagesManagersGoAndAPageLeftKeepsItsOwn)
{
    // These two views are on the heap so the callback can delete them; kept lives on the stack
    // until the test ends.
    auto* closed = new WebView;
    auto* alsoClosed = new WebView;
    WebView kept;
    for (WebView* view : {closed, alsoClosed, &kept})
        ASSERT_TRUE(loadAndWait(view, sized));
    // QPointer turns null once its manager is deleted, so the test can see which managers went
    // without holding a dangling pointer.
    const QPointer<QNetworkAccessManager> closedManager = closed->page()->networkAccessManager();
    const QPointer<QNetworkAccessManager> alsoClosedManager =
        alsoClosed->page()->networkAccessManager();
    const QPointer<QNetworkAccessManager> keptManager = kept.page()->networkAccessManager();

    bool managersDuringClose = false;
    // All three pages are handed over, but the callback deletes only two views. The kept page must
    // still have its own manager, parented to it, on this thread.
    PageNetworkManager::endWithPages({closed->page(), alsoClosed->page(), kept.page()}, [&] {
        // The pages still reach their managers while they go.
        managersDuringClose = closed->page()->networkAccessManager() == closedManager &&
                              alsoClosed->page()->networkAccessManager() == alsoClosedManager;
        delete closed;
        delete alsoClosed;
    });

    EXPECT_TRUE(managersDuringClose);
    EXPECT_TRUE(closedManager.isNull());
    EXPECT_TRUE(alsoClosedManager.isNull());
    ASSERT_FALSE(keptManager.isNull());
    EXPECT_EQ(keptManager->parent(), kept.page());
    EXPECT_EQ(keptManager->thread(), QThread::currentThread());
    EXPECT_EQ(kept.page()->networkAccessManager(), keptManager);
    // A fresh load shows that the kept manager still serves the page.
    EXPECT_TRUE(loadAndWait(&kept, sized));
}

} // namespace
