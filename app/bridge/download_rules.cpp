/*
 * Holds the rules a download must pass before and after it runs: checks on the address, the file
 * name, request headers and the device id, and whether a finished reply's bytes are provably its
 * whole body. It also holds the size caps a whole-body download is held to, the progress percent,
 * and the request time-out read from settings. The only shared state is the whole-body limit,
 * which setWholeBodyLimit changes and wholeBodyLimit and wholeBodyRefusal read.
 */
#include "app/bridge/download_rules.h"

#include "app/logging/app_log.h"
#include "app/network/strict_http_reply.h"
#include "connectlib/common/common.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace ConnectGlobals {

namespace {

// Used whenever "nwreqtimer" is missing or not a positive number.
constexpr int defaultTimeoutSeconds = 60;
// A stored time-out is a page's to write: a reply that hangs ends within this,
// so no sync (and no device it serves) waits on it for days.
constexpr int maxTimeoutSeconds = 300;
constexpr qint64 defaultWholeBodyLimit = qint64(512) * 1024 * 1024;
// Atomic, so a setter and its readers need no lock.
std::atomic<qint64> wholeBodyLimitBytes{defaultWholeBodyLimit};

// ASCII digits and letters only, so no sign, blank or digit from another script passes.
bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

QString fileNameOf(const QString& url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

bool hasInstallerExtension(const QString& filename)
{
    // Lowered so ".ZIP" or ".Dmg" match too.
    const QString lower = filename.toLower();
    for (const char* extension : {".exe", ".dmg", ".app", ".zip", ".pkg"}) {
        if (lower.endsWith(QLatin1String(extension)))
            return true;
    }
    return false;
}

bool isHttpsAddress(const QString& url)
{
    if (!url.startsWith(QLatin1String("https://")))
        return false;
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.host().isEmpty();
}

QString headerRefusal(const QNetworkRequest& request)
{
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        const bool control = std::any_of(value.begin(), value.end(), [](char c) {
            // Cast so bytes of 0x80 and above, negative in a signed char, are not counted; tab, CR
            // and LF are all below 0x20.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
        if (control)
            return QStringLiteral("Request refused, control character in header: ") +
                   QString::fromLatin1(name);
    }
    return QString();
}

std::optional<quint64> deviceIdFromHex(const QString& text)
{
    // At most 16 digits fit 64 bits, so the conversion cannot overflow.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    for (const QChar c : text) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    bool ok = false;
    const quint64 id = text.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return id;
}

qint64 announcedSize(QNetworkReply* reply)
{
    // An encoded body's length counts encoded bytes, not the ones received.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return -1;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 size = length.toLongLong(&ok);
    // A missing header gives an invalid variant, so ok stays false and the result is -1.
    return ok && size >= 0 ? size : -1;
}

QString wholeBodyDoubt(QNetworkReply* reply, qint64 received)
{
    // Checked in order; the first doubt found is the one reported.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206)
        return QStringLiteral("206 Partial Content, and no range was asked for");
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return QStringLiteral("encoded as ") + QString::fromLatin1(encoding);
    // Unset means another client read the reply; set but empty means its framing was proven.
    const QVariant framing = reply->property(framingDoubtProperty);
    if (!framing.isValid())
        return QStringLiteral("read by a client that does not check its framing");
    if (!framing.toString().isEmpty())
        return framing.toString();
    const qint64 announced = announcedSize(reply);
    // An unknown size (-1) skips this comparison.
    if (announced >= 0 && announced != received)
        return QStringLiteral("%1 bytes of %2 announced").arg(received).arg(announced);
    return QString();
}

qint64 wholeBodyLimit()
{
    return wholeBodyLimitBytes.load();
}

void setWholeBodyLimit(qint64 bytes)
{
    // Zero or a negative value restores the default.
    wholeBodyLimitBytes.store(bytes > 0 ? bytes : defaultWholeBodyLimit);
}

QString wholeBodyRefusal(qint64 received, qint64 total, const QString& folder)
{
    // The larger of the two, so an oversized announced total refuses before its bytes arrive; a
    // total of -1 leaves received.
    const qint64 size = qMax(received, total);
    if (size > wholeBodyLimit())
        return QStringLiteral("%1 bytes, more than the limit of %2")
            .arg(size)
            .arg(wholeBodyLimit());
    if (!folder.isEmpty()) {
        const QStorageInfo storage(folder);
        // An invalid storage, such as a missing folder, skips the free-space check.
        if (storage.isValid() && size > storage.bytesAvailable())
            return QStringLiteral("%1 bytes, more than the %2 free in %3")
                .arg(size)
                .arg(storage.bytesAvailable())
                .arg(folder);
    }
    return QString();
}

int downloadPercent(qint64 received, qint64 total)
{
    if (total < 0)
        return -1;
    // Received 50 of 200 gives 25; more received than announced is clamped to 100.
    if (total == 0 || received <= 0)
        return 0;
    // received * 100 overflows only beyond 92 PB.
    return int(qMin<qint64>(received, total) * 100 / total);
}

int requestTimeoutMs()
{
    const QString text = ConnectLib::Common::getSettingsValue(QStringLiteral("nwreqtimer"));
    bool ok = false;
    // Trimmed, so " 90 " gives 90 s, while "90s" fails and falls to the default.
    const qlonglong seconds = text.trimmed().toLongLong(&ok);
    if (!ok || seconds <= 0) {
        logLine(QStringLiteral("nwreqtimer is not a positive number of seconds: '") + text +
                QStringLiteral("', using ") + QString::number(defaultTimeoutSeconds));
        return defaultTimeoutSeconds * 1000;
    }
    if (seconds > maxTimeoutSeconds) {
        logLine(QStringLiteral("nwreqtimer above %1 seconds: '%2', using %1")
                    .arg(maxTimeoutSeconds)
                    .arg(text));
        return maxTimeoutSeconds * 1000;
    }
    // Safe in int: seconds is at most 300 here, so 600 became 300000 ms above.
    return int(seconds) * 1000;
}

} // namespace ConnectGlobals
