/*
 * Tests the settings layer reached through Common: the built-in resource files, reading built-in
 * defaults and the host table, writing through to the native per-user QSettings file, that file's
 * mode, logging of writes that fail, stores that cannot be read, read-only keys, language checks,
 * filling in the application identity, concurrent first reads, and parsing of a run-config XML
 * file. Most tests write with Common::setSettingsValue, then read back both through
 * Common::getSettingsValue and directly through store(), which opens the same file under
 * XDG_CONFIG_HOME. Log output is caught by connecting to the Logger's SIGNAL_logPrint, and Qt
 * warnings by a MessageCapture. Tests such as EmptyStoreReadsTheBuiltInDefaults and
 * EmptyKeyStoresNothing expect the store to start empty.
 */
#include "connectlib/common/common.h"
#include "connectlib/logging/logger.h"
#include "tests/connectlib/support/another_user.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

using ConnectLib::Common;
using namespace ConnectLib::Test;

namespace {

// A key and the text it should read as; an empty value means an empty QString is expected.
struct KeyValue {
    const char* key;
    const char* value;
};

// Rows hold UTF-8 C strings, some with non-ASCII bytes, so every key and value goes through
// fromUtf8 before it is compared.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Opens the file setSettingsValue writes, $XDG_CONFIG_HOME/<organization>/<application>.conf in
// native format, so a test sees the stored text without any defaults or checks that Common
// applies.
QSettings store()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zarvo"),
                     QStringLiteral("ZarvoRavoSync"));
}

// Runs before any call into ktlib: loading the library registers them.
TEST(BuiltInFiles, HostsConfHasTheFiveLinesWithCrLf)
{
    // A Qt resource path. Comparing whole bytes catches a missing \r or a changed line order as
    // well as a changed value.
    QFile file(QStringLiteral(":/resources/hosts.conf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("contenturl=https://content.ravo.test/contentserver\r\n"
                                         "remoteurl=https://content.ravo.test/v2\r\n"
                                         "ravourl=https://www.ravo.test\r\n"
                                         "ravologinname=\r\n"
                                         "ravologinpass=\r\n"));
}

// A pre-order walk: each element's tag is added before its children's, so names follows document
// order; for example <auth><username/><password/></auth> gives auth, username, password. An
// element with a type attribute is also recorded as "tag=type".
void collectElements(const QDomElement& parent, QStringList& names, QStringList& readOnly)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        names << e.tagName();
        if (e.hasAttribute(QStringLiteral("type")))
            readOnly << e.tagName() + QLatin1Char('=') + e.attribute(QStringLiteral("type"));
        collectElements(e, names, readOnly);
    }
}

