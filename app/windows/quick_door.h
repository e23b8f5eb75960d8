#pragma once

#include "app/common/page_door.h"

#include <QString>

namespace ConnectLayout {

class Viewer;

// The script object "JSObject" of the quick dialog's page (help texts and
// prompts): the few slots that page needs, each handed on to the window's
// viewer, behind a door of its own (quick_reach.cpp). The viewer itself, a
// window, is never published: nothing a quick page calls deletes, hides or
// closes a window but SLOT_close, which closes the quick dialog. The door
// keeps no named children and no dynamic properties (page_door.h).
class QuickDoor : public ConnectGlobals::PageDoor {
    Q_OBJECT
public:
    explicit QuickDoor(Viewer& viewer);
    ~QuickDoor() override;

    // The quick page shown now was replaced: what it was refused is logged
    // again for the next.
    void newPage();

public slots:
    // The page is ready: the dialog's script runs and the dialog shows.
    void SLOT_quickDlgReady();
    // A button: the dialog closes, and its script runs in the page that
    // opened the dialog while that page is still shown.
    void SLOT_clicked(QString script);
    void SLOT_close();
    void SLOT_copyToClipboard(QString text);
    bool SLOT_isOfflineDialog();
    QString SLOT_loadAppSetting(QString key);

protected:
    const ConnectGlobals::PageReachRow* reachOf(const QMetaMethod& method) const override;
    // Between a quick dialog's request and its page's document, and once
    // the dialog has closed: the page shown is not the dialog's.
    bool pageOnItsWayOut() const override;

private:
    Viewer& m_viewer;
};

// The quick door's row for method (quick_reach.cpp), or null.
const ConnectGlobals::PageReachRow* quickReachOf(const QMetaMethod& method);

} // namespace ConnectLayout
