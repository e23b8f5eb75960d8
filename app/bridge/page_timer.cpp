// The page timer: each page load gives the page a minute before the bridge
// stops waiting for it.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include <QTimer>

namespace {

constexpr int pageTimeoutMs = 60000;

} // namespace

void JsObjectPrivate::startPageTimer()
{
    if (!webTimer) {
        webTimer = new QTimer(q);
        webTimer->setSingleShot(true);
        QObject::connect(webTimer, SIGNAL(timeout()), q, SLOT(SLOT_webTimerEvent()));
    }
    webTimer->start(pageTimeoutMs);
    webTimerId = webTimer->timerId();
}

// Each web transfer has a time-out of its own (web_transfers.cpp), which
// none of these touch.
void JsObjectPrivate::stopTimers()
{
    if (webTimer)
        webTimer->stop();
    webTimerId = -1;
}

void JsObject::SLOT_stopReqTimer()
{
    d->stopTimers();
}

void JsObject::SLOT_stopWebReqTimer(int)
{
    d->stopTimers();
}

void JsObject::SLOT_webTimerEvent()
{
    d->stopTimers();
}