TEST(BuiltInFiles, ConfigXmlListsTheKeysInOrder)
{
    QFile file(QStringLiteral(":/resources/config.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&file));
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("config"));

    QStringList names;
    QStringList readOnly;
    collectElements(doc.documentElement(), names, readOnly);
    // auth appears together with its two children, username and password, in place, so moving a
    // key or nesting it differently fails the test.
    EXPECT_EQ(names, QStringList({"ktversion",        "auth",
                                  "username",         "password",
                                  "testmasterid",     "mapdata_url",
                                  "localdatadir",     "fwupdateimageurl",
                                  "loginwithapp",     "savereadwritefiles",
                                  "delaynew",         "language",
                                  "openwebaftersync", "startwithos",
                                  "startonrun",       "closeaftersync",
                                  "proxyname",        "proxyport",
                                  "proxytype",        "proxyusername",
                                  "proxypassword",    "nwreqtimer",
                                  "apploginname",     "apploginapikey",
                                  "offlinefiledir"}));
    // These are the five keys that ReadOnlyKeysAreNeverWritten expects setSettingsValue to refuse.
    EXPECT_EQ(readOnly, QStringList({"loginwithapp=readonly", "savereadwritefiles=readonly",
                                     "apploginname=readonly", "apploginapikey=readonly",
                                     "offlinefiledir=readonly"}));
    // childNodes counts every kind of node, not only elements, so text or a comment added under
    // auth also changes this count.
    EXPECT_EQ(doc.documentElement().firstChildElement(QStringLiteral("auth")).childNodes().size(),
              2);
}

TEST(Settings, EmptyStoreReadsTheBuiltInDefaults)
{
    // Keys whose default is empty read as empty, and so do unknown keys and the empty key.
    // Delaynew reads empty while delaynew reads 2000, so lookup is case-sensitive.
    const std::vector<KeyValue> rows = {
        {"ktversion", "0.0.0.1"},
        {"delaynew", "2000"},
        {"proxytype", "1"},
        {"closeaftersync", "false"},
        {"openwebaftersync", "true"},
        {"nwreqtimer", "60"},
        {"loginwithapp", "false"},
        {"savereadwritefiles", "true"},
        {"localdatadir", "C:/temp/ravosynctest"},
        {"mapdata_url", "http://maps.ravo.test/maps/test.map"},
        {"apploginapikey", "BrindleHarpLockKey"},
        {"apploginname", "Zarvo Connect"},
        {"offlinefiledir", "resources"},
        {"username", ""},
        {"language", ""},
        {"auth", ""},
        {"Delaynew", ""},
        {"no_such_key", ""},
        {"", ""},
    };
    for (const KeyValue& row : rows)
        EXPECT_EQ(Common::getSettingsValue(s(row.key)), s(row.value)) << row.key;
}

TEST(Settings, BuiltInHostTable)
{
    // These values come from hosts.conf, checked above, and not from config.xml.
    const std::vector<KeyValue> rows = {
        {"contenturl", "https://content.ravo.test/contentserver"},
        {"remoteurl", "https://content.ravo.test/v2"},
        {"ravourl", "https://www.ravo.test"},
        {"ravologinname", ""},
        {"ravologinpass", ""},
    };
    for (const KeyValue& row : rows)
        EXPECT_EQ(Common::getSettingsValue(s(row.key)), s(row.value)) << row.key;
    // initHostConfig is expected to succeed even after the host table has already been served.
    EXPECT_TRUE(Common::initHostConfig());
}

TEST(Settings, StoredValuesAndEmptyTextAsUnset)
{
    struct Row {
        const char* key;
        const char* stored;
        const char* read;
    };
    // Storing empty text counts as unset: delaynew then reads its default 2000, and language reads
    // its empty default. lastsync is not among config.xml's keys, yet it is stored and read back.
    const std::vector<Row> rows = {
        {"language", "", ""},
        {"delaynew", "", "2000"},
        {"openwebaftersync", "false", "false"},
        {"proxytype", "2", "2"},
        {"testmasterid", "-1", "-1"},
        {"lastsync", "3;2026-03-14T10:00:00Z", "3;2026-03-14T10:00:00Z"},
    };
    for (const Row& row : rows) {
        Common::setSettingsValue(s(row.key), s(row.stored));
        EXPECT_EQ(Common::getSettingsValue(s(row.key)), s(row.read)) << row.key;
    }
    // Written through to the user's settings file at once.
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") +
                              QStringLiteral("/Zarvo/ZarvoRavoSync.conf")));
    // Reads the stored text directly, so the test sees the value as written and not a default
    // filled in by Common.
    EXPECT_EQ(store().value(QStringLiteral("openwebaftersync")).toString(),
              QStringLiteral("false"));
}

// The store holds the proxy password: its file is the owner's alone, whether
// the write makes it or finds it readable by others, whatever the umask.
TEST(Settings, FileIsOwnerOnlyAfterEveryWrite)
{
    struct Row {
        const char* label;
        bool existing;       // a file is there before the write
        mode_t existingMode; // its mode then
    };
    const std::vector<Row> rows = {
        {"fresh store", false, 0},
        {"store readable by others", true, 0644},
        {"store writable by the group", true, 0664},
    };
    const QString file =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zarvo/ZarvoRavoSync.conf");
    // With a 022 umask a new file would be 0644, so the 0600 checked below can come only from the
    // settings code.
    const mode_t oldMask = ::umask(022);
    for (const Row& row : rows) {
        // Removed on each round, so the fresh row starts with no file and the other rows start
        // from the mode they plant.
        QFile::remove(file);
        if (row.existing) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            // The planted proxyname is checked later, to show that the write keeps what was
            // already stored.
            ASSERT_TRUE(writeFile(file, "[General]\nproxyname=old.test\n")) << row.label;
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), row.existingMode), 0);
        }
        Common::setSettingsValue(QStringLiteral("proxypassword"), QStringLiteral("secret"));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << row.label;
        // Masking with 07777 drops the file-type bits but keeps setuid, setgid and sticky, so the
        // check demands exactly 0600.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << row.label;
        EXPECT_EQ(store().value(QStringLiteral("proxypassword")).toString(),
                  QStringLiteral("secret"))
            << row.label;

        if (row.existing) {
            EXPECT_EQ(store().value(QStringLiteral("proxyname")).toString(),
                      QStringLiteral("old.test"))
                << row.label;
        }

        // A second write replaces the file again and keeps the mode.
        Common::setSettingsValue(QStringLiteral("proxyusername"), QStringLiteral("someone"));
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << row.label;
        EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << row.label;
        EXPECT_EQ(store().value(QStringLiteral("proxyusername")).toString(),
                  QStringLiteral("someone"))
            << row.label;
    }
    ::umask(oldMask);
}

