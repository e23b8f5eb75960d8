// The program's own update through the fake content delivery: libraries in
// list order, then the installer, all saved byte-exact in the private
// self-update folder; refusals, failures and foreign replies.
#include "tests/app/bridge/web_fixture.h"

#include "connectlib/common/common.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/small_file_system.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/param_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

using ConnectLib::Common;
using RavoSync::Test::FakeRequest;
using RavoSync::Test::FakeWeb;
using RavoSync::Test::WebBridgeTest;

using ConnectLib::Test::filesBelow;
using ConnectLib::Test::readBytes;

// The update base. The first test passes it with a trailing slash and still expects the hand-over
// to report it without one; the others pass it bare. Both forms must lead to requests for
// "/rs/1.2/<name>".
const QString cdnBase = QStringLiteral("https://cdn.ravo.test/rs/1.2");

// Every test starts from an empty self-update folder, with a spy on the installer hand-over and
// the page's text setter replaced to record progress messages. The three update files are routed
// on the CDN host. Tests that need other answers replace the routes.
class SelfUpdate : public WebBridgeTest {
protected:
    void SetUp() override
    {
        WebBridgeTest::SetUp();
        // The folder is deleted so no file from an earlier test can satisfy a byte comparison.
        m_folder = Common::getSelfUpdateDataPath();
        ASSERT_FALSE(m_folder.isEmpty());
        ASSERT_TRUE(Common::deleteLocalDirectory(m_folder));
        // The path is read again after the delete, the same step repeated after each delete in the
        // tests below, and m_folder holds that value for every later comparison.
        m_folder = Common::getSelfUpdateDataPath();
        ASSERT_FALSE(m_folder.isEmpty());
        // The hand-over to the controller.
        m_installed = std::make_unique<QSignalSpy>(
            m_bridge->requests(), &BridgeRequests::SIGNAL_ravoSyncInstallerDownloadDone);
        // The progress page's message, as the page shows it.
        js(QStringLiteral("Stub.texts = []; App.Common.setText = function (id, key, args) {"
                          " Stub.texts.push(id + ' ' + key + (args ? ' ' + args.join('/') : ''));"
                          " }; updateProgressbarStatus = function () {};"));
        // Each file answers only on the host cdn.ravo.test, so a request sent elsewhere fails
        // instead of being served.
        m_web->setRoutes({
            file(QStringLiteral("/rs/1.2/libzarvo.so"), m_lib1),
            file(QStringLiteral("/rs/1.2/libktlib.so"), m_lib2),
            file(QStringLiteral("/rs/1.2/RavoSyncSetup.zip"), m_installer),
        });
    }
    void TearDown() override
    {
        // The spy is dropped before the base teardown.
        m_installed.reset();
        WebBridgeTest::TearDown();
        // Cleared after the base teardown so the stalled row's timer value cannot reach later
        // tests.
        Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString());
    }

    // Builds a rule that serves body on the CDN host. Base64 carries binary bytes, such as the NUL
    // in m_lib2, through JSON unchanged.
    static QJsonObject file(const QString& path, const QByteArray& body)
    {
        return rule(path, {{QStringLiteral("host"), QStringLiteral("cdn.ravo.test")},
                           {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}});
    }
    // Waits for the update's end: the installer or a failure.
    bool waitForEnd()
    {
        // Counts either ending, so a failure ends the wait at once instead of running out the 30 s
        // cap.
        return ConnectLib::Test::processUntil(
            [&] { return m_installed->count() + m_fail->count() > 0; }, 30000);
    }
    // The page's messages are joined with '|' and split again; an empty record comes back as one
    // empty string, not as an empty list.
    QStringList texts() { return js(QStringLiteral("Stub.texts.join('|')")).toString().split('|'); }
    // Only CDN requests count, so the page's own content-server traffic does not enter the
    // comparisons; the order is the order of arrival.
    QStringList requestedPaths()
    {
        QStringList paths;
        for (const FakeRequest& request : m_web->requests()) {
            if (request.host == QLatin1String("cdn.ravo.test"))
                paths << request.path;
        }
        return paths;
    }

    QString m_folder;
    // 300000 generated bytes, so its transfer is not a single small read.
    const QByteArray m_lib1 = FakeWeb::deterministicBody(300000);
    // Seven bytes given by explicit length, so the leading NUL is kept; it holds a NUL and high
    // bytes that only a byte-exact write keeps.
    const QByteArray m_lib2 = QByteArray("\x00\x7f\xff lib", 7);
    // An odd size, 70001 bytes, for the installer.
    const QByteArray m_installer = FakeWeb::deterministicBody(70001);
    std::unique_ptr<QSignalSpy> m_installed;
};

