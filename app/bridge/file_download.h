#pragma once

#include "app/bridge/bridge_transfer.h"
#include "app/bridge/download_cancel.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class JsObjectPrivate;
class QNetworkAccessManager;
class QNetworkReply;

// A file download for the page (SLOT_downloadFile), one at a time. A map
// streams into the offline store as it arrives (the device later reads it
// from there); any other content type is read whole and handed to the page.
//
// A map never passes through memory whole: the reply's buffer is bounded,
// each piece is written as it comes, and nothing else is let run inside the
// reply's signals. Whatever ends a map early (a cancel, a transport error,
// a refused status, a full device or disk) removes its partial file.
class FileDownload : public BridgeTransfer {
public:
    explicit FileDownload(JsObjectPrivate& bridge);
    ~FileDownload() override;

    // False (after the page's failure) for a refused address, name or target.
    bool start(const QString& url, const QString& contentType, const QString& acceptType,
               const QString& showErrorDialog);
    // flags go into the running download's failure.
    void cancel(ConnectLib::CPStateFlags flags);
    // The running download ends unanswered, without its partial file.
    void drop();
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void readyRead(QNetworkReply* sender);
    void finished(QNetworkReply* reply);
    // SLOT_writeOfflineFile of a streamed map: the named offline file is made
    // from the map's file in the store, answered through the write result.
    void writeStreamedMap(const QString& filename);

    // The content type of the last download; a test sets it as a download
    // would have.
    QString contentType() const { return m_contentType; }
    void setContentType(const QString& contentType) { m_contentType = contentType; }
    QNetworkReply* reply() const { return m_reply; }
    const DownloadCancel& cancelState() const { return m_cancel; }
    // The bytes of the map written so far.
    qint64 bytesReceived() const { return m_received; }

private:
    // The map's file: closed, and when it was still being written removed
    // unless keep.
    void closeTarget(bool keep);
    // Whether the map fits the device's last free space; cancels it with
    // DISK_FULL when not.
    bool mapFitsDevice();
    // Counts and writes a piece of the map; false after cancelling it.
    bool writeMapPiece(const QByteArray& data);
    // The sync status script, once per whole percent of a known size; of an
    // unknown one the running bar and, once per tenth, the megabytes
    // received.
    void showProgress(qint64 received, qint64 total);

    QPointer<QNetworkReply> m_reply;
    DownloadCancel m_cancel;
    QString m_contentType;
    // The map's file in the offline store while it streams in, and its path
    // (kept after the download: SLOT_writeOfflineFile names it).
    QFile m_target;
    QString m_targetPath;
    // The map's size from its headers (-1 while unknown) and the bytes
    // written so far.
    qint64 m_expected = -1;
    qint64 m_received = 0;
    QDateTime m_startTime;
    QDateTime m_endTime;
    // The whole percent last shown (-2 before the first).
    int m_lastPercent = -2;
    // The tenths of a megabyte a map of unknown size last showed (-1 before
    // the first).
    qint64 m_lastTenths = -1;
};
