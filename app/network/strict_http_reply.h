#pragma once

#include "app/network/connection_pool.h"
#include "app/network/http_response_reader.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

class QSslSocket;

namespace ConnectGlobals {

// Set on a reply of this client: why its body is not whole by its framing
// (the reader's failure, or "ended by the closing connection"), empty when
// its framing proves it whole. A reply without it was read by a client that
// does not say.
inline constexpr const char* framingDoubtProperty = "ravoFramingDoubt";

// One HTTP/1.1 exchange of the program's own transfers, read by
// HttpResponseReader: the network layer Qt brings reads an unreadable chunk
// size as the last chunk and the first of two lengths as the length, and
// says nothing of it. It goes through the proxy it is given (an HTTP proxy
// tunnels https and carries http in absolute form; SOCKS 5 carries both),
// checks the server with the request's TLS configuration (the default one,
// which holds the trusted roots), sends and stores the manager's cookies,
// and follows no redirect. A Set-Cookie of an answer is stored once its head
// is read.
//
// A connection an answer ended cleanly goes back to the manager's pool for
// the next exchange with that server; one that closes before a byte of the
// answer came (its server let it go meanwhile) is replaced once.
//
// As a QNetworkReply: metaDataChanged once the head is read, readyRead and
// downloadProgress as the body arrives (the total is the announced length,
// -1 without one, and the size received once the body ended), then
// errorOccurred (if any) and finished, once; abort()
// and close() end it at once with OperationCanceledError. An HTTP status of
// 400 and above gives the error Qt gives it; a framing read more than one
// way, or a malformed answer, ProtocolFailure; a cut, RemoteHostClosedError;
// the request's transfer time-out without a byte, TimeoutError. The body is
// kept for reading up to the read buffer's size (none: all), beyond which
// the connection is not read.
class StrictHttpReply : public QNetworkReply {
    Q_OBJECT
public:
    // body: what a PUT or POST sends; pool: where idle connections wait (may
    // be null). Starts once the caller has the reply.
    StrictHttpReply(QNetworkAccessManager* manager, QNetworkAccessManager::Operation operation,
                    const QNetworkRequest& request, const QByteArray& body,
                    const QNetworkProxy& proxy, ConnectionPool* pool);
    ~StrictHttpReply() override;

    void abort() override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override;
    void setSslConfigurationImplementation(const QSslConfiguration& configuration) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    void connectSocket();
    void sendRequest();
    QByteArray requestHead() const;
    // Reads what the socket holds, as far as the read buffer takes it.
    void pump();
    void takeHead();
    void socketFailed();
    void silenceEnded();
    // Ends the reply (once): error 0 for success.
    // keepSocket: the connection goes back to the pool.
    void finish(NetworkError error, const QString& text, bool keepSocket = false);
    void finishRead();
    void dropSocket(bool keep);
    // A connection from the pool closed before any answer: a new one.
    bool retriedFresh();

    QNetworkAccessManager::Operation m_operation;
    QByteArray m_body;
    QNetworkProxy m_proxy;
    QSslConfiguration m_ssl;
    bool m_ignoreSslErrors = false;
    QList<QSslError> m_ignoredErrors;
    QPointer<ConnectionPool> m_pool;
    QString m_poolKey;
    bool m_reused = false;
    bool m_fresh = false;
    // Bytes of this exchange's answer read from the connection.
    qint64 m_answerBytes = 0;
    QSslSocket* m_socket = nullptr;
    HttpResponseReader m_reader;
    // Socket bytes the reader has not taken, and body bytes the owner has not.
    QByteArray m_input;
    QByteArray m_buffer;
    qint64 m_bufferRead = 0;
    qint64 m_received = 0;
    bool m_headTaken = false;
    bool m_done = false;
    bool m_pumpQueued = false;
    QTimer m_silence;
};

} // namespace ConnectGlobals
