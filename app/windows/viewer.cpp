#include "app/windows/viewer.h"

#include "app/logging/app_log.h"
#include "app/windows/quick_door.h"
#include "app/windows/trusted_origin.h"
#include "app/windows/web_page.h"
#include "app/windows/web_view.h"
#include "connectlib/common/common.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QScreen>
#include <QWebFrame>
#include <QWebSecurityOrigin>

namespace ConnectLayout {

namespace {

int evalInt(QWebFrame* frame, const QString& script)
{
    return frame->evaluateJavaScript(script).toInt();
}

// A CSS length such as "12px" as whole pixels; 0 when it is none.
int evalPixels(QWebFrame* frame, const QString& script)
{
    return frame->evaluateJavaScript(script).toString().remove(QStringLiteral("px")).toInt();
}

QRect defaultScreen()
{
    return QGuiApplication::primaryScreen()->geometry();
}

// The security origin of a frame's document as an address.
QUrl originOf(QWebFrame* frame)
{
    const QWebSecurityOrigin origin = frame->securityOrigin();
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    if (origin.port() > 0)
        url.setPort(origin.port());
    if (origin.scheme() == QLatin1String("qrc"))
        url.setPath(QStringLiteral("/"));
    return url;
}

// text as a script's string literal, whatever it holds.
QString scriptString(const QString& text)
{
    QString literal = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            literal += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            literal += c;
    }
    return literal + QLatin1Char('"');
}

// Changing window flags hides a top-level window; one meant to stay visible
// is shown again.
void setFlagKeepingVisible(QWidget* window, Qt::WindowType flag, bool on)
{
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(flag, on);
    if (wasVisible && !window->isVisible())
        window->show();
}

} // namespace

Viewer::Viewer()
    : QWidget(nullptr)
    , m_door(std::make_unique<QuickDoor>(*this))
{
    // The font database must exist before the application's font is changed.
    QFontDatabase fonts;
    Q_UNUSED(fonts);
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
}

Viewer::~Viewer()
{
    m_quickDialogOpen = false;
    m_quickPageCurrent = false;
    delete m_quickView;
}

void Viewer::SLOT_resizeView(WebView* view)
{
    if (!view)
        return;
    QWebFrame* frame = view->page()->mainFrame();
    const int minWidth = evalInt(frame, QStringLiteral("minW()"));
    const int minHeight = evalInt(frame, QStringLiteral("minH()"));
    int width = evalInt(frame, QStringLiteral("$('#mainpage').width()"));
    int height = evalInt(frame, QStringLiteral("$('#mainpage').height()"));
    int margin = evalPixels(frame, QStringLiteral("$('#mainpage').css('margin-top')")) +
                 evalPixels(frame, QStringLiteral("$('#mainpage').css('padding-top')"));
    if (width == 0 || height == 0) {
        // No jQuery or no content: ask the document itself.
        width = evalInt(frame, QStringLiteral("document.getElementById('mainpage').offsetWidth"));
        height = evalInt(frame, QStringLiteral("document.getElementById('mainpage').offsetHeight"));
        margin = evalPixels(frame,
                            QStringLiteral("document.getElementById('mainpage').style.marginTop"));
    }
    width = qMax(width, minWidth);
    height = qMax(height, minHeight);
    if (width <= 0)
        width = 550;
    if (height <= 0)
        height = 430;
    view->setFixedSize(width + 2 * margin, height + 2 * margin);

    // Right and bottom first, then the left and top edges: a view larger than
    // the screen keeps its top left corner on it.
    const QRect screen = defaultScreen();
    int x = view->x();
    int y = view->y();
    if (x + view->width() > screen.width())
        x = screen.width() - view->width();
    if (y + view->height() > screen.height())
        y = screen.height() - view->height();
    view->move(qMax(x, 0), qMax(y, 0));
    if (view == m_quickView)
        keepPromptInsideWindow();
}

void Viewer::SLOT_showDialog(WebView* webView)
{
    if (!webView) {
        if (m_mainView) {
            m_mainView->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            m_mainView->hide();
        }
        return;
    }
    m_mainView = webView;
    SLOT_resizeView(webView);
    if (webView->isHidden()) {
        const QRect screen = defaultScreen();
        webView->move(screen.width() - webView->width() - 30,
                      screen.height() - webView->height() - 80);
    }
    webView->showNormal();
    webView->setWindowState(Qt::WindowActive);
    webView->activateWindow();
    webView->raise();
}

void Viewer::SLOT_putOnTop(WebView* webView)
{
    if (webView) {
        webView->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        webView->showNormal();
        webView->raise();
        webView->activateWindow();
        webView->setWindowState(Qt::WindowActive);
        return;
    }
    if (m_mainView) {
        setFlagKeepingVisible(m_mainView, Qt::WindowStaysOnTopHint, false);
        m_mainView->lower();
    }
}

