/*
 * Carries out one HTTP/1.1 exchange as a QNetworkReply on its own QSslSocket, taken from a
 * ConnectionPool or opened fresh, and HttpResponseReader parses the answer. The constructor queues
 * connectSocket, and sendRequest writes the head and the body once the socket is connected,
 * encrypted or reused. pump moves socket bytes into m_input and lets the reader move body bytes
 * into m_buffer; it also publishes the head through takeHead, and readData serves m_buffer to the
 * caller. Every end goes through finish, which sets m_done once and either hands the socket to the
 * pool or discards it.
 */
#include "app/network/strict_http_reply.h"

#include <QMetaObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslSocket>

#include <algorithm>
#include <cstring>

namespace ConnectGlobals {

namespace {

// What one read from the socket takes at most: the reader copies it once.
constexpr qint64 socketReadBytes = 256 * 1024;

QNetworkReply::NetworkError socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The error an HTTP status of 400 and above gives, as Qt's own client gives
// it (the bridge's dialog table reads these).
QNetworkReply::NetworkError statusErrorCode(int status)
{
    // Example: 404 gives ContentNotFoundError, 422 gives UnknownContentError and 502 gives
    // UnknownServerError.
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError
                            : QNetworkReply::UnknownContentError;
    }
}

// Plain HTTP through an HTTP proxy is sent to the proxy in absolute form. HTTPS through such a
// proxy is tunnelled by the socket's own proxy instead, so it does not count here.
bool viaHttpProxy(const QUrl& url, const QNetworkProxy& proxy)
{
    return url.scheme() != QLatin1String("https") &&
           (proxy.type() == QNetworkProxy::HttpProxy ||
            proxy.type() == QNetworkProxy::HttpCachingProxy);
}

QByteArray methodOf(QNetworkAccessManager::Operation operation)
{
    switch (operation) {
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    default:
        return "GET";
    }
}

bool sendsBody(QNetworkAccessManager::Operation operation)
{
    return operation == QNetworkAccessManager::PutOperation ||
           operation == QNetworkAccessManager::PostOperation;
}

} // namespace

// The pool key is fixed here from the request's URL and proxy, and the reader is told when a HEAD
// answer has no body.
StrictHttpReply::StrictHttpReply(QNetworkAccessManager* manager,
                                 QNetworkAccessManager::Operation operation,
                                 const QNetworkRequest& request, const QByteArray& body,
                                 const QNetworkProxy& proxy, ConnectionPool* pool)
    : QNetworkReply(manager)
    , m_operation(operation)
    , m_body(body)
    , m_proxy(proxy)
    , m_ssl(request.sslConfiguration())
    , m_pool(pool)
    , m_poolKey(ConnectionPool::keyOf(request.url(), proxy))
    , m_reader(operation == QNetworkAccessManager::HeadOperation)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    setAttribute(QNetworkRequest::Http2WasUsedAttribute, false);
    // Unbuffered: QIODevice keeps no copy, so reads go straight to readData, and bytesAvailable
    // counts m_buffer itself.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_silence.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, &StrictHttpReply::silenceEnded);
    // The owner connects to the reply once it has it: nothing happens before.
    QMetaObject::invokeMethod(this, &StrictHttpReply::connectSocket, Qt::QueuedConnection);
}

StrictHttpReply::~StrictHttpReply() = default;