// A settings file that cannot be written stores nothing: that is said in
// the log, once, naming the key, and said again after a write succeeded.
TEST(Settings, AWriteThatFailsIsLoggedOncePerKind)
{
    // The folder must be gone before writeFile can put a plain file at its path.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zarvo");
    ASSERT_TRUE(Common::deleteLocalDirectory(folder));
    // A file where the folder goes stops even root from writing.
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    QStringList logged;
    QObject::connect(ConnectLib::Logger::instance(), &ConnectLib::Logger::SIGNAL_logPrint,
                     [&](const QString& line) { logged << line; });
    // Two failed writes with different keys give one log line, which names only the first key.
    Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("a.test"));
    Common::setSettingsValue(QStringLiteral("proxyport"), QStringLiteral("8080"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("] Settings not saved (proxyname) in ") + folder +
                                   QStringLiteral("/ZarvoRavoSync.conf: the file cannot be "
                                                  "written")))
        << logged[0].toStdString();

    // Removing the blocking file lets the next write succeed. That success logs nothing, and it
    // makes the failure at the next blocked write be logged again, so the count goes from 1 to 2.
    ASSERT_TRUE(QFile::remove(folder));
    Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("a.test"));
    EXPECT_EQ(logged.size(), 1);
    ASSERT_TRUE(Common::deleteLocalDirectory(folder));
    ASSERT_TRUE(writeFile(folder, "not a folder"));
    Common::setSettingsValue(QStringLiteral("proxyport"), QStringLiteral("8080"));
    EXPECT_EQ(logged.size(), 2);
}

// A settings file the program cannot read: every start would be a first use
// with nothing stored. The log and the terminal say once that it could not
// be read, why and where; a setting asked to be saved is not, the log says
// why, and the file stays as it was.
struct UnreadableStore {
    const char* name;
    // Makes the file unreadable: false when this process cannot.
    bool (*make)(const QString& file);
    // The system's error text, which appears inside the parentheses of the logged message.
    const char* reason;
};

void PrintTo(const UnreadableStore& row, std::ostream* os)
{
    *os << row.name;
}

class UnreadableSettings : public ::testing::TestWithParam<UnreadableStore> {};

