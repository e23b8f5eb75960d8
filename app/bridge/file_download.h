#pragma once

#include "app/bridge/bridge_transfer.h"
#include "app/bridge/download_cancel.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QSaveFile;

// A file download for the page (SLOT_downloadFile), one at a time. A map
// streams into the offline store as it arrives (the device later reads it
// from there); any other content type is read whole and handed to the page.
// It ends as a TransferEnd of kind Map or File.
//
// A map never passes through memory whole: the reply's buffer is bounded,
// each piece is written as it comes, and nothing else is let run inside the
// reply's signals. It is written through a save file, which takes the
// map's name only when the facade keeps it (proven whole and judged; where
// the system allows, the partial file has no name at all): whatever else ends
// it removes it, and a killed program leaves no partial map under the name.
class FileDownload : public BridgeTransfer {
    Q_OBJECT
public:
    // The device's last reported free space (none before any figure).
    using FreeSpace = std::function<std::optional<quint64>()>;
    FileDownload(ManagerFactory makeManager, FreeSpace deviceFreeSpace);
    ~FileDownload() override;

    // Starts a download of url: a map (contentType) into the offline store
    // of the device deviceIdText names. The refusal's flags after a log line
    // (a refused address, name, device or target), none once it started.
    std::optional<ConnectLib::CPStateFlags>
    start(const QString& url, const QString& contentType, const QString& acceptType,
          const QString& showErrorDialog, const QString& loginKey, const QString& deviceIdText);
    // flags go into the running download's failure.
    void cancel(ConnectLib::CPStateFlags flags);
    // The running download ends unreported, without its partial file.
    void drop();
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void readyRead(QNetworkReply* sender);
    void finished(QNetworkReply* reply);

    // The settled map takes its final name; a failure to put it there fails
    // it with FILE_OPERATION_FAILED.
    ConnectGlobals::KeepResult keep(const ConnectGlobals::TransferEnd& end) override;
    void discard(const ConnectGlobals::TransferEnd& end) override;

    // SLOT_writeOfflineFile of a streamed map: the named offline file of the
    // device is made from the last map kept; whether it was.
    bool writeStreamedMap(const QString& filename, const QString& deviceIdText);

    // The content type of the last download; a test sets it as a download
    // would have.
    QString contentType() const { return m_contentType; }
    void setContentType(const QString& contentType) { m_contentType = contentType; }
    QNetworkReply* reply() const { return m_reply; }
    const DownloadCancel& cancelState() const { return m_cancel; }
    // The bytes of the map written so far.
    qint64 bytesReceived() const { return m_received; }

signals:
    // The whole percent the progress page's bar shows, -1 (the running bar)
    // while the size is unknown; once per change.
    void percentShown(int percent);
    // Of a map without a size: the tenths of a megabyte received, rising.
    void tenthsReceived(qint64 tenths);

private:
    // Removes the map being written, when there is one.
    void dropTarget();
    // Whether the map fits the device's last free space; cancels it with
    // DISK_FULL when not.
    bool mapFitsDevice();
    // Counts and writes a piece of the map; false after cancelling it.
    bool writeMapPiece(const QByteArray& data);
    void showProgress(qint64 received, qint64 total);

    FreeSpace m_deviceFreeSpace;
    QPointer<QNetworkReply> m_reply;
    DownloadCancel m_cancel;
    QString m_contentType;
    // The map being written, and the one settled that waits for the facade's
    // word.
    std::unique_ptr<QSaveFile> m_target;
    std::unique_ptr<QSaveFile> m_settled;
    // The last map kept (SLOT_writeOfflineFile names it), empty while none.
    QString m_mapPath;
    // The map's size from its headers (-1 while unknown) and the bytes
    // written so far.
    qint64 m_expected = -1;
    qint64 m_received = 0;
    QDateTime m_startTime;
    // The whole percent last shown (-2 before the first).
    int m_lastPercent = -2;
    // The tenths of a megabyte a map of unknown size last showed (-1 before
    // the first).
    qint64 m_lastTenths = -1;
};