void Viewer::createQuickView()
{
    m_quickView = new WebView();
    QWebFrame* frame = m_quickView->page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    m_quickView->page()->networkAccessManager()->setProxy(QNetworkProxy::applicationProxy());
    SLOT_addJSObject();
    connect(frame, SIGNAL(javaScriptWindowObjectCleared()), this, SLOT(SLOT_addJSObject()));
}

void Viewer::SLOT_showQuickDialog(ConnectGlobals::SyncState::DialogState state,
                                  ConnectGlobals::SyncState::DialogType type, QString helpContent,
                                  QString script)
{
    if (!m_quickView)
        createQuickView();

    QPoint position = QCursor::pos();
    m_promptOpen = type == ConnectGlobals::SyncState::PromptDialog;
    if (m_promptOpen && m_mainView)
        position = m_mainView->pos() + QPoint(20, 50);
    m_quickView->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                                Qt::WindowStaysOnTopHint);
    m_quickView->move(position);

    const QUrl base = state == ConnectGlobals::SyncState::OfflineDialog
                          ? QUrl(QStringLiteral("qrc:/resources/ui/"))
                          : QUrl(QStringLiteral("%0/ui/").arg(ConnectLib::Common::getSettingsValue(
                                QStringLiteral("contenturl"))));
    m_dialogState = state;
    m_quickDialogScript = script;
    m_promptPage = m_mainView ? m_mainView->webPage() : nullptr;
    m_promptDocument = m_promptPage ? m_promptPage->documentNumber() : 0;
    // The page still shown is the last dialog's until the new document is
    // there (SLOT_addJSObject).
    m_quickDialogOpen = true;
    m_quickPageCurrent = false;
    m_quickView->setHtml(helpContent, base);
}

void Viewer::closeQuickView()
{
    m_quickDialogOpen = false;
    m_quickPageCurrent = false;
    if (m_quickView)
        m_quickView->close();
}

void Viewer::SLOT_hideQuickDialog()
{
    closeQuickView();
}

void Viewer::SLOT_close()
{
    closeQuickView();
}

void Viewer::SLOT_quit()
{
    closeQuickView();
}

// A prompt opens 20 px right of the sync window's corner, but never past its
// right edge: the prompt is as wide as the window can be narrow, and a dialog
// sticking out of its window reads as belonging to none.
void Viewer::keepPromptInsideWindow()
{
    if (!m_promptOpen || !m_mainView)
        return;
    // The prompt is not shown yet, so its frame is taken to be the window's.
    const int frame = m_mainView->frameGeometry().width() - m_mainView->width();
    const int right = m_mainView->x() + m_mainView->frameGeometry().width();
    const int x =
        qMax(m_mainView->x(), qMin(m_quickView->x(), right - m_quickView->width() - frame));
    if (x != m_quickView->x())
        m_quickView->move(x, m_quickView->y());
}

void Viewer::SLOT_quickDlgReady()
{
    if (!m_quickView)
        return;
    m_quickView->page()->mainFrame()->evaluateJavaScript(m_quickDialogScript);
    SLOT_resizeView(m_quickView);
    m_quickView->raise();
    m_quickView->activateWindow();
    m_quickView->showNormal();
}

void Viewer::SLOT_clicked(QString script)
{
    closeQuickView();
    WebPage* page = m_mainView ? m_mainView->webPage() : nullptr;
    if (!page || page != m_promptPage || page->documentNumber() != m_promptDocument) {
        ConnectGlobals::logLine(
            QStringLiteral("The page that opened the quick dialog is gone: its answer is "
                           "dropped."));
        return;
    }
    // The prompt's run (or the page) answers; a page without runs runs the
    // script itself.
    SLOT_evaluateJS(QStringLiteral("(function (script) {"
                                   " if (window.App && App.Run && App.Run.answerPrompt)"
                                   " return App.Run.answerPrompt(script);"
                                   " return (0, eval)(script); }(%1));")
                        .arg(scriptString(script)));
}

void Viewer::SLOT_evaluateJS(QString js_command)
{
    if (m_mainView)
        m_mainView->page()->mainFrame()->evaluateJavaScript(js_command);
    QCoreApplication::processEvents();
}

bool Viewer::SLOT_isOfflineDialog()
{
    return m_dialogState == ConnectGlobals::SyncState::OfflineDialog;
}

QString Viewer::SLOT_loadAppSetting(QString key)
{
    return ConnectLib::Common::getSettingsValue(key);
}

void Viewer::SLOT_copyToClipboard(QString text)
{
    QApplication::clipboard()->setText(text);
}

void Viewer::SLOT_addJSObject()
{
    if (!m_quickView)
        return;
    QWebFrame* frame = m_quickView->page()->mainFrame();
    m_quickPageCurrent = false;
    // Only the program's own pages get the door (and through it every
    // setting, the clipboard and an answer to the main page).
    if (!isTrustedPageOrigin(originOf(frame)))
        return;
    m_door->newPage();
    m_quickPageCurrent = m_quickDialogOpen;
    frame->addToJavaScriptWindowObject(QStringLiteral("JSObject"), m_door.get());
}

} // namespace ConnectLayout