// Runs queued after construction, and once more from retriedFresh; m_fresh keeps that second run
// away from the pool.
void StrictHttpReply::connectSocket()
{
    if (m_done)
        return;
    const QUrl address = url();
    const bool https = address.scheme() == QLatin1String("https");
    const bool proxied = viaHttpProxy(address, m_proxy);
    m_socket = m_pool && !m_fresh ? m_pool->take(m_poolKey) : nullptr;
    m_reused = m_socket != nullptr;
    if (m_reused) {
        // A pooled socket keeps its earlier SSL, proxy and error settings; only a new socket gets
        // the settings below.
        m_socket->setParent(this);
    } else {
        m_socket = new QSslSocket(this);
        QSslConfiguration ssl = m_ssl;
        // Offering only HTTP/1.1 in ALPN keeps the server from choosing HTTP/2, which the reader
        // cannot parse.
        ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        m_socket->setSslConfiguration(ssl);
        // NoProxy is used when this reply talks to an HTTP proxy itself or was given DefaultProxy,
        // so no application proxy applies. Any other proxy, SOCKS or an HTTPS tunnel, is left to
        // the socket.
        m_socket->setProxy(proxied || m_proxy.type() == QNetworkProxy::DefaultProxy
                               ? QNetworkProxy(QNetworkProxy::NoProxy)
                               : m_proxy);
        if (m_ignoreSslErrors)
            m_socket->ignoreSslErrors();
        else if (!m_ignoredErrors.isEmpty())
            m_socket->ignoreSslErrors(m_ignoredErrors);
    }
    m_socket->setReadBufferSize(readBufferSize());

    // A reused socket emits neither of these signals, so the request is sent to it directly below.
    connect(m_socket, https ? &QSslSocket::encrypted : &QSslSocket::connected, this,
            &StrictHttpReply::sendRequest);
    connect(m_socket, &QSslSocket::readyRead, this, &StrictHttpReply::pump);
    // A close goes through pump, so bytes that are still unread are parsed before the end is
    // judged.
    connect(m_socket, &QSslSocket::disconnected, this, &StrictHttpReply::pump);
    connect(m_socket, &QSslSocket::errorOccurred, this, &StrictHttpReply::socketFailed);
    connect(m_socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) { emit sslErrors(errors); });
    connect(m_socket, &QSslSocket::bytesWritten, this, [this](qint64 bytes) {
        if (m_silence.isActive())
            m_silence.start();
        if (sendsBody(m_operation))
            emit uploadProgress(bytes, m_body.size());
    });

    // A transferTimeout of 0 arms no timer. Otherwise each read or write restarts the same
    // interval, so only silence ends the reply, not total time.
    if (request().transferTimeout() > 0)
        m_silence.start(request().transferTimeout());
    if (m_reused)
        sendRequest();
    else if (https)
        m_socket->connectToHostEncrypted(address.host(), quint16(address.port(443)));
    else if (proxied)
        m_socket->connectToHost(m_proxy.hostName(), m_proxy.port());
    else
        m_socket->connectToHost(address.host(), quint16(address.port(80)));
}

// A pooled connection may have been closed by its server while it was idle. If it ends before any
// answer byte, the request is sent again on a new socket, and m_fresh makes this happen at most
// once.
bool StrictHttpReply::retriedFresh()
{
    if (!m_reused || m_answerBytes > 0 || m_done)
        return false;
    dropSocket(false);
    m_fresh = true;
    m_input.clear();
    connectSocket();
    return true;
}

