/*
 * Parses an HTTP/1.x answer as it arrives: each read() consumes from the caller's input only what
 * belongs to the answer, moves through Head, Body, Done or Failed, and resumes where it stopped
 * when more bytes come. readHead takes lines against a head budget and parses the status line,
 * then the fields. At the empty line, headEnded restarts on a 1xx or calls frame(), which picks
 * the framing from the request kind, the status and the framing fields. Body bytes go to the
 * caller's buffer; chunked ones pass through a step machine whose trailers share the head budget.
 */
#include "app/network/http_response_reader.h"

#include <algorithm>

namespace ConnectGlobals {

namespace {

// Chunk sizes of more significant hexadecimal digits do not fit a signed
// 64-bit count.
constexpr int maxChunkSizeDigits = 15;
// Lengths of more digits do not either.
constexpr int maxLengthDigits = 18;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Visible ASCII other than the listed delimiters, so space, control bytes, DEL and bytes above
// 0x7e all fail a header name.
bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && !QByteArray("\"(),/:;<=>?@[\\]{}").contains(c);
}

// A bit of the answer for a log line: printable, short.
QString quoted(const QByteArray& bytes)
{
    QString out;
    // Example: a 30-byte line shows its first 24 bytes, any non-printable one as '?', then three
    // dots and the closing quote.
    for (const char c : bytes.left(24)) {
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7f ? QChar(c) : QChar('?');
    }
    return QLatin1Char('"') + out +
           (bytes.size() > 24 ? QStringLiteral("...\"") : QStringLiteral("\""));
}

} // namespace

HttpResponseReader::HttpResponseReader(bool headRequest)
    : m_headRequest(headRequest)
{
}

// The first failure wins, and an answer already Done is never turned into a failure.
void HttpResponseReader::fail(const QString& why, bool ambiguous)
{
    if (m_state == State::Failed || m_state == State::Done)
        return;
    m_state = State::Failed;
    m_failure = why;
    m_ambiguous = ambiguous;
}

void HttpResponseReader::failCut(qint64 got)
{
    m_cut = true;
    // m_statusRead is cleared again after a 1xx, so a cut inside the next head is reported as a
    // head cut.
    fail(m_statusRead || m_state == State::Body
             ? QStringLiteral("the connection closed after %1 bytes of the body").arg(got)
             : QStringLiteral("the connection closed before a whole head"),
         false);
}

bool HttpResponseReader::takeLine(QByteArray& input, QByteArray& line, int limit)
{
    const int end = input.indexOf('\n');
    // Example with limit 4096: 100 bytes without a newline wait for more, while 5000 bytes without
    // one, or a newline past offset 4096, fail. A bare LF also ends a line.
    if (end < 0 || end > limit) {
        if (end > limit || input.size() > limit)
            fail(QStringLiteral("a line of more than %1 bytes").arg(limit), false);
        return false;
    }
    line = input.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    input.remove(0, end + 1);
    return true;
}

// Takes every field of that name, in any case, split at commas. Example: Transfer-Encoding: gzip,
// chunked gives two values.
QList<QByteArray> HttpResponseReader::values(const char* name) const
{
    QList<QByteArray> out;
    for (const auto& field : m_headers) {
        if (qstricmp(field.first.constData(), name) != 0)
            continue;
        for (const QByteArray& item : field.second.split(',')) {
            const QByteArray value = item.trimmed();
            if (!value.isEmpty())
                out.append(value);
        }
    }
    return out;
}

bool HttpResponseReader::parseStatusLine(const QByteArray& line)
{
    // "HTTP/1.x SSS reason"; the reason may be empty or absent.
    const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line.at(7)) &&
                        line.at(8) == ' ' && isDigit(line.at(9)) && isDigit(line.at(10)) &&
                        isDigit(line.at(11)) && (line.size() == 12 || line.at(12) == ' ');
    // Example: HTTP/1.1 200 OK passes with reason OK, and a 12-byte HTTP/1.0 404 passes with an
    // empty reason. HTTP/2 200, or a code without a space after it, fails.
    if (!shaped) {
        fail(QStringLiteral("not an HTTP/1.1 status line: ") + quoted(line), false);
        return false;
    }
    m_http10 = line.at(7) == '0';
    m_status = line.mid(9, 3).toInt();
    if (m_status < 100) {
        fail(QStringLiteral("not an HTTP/1.1 status line: ") + quoted(line), false);
        return false;
    }
    m_reason = line.mid(13);
    return true;
}

