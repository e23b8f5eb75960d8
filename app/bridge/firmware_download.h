#pragma once

#include "app/bridge/bridge_transfer.h"
#include "app/bridge/download_cancel.h"

#include <QObject>
#include <QPointer>
#include <QString>

class JsObjectPrivate;
class QNetworkAccessManager;
class QNetworkReply;

// The firmware archive download (SLOT_downloadFirmware), one at a time: the
// archive goes whole to the synchroniser, which stores it in the
// firmware-update folder for the device update.
class FirmwareDownload : public BridgeTransfer {
public:
    explicit FirmwareDownload(JsObjectPrivate& bridge);
    ~FirmwareDownload() override;

    // False (logged) for a refused address or name.
    bool start(const QString& url);
    // flags go into the running download's failure.
    void cancel(ConnectLib::CPStateFlags flags);
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void finished(QNetworkReply* reply);

    QNetworkReply* reply() const { return m_reply; }
    const DownloadCancel& cancelState() const { return m_cancel; }

private:
    QPointer<QNetworkReply> m_reply;
    DownloadCancel m_cancel;
    // Bytes the previous progress report gave, for the log.
    qint64 m_prevReceived = 0;
    // The whole percent last shown (-2 before the first).
    int m_lastPercent = -2;
};
