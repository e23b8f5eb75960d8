// Application services for the pages: settings, start at login, system
// facts, the browser, the clipboard, the log file, secrets and local files.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include "app/common/offline_paths.h"
#include "app/logging/app_log.h"
#include "app/platform/systemhooks.h"
#include "connectlib/common/common.h"
#include "connectlib/logging/logger.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSysInfo>
#include <QUrl>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

// Longest secret a page may ask for.
constexpr int maxSecretLength = 1024;

// text as a script string literal that no content can leave.
QString scriptStringLiteral(const QString& text)
{
    // Wraps text in single quotes and escapes, one character at a time, whatever could end the
    // literal or the script line: backslash, both quote marks, CR, LF and the JavaScript line
    // terminators U+2028 and U+2029. Angle brackets become hex escapes, so the literal text holds
    // none. For example, a'b becomes 'a\'b'.
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\'':
            out += QLatin1String("\\'");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '<':
            out += QLatin1String("\\x3c");
            break;
        case '>':
            out += QLatin1String("\\x3e");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            // Any other control character below 0x20 becomes a two-digit hex escape, so a tab
            // (0x09) becomes \x09.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('\'');
}

} // namespace

void JsObject::SLOT_saveAppSetting(QString key, QString value)
{
    Common::setSettingsValue(key, value);
}

QString JsObject::SLOT_loadAppSetting(QString key)
{
    return Common::getSettingsValue(key);
}

void JsObject::SLOT_initConfigs()
{
    emit d->requests->SIGNAL_initConfigs();
}

void JsObject::SLOT_reinitConfigurations()
{
    d->initVariables();
    // The stored language reaches the script only through scriptStringLiteral. A value containing
    // quotes or line breaks therefore stays one string argument.
    SLOT_evaluateJS(
        QStringLiteral("App.Common.loadTranslationFile(this, %0, App.syncMain.url_translations, "
                       "settingsTrLoad);")
            .arg(scriptStringLiteral(Common::getSettingsValue(QStringLiteral("language")))));
}

void JsObject::SLOT_setApplicationToStartAtLogin(bool enable)
{
    // The autostart entry is keyed by the app_name setting.
    Common::setApplicationAutostart(Common::getSettingsValue(QStringLiteral("app_name")), enable);
}

QString JsObject::SLOT_getOSVersion()
{
    // Only the kernel's major number is kept, so a kernel version of 5.15.0 gives linux5.
    return QStringLiteral("linux") + QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 0);
}

QString JsObject::SLOT_getOSname()
{
    return QStringLiteral("linux");
}

bool JsObject::SLOT_openExternalLink(QString url)
{
    const QUrl address = QUrl::fromUserInput(url);
    // The scheme is lowercased so that HTTPS or MailTo pass the same check. fromUserInput gives a
    // bare host name the http scheme.
    const QString scheme = address.scheme().toLower();
    // Other schemes reach local files and custom handlers.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto")) {
        logLine(QStringLiteral("External link refused: ") + url);
        // A refused link is logged and answered with false, and nothing is opened.
        return false;
    }
    return SystemHooks::openUrl(address);
}

void JsObject::SLOT_copyToClipboard(QString text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString JsObject::SLOT_getLogFilePath()
{
    return ConnectLib::Logger::instance()->getCurrentFile();
}

QString JsObject::SLOT_getSecret(int len)
{
    // Lengths outside 0..1024 are clamped and logged. A request for 5000 generates with length
    // 1024, and one for -3 generates with length 0.
    const int length = qBound(0, len, maxSecretLength);
    if (length != len)
        logLine(QStringLiteral("Secret length ") + QString::number(len) +
                QStringLiteral(" clamped to ") + QString::number(length));
    const QString secret = Common::generateSecret(length);
    // The secret is also stored as the page variable appsecret, besides being returned.
    SLOT_saveVariable(QStringLiteral("appsecret"), secret);
    return secret;
}

bool JsObject::SLOT_hasOfflineFile(QString fileName)
{
    // Only names inside the program's folder.
    const QString path = ConnectGlobals::offlineReadPath(fileName);
    // An empty path means the name was refused, and the answer is false without a disk check.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool JsObject::SLOT_deleteFwUpdFiles()
{
    return Common::deleteFWUpdateFiles();
}
