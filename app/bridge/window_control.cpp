// Showing, raising, resizing and closing the window through the window
// object, and the end of the window's life.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/windows/web_page.h"

using ConnectGlobals::SyncState;

void JsObject::SLOT_showDialog(bool visible)
{
    emit d->requests->SIGNAL_showDialog(visible ? d->webView : nullptr);
}

void JsObject::SLOT_putOnTop(bool onTop)
{
    emit d->requests->SIGNAL_putOnTop(onTop ? d->webView : nullptr);
}

void JsObject::SLOT_resizeme()
{
    emit d->requests->SIGNAL_resizeView(d->webView);
}

void JsObject::SLOT_showQuickDialog(int dlgType, QString helpContent, QString script)
{
    emit d->requests->SIGNAL_showQuickDialog(d->dialogState, SyncState::DialogType(dlgType),
                                             helpContent, script);
}

void JsObject::SLOT_disableClose()
{
    if (!d->webView)
        return;
    disconnect(d->webView, SIGNAL(SIGNAL_close()), nullptr, nullptr);
    d->webView->setClosingAllowed(false);
}

void JsObject::SLOT_enableClose()
{
    if (!d->webView)
        return;
    disconnect(d->webView, SIGNAL(SIGNAL_close()), nullptr, nullptr);
    connect(d->webView, SIGNAL(SIGNAL_close()), this, SLOT(SLOT_close()));
    d->webView->setClosingAllowed(true);
}

void JsObjectPrivate::endRunningSync()
{
    // A run cut short did not complete: stored as done, its files not sent
    // would read as synced.
    if (lastSyncState != SyncState::SyncOn)
        return;
    lastSyncState = SyncState::SyncError;
    emit requests->SIGNAL_syncProcessStateChanged(0, SyncState::SyncError);
    emit requests->SIGNAL_stopSync(false);
}

void JsObject::SLOT_close()
{
    d->closing = true;
    d->endRunningSync();
    if (d->webView) {
        // What the page opened (a quick dialog) acts on it no more.
        d->webView->webPage()->documentEnds();
        // Its deletion runs SLOT_quit through destroyed().
        d->webView->hide();
        d->webView->deleteLater();
    } else {
        SLOT_quit();
    }
}

void JsObject::SLOT_quit()
{
    // Once: a page that answers the quit with another (or the view's
    // destroyed() after a page's quit) finds it done.
    if (d->quitting)
        return;
    d->quitting = true;
    d->closing = true;
    d->endRunningSync();
    // Called by a page (not by the view's own end): the view must not stay
    // on screen once forgotten.
    if (d->webView && sender() != static_cast<QObject*>(d->webView)) {
        disconnect(d->webView, SIGNAL(destroyed()), this, SLOT(SLOT_quit()));
        d->webView->webPage()->documentEnds();
        d->webView->hide();
        d->webView->deleteLater();
    }
    d->webView = nullptr;
    emit d->requests->SIGNAL_quit();
}

void JsObject::SLOT_webViewDestroyed()
{
    // The view's end is the window's end: a page calling this gets the
    // quit, never a window left on screen without its bridge.
    SLOT_quit();
}
