// Progress of the firmware and program-update downloads on the progress page.
#include "app/bridge/download_progress.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/firmware_download.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/program_update.h"

#include <QNetworkReply>

namespace ConnectGlobals {

QString progressCounts(qint64 received, qint64 previous, qint64 total)
{
    return QStringLiteral("Bytes received: %0/%1 (prev: %2), Bytes total: %3")
        .arg(received - previous)
        .arg(received)
        .arg(previous)
        .arg(total);
}

void showDownloadPercent(JsObject& bridge, int& lastPercent, qint64 received, qint64 total)
{
    const int percent = downloadPercent(received, total);
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    bridge.SLOT_evaluateJS(
        QStringLiteral("updateProgressbarStatus( self.name, 0, 1, %0, 50);").arg(percent));
}

} // namespace ConnectGlobals

// The reply signal both downloads share: a reply's own names it; the
// program's call means the running firmware download, else the program
// update's.
void JsObject::SLOT_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    auto* sent = qobject_cast<QNetworkReply*>(sender());
    QNetworkReply* firmware = d->firmware->reply();
    if (sent ? sent == firmware : firmware != nullptr)
        d->firmware->progress(sent, bytesReceived, bytesTotal);
    else
        d->programUpdate->progress(sent, bytesReceived, bytesTotal);
}
