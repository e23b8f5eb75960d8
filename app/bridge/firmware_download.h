#pragma once

#include "app/bridge/bridge_transfer.h"
#include "app/bridge/download_cancel.h"

#include <QPointer>
#include <QString>

class QNetworkReply;

// The firmware archive download (SLOT_downloadFirmware), one at a time. It
// ends as a TransferEnd of kind FirmwareArchive; kept, the archive goes whole
// to the synchroniser, which stores it in the firmware-update folder for the
// device update.
class FirmwareDownload : public BridgeTransfer {
    Q_OBJECT
public:
    explicit FirmwareDownload(ManagerFactory makeManager);
    ~FirmwareDownload() override;

    // False (logged) for a refused address or name.
    bool start(const QString& url, const QString& loginKey);
    // flags go into the running download's failure.
    void cancel(ConnectLib::CPStateFlags flags);
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void finished(QNetworkReply* reply);

    // Where the settled archive goes: the firmware folder and its name.
    ConnectGlobals::KeepResult keep(const ConnectGlobals::TransferEnd& end) override;

    QNetworkReply* reply() const { return m_reply; }
    const DownloadCancel& cancelState() const { return m_cancel; }

signals:
    // The whole percent the progress page's bar shows; once per change.
    void percentShown(int percent);

private:
    QPointer<QNetworkReply> m_reply;
    DownloadCancel m_cancel;
    // The archive's name, of the running download and of the settled one.
    QString m_name;
    QString m_settledName;
    // Bytes the previous progress report gave, for the log.
    qint64 m_prevReceived = 0;
    // The whole percent last shown (-2 before the first).
    int m_lastPercent = -2;
};