// Each library is fetched and saved in list order, then the installer. The progress count includes
// the installer (1/3 to 3/3), followed by the installing message. The hand-over gives the saved
// installer path and the base without its trailing slash. CDN requests carry no Authorization, use
// https and ask for octet-stream.
TEST_F(SelfUpdate, LibrariesInOrderThenTheInstallerWithoutCredentials)
{
    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(
        cdnBase + QLatin1Char('/'), QStringLiteral("RavoSyncSetup.zip"),
        {QStringLiteral("libzarvo.so"), QStringLiteral("libktlib.so")}));
    ASSERT_TRUE(waitForEnd());
    // gtest builds the streamed message only when the assertion fails, so first() is read only
    // when a failure exists.
    ASSERT_EQ(m_fail->count(), 0) << m_fail->first().at(1).toString().toStdString();
    ASSERT_EQ(m_installed->count(), 1);
    EXPECT_EQ(m_installed->first().at(0).toString(),
              m_folder + QStringLiteral("/RavoSyncSetup.zip"));
    EXPECT_EQ(m_installed->first().at(1).toString(), cdnBase);

    EXPECT_EQ(texts(), (QStringList{
                           QStringLiteral("progress_syncmessage ktupdate_downloading 1/3"),
                           QStringLiteral("progress_syncmessage ktupdate_downloading 2/3"),
                           QStringLiteral("progress_syncmessage ktupdate_downloading 3/3"),
                           QStringLiteral("progress_syncmessage ktupdate_installing"),
                       }));
    EXPECT_EQ(filesBelow(m_folder),
              (QStringList{QStringLiteral("RavoSyncSetup.zip"), QStringLiteral("libktlib.so"),
                           QStringLiteral("libzarvo.so")}));
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/libzarvo.so")), m_lib1);
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/libktlib.so")), m_lib2);
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/RavoSyncSetup.zip")), m_installer);

    EXPECT_EQ(requestedPaths(), (QStringList{QStringLiteral("/rs/1.2/libzarvo.so"),
                                             QStringLiteral("/rs/1.2/libktlib.so"),
                                             QStringLiteral("/rs/1.2/RavoSyncSetup.zip")}));
    for (const FakeRequest& request : m_web->requests()) {
        if (request.host != QLatin1String("cdn.ravo.test"))
            continue;
        EXPECT_FALSE(request.hasHeader(QStringLiteral("Authorization")))
            << request.path.toStdString();
        EXPECT_EQ(request.scheme, QStringLiteral("https"));
        EXPECT_EQ(request.header(QStringLiteral("Accept")),
                  QStringLiteral("application/octet-stream"));
    }
}

// An update given no library list, either empty or holding one empty name, reuses the list of the
// update before it. The deleted libktlib.so is fetched again in both rounds: three requests in
// all, each round counting 1/2 for one library plus the installer.
TEST_F(SelfUpdate, ASecondUpdateWithoutLibrariesReusesTheFirstList)
{
    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"),
                                              {QStringLiteral("libktlib.so")}));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(m_installed->count(), 1);
    m_installed->clear();
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/libktlib.so")));

    for (const QStringList& libs : {QStringList(), QStringList{QString()}}) {
        m_installed->clear();
        ASSERT_TRUE(
            m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"), libs));
        ASSERT_TRUE(waitForEnd());
        ASSERT_EQ(m_installed->count(), 1);
        EXPECT_EQ(readBytes(m_folder + QStringLiteral("/libktlib.so")), m_lib2);
    }
    // One request from the first update and one from each of the two reuse rounds.
    EXPECT_EQ(requestedPaths().count(QStringLiteral("/rs/1.2/libktlib.so")), 3);
    EXPECT_EQ(texts().count(QStringLiteral("progress_syncmessage ktupdate_downloading 1/2")), 3);
}

