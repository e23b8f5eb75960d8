// The reply, content and progress log lines of the bridge's network replies.
#include "app/bridge/reply_log.h"

#include "app/bridge/reply_errors.h"

namespace ConnectGlobals {

namespace {

constexpr int contentLogLength = 150;

// Addresses whose replies are never logged: built-in resources, pictures,
// JSON and translation files.
bool quietAddress(const QString& address)
{
    // A match anywhere in the address counts, so a folder or query holding ".json" or ".png"
    // silences the reply too.
    if (address.startsWith(QLatin1String("qrc:")))
        return true;
    for (const char* marker : {".png", ".jpg", ".gif", ".json", "/translation_"}) {
        if (address.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

} // namespace

QString replyLogLine(const QUrl& address, int status, const QString& reason, int error,
                     const QUrl& redirectTarget)
{
    // Every status 200 reply is silent, whatever its error; any other status, 0 included, gets a
    // line unless the address is quiet.
    if (status == 200 || quietAddress(address.toString()))
        return QString();
    QString line = QStringLiteral("Reply: ") + address.path() + QStringLiteral(", status: ") +
                   QString::number(status) + QStringLiteral(", reason: ") + reason +
                   QStringLiteral(", ") + networkErrorName(error);
    if (status == 302 && !redirectTarget.isEmpty())
        line += QStringLiteral(", redirected to: ") + redirectTarget.toString();
    return line;
}

QString replyContentLogLine(const QString& address, const QByteArray& body, int status, bool force)
{
    // A status of exactly 300 is logged only when force is set.
    if (!(force || status > 300) || quietAddress(address))
        return QString();
    QString text = QString::fromUtf8(body.constData(), body.size());
    text.remove(QChar(u'\0')).remove(QChar(u'\n')).remove(QChar(u'\t')).remove(QChar(u'\r'));
    // The cut comes after the control characters are removed, so up to 150 of the remaining
    // characters are kept; a body holding only those characters leaves no line.
    text.truncate(contentLogLength);
    if (text.isEmpty())
        return QString();
    return QStringLiteral("Content:\n ") + text + QStringLiteral("...");
}

QString progressCounts(qint64 received, qint64 previous, qint64 total)
{
    // The first count is the growth since the previous signal: received 1500 after previous 1000
    // reads "500/1500 (prev: 1000)".
    return QStringLiteral("Bytes received: %0/%1 (prev: %2), Bytes total: %3")
        .arg(received - previous)
        .arg(received)
        .arg(previous)
        .arg(total);
}

} // namespace ConnectGlobals
