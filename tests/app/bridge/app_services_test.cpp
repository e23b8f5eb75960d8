// The application services the bridge gives the pages.
#include "tests/app/bridge/bridge_fixture.h"

#include "app/platform/systemhooks.h"
#include "connectlib/common/common.h"
#include "tests/app/support/url_handlers.h"
#include "tests/support/param_name.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

using ConnectLib::Common;
using RavoSync::Test::BridgeTest;
using RavoSync::Test::clearRecordedUrls;
using RavoSync::Test::recordedUrls;

class BridgeServices : public BridgeTest {};

TEST_F(BridgeServices, SecretsAreStoredAndBounded)
{
    // A zero length gives an empty string. The "old" value saved under appsecret is not read back
    // afterwards, so a page cannot plant a secret under that name and have it returned.
    EXPECT_EQ(m_bridge->SLOT_getSecret(0), QString());
    m_bridge->SLOT_saveVariable(QStringLiteral("appsecret"), QStringLiteral("old"));
    EXPECT_EQ(m_bridge->SLOT_getSecret(0), QString());
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("appsecret")), QString());

    // A positive length gives exactly that many characters, and the same string becomes the
    // appsecret variable.
    const QString secret = m_bridge->SLOT_getSecret(16);
    EXPECT_EQ(secret.size(), 16);
    EXPECT_EQ(m_bridge->SLOT_getVariable(QStringLiteral("appsecret")), secret);

    // 1 << 30 is 1073741824, above the cap, so the result is cut to 1024 characters and the log
    // quotes the requested number. A negative length gives an empty string rather than a clamped
    // one.
    EXPECT_EQ(m_bridge->SLOT_getSecret(1 << 30).size(), 1024);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Secret length 1073741824 clamped to 1024")));
    EXPECT_EQ(m_bridge->SLOT_getSecret(-3), QString());
}

// One row of the link table: a URL and whether the bridge should hand it to the desktop and report
// success.
struct LinkCase {
    const char* url;
    bool opened;
};

// Lets gtest print the URL of a failing row instead of the struct's raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.url;
}

class ExternalLinks : public BridgeTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ExternalLinks, OnlyWebAndMailAddressesGoToTheDesktop)
{
    // The recorder keeps URLs across calls, so it is emptied first and only this row's link is
    // counted.
    clearRecordedUrls();
    const QString url = QString::fromLatin1(GetParam().url);
    // The slot's answer must match the row. An opened link is recorded exactly once, as
    // QUrl::fromUserInput parses it. A refused one reaches nothing and is logged with the URL
    // appended verbatim.
    EXPECT_EQ(m_bridge->SLOT_openExternalLink(url), GetParam().opened);
    if (GetParam().opened) {
        ASSERT_EQ(recordedUrls().size(), 1);
        EXPECT_EQ(recordedUrls().first(), QUrl::fromUserInput(url));
    } else {
        EXPECT_TRUE(recordedUrls().isEmpty());
        EXPECT_TRUE(m_log.contains(QStringLiteral("External link refused: ") + url));
    }
}

// Only the https, http and mailto rows open. The file, smb and javascript rows must be refused
// before any opener is asked.
INSTANTIATE_TEST_SUITE_P(Table, ExternalLinks,
                         ::testing::Values(LinkCase{"https://www.ravo.test/help", true},
                                           LinkCase{"http://www.ravo.test/", true},
                                           LinkCase{"mailto:support@ravo.test", true},
                                           LinkCase{"file:///etc/passwd", false},
                                           LinkCase{"smb://x", false},
                                           LinkCase{"javascript:x", false}),
                         zarvo::test::printed_name());

