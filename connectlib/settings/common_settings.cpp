#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "connectlib/settings/host_config.h"
#include "connectlib/settings/settings_file_mode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Q_INIT_RESOURCE must be used outside any namespace. The shared library
// registers its resources at load; the static flavour needs this call.
static void registerKtlibResources()
{
    Q_INIT_RESOURCE(ktlib);
}

namespace ConnectLib {

namespace {

const QString builtInConfig = QStringLiteral(":/resources/config.xml");
const QString hostFileName = QStringLiteral("hosts.conf");

bool isHostKey(const QString& key)
{
    static const QStringList hostKeys = {
        QStringLiteral("contenturl"),    QStringLiteral("remoteurl"),     QStringLiteral("ravourl"),
        QStringLiteral("ravologinname"), QStringLiteral("ravologinpass"),
    };
    return hostKeys.contains(key);
}

// The built-in defaults and the host table. Loaded once; the first settings
// call may come from a device-library thread as well as from the UI thread.
struct Configuration {
    std::once_flag loaded;
    std::mutex mutex; // guards doc and hosts: QDom is not safe for shared reads
    QDomDocument doc;
    QMap<QString, QString> hosts;
};

Configuration& configuration()
{
    static Configuration config;
    return config;
}

void ensureResources()
{
    static const bool registered = (registerKtlibResources(), true);
    Q_UNUSED(registered);
}

void ensureLoaded()
{
    Configuration& config = configuration();
    std::call_once(config.loaded, [&config] {
        QDomDocument doc;
        Common::initRunConfig(doc, builtInConfig);
        {
            std::lock_guard<std::mutex> lock(config.mutex);
            config.doc = doc;
        }
        Common::initHostConfig();
    });
}

// The settings store is the default QSettings of the application identity;
// fill it in when the program has not set all of it.
void ensureIdentity()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (QCoreApplication::organizationName().isEmpty() ||
        QCoreApplication::organizationDomain().isEmpty() ||
        QCoreApplication::applicationName().isEmpty()) {
        QCoreApplication::setOrganizationName(QStringLiteral("Zarvo"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("zarvo.test"));
        QCoreApplication::setApplicationName(QStringLiteral("ZarvoRavoSync"));
    }
}

QString defaultValue(const QString& key)
{
    Configuration& config = configuration();
    std::lock_guard<std::mutex> lock(config.mutex);
    return Common::getNodeValue(config.doc, key);
}

// The key as the settings store files it: it drops leading, trailing and
// doubled "/".
QString storedKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

void collectReadOnlyNames(const QDomDocument& doc, const QDomElement& parent, QStringList& names)
{
    for (QDomElement element = parent.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (element.attribute(QStringLiteral("type")) == QLatin1String("readonly") &&
            !Common::getNode(doc, element.tagName()).isNull())
            names.append(element.tagName().toLower());
        collectReadOnlyNames(doc, element, names);
    }
}

// A read-only key stays read-only however a caller spells it: checked as the
// store files it, part by part, in any letters (the native store elsewhere
// ignores case).
bool isReadOnly(const QString& key)
{
    Configuration& config = configuration();
    std::lock_guard<std::mutex> lock(config.mutex);
    QStringList readOnly;
    collectReadOnlyNames(config.doc, config.doc.documentElement(), readOnly);
    const QStringList parts = storedKey(key).toLower().split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (readOnly.contains(part))
            return true;
    }
    return false;
}

// Why the settings file cannot be read, or empty when it can or is not
// there (a first start). Qt takes a file it cannot even look at for a
// missing one, and would write over it.
QString unreadableReason(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? QString()
                                                   : QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular)
        return QString();
    return S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                               : QStringLiteral("not a regular file");
}

// Each kind of failure is said once, until things work again.
class OnceEach {
public:
    // True when reason (empty: it worked) is news.
    bool isNew(const QString& reason)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (reason == m_said)
            return false;
        m_said = reason;
        return !reason.isEmpty();
    }

private:
    std::mutex m_mutex;
    QString m_said;
};

// A store that cannot be read makes every start a first use with nothing
// stored: the log and the terminal say so, and where.
void reportRead(const QString& path, const QString& reason)
{
    static OnceEach said;
    if (!said.isNew(reason))
        return;
    const QString line = QStringLiteral("Settings file ") + path +
                         QStringLiteral(" could not be read (") + reason +
                         QStringLiteral("): the stored settings are not used, and nothing is "
                                        "written to it.");
    Logger::instance()->logPrint(appendLogPrefix(line));
    qWarning().noquote() << line;
}

// A store that cannot be written would count every start as a first use
// without a word: each kind of failure is logged once, until a write works
// again. reason: empty when the write worked.
void reportWrite(const QString& path, const QString& key, const QString& reason)
{
    static OnceEach said;
    if (!said.isNew(reason))
        return;
    Logger::instance()->logPrint(appendLogPrefix(QStringLiteral("Settings not saved (") + key +
                                                 QStringLiteral(") in ") + path +
                                                 QStringLiteral(": ") + reason));
}