bool HttpResponseReader::parseField(const QByteArray& line)
{
    // A folded line continues the one before in a way not every reader
    // agrees on.
    if (line.startsWith(' ') || line.startsWith('\t')) {
        fail(QStringLiteral("a folded header line"), true);
        return false;
    }
    const int colon = line.indexOf(':');
    // A colon at the very start, or none at all, leaves the name empty; the value may still hold
    // colons.
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
        fail(QStringLiteral("a header line without a name: ") + quoted(line), true);
        return false;
    }
    if (m_headers.size() >= maxHeaders) {
        fail(QStringLiteral("more than %1 header lines").arg(maxHeaders), false);
        return false;
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

// The head is over: an interim answer starts the next; a final one frames
// its body. False after an interim answer.
bool HttpResponseReader::headEnded()
{
    if (m_status < 200) {
        // 101 fails. Any other 1xx clears the status, the fields and the head budget, and the
        // state stays Head, so the next status line starts a new head with the full 64 KiB.
        if (m_status == 101) {
            fail(QStringLiteral("a protocol switch nobody asked for"), false);
            return true;
        }
        m_statusRead = false;
        m_headers.clear();
        m_headBytes = 0;
        return false;
    }
    frame();
    return true;
}

void HttpResponseReader::frame()
{
    // These never carry a body, whatever their fields say; a 1xx never reaches this point.
    if (m_headRequest || m_status == 204 || m_status == 304) {
        m_framing = Framing::None;
        m_state = State::Done;
        return;
    }
    const QList<QByteArray> codings = values("transfer-encoding");
    const QList<QByteArray> lengths = values("content-length");
    if (!codings.isEmpty()) {
        if (!lengths.isEmpty()) {
            fail(QStringLiteral("a length beside a transfer coding"), true);
            return;
        }
        // Only a single coding is accepted, and it must be chunked, in any case: gzip, chunked
        // gives two values and fails.
        if (codings.size() != 1 || qstricmp(codings.first().constData(), "chunked") != 0) {
            fail(QStringLiteral("transfer-coded as ") + QString::fromLatin1(codings.join(", ")),
                 true);
            return;
        }
        m_framing = Framing::Chunked;
        m_step = Step::SizeLine;
        m_state = State::Body;
        return;
    }
    if (!lengths.isEmpty()) {
        for (const QByteArray& length : lengths) {
            // Eighteen digits are at most 999999999999999999, which is below 2^63, so toLongLong
            // cannot overflow.
            if (length.size() > maxLengthDigits ||
                !std::all_of(length.begin(), length.end(), isDigit)) {
                fail(QStringLiteral("a length that is not a number: ") + quoted(length), true);
                return;
            }
            // The lengths are compared as numbers, so Content-Length: 5, 05 passes and 5, 6 fails.
            if (length.toLongLong() != lengths.first().toLongLong()) {
                fail(QStringLiteral("two lengths: %1 and %2")
                         .arg(QString::fromLatin1(lengths.first()), QString::fromLatin1(length)),
                     true);
                return;
            }
        }
        m_framing = Framing::Length;
        m_length = lengths.first().toLongLong();
        m_remaining = m_length;
        m_state = m_length == 0 ? State::Done : State::Body;
        return;
    }
    m_framing = Framing::Close;
    m_state = State::Body;
}

void HttpResponseReader::readHead(QByteArray& input)
{
    while (m_state == State::Head) {
        QByteArray line;
        // The limit shrinks with each line taken, so the whole head, not just one line, is held to
        // maxHeadBytes. Each line counts two bytes for its end, even when a bare LF ended it.
        if (!takeLine(input, line, maxHeadBytes - m_headBytes))
            return;
        m_headBytes += line.size() + 2;
        if (!m_statusRead) {
            if (!parseStatusLine(line))
                return;
            m_statusRead = true;
        } else if (line.isEmpty()) {
            headEnded();
        } else if (!parseField(line)) {
            return;
        }
    }
}

void HttpResponseReader::readChunked(QByteArray& input, QByteArray& body)
{
    // The steps run SizeLine, Data, DataEnd and back to SizeLine, until a zero size leads to
    // Trailer and its empty line leads to Done. Each step returns when the input runs short, and
    // the next call resumes there.
    while (m_state == State::Body) {
        switch (m_step) {
        case Step::SizeLine: {
            QByteArray line;
            if (!takeLine(input, line, maxChunkLineBytes))
                return;
            // Extensions after ";" carry nothing the body needs.
            const int extension = line.indexOf(';');
            QByteArray size = (extension < 0 ? line : line.left(extension)).trimmed();
            const QByteArray digits = size;
            // Leading zeros go before the digits are counted, keeping one, so 000 reads as 0 and a
            // padded size is not refused. Fifteen digits reach at most 2^60 - 1.
            while (size.size() > 1 && size.startsWith('0'))
                size.remove(0, 1);
            if (size.isEmpty() ||
                !std::all_of(size.begin(), size.end(), [](char c) { return hexValue(c) >= 0; })) {
                fail(QStringLiteral("an unreadable chunk size: ") + quoted(digits), true);
                return;
            }
            if (size.size() > maxChunkSizeDigits) {
                fail(QStringLiteral("a chunk size that does not fit: ") + quoted(digits), true);
                return;
            }
            qint64 value = 0;
            for (const char c : size)
                value = value * 16 + hexValue(c);
            m_remaining = value;
            m_step = value == 0 ? Step::Trailer : Step::Data;
            break;
        }
        case Step::Data: {
            const qint64 n = qMin<qint64>(m_remaining, input.size());
            if (n == 0)
                return;
            body.append(input.constData(), int(n));
            input.remove(0, int(n));
            m_remaining -= n;
            m_bodyBytes += n;
            if (m_remaining == 0)
                m_step = Step::DataEnd;
            break;
        }
        case Step::DataEnd:
            if (input.size() < 2)
                return;
            // Only CRLF may follow a chunk's data, although lines elsewhere may end in a bare LF.
            if (!input.startsWith("\r\n")) {
                fail(QStringLiteral("a chunk longer than its size"), true);
                return;
            }
            input.remove(0, 2);
            m_step = Step::SizeLine;
            break;
        case Step::Trailer: {
            QByteArray line;
            // Trailer lines are read and dropped, and they count against what the head left of
            // maxHeadBytes.
            if (!takeLine(input, line, maxHeadBytes - m_headBytes))
                return;
            m_headBytes += line.size() + 2;
            if (line.isEmpty())
                m_state = State::Done;
            break;
        }
        }
    }
}

void HttpResponseReader::read(QByteArray& input, QByteArray& body)
{
    if (m_state == State::Head)
        readHead(input);
    if (m_state != State::Body || input.isEmpty())
        return;
    switch (m_framing) {
    case Framing::Length: {
        const qint64 n = qMin<qint64>(m_remaining, input.size());
        // When the rest of the length covers all the input, the input is appended whole instead of
        // copied in part; otherwise the bytes past the length stay in input for the caller.
        if (n == input.size()) {
            body.append(input);
            input.clear();
        } else {
            body.append(input.constData(), int(n));
            input.remove(0, int(n));
        }
        m_remaining -= n;
        m_bodyBytes += n;
        if (m_remaining == 0)
            m_state = State::Done;
        break;
    }
    case Framing::Close:
        m_bodyBytes += input.size();
        body.append(input);
        input.clear();
        break;
    case Framing::Chunked:
        readChunked(input, body);
        break;
    case Framing::None:
        break;
    }
}

void HttpResponseReader::closed()
{
    if (m_state == State::Body && m_framing == Framing::Close) {
        m_state = State::Done;
        return;
    }
    // Done and Failed answers stay as they are; a head or a framed body that is still open is cut.
    if (m_state == State::Head || m_state == State::Body)
        failCut(m_bodyBytes);
}

bool HttpResponseReader::reusable() const
{
    // Example: Connection: keep-alive, close gives two options and refuses reuse, and an HTTP/1.0
    // answer is never reused.
    if (!provenWhole() || m_http10)
        return false;
    for (const QByteArray& option : values("connection")) {
        if (qstricmp(option.constData(), "close") == 0)
            return false;
    }
    return true;
}

} // namespace ConnectGlobals