// One input the bridge must refuse before any request.
struct RefusalCase {
    const char* name;
    const char* url;
    const char* filename;
    QStringList libs;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateRefusals : public SelfUpdate, public ::testing::WithParamInterface<RefusalCase> {};

// A refused input makes SLOT_updateRavoSync return false at once. It reports one failure with
// "500", logs the format message, requests nothing and writes nothing.
TEST_P(UpdateRefusals, FailWith500AndRequestNothing)
{
    const RefusalCase& c = GetParam();
    // "\0" written as text stands for a NUL character.
    const QString filename =
        QString::fromUtf8(c.filename).replace(QStringLiteral("\\0"), QString(QChar(0)));
    EXPECT_FALSE(m_bridge->SLOT_updateRavoSync(QString::fromUtf8(c.url), filename, c.libs));
    ASSERT_EQ(m_fail->count(), 1);
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("500"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Update url not in accepted format: ")));
    // Anything started would have reached the fake by now: the page's own
    // requests are done and a refused update asks for nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestedPaths().isEmpty());
    EXPECT_EQ(m_installed->count(), 0);
    EXPECT_TRUE(filesBelow(m_folder).isEmpty());
}

// Only a lowercase https base is accepted, and an installer name such as "zip" without a ".zip"
// ending is refused. Names with a slash, backslash, NUL or "..", and an empty name after a real
// library, are refused. This differs from the list holding only an empty name, which the reuse
// test accepts.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateRefusals,
    ::testing::Values(
        RefusalCase{"wrongExtension", "https://cdn.ravo.test/rs", "RavoSyncSetup.run", {}},
        RefusalCase{"noExtension", "https://cdn.ravo.test/rs", "zip", {}},
        RefusalCase{"httpBase", "http://cdn.ravo.test/rs", "RavoSyncSetup.zip", {}},
        RefusalCase{"upperCaseScheme", "HTTPS://cdn.ravo.test/rs", "RavoSyncSetup.zip", {}},
        RefusalCase{"fileBase", "file:///tmp", "RavoSyncSetup.zip", {}},
        RefusalCase{"climbingInstaller", "https://cdn.ravo.test/rs", "../../x.zip", {}},
        RefusalCase{"installerInAFolder", "https://cdn.ravo.test/rs", "a/b.zip", {}},
        RefusalCase{"installerWithBackslash", "https://cdn.ravo.test/rs", "a\\b.zip", {}},
        RefusalCase{"installerWithNul", "https://cdn.ravo.test/rs", "a\\0b.zip", {}},
        RefusalCase{"libraryWithNul",
                    "https://cdn.ravo.test/rs",
                    "RavoSyncSetup.zip",
                    {QStringLiteral("libzarvo.so"),
                     QStringLiteral("a") + QChar(0) + QStringLiteral("b.so")}},
        RefusalCase{"libraryInAFolder",
                    "https://cdn.ravo.test/rs",
                    "RavoSyncSetup.zip",
                    {QStringLiteral("libzarvo.so"), QStringLiteral("a/b.so")}},
        RefusalCase{"climbingLibrary",
                    "https://cdn.ravo.test/rs",
                    "RavoSyncSetup.zip",
                    {QStringLiteral("../../libx.so")}},
        RefusalCase{"emptyLaterLibrary",
                    "https://cdn.ravo.test/rs",
                    "RavoSyncSetup.zip",
                    {QStringLiteral("libzarvo.so"), QString()}},
        RefusalCase{"dotDotLibrary",
                    "https://cdn.ravo.test/rs",
                    "RavoSyncSetup.zip",
                    {QStringLiteral("..")}}),
    zarvo::test::printed_name());

// One failing answer for the second library, the nwreqtimer setting to use, and the expected
// second argument of the failure.
struct FailureCase {
    const char* name;
    QJsonObject libraryRule; // the answer for "libktlib.so" (host and path added)
    const char* nwreqtimer;
    const char* flags;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateFailures : public SelfUpdate, public ::testing::WithParamInterface<FailureCase> {};

// The first library is saved and the second fails, so the installer is never asked for. Only
// libzarvo.so remains, and no part of libktlib.so.
TEST_P(UpdateFailures, EndTheUpdateWithoutAnInstallerOrAPartialFile)
{
    const FailureCase& c = GetParam();
    // Set before the update starts so its requests use this timer.
    Common::setSettingsValue(QStringLiteral("nwreqtimer"), QString::fromUtf8(c.nwreqtimer));
    // The row names only the answer; host and path are added here so the rule matches the
    // library's request.
    QJsonObject failing = c.libraryRule;
    failing.insert(QStringLiteral("host"), QStringLiteral("cdn.ravo.test"));
    failing.insert(QStringLiteral("path"), QStringLiteral("/rs/1.2/libktlib.so"));
    m_web->setRoutes({file(QStringLiteral("/rs/1.2/libzarvo.so"), m_lib1), failing,
                      file(QStringLiteral("/rs/1.2/RavoSyncSetup.zip"), m_installer)});

    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(
        cdnBase, QStringLiteral("RavoSyncSetup.zip"),
        {QStringLiteral("libzarvo.so"), QStringLiteral("libktlib.so")}));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(m_fail->count(), 1);
    EXPECT_EQ(m_fail->first().at(1).toString(), QString::fromUtf8(c.flags));
    EXPECT_EQ(m_installed->count(), 0);
    EXPECT_EQ(filesBelow(m_folder), QStringList{QStringLiteral("libzarvo.so")});
    EXPECT_FALSE(requestedPaths().contains(QStringLiteral("/rs/1.2/RavoSyncSetup.zip")));
}

// A redirect answer's keys, with a page but for 304.
QJsonObject redirectRule(int status)
{
    // The Location header points at another CDN path; a bridge that followed it would find no
    // route there.
    QJsonObject rule{
        {QStringLiteral("status"), status},
        {QStringLiteral("headers"),
         QJsonObject{{QStringLiteral("Location"), QStringLiteral("https://cdn.ravo.test/moved")}}}};
    // A 304 carries no body, so only the other redirect statuses get a page.
    if (status != 304)
        rule.insert(QStringLiteral("body"), QStringLiteral("<html>moved</html>"));
    return rule;
}

// A 404 or a redirect fails with its status as the flags. A body cut off after 5000 of 100000
// bytes fails with "0". A trickle of 1000 bytes every 60 s, with the timer setting "1", also fails
// with "0", within waitForEnd's 30 s.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateFailures,
    ::testing::Values(FailureCase{"notFound", QJsonObject{{QStringLiteral("status"), 404}}, "",
                                  "404"},
                      // A redirect's page is never the file.
                      FailureCase{"moved301", redirectRule(301), "", "301"},
                      FailureCase{"found302", redirectRule(302), "", "302"},
                      FailureCase{"notModified304", redirectRule(304), "", "304"},
                      FailureCase{"cutShort",
                                  QJsonObject{{QStringLiteral("bodySize"), 100000},
                                              {QStringLiteral("cutAfter"), 5000}},
                                  "", "0"},
                      FailureCase{"stalled",
                                  QJsonObject{{QStringLiteral("bodySize"), 100000},
                                              {QStringLiteral("trickle"),
                                               QJsonObject{{QStringLiteral("bytes"), 1000},
                                                           {QStringLiteral("intervalMs"), 60000}}}},
                                  "1", "0"}),
    zarvo::test::printed_name());