TEST_P(UnreadableSettings, AreSaidOnTheLogAndTheTerminalAndKept)
{
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zarvo");
    const QString file = folder + QStringLiteral("/ZarvoRavoSync.conf");
    ASSERT_TRUE(Common::deleteLocalDirectory(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Skipped here when the process can make no unreadable file; the row still runs through
    // UnreadableSettingsAsAnotherUser.
    if (!GetParam().make(file))
        GTEST_SKIP() << "runs in UnreadableSettingsAsAnotherUser.*";
    struct stat before {};
    // lstat and not stat, so the self-link row examines the link itself, which stat would fail to
    // resolve.
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &before), 0);
    // Empty for anything but a link. It is compared again at the end to show that the link was not
    // replaced.
    const QString target = QFile::symLinkTarget(file);

    QStringList logged;
    const QMetaObject::Connection connection =
        QObject::connect(ConnectLib::Logger::instance(), &ConnectLib::Logger::SIGNAL_logPrint,
                         [&](const QString& line) { logged << line.section(QLatin1Char(']'), 2); });
    MessageCapture messages;
    // Reads still give the built-in defaults, because the stored settings are not used.
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("proxytype")), QStringLiteral("1"));
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("delaynew")), QStringLiteral("2000"));
    Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("a.test"));
    // Disconnected before the checks, so only lines from these three calls are counted.
    QObject::disconnect(connection);

    const QString said = QStringLiteral("Settings file ") + file +
                         QStringLiteral(" could not be read (") + QLatin1String(GetParam().reason) +
                         QStringLiteral("): the stored settings are not used, and nothing is "
                                        "written to it.");
    // Exactly two lines: the read failure once, although three calls met it, then the refused save
    // naming its key.
    EXPECT_EQ(logged, (QStringList{QLatin1Char(' ') + said,
                                   QStringLiteral(" Settings not saved (proxyname) in ") + file +
                                       QStringLiteral(": the file cannot be read")}));
    std::vector<QString> warnings;
    for (const MessageCapture::Message& message : messages.messages()) {
        if (message.type == QtWarningMsg)
            warnings.push_back(message.text);
    }
    // The terminal gets the read failure once, as a warning with the same text as the log.
    EXPECT_EQ(warnings, std::vector<QString>{said});
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
    // Same inode, mode, size and modification time: the file was neither replaced nor rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(QFile::symLinkTarget(file), target);

    // Readable again, and saved: the next failure is news again.
    ASSERT_TRUE(Common::deleteLocalDirectory(folder));
    // Once the folder is deleted the store can be written again, and the value reads back.
    Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("a.test"));
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("proxyname")), QStringLiteral("a.test"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableSettings,
    ::testing::Values(
        UnreadableStore{"AFolderInItsPlace", [](const QString& file) { return QDir().mkdir(file); },
                        "Is a directory"},
        UnreadableStore{"ALinkToItself",
                        [](const QString& file) { return QFile::link(file, file); },
                        "Too many levels of symbolic links"},
        // As left by a start under another user (sudo); root reads it anyway.
        UnreadableStore{"NotReadableByTheUser",
                        [](const QString& file) {
                            // Mode 0200 lets the owner write but not read. The lambda reports
                            // false where readsEveryFile holds, and that false is what skips the
                            // row.
                            return writeFile(file, "[General]\nproxyname=kept.test\n") &&
                                   ::chmod(QFile::encodeName(file).constData(), 0200) == 0 &&
                                   !readsEveryFile();
                        },
                        "Permission denied"}),
    [](const ::testing::TestParamInfo<UnreadableStore>& info) {
        // The row's name becomes the instance name that runAsAnotherUser's filter selects below.
        return std::string(info.param.name);
    });

TEST(UnreadableSettingsAsAnotherUser, RunsTheRowsRootWouldRead)
{
    // Runs the NotReadableByTheUser row, matched by this gtest filter pattern, as a user whose
    // reads the file's mode does block.
    runAsAnotherUser(QStringLiteral("Table/UnreadableSettings.*/NotReadableByTheUser"));
}

TEST(Settings, ReadOnlyKeysAreNeverWritten)
{
    // The same five keys that config.xml marks type="readonly".
    const QStringList keys = {
        QStringLiteral("loginwithapp"),   QStringLiteral("savereadwritefiles"),
        QStringLiteral("apploginname"),   QStringLiteral("apploginapikey"),
        QStringLiteral("offlinefiledir"),
    };
    QStringList logged;
    QObject::connect(ConnectLib::Logger::instance(), &ConnectLib::Logger::SIGNAL_logPrint,
                     [&](const QString& line) { logged << line; });

    for (const QString& key : keys) {
        const QString before = Common::getSettingsValue(key);
        Common::setSettingsValue(key, QStringLiteral("changed"));
        // The value is unchanged and the key never reaches the file, so the default keeps being
        // served.
        EXPECT_EQ(Common::getSettingsValue(key), before) << key.toStdString();
        EXPECT_FALSE(store().contains(key)) << key.toStdString();
    }
    // One log line per refused key, in the order the keys were tried.
    ASSERT_EQ(logged.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(logged[i].endsWith(QStringLiteral("] Could not save sensitive information: ") +
                                       keys[i]))
            << logged[i].toStdString();
}

// The language goes into request headers and translation file names: only a
// language code (or the empty text, no language) is stored, and anything
// else found in the store reads as no language.
struct LanguageRow {
    const char* label;
    const char* value;
    // Needed because value may hold a NUL, as in "de\0X", which strlen would cut to 2.
    int size; // characters of value
    bool code;
};

void PrintTo(const LanguageRow& row, std::ostream* os)
{
    *os << row.label;
}

class Language : public ::testing::TestWithParam<LanguageRow> {
protected:
    // The explicit size keeps characters after an embedded NUL, so the Nul row is 4 characters
    // long.
    QString value() const { return QString::fromLatin1(GetParam().value, GetParam().size); }
};

TEST_P(Language, OnlyACodeIsWritten)
{
    const LanguageRow& row = GetParam();
    // Seeds a valid code, so a rejected write shows up as fi staying in place.
    Common::setSettingsValue(QStringLiteral("language"), QStringLiteral("fi"));
    QStringList logged;
    QObject::connect(ConnectLib::Logger::instance(), &ConnectLib::Logger::SIGNAL_logPrint,
                     [&](const QString& line) { logged << line; });
    Common::setSettingsValue(QStringLiteral("language"), value());
    // A code replaces fi. Anything else leaves fi both in the file and in what is read.
    const QString stored = row.code ? value() : QStringLiteral("fi");
    EXPECT_EQ(store().value(QStringLiteral("language")).toString(), stored);
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("language")), stored);
    if (row.code) {
        EXPECT_TRUE(logged.isEmpty());
    } else {
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].endsWith(
            QStringLiteral("] Setting not saved, not a language code: language")))
            << logged[0].toStdString();
    }
}

