#pragma once

#include <QWebPage>

namespace ConnectLayout {

class WebView;

// The page of every web view. Page scripts' debug lines ("-D ...") go to
// the program's log, and the main frame only ever shows trusted pages
// (isTrustedPageOrigin); links elsewhere open in the desktop's browser.
//
// The window of every frame inside the page is handed to the main page's
// runs (App.Run.adopt, resources/page_run.js) as it is made, before any
// script can use it, when the main page has runs and may reach the frame:
// what a run's code starts through a frame's window is that run's.
class WebPage : public QWebPage {
    Q_OBJECT
public:
    explicit WebPage(WebView* view);
    ~WebPage() override;

    // The number of the main frame's document: it changes as the main frame
    // starts going to another document (before the new one exists) and when
    // its window closes (documentEnds), so what belonged to a document can
    // tell that it is gone.
    quint64 documentNumber() const { return m_documentNumber; }
    void documentEnds();

signals:
    // The main frame goes to another document, whoever started it (the
    // program, the page's own navigation, a followed link, a form, a
    // reload): the page shown is on its way out. Not for a move to a
    // fragment within the document, which a link, an address change or a
    // form that gets (GET) makes, never a reload, a form that posts or a
    // step through the history. Also when the main frame has a new
    // document that no navigation announced (a "javascript:" address that
    // yields text replaces it without asking): then the new one is there.
    void SIGNAL_mainFrameNavigates();

protected:
    void javaScriptConsoleMessage(const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 NavigationType type) override;

private:
    bool allowsNavigation(QWebFrame* frame, const QNetworkRequest& request, NavigationType type);
    bool movesWithinDocument(const QNetworkRequest& request, NavigationType type);
    void frameMade(QWebFrame* frame);
    void mainWindowMade();

    quint64 m_documentNumber = 0;
    // The document number when the main frame last made a window (a new
    // document's), and whether it has made one.
    quint64 m_windowDocument = 0;
    bool m_hasWindow = false;
};

} // namespace ConnectLayout