QByteArray StrictHttpReply::requestHead() const
{
    const QUrl address = url();
    QByteArray target;
    if (viaHttpProxy(address, m_proxy)) {
        target = address.toEncoded(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    } else {
        target = address.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (address.hasQuery())
            target += '?' + address.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head = methodOf(m_operation) + ' ' + target + " HTTP/1.1\r\n";
    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = address.scheme() == QLatin1String("https") ? 443 : 80;
    if (address.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(address.port());
    head += "Host: " + host + "\r\n";
    // The framing of the request is the client's own.
    static const char* const own[] = {"host",       "content-length",      "connection",
                                      "keep-alive", "transfer-encoding",   "te",
                                      "upgrade",    "proxy-authorization", "proxy-connection"};
    bool userAgent = false;
    // Caller headers named in own are dropped in any case, because the reply writes Host and
    // Content-Length itself and sends no connection options.
    for (const QByteArray& name : request().rawHeaderList()) {
        if (std::any_of(std::begin(own), std::end(own),
                        [&](const char* o) { return qstricmp(name.constData(), o) == 0; }))
            continue;
        userAgent = userAgent || qstricmp(name.constData(), "user-agent") == 0;
        head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    if (!userAgent)
        head += "User-Agent: Mozilla/5.0\r\n";
    // Basic proxy credentials go only with absolute-form requests; the credentials for a tunnel
    // are the socket's.
    if (viaHttpProxy(address, m_proxy) && !m_proxy.user().isEmpty())
        head += "Proxy-Authorization: Basic " +
                (m_proxy.user() + QLatin1Char(':') + m_proxy.password()).toUtf8().toBase64() +
                "\r\n";
    if (sendsBody(m_operation))
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    return head + "\r\n";
}

void StrictHttpReply::sendRequest()
{
    if (m_done || !m_socket)
        return;
    m_socket->write(requestHead() + m_body);
}

// Runs once, when the final head is known. Repeated fields are merged, Set-Cookie lines by newline
// and others by comma. Each Set-Cookie line goes to the jar under Automatic cookie saving. A 3xx
// Location is resolved against the URL as the redirect target before metaDataChanged.
void StrictHttpReply::takeHead()
{
    m_headTaken = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_reader.status());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 QString::fromLatin1(m_reader.reason()));
    for (const auto& field : m_reader.headers()) {
        QByteArray value = rawHeader(field.first);
        if (!value.isEmpty())
            value += qstricmp(field.first.constData(), "set-cookie") == 0 ? "\n" : ", ";
        setRawHeader(field.first, value + field.second);
    }
    QNetworkCookieJar* jar = manager() ? manager()->cookieJar() : nullptr;
    if (jar && request().attribute(QNetworkRequest::CookieSaveControlAttribute,
                                   QNetworkRequest::Automatic) == QNetworkRequest::Automatic) {
        for (const auto& field : m_reader.headers()) {
            if (qstricmp(field.first.constData(), "set-cookie") == 0)
                jar->setCookiesFromUrl(QNetworkCookie::parseCookies(field.second), url());
        }
    }
    const QByteArray location = rawHeader("Location");
    if (m_reader.status() >= 300 && m_reader.status() < 400 && !location.isEmpty())
        setAttribute(QNetworkRequest::RedirectionTargetAttribute,
                     url().resolved(QUrl::fromEncoded(location)));
    emit metaDataChanged();
}

void StrictHttpReply::pump()
{
    m_pumpQueued = false;
    while (!m_done && m_socket) {
        const qint64 buffered = m_buffer.size();
        // With a read buffer limit and that much unread, bytes stay in the socket; readData queues
        // pump again once the caller has read.
        if (readBufferSize() > 0 && buffered - m_bufferRead >= readBufferSize())
            return;
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            const QByteArray bytes = m_socket->read(qMin(available, socketReadBytes));
            m_answerBytes += bytes.size();
            m_input.append(bytes);
            if (m_silence.isActive())
                m_silence.start();
        } else if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            // A reused socket that closed before any answer byte is retried instead.
            if (retriedFresh())
                return;
            // The server closed: the answer ends here, whole or cut.
            m_reader.closed();
        } else {
            return;
        }
        m_reader.read(m_input, m_buffer);
        const HttpResponseReader::State state = m_reader.state();
        // The head is published once a final status is read and the body has begun or ended. It is
        // also published when the answer failed as ambiguous, so the caller still sees the fields.
        // A 1xx head is never published.
        if (!m_headTaken && m_reader.status() >= 200 &&
            (state == HttpResponseReader::State::Body || state == HttpResponseReader::State::Done ||
             m_reader.ambiguous()))
            takeHead();
        // Slots connected to these signals may abort the reply, so m_done is checked after each
        // emit.
        if (m_done)
            return;
        const qint64 got = m_buffer.size() - buffered;
        if (got > 0) {
            m_received += got;
            emit readyRead();
            if (m_done)
                return;
            emit downloadProgress(m_received, m_reader.length());
        }
        if (state == HttpResponseReader::State::Done ||
            state == HttpResponseReader::State::Failed) {
            finishRead();
            return;
        }
    }
}

void StrictHttpReply::finishRead()
{
    if (m_reader.state() == HttpResponseReader::State::Done) {
        // As Qt's own client: the end gives the size that was unknown.
        if (m_reader.length() < 0 && m_received > 0) {
            emit downloadProgress(m_received, m_received);
            if (m_done)
                return;
        }
        // framingDoubtProperty stays empty only for an answer proven whole by its framing; a
        // close-framed answer gets a note even though it succeeded.
        setProperty(framingDoubtProperty, m_reader.provenWhole()
                                              ? QString()
                                              : QStringLiteral("ended by the closing connection"));
        // Nothing past the answer came: the connection serves the next one.
        const bool keep = m_reader.reusable() && m_input.isEmpty() && m_socket &&
                          m_socket->state() == QAbstractSocket::ConnectedState &&
                          m_socket->bytesAvailable() == 0 && m_pool;
        const int status = m_reader.status();
        // An error status still ends the answer cleanly, so its connection may be pooled too. A
        // socket is pooled only when nothing arrived past the answer, since leftover bytes would
        // be read as the next exchange's answer.
        if (status >= 400)
            finish(statusErrorCode(status),
                   QStringLiteral("Error transferring %1 - server replied: %2")
                       .arg(url().toString(), QString::fromLatin1(m_reader.reason())),
                   keep);
        else
            finish(NoError, QString(), keep);
        return;
    }
    setProperty(framingDoubtProperty, m_reader.failure());
    // A cut answer reports RemoteHostClosedError; a malformed or ambiguous one reports
    // ProtocolFailure.
    finish(m_reader.cut() ? RemoteHostClosedError : ProtocolFailure, m_reader.failure());
}

