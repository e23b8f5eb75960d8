// Progress of the downloads on the progress page. The transfer objects tell
// whole percents (nothing else may run inside a reply's signal, so the page
// hears only changes); the facade shows them.
#include "app/bridge/firmware_download.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/program_update.h"

#include <QNetworkReply>

void JsObjectPrivate::showDownloadPercent(int percent)
{
    // An unknown total (-1) shows the running bar.
    q->SLOT_evaluateJS(
        QStringLiteral("updateProgressbarStatus( self.name, 0, 1, %0, 50);").arg(percent));
}

void JsObjectPrivate::showMapPercent(int percent)
{
    if (percent < 0) {
        q->SLOT_evaluateJS(QStringLiteral("App.syncMain.updateSyncStatus(self.name, -1);"));
        return;
    }
    // Page variables go in as numbers only.
    const int phases = variables.value(QStringLiteral("major_phases")).toInt();
    const int phase = variables.value(QStringLiteral("major_phase")).toInt();
    q->SLOT_evaluateJS(QStringLiteral("App.syncMain.updateSyncStatus(self.name, "
                                      "App.Common.countMyProgress(%0, %1, 100, %2));")
                           .arg(phases)
                           .arg(phase)
                           .arg(percent));
}

void JsObjectPrivate::showMapTenths(qint64 tenths)
{
    q->SLOT_evaluateJS(QStringLiteral("App.Common.setText('progress_syncmessage',"
                                      "'maps_downloading_received',['%0.%1']);")
                           .arg(tenths / 10)
                           .arg(tenths % 10));
}

// The reply signal both downloads share; nothing connects it (each download
// takes its own reply's signals): a reply's own names it, a call without one
// means the running firmware download, else the program update's.
void JsObject::SLOT_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    auto* sent = qobject_cast<QNetworkReply*>(sender());
    QNetworkReply* firmware = d->firmware->reply();
    if (sent ? sent == firmware : firmware != nullptr)
        d->firmware->progress(sent, bytesReceived, bytesTotal);
    else
        d->programUpdate->progress(sent, bytesReceived, bytesTotal);
}