// The store as the program reads and writes it; a file that cannot be read
// is reported.
struct Store {
    QSettings settings;
    QString unreadable;

    Store()
        : unreadable(unreadableReason(settings.fileName()))
    {
        reportRead(settings.fileName(), unreadable);
    }
};

// The user interface language goes into the headers of requests and into
// the names of translation files: only a language code ("en", "zh_CN",
// "pt-BR") is stored, and anything else in the store counts as unset. The
// key is matched as the read-only keys are.
bool isLanguageKey(const QString& key)
{
    return storedKey(key).compare(QLatin1String("language"), Qt::CaseInsensitive) == 0;
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Two or three letters, then parts of one to eight letters or digits, each
// after a "-" or "_".
bool isLanguageCode(const QString& text)
{
    const QStringList parts =
        QString(text).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    const QString& primary = parts.first();
    if (primary.size() < 2 || primary.size() > 3 ||
        !std::all_of(primary.begin(), primary.end(), isAsciiLetter))
        return false;
    return std::all_of(parts.begin() + 1, parts.end(), [](const QString& part) {
        return !part.isEmpty() && part.size() <= 8 &&
               std::all_of(part.begin(), part.end(), isAsciiLetterOrDigit);
    });
}

QString applicationDirPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString Common::getSettingsValue(const QString& key)
{
    ensureLoaded();
    if (key.isEmpty())
        return QString();
    if (isHostKey(key)) {
        Configuration& config = configuration();
        std::lock_guard<std::mutex> lock(config.mutex);
        return config.hosts.value(key);
    }
    ensureIdentity();
    const QString value = Store().settings.value(key).toString();
    if (value.isEmpty() || (isLanguageKey(key) && !isLanguageCode(value)))
        return defaultValue(key);
    return value;
}

void Common::setSettingsValue(const QString& key, const QString& value)
{
    ensureLoaded();
    if (storedKey(key).isEmpty())
        return;
    ensureIdentity();
    if (isReadOnly(key)) {
        Logger::instance()->logPrint(
            appendLogPrefix(QStringLiteral("Could not save sensitive information: ") + key));
        return;
    }
    // The empty text unsets the language.
    if (isLanguageKey(key) && !value.isEmpty() && !isLanguageCode(value)) {
        Logger::instance()->logPrint(
            appendLogPrefix(QStringLiteral("Setting not saved, not a language code: ") + key));
        return;
    }
    // A file that cannot be read is left as it is: what it holds may be
    // readable again later.
    Store store;
    QSettings& settings = store.settings;
    if (!store.unreadable.isEmpty()) {
        reportWrite(settings.fileName(), key, QStringLiteral("the file cannot be read"));
        return;
    }
    // The store holds the proxy password: its file is the owner's alone
    // before the first value reaches it, and stays so after QSettings has
    // replaced it on writing.
    keepSettingsFileOwnerOnly(settings.fileName());
    settings.setValue(key, value);
    settings.sync();
    const QSettings::Status status = settings.status();
    reportWrite(settings.fileName(), key,
                status == QSettings::NoError       ? QString()
                : status == QSettings::AccessError ? QStringLiteral("the file cannot be written")
                                                   : QStringLiteral("the file is not in settings "
                                                                    "format"));
    keepSettingsFileOwnerOnly(settings.fileName());
}

bool Common::initRunConfig(QDomDocument& doc, QString file)
{
    ensureResources();
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(input.readAll());
    input.close();

    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(text, false, &message, &line, &column)) {
        qWarning().nospace().noquote() << "Error while parsing the config.xml, line:" << line
                                       << ", col:" << column << ", message: " << message;
        qDebug().noquote() << text;
        // The parser may leave what it read before the error; a broken file
        // must not supply half of its values.
        doc.clear();
        return false;
    }
    return true;
}

bool Common::initHostConfig()
{
    ensureResources();
    const QString local = applicationDirPath() + QLatin1Char('/') + hostFileName;
    const QString file =
        QFile::exists(local) ? local : QStringLiteral(":/resources/") + hostFileName;

    // A file beside the program that cannot be read leaves the table empty:
    // it replaces the built-in copy even then.
    QString text;
    QFile input(file);
    if (input.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(input.readAll());
    const QMap<QString, QString> hosts = parseHostConfig(text);

    Configuration& config = configuration();
    std::lock_guard<std::mutex> lock(config.mutex);
    config.hosts = hosts;
    return !config.hosts.isEmpty();
}

QDomElement Common::getNode(const QDomDocument& doc, QString tag)
{
    const QDomNodeList nodes = doc.elementsByTagName(tag);
    return nodes.size() == 1 ? nodes.at(0).toElement() : QDomElement();
}

QString Common::getNodeValue(const QDomDocument& doc, QString tag)
{
    return getNode(doc, tag).text();
}

} // namespace ConnectLib