// A directory already holds the installer's name, so opening it for writing fails. The empty
// library list means the installer is the only file fetched.
TEST_F(SelfUpdate, AnInstallerThatCannotBeWrittenFailsAsAFileOperation)
{
    // A folder holds the installer's name.
    ASSERT_TRUE(QDir(m_folder).mkpath(QStringLiteral("RavoSyncSetup.zip/inside")));
    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"), {}));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(m_fail->count(), 1);
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("FILE_OPERATION_FAILED"));
    EXPECT_EQ(m_installed->count(), 0);
    // The log names the file by its base name, not by its full path.
    EXPECT_TRUE(m_log.contains(QStringLiteral("could not open file: RavoSyncSetup.zip")));
}

// An update file the disk cannot hold whole (the file-size limit stands in
// for a full disk; the file is smaller than the write buffer, so it first
// reaches the disk when put in place) is neither kept nor handed on.
TEST_F(SelfUpdate, AFileTheDiskCannotHoldIsNeitherKeptNorHandedOn)
{
    // 4000 bytes, above the 1024-byte limit set below. The library round serves it as libzarvo.so;
    // the installer round serves it as the installer and the seven-byte m_lib2 as the library.
    const QByteArray small = FakeWeb::deterministicBody(4000);
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "library" : "installer");
        m_fail->clear();
        m_web->setRoutes(
            {file(QStringLiteral("/rs/1.2/libzarvo.so"), library ? small : m_lib2),
             file(QStringLiteral("/rs/1.2/RavoSyncSetup.zip"), library ? m_installer : small)});
        {
            // The limit is scoped so it is lifted before the checks and before the folder is
            // deleted.
            zarvo::test::file_size_limit limit(1024);
            ASSERT_TRUE(limit.set());
            ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"),
                                                      {QStringLiteral("libzarvo.so")}));
            ASSERT_TRUE(waitForEnd());
        }
        EXPECT_EQ(m_fail->count(), 1);
        EXPECT_EQ(m_installed->count(), 0);
        // In the installer round the small library was written whole and is kept; only the failed
        // file is absent.
        EXPECT_EQ(filesBelow(m_folder),
                  library ? QStringList() : QStringList{QStringLiteral("libzarvo.so")});
        EXPECT_TRUE(m_log.contains(
            QStringLiteral("Write failed for file: ") + m_folder +
            (library ? QStringLiteral("/libzarvo.so") : QStringLiteral("/RavoSyncSetup.zip")) +
            QStringLiteral(": File too large")));
        // Each round starts from an empty folder again.
        ASSERT_TRUE(Common::deleteLocalDirectory(m_folder));
        m_folder = Common::getSelfUpdateDataPath();
    }
}

