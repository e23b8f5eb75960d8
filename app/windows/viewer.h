#pragma once

#include "app/sync_state/sync_state.h"
#include "app/windows/web_view.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace ConnectLayout {

class QuickDoor;
class WebPage;

// The window keeper of one sync window: places, sizes, raises and hides the
// main view (owned by the bridge) and owns the small quick dialog (help
// texts and prompts). Never shown itself, and never published to a page:
// the quick page's "JSObject" is its door (quick_door.h), whose slots hand
// on to the ones below. A quick dialog belongs to the main view's document
// that asked for it: once that document is gone (replaced, or its window
// closed) its buttons act on nothing.
class Viewer : public QWidget {
    Q_OBJECT
public:
    Viewer();
    ~Viewer() override;

    // The quick dialog's view; null until the first quick dialog.
    WebView* quickView() const { return m_quickView; }
    WebView* mainView() const { return m_mainView; }
    ConnectGlobals::SyncState::DialogState dialogState() const { return m_dialogState; }
    // The quick dialog's object as its pages see it.
    QuickDoor* quickDoor() const { return m_door.get(); }
    // Whether the quick view shows the document of the quick dialog asked
    // for last, and the dialog is not closed: only then do its pages'
    // requests pass its door.
    bool quickPageIsCurrent() const { return m_quickPageCurrent; }

public slots:
    void SLOT_showDialog(ConnectLayout::WebView* webView);
    void SLOT_putOnTop(ConnectLayout::WebView* webView);
    void SLOT_resizeView(ConnectLayout::WebView* view);
    void SLOT_showQuickDialog(ConnectGlobals::SyncState::DialogState state,
                              ConnectGlobals::SyncState::DialogType type, QString helpContent,
                              QString script);
    void SLOT_hideQuickDialog();
    void SLOT_close();
    void SLOT_quit();
    void SLOT_quickDlgReady();
    // Closes the dialog; script runs in the main view's page, as an answer
    // to the prompt of the run that opened it (App.Run.answerPrompt in
    // page_run.js), while the document that opened the dialog is shown.
    void SLOT_clicked(QString script);
    void SLOT_evaluateJS(QString js_command);
    bool SLOT_isOfflineDialog();
    QString SLOT_loadAppSetting(QString key);
    void SLOT_copyToClipboard(QString text);
    void SLOT_addJSObject();

private:
    void closeQuickView();
    void createQuickView();
    void keepPromptInsideWindow();

    // Owned by the bridge; tracked so a view deleted there is never touched.
    QPointer<WebView> m_mainView;
    WebView* m_quickView = nullptr;
    std::unique_ptr<QuickDoor> m_door;
    // From a quick dialog's request until it is closed.
    bool m_quickDialogOpen = false;
    bool m_quickPageCurrent = false;
    // The quick dialog shown is a prompt (placed against the sync window).
    bool m_promptOpen = false;
    // The page and document that asked for the quick dialog shown.
    QPointer<WebPage> m_promptPage;
    quint64 m_promptDocument = 0;
    ConnectGlobals::SyncState::DialogState m_dialogState = ConnectGlobals::SyncState::SyncDialog;
    // Each viewer keeps its own, so two windows' quick dialogs never run
    // each other's script.
    QString m_quickDialogScript;
};

} // namespace ConnectLayout
