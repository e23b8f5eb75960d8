#pragma once

#include "app/bridge/bridge_transfer.h"

#include <QByteArray>
#include <QString>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

// Raw-data transfers with the web service and the content server: bodies
// the pages cannot move with jQuery (protocol buffers and other binary
// data) travel between page and bridge as Base64 text. Each transfer keeps
// its own facts on its reply (its use-local-buffer flag, show-error-dialog
// value and time-out), so transfers in flight together never complete
// through each other's handler or flags; each ends as a TransferEnd of kind
// WebRead, WebReadToBuffer or WebWrite. A refused address or header ends,
// once the caller returned, as a transfer that never answered.
//
// It also keeps the local buffer: the body of the last read made for a
// later device write, which that write's result empties and every download
// clears as it starts. A read into it empties it first: a read that fails
// leaves nothing an earlier one kept.
class WebTransfers : public BridgeTransfer {
public:
    explicit WebTransfers(ManagerFactory makeManager);
    ~WebTransfers() override;

    // A GET of url, its body to the page or, with toLocalBuffer, into the
    // local buffer. loginKey: the Basic value for our own services.
    void read(const QString& url, const QString& acceptType, bool toLocalBuffer,
              const QString& showErrorDialog, const QString& loginKey);
    // PUT for "PUT", else POST, of the Base64-decoded data.
    void write(const QString& url, const QString& method, const QString& data,
               const QString& contentType, const QString& acceptType,
               const QString& contentEncoding, const QString& loginKey);
    // The completions; a reply already handled (or none) is ignored.
    void readFinished(QNetworkReply* reply);
    void writeFinished(QNetworkReply* reply);

    // A read into the local buffer keeps its body there.
    ConnectGlobals::KeepResult keep(const ConnectGlobals::TransferEnd& end) override;

    const QByteArray& localBuffer() const { return m_localBuffer; }
    // Whether the buffer holds the body a read kept for the next device write.
    bool usesLocalBuffer() const { return m_useLocalBuffer; }
    void keepInLocalBuffer(const QByteArray& body) { m_localBuffer = body; }
    void setUsesLocalBuffer(bool use) { m_useLocalBuffer = use; }
    void emptyLocalBuffer();

private:
    // True (logged, the refused end reported later) for anything but an
    // http or https address with a host, or a request whose headers may not
    // go (headerRefusal).
    bool refused(ConnectGlobals::TransferKind kind, const QUrl& url,
                 const QNetworkRequest* request);
    void finished(QNetworkReply* reply, ConnectGlobals::TransferKind kind);
    // Whether reply is one of this object's.
    bool ours(QNetworkReply* reply) const;
    void track(QNetworkReply* reply, ConnectGlobals::TransferKind kind);

    QByteArray m_localBuffer;
    bool m_useLocalBuffer = false;
};