// The download manager is shared: a firmware archive must never be saved as
// a library or as the installer, whether it runs beside the update or after.
TEST_F(SelfUpdate, FirmwareDownloadsBesideAndAfterAnUpdateReachOnlyTheFirmwareHandler)
{
    const QByteArray archive = FakeWeb::deterministicBody(50000);
    // The library answer is delayed 1500 ms, so the firmware download runs while the update is
    // still waiting.
    m_web->setRoutes({
        file(QStringLiteral("/fw/ZARVO_2_0_0.ZIP"), archive),
        rule(QStringLiteral("/rs/1.2/libzarvo.so"),
             {{QStringLiteral("host"), QStringLiteral("cdn.ravo.test")},
              {QStringLiteral("delayMs"), 1500},
              {QStringLiteral("bodyBase64"), QString::fromLatin1(m_lib1.toBase64())}}),
        file(QStringLiteral("/rs/1.2/RavoSyncSetup.zip"), m_installer),
    });
    // Counts firmware stores seen by the stub synchroniser.
    const auto firmwareStored = [this] {
        return m_stub->callNames().count(QStringLiteral("writeFWFileToAbsolutePath"));
    };

    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"),
                                              {QStringLiteral("libzarvo.so")}));
    // Both downloads go through the same manager at the same time.
    ASSERT_TRUE(m_bridge->SLOT_downloadFirmware(
        QStringLiteral("https://cdn.ravo.test/fw/ZARVO_2_0_0.ZIP")));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(m_installed->count(), 1);
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return firmwareStored() == 1; }, 20000));

    // A second firmware download after the update has ended must still not reach the update's
    // handlers.
    ASSERT_TRUE(m_bridge->SLOT_downloadFirmware(
        QStringLiteral("https://cdn.ravo.test/fw/ZARVO_2_0_0.ZIP")));
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return firmwareStored() == 2; }, 20000));
    // Lets any late handler run before the counts are checked.
    QCoreApplication::processEvents();

    EXPECT_EQ(m_installed->count(), 1);
    EXPECT_EQ(m_fail->count(), 0);
    EXPECT_EQ(filesBelow(m_folder),
              (QStringList{QStringLiteral("RavoSyncSetup.zip"), QStringLiteral("libzarvo.so")}));
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/libzarvo.so")), m_lib1);
    EXPECT_EQ(readBytes(m_folder + QStringLiteral("/RavoSyncSetup.zip")), m_installer);
    // Each firmware store received the archive's bytes, not a library or the installer.
    for (const auto& call : m_stub->calls()) {
        if (call.name == QLatin1String("writeFWFileToAbsolutePath")) {
            EXPECT_EQ(call.arguments.value(1).toByteArray(), archive);
        }
    }
}