TEST_P(Language, AnythingElseStoredReadsAsNoLanguage)
{
    const LanguageRow& row = GetParam();
    // Written straight to the file, past the check, as another writer might leave it.
    store().setValue(QStringLiteral("language"), value());
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("language")), row.code ? value() : QString());
    // However the key is spelled.
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("/language/")),
              row.code ? value() : QString());
}

// Accepted rows are empty, two letters, or two letters with a part joined by '_' or '-'. Rejected
// rows hold control characters, a NUL, a path, a space, a non-ASCII byte, one letter, a whole
// word, an empty or leading part, or a nine-letter part.
INSTANTIATE_TEST_SUITE_P(
    Table, Language,
    ::testing::Values(
        LanguageRow{"Empty", "", 0, true}, LanguageRow{"de", "de", 2, true},
        LanguageRow{"zh_CN", "zh_CN", 5, true}, LanguageRow{"zh_Hans", "zh-Hans", 7, true},
        LanguageRow{"pt_BR", "pt-BR", 5, true},
        LanguageRow{"CrLf", "de\r\nX-Injected: yes", 19, false},
        LanguageRow{"Cr", "de\rX", 4, false}, LanguageRow{"Lf", "de\nX", 4, false},
        LanguageRow{"Nul", "de\0X", 4, false}, LanguageRow{"Tab", "de\t", 3, false},
        LanguageRow{"Path", "../../x", 7, false}, LanguageRow{"Blank", "de DE", 5, false},
        LanguageRow{"OneLetter", "d", 1, false}, LanguageRow{"Word", "deutsch", 7, false},
        LanguageRow{"EmptyPart", "de_", 3, false}, LanguageRow{"LeadingPart", "_de", 3, false},
        LanguageRow{"LongPart", "de-abcdefghi", 12, false},
        LanguageRow{"NonAscii", "d\xe9", 2, false}),
    ::testing::PrintToStringParamName());

TEST(Settings, EmptyKeyStoresNothing)
{
    // An empty key writes nothing at all, and it reads back as an empty QString.
    Common::setSettingsValue(QString(), QStringLiteral("x"));
    EXPECT_TRUE(store().allKeys().isEmpty());
    EXPECT_EQ(Common::getSettingsValue(QString()), QString());
}

TEST(Settings, HostKeysAreServedOnlyFromTheHostTable)
{
    // The value is stored as given, yet reads still return the hosts.conf entry.
    Common::setSettingsValue(QStringLiteral("contenturl"), QStringLiteral("https://elsewhere"));
    EXPECT_EQ(store().value(QStringLiteral("contenturl")).toString(),
              QStringLiteral("https://elsewhere"));
    EXPECT_EQ(Common::getSettingsValue(QStringLiteral("contenturl")),
              QStringLiteral("https://content.ravo.test/contentserver"));
}

