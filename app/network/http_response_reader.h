#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

namespace ConnectGlobals {

// An HTTP/1.1 answer read as it arrives, strictly: its status line and head,
// then its body as the head frames it (RFC 7230, 3.3.3). A server, a cache or
// a proxy decides every byte of it, so nothing is guessed: a framing that
// could be read more than one way (two different lengths, a length that is
// not digits, a length beside a transfer coding, a transfer coding other
// than chunked alone, a chunk size that is not hexadecimal or does not fit)
// fails the answer as ambiguous, and a head or a line beyond its bound fails
// it as malformed. Interim answers (1xx) are read past.
class HttpResponseReader {
public:
    enum class State { Head, Body, Done, Failed };
    // How the body is framed: none (a HEAD request, 1xx, 204, 304), its
    // Content-Length, chunked coding, or the closing connection.
    enum class Framing { None, Length, Chunked, Close };

    // What a head and its lines may hold: far beyond what a service sends.
    static constexpr int maxHeadBytes = 64 * 1024;
    static constexpr int maxHeaders = 200;
    static constexpr int maxChunkLineBytes = 4096;

    // headRequest: the answer to a HEAD request, which has no body.
    explicit HttpResponseReader(bool headRequest = false);

    // Takes from input what belongs to the answer and appends the body bytes
    // it carried to body. Input past the answer's end stays in input.
    void read(QByteArray& input, QByteArray& body);
    // The connection ended: a body framed by it ends here; anything else the
    // answer still lacked is cut.
    void closed();

    State state() const { return m_state; }
    Framing framing() const { return m_framing; }
    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }
    // The head's fields in order, repeated names as often as they came.
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return m_headers; }
    // The announced length (-1: none).
    qint64 length() const { return m_length; }
    // Why it failed, and whether for a framing that could be read otherwise
    // (ambiguous) rather than a cut or a malformed answer.
    const QString& failure() const { return m_failure; }
    bool ambiguous() const { return m_ambiguous; }
    bool cut() const { return m_cut; }
    // Whether the body is whole by its framing: ended by its length or its
    // last chunk, or an answer that has none.
    bool provenWhole() const { return m_state == State::Done && m_framing != Framing::Close; }
    // Whether the connection may carry another request: the answer ended by
    // its own framing, in HTTP/1.1, and nobody asked to close.
    bool reusable() const;

private:
    enum class Step { SizeLine, Data, DataEnd, Trailer };

    // One line of input without its line end; false until a whole line is
    // there. limit: the most the line may hold before the answer fails.
    bool takeLine(QByteArray& input, QByteArray& line, int limit);
    void readHead(QByteArray& input);
    bool headEnded();
    bool parseStatusLine(const QByteArray& line);
    bool parseField(const QByteArray& line);
    void frame();
    void readChunked(QByteArray& input, QByteArray& body);
    void fail(const QString& why, bool ambiguous);
    void failCut(qint64 got);
    QList<QByteArray> values(const char* name) const;

    bool m_headRequest;
    State m_state = State::Head;
    Framing m_framing = Framing::None;
    Step m_step = Step::SizeLine;
    int m_status = 0;
    bool m_http10 = false;
    bool m_statusRead = false;
    int m_headBytes = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_length = -1;
    // Body bytes still due: of the length, or of the current chunk.
    qint64 m_remaining = 0;
    qint64 m_bodyBytes = 0;
    QString m_failure;
    bool m_ambiguous = false;
    bool m_cut = false;
};

} // namespace ConnectGlobals
