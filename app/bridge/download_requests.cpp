// The pages' downloads: a file or a map, the firmware archive and the
// program's update. Each slot hands its arguments, and each reply's signal
// its reply, to the transfer object of its kind; what the page and the
// controller hear of the update's files is said here.
#include "app/bridge/download_rules.h"
#include "app/bridge/file_download.h"
#include "app/bridge/firmware_download.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/program_update.h"
#include "app/bridge/web_transfers.h"
#include "connectlib/common/common.h"

#include <QNetworkReply>

using ConnectLib::Common;

// A file or a map.

bool JsObject::SLOT_downloadFile(QString url, QString, QString contentType, QString acceptType,
                                 QString showErrorDialog)
{
    const std::optional<ConnectLib::CPStateFlags> refusal =
        d->file->start(url, contentType, acceptType, showErrorDialog, d->loginKey(),
                       SLOT_getVariable(QStringLiteral("tcdeviceid")));
    if (refusal) {
        emit SIGNAL_fail(QString(), Common::stringFromStateFlags(*refusal), QString());
        return false;
    }
    SLOT_saveVariable(QStringLiteral("storagefilename"), ConnectGlobals::fileNameOf(url));
    // What an earlier transfer left in the local buffer never goes out with
    // a later write.
    d->web->emptyLocalBuffer();
    return true;
}

void JsObject::SLOT_cancelFileDownload(ConnectLib::CPStateFlags flags)
{
    d->file->cancel(flags);
}

void JsObject::SLOT_fileDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    d->file->progress(qobject_cast<QNetworkReply*>(sender()), bytesReceived, bytesTotal);
}

void JsObject::SLOT_downloadReadyRead()
{
    d->file->readyRead(qobject_cast<QNetworkReply*>(sender()));
}

void JsObject::SLOT_downloadFileReceived(QNetworkReply* reply)
{
    d->file->finished(reply);
}

// The firmware archive.

bool JsObject::SLOT_downloadFirmware(QString url)
{
    if (!d->firmware->start(url, d->loginKey()))
        return false;
    // What an earlier transfer left in the local buffer never goes out with
    // a later write.
    d->web->emptyLocalBuffer();
    return true;
}

void JsObject::SLOT_cancelFWDownload(ConnectLib::CPStateFlags flags)
{
    d->firmware->cancel(flags);
}

void JsObject::SLOT_updateFirmwareReceived(QNetworkReply* reply)
{
    d->firmware->finished(reply);
}

// The program's update.

bool JsObject::SLOT_updateRavoSync(QString url, QString filename, QStringList libs)
{
    if (const std::optional<QString> refusal = d->programUpdate->start(url, filename, libs)) {
        emit SIGNAL_fail(QString(), *refusal, QString());
        return false;
    }
    emit d->requests->SIGNAL_resizeView(d->webView);
    return true;
}

void JsObject::SLOT_ravoSyncUpdateFirmwareReceived(QNetworkReply* reply)
{
    d->programUpdate->finished(reply);
}

void JsObject::SLOT_ktInstallerSaved()
{
    d->programUpdate->installerSaved();
}

// The facade's side: what the page and the controller hear of the update.

void JsObjectPrivate::programFileStarted(int index, int count)
{
    q->SLOT_evaluateJS(
        QStringLiteral(
            "App.Common.setText('progress_syncmessage','ktupdate_downloading', [%0,%1]);")
            .arg(index)
            .arg(count));
    emit requests->SIGNAL_resizeView(webView);
    // What an earlier transfer left in the local buffer never goes out with
    // a later write.
    web->emptyLocalBuffer();
}

void JsObjectPrivate::startInstaller(const QString& path, const QString& baseUrl)
{
    q->SLOT_evaluateJS(
        QStringLiteral("App.Common.setText('progress_syncmessage','ktupdate_installing');"));
    emit requests->SIGNAL_resizeView(webView);
    emit requests->SIGNAL_ravoSyncInstallerDownloadDone(path, baseUrl);
    emit q->SIGNAL_ravoSyncInstallerDownloadDone(path, baseUrl);
}
