#pragma once

#include <QWebPage>

namespace ConnectLayout {

class WebView;

// The page of every web view. Page scripts' debug lines ("-D ...") go to
// the program's log, and the main frame only ever shows trusted pages
// (isTrustedPageOrigin); links elsewhere open in the desktop's browser.
class WebPage : public QWebPage {
    Q_OBJECT
public:
    explicit WebPage(WebView* view);
    ~WebPage() override;

signals:
    // The main frame goes to another document, whoever started it (the
    // program, the page's own navigation, a followed link, a form): the
    // page shown is on its way out. Not for a move within the document.
    void SIGNAL_mainFrameNavigates();

protected:
    void javaScriptConsoleMessage(const QString& message, int lineNumber,
                                  const QString& sourceID) override;
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request,
                                 NavigationType type) override;

private:
    bool allowsNavigation(QWebFrame* frame, const QNetworkRequest& request, NavigationType type);
};

} // namespace ConnectLayout