TEST(Settings, IdentityIsFilledInOnlyWhenIncomplete)
{
    // An empty domain makes the identity incomplete, so all three parts are replaced, including
    // the organization and application names that were set.
    QCoreApplication::setOrganizationName(QStringLiteral("Acme"));
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Tool"));
    Common::setSettingsValue(QStringLiteral("proxyname"), QStringLiteral("proxy.test"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Zarvo"));
    EXPECT_EQ(QCoreApplication::organizationDomain(), QStringLiteral("zarvo.test"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("ZarvoRavoSync"));
    EXPECT_EQ(store().value(QStringLiteral("proxyname")).toString(), QStringLiteral("proxy.test"));

    // A complete identity set by the program is kept, and so is its store.
    QCoreApplication::setOrganizationName(QStringLiteral("Acme"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("acme.test"));
    QCoreApplication::setApplicationName(QStringLiteral("Tool"));
    Common::setSettingsValue(QStringLiteral("proxyport"), QStringLiteral("8080"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Acme"));
    // A default-constructed QSettings follows the application identity, so the value went to the
    // Acme/Tool file and not to store().
    EXPECT_EQ(QSettings().value(QStringLiteral("proxyport")).toString(), QStringLiteral("8080"));
    EXPECT_FALSE(store().contains(QStringLiteral("proxyport")));
}

TEST(Settings, ConcurrentFirstCallsAllSeeTheLoadedConfiguration)
{
    // Each thread counts itself in, then spins until all eight have started, so their first reads
    // overlap as closely as possible. Every thread must still see both the config.xml default and
    // the host table.
    constexpr int threadCount = 8;
    std::atomic<int> ready{0};
    std::vector<QString> delays(threadCount);
    std::vector<QString> contents(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < threadCount) {
            }
            delays[i] = Common::getSettingsValue(QStringLiteral("delaynew"));
            contents[i] = Common::getSettingsValue(QStringLiteral("contenturl"));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(delays[i], QStringLiteral("2000")) << i;
        EXPECT_EQ(contents[i], QStringLiteral("https://content.ravo.test/contentserver")) << i;
    }
}

TEST(RunConfig, BrokenXmlIsReportedAndLeavesNoValues)
{
    zarvo::test::temp_dir dir;
    const QString file = QString::fromStdString((dir / "broken.xml").string());
    // delaynew is never closed, so parsing fails at </config>.
    ASSERT_TRUE(writeFile(file, "<config>\n<delaynew>5</config>\n"));
    QDomDocument doc;
    MessageCapture messages;

    // The failure returns false and warns with the line and the parser's message, and the document
    // is left with no values, not even the root element.
    EXPECT_FALSE(Common::initRunConfig(doc, file));
    EXPECT_TRUE(messages.contains(QtWarningMsg,
                                  QStringLiteral("Error while parsing the config.xml, line:")));
    EXPECT_TRUE(messages.contains(QtWarningMsg, QStringLiteral(", message: ")));
    EXPECT_EQ(Common::getNodeValue(doc, QStringLiteral("delaynew")), QString());
    EXPECT_EQ(Common::getNodeValue(doc, QStringLiteral("config")), QString());
}

TEST(RunConfig, MissingFileLeavesTheDocumentAsItWas)
{
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QStringLiteral("<config><a>1</a></config>")));
    // A file that is missing returns false and leaves the existing document untouched.
    EXPECT_FALSE(Common::initRunConfig(doc, QStringLiteral("/nonexistent/config.xml")));
    EXPECT_EQ(Common::getNodeValue(doc, QStringLiteral("a")), QStringLiteral("1"));
}

TEST(RunConfig, NodesAreFoundOnlyWhenUnique)
{
    zarvo::test::temp_dir dir;
    const QString file = QString::fromStdString((dir / "config.xml").string());
    // Holds a nested username, a tag that appears twice, and an element with a readonly type
    // attribute.
    ASSERT_TRUE(writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<config><auth><username>m\xc3\xa4ri</username></auth>"
                                "<twice>1</twice><twice>2</twice>"
                                "<locked type=\"readonly\">x</locked></config>"));
    QDomDocument doc;
    ASSERT_TRUE(Common::initRunConfig(doc, file));

    // A nested tag is found wherever it sits. A tag that appears twice reads as empty, like a
    // missing one. A readonly element is still read.
    const std::vector<KeyValue> rows = {
        {"username", "m\xc3\xa4ri"}, {"twice", ""}, {"missing", ""}, {"locked", "x"}};
    for (const KeyValue& row : rows)
        EXPECT_EQ(Common::getNodeValue(doc, s(row.key)), s(row.value)) << row.key;
    // The duplicated tag gives a null node and not the first match.
    EXPECT_TRUE(Common::getNode(doc, QStringLiteral("twice")).isNull());
    EXPECT_EQ(Common::getNode(doc, QStringLiteral("locked")).attribute(QStringLiteral("type")),
              QStringLiteral("readonly"));
}

} // namespace