TEST_F(SelfUpdate, WithoutAPrivateFolderNothingIsRequested)
{
    // Qt names no temporary folder for a TMPDIR that does not exist.
    const QByteArray saved = qgetenv("TMPDIR");
    // Points TMPDIR at a missing folder, so the private folder cannot be made and the update fails
    // before any request.
    qputenv("TMPDIR", QFile::encodeName(QDir::tempPath() + QStringLiteral("/missing")));
    const bool started = m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"),
                                                       {QStringLiteral("libzarvo.so")});
    // Restored right after the call, before any assertion can return early and leave it set.
    qputenv("TMPDIR", saved);
    EXPECT_FALSE(started);
    ASSERT_EQ(m_fail->count(), 1);
    EXPECT_EQ(m_fail->first().at(1).toString(), QStringLiteral("FILE_OPERATION_FAILED"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestedPaths().isEmpty());
}

// The handlers are called with no update pending: no hand-over and no completion.
TEST_F(SelfUpdate, APageCallingTheHandlersChangesNothing)
{
    m_bridge->SLOT_ravoSyncUpdateFirmwareReceived(nullptr);
    m_bridge->SLOT_ktInstallerSaved();
    EXPECT_EQ(m_installed->count(), 0);
    EXPECT_EQ(completions(), 0);

    // Nor after an update: its installer was handed on once.
    ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"), {}));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(m_installed->count(), 1);
    // A second saved call after the hand-over does not hand the installer over again.
    m_bridge->SLOT_ktInstallerSaved();
    EXPECT_EQ(m_installed->count(), 1);
}

// An update file larger than the free space of the self-update folder is
// ended as soon as its size is known: no file, no hand-over. Run in a child
// of this program whose working folder lies on a file system of 1 MiB.
class SmallDiskUpdate : public SelfUpdate {
protected:
    // Skips unless the child process has a small file system to use.
    void SetUp() override
    {
        if (ConnectLib::Test::smallFileSystem().isEmpty())
            GTEST_SKIP() << "runs in SmallFileSystem.UpdateFiles";
        SelfUpdate::SetUp();
        // The fake web service keeps its own folders where they were.
        m_tmpdir = qgetenv("TMPDIR");
        // TMPDIR is changed only after the base SetUp, so the self-update folder moves onto the
        // small file system while the fake web keeps its earlier folders.
        qputenv("TMPDIR", QFile::encodeName(ConnectLib::Test::smallFileSystem()));
    }
    void TearDown() override
    {
        // Restores TMPDIR only when SetUp saved a value.
        if (!m_tmpdir.isNull())
            qputenv("TMPDIR", m_tmpdir);
        SelfUpdate::TearDown();
    }
    QByteArray m_tmpdir;
};

// A 2 MiB file cannot fit on the 1 MiB file system, so the update ends once the size is known and
// logs the free space of the folder. The library round leaves nothing; the installer round keeps
// the library already written.
TEST_F(SmallDiskUpdate, AFileLargerThanTheFreeSpaceIsEnded)
{
    const QString folder = Common::getSelfUpdateDataPath();
    ASSERT_TRUE(folder.startsWith(ConnectLib::Test::smallFileSystem())) << folder.toStdString();
    const QByteArray huge = FakeWeb::deterministicBody(2 * 1048576);
    ASSERT_LT(QStorageInfo(folder).bytesAvailable(), huge.size());
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "library" : "installer");
        m_fail->clear();
        m_web->setRoutes(
            {file(QStringLiteral("/rs/1.2/libzarvo.so"), library ? huge : m_lib1),
             file(QStringLiteral("/rs/1.2/RavoSyncSetup.zip"), library ? m_installer : huge)});
        ASSERT_TRUE(m_bridge->SLOT_updateRavoSync(cdnBase, QStringLiteral("RavoSyncSetup.zip"),
                                                  {QStringLiteral("libzarvo.so")}));
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(m_fail->count(), 1);
        EXPECT_EQ(m_installed->count(), 0);
        EXPECT_EQ(filesBelow(folder),
                  library ? QStringList() : QStringList{QStringLiteral("libzarvo.so")});
        EXPECT_TRUE(m_log.contains(QStringLiteral(" free in ") + folder));
        ASSERT_TRUE(Common::deleteLocalDirectory(folder));
    }
}

// Runs the SmallDiskUpdate tests in a child of this program whose working folder lies on a
// 1048576-byte file system.
TEST(SmallFileSystem, UpdateFiles)
{
    ConnectLib::Test::runOnSmallFileSystem(QStringLiteral("SmallDiskUpdate.*"), 1048576);
}

} // namespace