// Links go through the program's desktop opener, whose answer the page gets.
TEST_F(BridgeServices, ExternalLinksGoThroughTheDesktopOpener)
{
    // The opener hook records every URL it is given and returns whatever `answer` holds, so the
    // test decides what the desktop reports.
    QList<QUrl> opened;
    bool answer = false;
    SystemHooks::setOpenUrl([&](const QUrl& url) {
        opened.append(url);
        return answer;
    });
    clearRecordedUrls();
    // With answer false, an allowed link still returns false: the slot passes on the opener's
    // verdict, not just its own scheme check.
    EXPECT_FALSE(m_bridge->SLOT_openExternalLink(QStringLiteral("https://www.ravo.test/a")));
    answer = true;
    EXPECT_TRUE(m_bridge->SLOT_openExternalLink(QStringLiteral("https://www.ravo.test/b")));
    // The file link is refused before the hook, which is why `opened` ends with only the a and b
    // links.
    EXPECT_FALSE(m_bridge->SLOT_openExternalLink(QStringLiteral("file:///etc/passwd")));
    // The hook is reset so later tests use the usual opener again. recordedUrls staying empty
    // shows the hook replaced that opener instead of running beside it.
    SystemHooks::setOpenUrl(nullptr);

    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://www.ravo.test/a")),
                                   QUrl(QStringLiteral("https://www.ravo.test/b"))}));
    EXPECT_TRUE(recordedUrls().isEmpty());
}

TEST_F(BridgeServices, TextGoesToTheClipboard)
{
    m_bridge->SLOT_copyToClipboard(QStringLiteral("copied text"));
    // Read back from the application clipboard, the same one the slot wrote to.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));
}

// The stored name is only shown: the entry is the program's own, and a
// name a page stored never reaches another program's entry.
TEST_F(BridgeServices, StartAtLoginWritesOnlyTheProgramsOwnEntry)
{
    // The test writes real files into this folder. The assertion stops it unless the folder lies
    // under XDG_CONFIG_HOME.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/autostart");
    ASSERT_TRUE(folder.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    // Lists plain files only, so the folder itself existing, or its . and .. entries, never count
    // as an entry.
    const auto entries = [&] { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); };

    // With no app_name stored, enabling start at login writes nothing.
    Common::setSettingsValue(QStringLiteral("app_name"), QString());
    m_bridge->SLOT_setApplicationToStartAtLogin(true);
    EXPECT_TRUE(entries().isEmpty());

    // Once a name is stored, the entry is still called ravosync.desktop, not after the name, and
    // disabling removes it again.
    Common::setSettingsValue(QStringLiteral("app_name"), QStringLiteral("RavoSyncBridgeTest"));
    m_bridge->SLOT_setApplicationToStartAtLogin(true);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("ravosync.desktop")});
    m_bridge->SLOT_setApplicationToStartAtLogin(false);
    EXPECT_TRUE(entries().isEmpty());

    // A foreign entry survives a page that names it.
    ASSERT_TRUE(QDir().mkpath(folder));
    // A hand-made entry for another program. The page then stores that program's name and toggles
    // start at login on and off.
    const QByteArray foreign("[Desktop Entry]\nType=Application\nName=Backup\nExec=backup\n");
    QFile agent(folder + QStringLiteral("/backup-agent.desktop"));
    ASSERT_TRUE(agent.open(QIODevice::WriteOnly));
    agent.write(foreign);
    agent.close();
    loadStubPage();
    js(QStringLiteral("JSObject.SLOT_saveAppSetting('app_name', 'backup-agent');"
                      "JSObject.SLOT_setApplicationToStartAtLogin(true);"
                      "JSObject.SLOT_setApplicationToStartAtLogin(false);"));
    // Its bytes are unchanged and it is the only entry left: the toggle neither overwrote nor
    // deleted it, and left no ravosync.desktop behind.
    ASSERT_TRUE(agent.open(QIODevice::ReadOnly));
    EXPECT_EQ(agent.readAll(), foreign);
    agent.close();
    EXPECT_EQ(entries(), QStringList{QStringLiteral("backup-agent.desktop")});
    // Removing the file and clearing app_name keeps both out of later tests.
    agent.remove();
    Common::setSettingsValue(QStringLiteral("app_name"), QString());
}