void StrictHttpReply::socketFailed()
{
    if (m_done || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // The server's close ends the answer once everything it sent is read:
    // the reader tells a whole answer from a cut one.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // Queued, so pump judges the close after this slot returns, and the reader decides whether
        // the answer is whole.
        QMetaObject::invokeMethod(this, &StrictHttpReply::pump, Qt::QueuedConnection);
        return;
    }
    if (retriedFresh())
        return;
    finish(socketErrorCode(error), m_socket->errorString());
}

void StrictHttpReply::silenceEnded()
{
    finish(TimeoutError, QStringLiteral("No data for %1 ms").arg(request().transferTimeout()));
}

void StrictHttpReply::dropSocket(bool keep)
{
    if (!m_socket)
        return;
    // Unhooked first, so neither the pool's handling nor the deletion calls back into this reply.
    disconnect(m_socket, nullptr, this, nullptr);
    if (keep) {
        m_pool->keep(m_poolKey, m_socket);
    } else {
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = nullptr;
}

void StrictHttpReply::finish(NetworkError error, const QString& text, bool keepSocket)
{
    if (m_done)
        return;
    // m_done is set before anything else, so the signals below, and slots that call abort, find
    // the reply ended. The error and the finished state are set before errorOccurred,
    // readChannelFinished and finished are emitted.
    m_done = true;
    m_silence.stop();
    dropSocket(keepSocket);
    if (error != NoError)
        setError(error, text);
    setFinished(true);
    if (error != NoError)
        emit errorOccurred(error);
    emit readChannelFinished();
    emit finished();
}

void StrictHttpReply::abort()
{
    if (m_done)
        return;
    m_buffer.clear();
    m_bufferRead = 0;
    QIODevice::close();
    finish(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void StrictHttpReply::close()
{
    // abort returns early once the reply is finished, so the device is closed again here.
    abort();
    QIODevice::close();
}

qint64 StrictHttpReply::bytesAvailable() const
{
    return m_buffer.size() - m_bufferRead + QNetworkReply::bytesAvailable();
}

qint64 StrictHttpReply::readData(char* data, qint64 maxSize)
{
    const qint64 unread = m_buffer.size() - m_bufferRead;
    // -1 marks the end only once the reply is finished; 0 means more may come.
    if (unread == 0)
        return m_done ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, unread);
    std::memcpy(data, m_buffer.constData() + m_bufferRead, size_t(n));
    m_bufferRead += n;
    // Read in small steps, a large body would be moved again at each one.
    if (m_bufferRead == m_buffer.size()) {
        m_buffer.clear();
        m_bufferRead = 0;
    } else if (m_bufferRead >= socketReadBytes && m_bufferRead * 2 >= m_buffer.size()) {
        // Example: in a 600 KiB buffer, the read part is cut off once 300 KiB are read; while
        // under 256 KiB is read, nothing is moved.
        m_buffer.remove(0, int(m_bufferRead));
        m_bufferRead = 0;
    }
    // Room again: what the socket holds may come in.
    if (!m_done && !m_pumpQueued && readBufferSize() > 0 &&
        m_buffer.size() - m_bufferRead < readBufferSize()) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &StrictHttpReply::pump, Qt::QueuedConnection);
    }
    return n;
}

void StrictHttpReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    if (m_socket)
        m_socket->setReadBufferSize(size);
}

void StrictHttpReply::ignoreSslErrors()
{
    // Kept, so a socket opened later, by connectSocket or by a retry, ignores the errors as well.
    m_ignoreSslErrors = true;
    if (m_socket)
        m_socket->ignoreSslErrors();
}

void StrictHttpReply::ignoreSslErrorsImplementation(const QList<QSslError>& errors)
{
    m_ignoredErrors = errors;
    if (m_socket)
        m_socket->ignoreSslErrors(errors);
}

void StrictHttpReply::setSslConfigurationImplementation(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
}

void StrictHttpReply::sslConfigurationImplementation(QSslConfiguration& configuration) const
{
    // While there is a socket, this gives its live configuration, including what the handshake
    // set.
    configuration = m_socket ? m_socket->sslConfiguration() : m_ssl;
}

} // namespace ConnectGlobals
