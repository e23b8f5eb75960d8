#pragma once

#include "app/bridge/bridge_transfer.h"
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class JsObjectPrivate;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

// Raw-data transfers with the web service and the content server: bodies
// the pages cannot move with jQuery (protocol buffers and other binary
// data) travel between page and bridge as Base64 text. Each transfer keeps
// its own facts on its reply (its use-local-buffer flag, show-error-dialog
// value and time-out), so transfers in flight together never complete
// through each other's handler or flags.
//
// It also keeps the local buffer: the body of the last read made for a
// later device write, which that write's result empties and every download
// clears as it starts.
class WebTransfers : public BridgeTransfer {
public:
    explicit WebTransfers(JsObjectPrivate& bridge);
    ~WebTransfers() override;

    // A GET of url, its body to the page or, with toLocalBuffer, into the
    // local buffer.
    void read(const QString& url, const QString& acceptType, bool toLocalBuffer,
              const QString& showErrorDialog);
    // PUT for "PUT", else POST, of the Base64-decoded data.
    void write(const QString& url, const QString& method, const QString& data,
               const QString& contentType, const QString& acceptType,
               const QString& contentEncoding);
    // The completions; a reply already handled (or none) is ignored.
    void readFinished(QNetworkReply* reply);
    void writeFinished(QNetworkReply* reply);

    const QByteArray& localBuffer() const { return m_localBuffer; }
    // Whether the next device write takes its bytes from the local buffer.
    bool usesLocalBuffer() const { return m_useLocalBuffer; }
    void keepInLocalBuffer(const QByteArray& body) { m_localBuffer = body; }
    void setUsesLocalBuffer(bool use) { m_useLocalBuffer = use; }
    void emptyLocalBuffer();

private:
    // True (after a log line, with a failure for the page to follow) for
    // anything but an http or https address with a host.
    bool refuseAddress(const QUrl& url);
    // The same for a request whose headers may not go (headerRefusal).
    bool refuseHeaders(const QNetworkRequest& request);
    // SIGNAL_fail as for a reply that never answered, once the caller
    // returned.
    void failRefused();
    void track(QNetworkReply* reply, void (WebTransfers::*handler)(QNetworkReply*));

    QByteArray m_localBuffer;
    bool m_useLocalBuffer = false;
};