TEST_F(BridgeServices, OfflineFilesOnlyBesideTheProgram)
{
    const QString dir = QCoreApplication::applicationDirPath();
    // The process id in the name keeps parallel runs from sharing one file.
    const QString name =
        QStringLiteral("bridge_offline_%1.txt").arg(QCoreApplication::applicationPid());
    QFile file(dir + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString parentRoute =
        QStringLiteral("../") + QFileInfo(dir).fileName() + QLatin1Char('/') + name;

    // Only a bare name of an existing file beside the program passes. Missing, absolute,
    // parent-relative and empty names all give false.
    EXPECT_TRUE(m_bridge->SLOT_hasOfflineFile(name));
    EXPECT_FALSE(m_bridge->SLOT_hasOfflineFile(QStringLiteral("missing_offline_file.txt")));
    EXPECT_FALSE(m_bridge->SLOT_hasOfflineFile(QStringLiteral("/etc/hosts")));
    EXPECT_FALSE(m_bridge->SLOT_hasOfflineFile(QStringLiteral("../x")));
    EXPECT_FALSE(m_bridge->SLOT_hasOfflineFile(parentRoute));
    EXPECT_FALSE(m_bridge->SLOT_hasOfflineFile(QString()));
    file.remove();
}

TEST_F(BridgeServices, LinuxNames)
{
    EXPECT_EQ(m_bridge->SLOT_getOSname(), QStringLiteral("linux"));
    // The version must be "linux" followed by at least one digit and nothing else. The actual text
    // is printed on failure.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^linux\\d+$"))
                    .match(m_bridge->SLOT_getOSVersion())
                    .hasMatch())
        << m_bridge->SLOT_getOSVersion().toStdString();
}

// A language code reaches the page as text; anything else found in the
// settings file reaches it as no language.
struct LanguageCase {
    // name becomes the gtest case name, stored is written raw to the settings, and given is what
    // the page must receive.
    const char* name;
    const char* stored;
    const char* given;
};

class PageLanguage : public BridgeTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(PageLanguage, ReachesThePageAsText)
{
    loadStubPage();
    Common::getSettingsValue(QStringLiteral("language"));
    // Written through plain QSettings rather than Common, so the value reaches the bridge as if
    // found in the settings file.
    QSettings().setValue(QStringLiteral("language"), QString::fromUtf8(GetParam().stored));
    // Reinitialising makes the bridge reread the language and pass it to the page. The setting is
    // cleared right after so later tests never inherit it.
    js(QStringLiteral("JSObject.SLOT_reinitConfigurations();"));
    Common::setSettingsValue(QStringLiteral("language"), QString());
    // Exactly one translation call reaches the page: the language as its first argument and "tr/"
    // as its second.
    ASSERT_EQ(js(QStringLiteral("Stub.translations.length")).toInt(), 1);
    EXPECT_EQ(js(QStringLiteral("Stub.translations[0][0]")).toString(),
              QString::fromUtf8(GetParam().given));
    EXPECT_EQ(js(QStringLiteral("Stub.translations[0][1]")).toString(), QStringLiteral("tr/"));
    // Still undefined: neither script fragment in the stored value ran in the page.
    EXPECT_EQ(js(QStringLiteral("typeof window.injected")).toString(), QStringLiteral("undefined"));
}

// The script row mixes quotes, a backslash, a newline and script tags. It must arrive as an empty
// language, not as text.
INSTANTIATE_TEST_SUITE_P(
    Table, PageLanguage,
    ::testing::Values(LanguageCase{"code", "zh_CN", "zh_CN"},
                      LanguageCase{"script",
                                   "de'); window.injected = 1; ('\\\"\n</script>"
                                   "<script>window.injected=2;",
                                   ""}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

TEST_F(BridgeServices, SettingsLogAndRequests)
{
    // Save and load round-trip. Saving an empty value then clears the setting for later tests.
    m_bridge->SLOT_saveAppSetting(QStringLiteral("delaynew"), QStringLiteral("3000"));
    EXPECT_EQ(m_bridge->SLOT_loadAppSetting(QStringLiteral("delaynew")), QStringLiteral("3000"));
    m_bridge->SLOT_saveAppSetting(QStringLiteral("delaynew"), QString());
    EXPECT_EQ(m_bridge->SLOT_getLogFilePath(), ConnectLib::Logger::instance()->getCurrentFile());

    // Both requests are forwarded to the synchroniser stub once each, in call order.
    m_bridge->SLOT_initConfigs();
    m_bridge->SLOT_resync();
    EXPECT_EQ(m_stub->callNames(),
              (QStringList{QStringLiteral("initConfigs"), QStringLiteral("resync")}));

    // Called with an id it stores the device. Called without one it returns the stored id.
    m_bridge->SLOT_dontAutosyncDevice(QStringLiteral("ABCD1234"));
    EXPECT_EQ(m_bridge->SLOT_dontAutosyncDevice(), QStringLiteral("ABCD1234"));
}

// A page spells a read-only key as the settings store will file it: with
// slashes the store drops, or in other letters. Each is refused, logged
// and leaves the built-in value.
struct KeySpelling {
    // pattern holds %1 where the key goes, and upperCase turns the key to capitals before
    // substitution.
    const char* name;
    const char* pattern; // %1 is the key
    bool upperCase;
};

void PrintTo(const KeySpelling& c, std::ostream* os)
{
    *os << c.name;
}

struct ReadOnlyKey {
    const char* key;
};

void PrintTo(const ReadOnlyKey& c, std::ostream* os)
{
    *os << c.key;
}

// Combine crosses 5 keys with 7 spellings, giving 35 cases.
class ReadOnlySpellings
    : public BridgeTest,
      public ::testing::WithParamInterface<std::tuple<ReadOnlyKey, KeySpelling>> {};

TEST_P(ReadOnlySpellings, AreRefusedAndLogged)
{
    const QString key = QString::fromLatin1(std::get<0>(GetParam()).key);
    const KeySpelling& spelling = std::get<1>(GetParam());
    // For example apploginname with "//%1//" gives "//apploginname//", and with UpperCase gives
    // "APPLOGINNAME".
    const QString spelled =
        QString::fromLatin1(spelling.pattern).arg(spelling.upperCase ? key.toUpper() : key);
    // The value is read before the save. After the refused save, both the bridge and Common must
    // still give it.
    const QString before = m_bridge->SLOT_loadAppSetting(key);
    m_bridge->SLOT_saveAppSetting(spelled, QStringLiteral("../../page-value"));
    EXPECT_EQ(m_bridge->SLOT_loadAppSetting(key), before);
    EXPECT_EQ(Common::getSettingsValue(key), before);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Could not save sensitive information: ") + spelled))
        << m_log.lines().join(QLatin1Char('\n')).toStdString();
    // Nothing filed under any spelling of it either.
    for (const QString& stored : QSettings().allKeys())
        EXPECT_NE(stored.section(QLatin1Char('/'), -1).toLower(), key) << stored.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnlySpellings,
    ::testing::Combine(::testing::Values(ReadOnlyKey{"loginwithapp"},
                                         ReadOnlyKey{"savereadwritefiles"},
                                         ReadOnlyKey{"apploginname"}, ReadOnlyKey{"apploginapikey"},
                                         ReadOnlyKey{"offlinefiledir"}),
                       ::testing::Values(KeySpelling{"Plain", "%1", false},
                                         KeySpelling{"LeadingSlash", "/%1", false},
                                         KeySpelling{"TrailingSlash", "%1/", false},
                                         KeySpelling{"DoubledSlashes", "//%1//", false},
                                         KeySpelling{"BothEnds", "/%1/", false},
                                         KeySpelling{"UpperCase", "%1", true},
                                         KeySpelling{"InAGroup", "auth/%1", false})),
    [](const ::testing::TestParamInfo<std::tuple<ReadOnlyKey, KeySpelling>>& info) {
        // Case names read like apploginname_InAGroup.
        return std::string(std::get<0>(info.param).key) + "_" + std::get<1>(info.param).name;
    });

TEST_F(BridgeServices, FirmwareWorkingFolderIsDeleted)
{
    const QString folder = Common::getFWUpdateDataPath();
    // A SYS folder inside the firmware data path must be gone after the delete reports success.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/SYS")));
    EXPECT_TRUE(m_bridge->SLOT_deleteFwUpdFiles());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/SYS")));
}

} // namespace
