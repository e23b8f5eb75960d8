// Files kept on this computer for the pages: the offline store, files beside
// the program, the firmware archive; and the device clock request.
#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "app/common/offline_paths.h"
#include "connectlib/common/common.h"
#include "connectlib/common/firmware_folder_lock.h"
#include "tests/connectlib/support/process_events.h"
#include "tests/support/file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::CPStateFlags;
using ConnectLib::TCData;

// The store folder is expected under this id in lower-case hex, as "1a2b" in storePath.
constexpr quint64 storeId = 0x1A2B;

QString privateBase()
{
    // A per-user folder in the temporary directory, for example /tmp/ravosync-1000 for effective
    // uid 1000 when the temporary path is /tmp.
    return QDir::tempPath() + QStringLiteral("/ravosync-") + QString::number(::geteuid());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty bytes, which a comparison with expected contents
    // then reports.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Succeeds only when the file opened and every byte was written; the parent folders are
    // created first.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Takes the device storeId before each test, so offline names resolve into that device's folder.
class OfflineFiles : public SynchronizerTest {
protected:
    void SetUp() override
    {
        SynchronizerTest::SetUp();
        takeDevice(storeId);
    }
    QString storePath(const QString& name) const
    {
        // The expected layout is the private base, "/zarvo/resources/", the device id in hex, then
        // the name. An empty name gives the device folder itself.
        return privateBase() + QStringLiteral("/zarvo/resources/1a2b/") + name;
    }
};

TEST_F(OfflineFiles, WritesGoToTheDevicesFolderOfTheStore)
{
    // The page's text argument is expected to reach the provider as bytes, while the binary slot
    // passes its bytes through unchanged.
    emit bridge()->requests()->SIGNAL_writeOfflineFile(QStringLiteral("maps/x.map"),
                                                       QStringLiteral("bWFw"));
    m_sync->SLOT_writeOfflineBinaryFile(QStringLiteral("N"), QByteArray("\x00\x01", 2));
    // Each request gives exactly one provider call, in the order the requests were made.
    ASSERT_EQ(m_provider.calls().size(), 2);
    EXPECT_EQ(m_provider.calls()[0].name, QStringLiteral("writeOfflineFile"));
    EXPECT_EQ(m_provider.calls()[0].arguments,
              (QVariantList{storePath(QStringLiteral("maps/x.map")), QByteArray("map")}));
    EXPECT_EQ(m_provider.calls()[1].arguments,
              (QVariantList{storePath(QStringLiteral("N")), QByteArray("\x00\x01", 2)}));
    // The public path helper agrees with the folder the provider was given.
    EXPECT_EQ(ConnectGlobals::offlineStorePath(storeId, QStringLiteral("N")),
              storePath(QStringLiteral("N")));
}

TEST_F(OfflineFiles, ADeviceWriteTakesItsSourceFromTheStore)
{
    // The "storagefilename" variable names the source in the store; the signal carries the
    // destination on the device and the data.
    bridge()->SLOT_saveVariable(QStringLiteral("storagefilename"), QStringLiteral("maps/x.map"));
    emit bridge()->requests()->SIGNAL_writeOfflineToTCFile(QStringLiteral("/MAPS/X.MAP"),
                                                           QByteArray("m"));
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("writeOfflineFileToTC")});
    const QVariantList arguments = m_provider.calls().front().arguments;
    // The first argument is the taken device; after it come the store source, the device
    // destination and the data.
    EXPECT_EQ(arguments.front().value<TCData>().deviceId(), storeId);
    EXPECT_EQ(arguments.mid(1), (QVariantList{storePath(QStringLiteral("maps/x.map")),
                                              QStringLiteral("/MAPS/X.MAP"), QByteArray("m")}));
}

TEST_F(OfflineFiles, ReadsComeFromBesideTheProgram)
{
    // Reads resolve against the program's own folder, not against the store.
    emit bridge()->requests()->SIGNAL_readOfflineFile(QStringLiteral("ui/help.txt"));
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("readOfflineFile")});
    EXPECT_EQ(
        m_provider.calls().front().arguments,
        QVariantList{QCoreApplication::applicationDirPath() + QStringLiteral("/ui/help.txt")});
}

TEST_F(OfflineFiles, NamesThatCouldLeaveTheirFolderAreRefused)
{
    loadStubPage({QStringLiteral("SIGNAL_fail")});
    evalJs(frame(), QStringLiteral("Stub.verdict = false"));
    // A name with an embedded NUL character.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // Covers parent steps, an absolute path, an empty name, a descent that then climbs out, a "./"
    // prefix and the NUL name.
    const QStringList refused = {QStringLiteral("../x"),      QStringLiteral("/etc/x"), QString(),
                                 QStringLiteral("a/../../x"), QStringLiteral("./x"),    nul};
    // Each name is tried through four routes: text write, binary write, read, and device write
    // from the store.
    for (const QString& name : refused) {
        emit bridge()->requests()->SIGNAL_writeOfflineFile(name, QStringLiteral("bWFw"));
        m_sync->SLOT_writeOfflineBinaryFile(name, QByteArray("map"));
        emit bridge()->requests()->SIGNAL_readOfflineFile(name);
        bridge()->SLOT_saveVariable(QStringLiteral("storagefilename"), name);
        emit bridge()->requests()->SIGNAL_writeOfflineToTCFile(QStringLiteral("/MAPS/X.MAP"),
                                                               QByteArray("m"));
        EXPECT_TRUE(ConnectGlobals::offlineStorePath(storeId, name).isEmpty());
        EXPECT_TRUE(ConnectGlobals::offlineReadPath(name).isEmpty());
    }
    EXPECT_TRUE(m_provider.calls().isEmpty()) << m_provider.callNames().join(',').toStdString();
    const QString failed = Common::stringFromStateFlags(ConnectLib::FILE_OPERATION_FAILED);
    // Each route signals one failure per name, so the six names give 24 calls to SIGNAL_fail.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'].length")).toInt(),
              4 * refused.size());
    // The second argument of every failure must be the FILE_OPERATION_FAILED text.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'].every("
                                             "function (c) { return c[1] === '%1'; })")
                                  .arg(failed))
                  .toBool(),
              true);
    // An ordinary nested name stays valid, so the refusals above are caused by the names
    // themselves.
    EXPECT_TRUE(ConnectGlobals::isValidOfflineName(QStringLiteral("maps/x.map")));
}

// A store folder setting that points out of the working folder (a settings
// file written before the key was guarded), or a link inside the store: the
// provider is asked only for paths below the store, or not at all.
struct EscapeCase {
    const char* name;
    const char* folderSetting; // %1: a folder outside; empty: the built-in one
    const char* link;          // a link to the outside folder, below the device's folder
    const char* file;          // the name the page gives
    // Whether the provider is expected to be called at all; when false, the log must name the
    // escape instead.
    bool asked;
};

// Lets gtest print a case by its name.
void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OfflineStoreEscapes : public OfflineFiles, public ::testing::WithParamInterface<EscapeCase> {
protected:
    // Removes the folder setting and the device folder, links included, before the base teardown,
    // so the next case starts from the built-in store.
    void TearDown() override
    {
        QSettings settings;
        settings.remove(QStringLiteral("offlinefiledir"));
        settings.sync();
        QDir(storePath(QString())).removeRecursively();
        OfflineFiles::TearDown();
    }
};

TEST_P(OfflineStoreEscapes, AskTheProviderOnlyForPathsBelowTheStore)
{
    const EscapeCase& c = GetParam();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    // Clears anything left from an earlier case or run before new links are made.
    QDir(storePath(QString())).removeRecursively();
    // An empty C string in the table means the step is skipped.
    if (*c.folderSetting) {
        QSettings settings;
        // "%1" becomes the outside folder. A setting without "%1" is used as it stands, since arg
        // leaves a string without placeholders unchanged.
        settings.setValue(QStringLiteral("offlinefiledir"),
                          QString::fromLatin1(c.folderSetting).arg(outside.path()));
        settings.sync();
    }
    if (*c.link) {
        const QString link = storePath(QString::fromLatin1(c.link));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
        // A linked file points at a name outside that does not exist yet.
        const QString target = qstrcmp(c.link, c.file) == 0
                                   ? outside.filePath(QString::fromLatin1(c.link))
                                   : outside.path();
        ASSERT_TRUE(QFile::link(target, link));
    }
    const QString name = QString::fromLatin1(c.file);
    // Both a store write and a device write from the store are attempted with the same name.
    m_sync->SLOT_writeOfflineBinaryFile(name, QByteArray("evil"));
    bridge()->SLOT_saveVariable(QStringLiteral("storagefilename"), name);
    emit bridge()->requests()->SIGNAL_writeOfflineToTCFile(QStringLiteral("/MAPS/X.MAP"),
                                                           QByteArray("m"));
    // A case that must not reach the provider expects no call at all, plus the escape message in
    // the log.
    if (!c.asked) {
        EXPECT_TRUE(m_provider.calls().isEmpty()) << m_provider.callNames().join(',').toStdString();
        EXPECT_TRUE(m_log.contains(QStringLiteral("Offline path leaves the store: ")));
        return;
    }
    // Even with the folder setting pointing elsewhere, both calls are expected at storePath(name),
    // so the setting outside the working folder is not followed.
    ASSERT_EQ(m_provider.callNames(), (QStringList{QStringLiteral("writeOfflineFile"),
                                                   QStringLiteral("writeOfflineFileToTC")}));
    EXPECT_EQ(m_provider.calls()[0].arguments.front().toString(), storePath(name));
    EXPECT_EQ(m_provider.calls()[1].arguments.at(1).toString(), storePath(name));
}

// Folder settings are expected to be ignored, while links inside the store must stop the request.
INSTANTIATE_TEST_SUITE_P(
    Table, OfflineStoreEscapes,
    ::testing::Values(EscapeCase{"ParentFolders", "../../..", "", "start/p/plugin/evil.vim", true},
                      EscapeCase{"AbsoluteFolder", "%1", "", "start/p/plugin/evil.vim", true},
                      EscapeCase{"LinkedSubfolder", "", "start", "start/p/plugin/evil.vim", false},
                      EscapeCase{"LinkedFile", "", "evil.vim", "evil.vim", false}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

class LocalWrites : public SynchronizerTest {
protected:
    void SetUp() override
    {
        SynchronizerTest::SetUp();
        // Listens for both the success and the failure signal of local writes.
        loadStubPage({QStringLiteral("SIGNAL_fileWritten"), QStringLiteral("SIGNAL_fail")});
        // The page's reply parser is replaced by a check for "OK" in the flags text.
        evalJs(frame(), QStringLiteral("App.Common.parseLocalReply = function (f) { "
                                       "return f.indexOf('OK') >= 0; }"));
    }
    // The variable a successful write stores its path in.
    QString variable() { return bridge()->SLOT_getVariable(QStringLiteral("fwupdfilezippath")); }
    QString failures() { return pageCalls(QStringLiteral("SIGNAL_fail")); }
    QString written() { return pageCalls(QStringLiteral("SIGNAL_fileWritten")); }
    // The archive is written off the window's thread: its answer comes later.
    bool answered()
    {
        // Waits up to 20 seconds for either signal, because the archive is written off the
        // window's thread.
        return ConnectLib::Test::processUntil(
            [&] { return failures() != QLatin1String("[]") || written() != QLatin1String("[]"); },
            20000);
    }
    QString oneFailure() const
    {
        // The JSON text of the page calls when there is exactly one failure, with arguments "",
        // the FILE_OPERATION_FAILED text and "".
        return QStringLiteral("[[\"\",\"%1\",\"\"]]")
            .arg(Common::stringFromStateFlags(ConnectLib::FILE_OPERATION_FAILED));
    }
};

TEST_F(LocalWrites, AFirmwareArchiveGoesIntoANewFolderOfTheFirmwareDirectory)
{
    const QString path = Common::getFWUpdateDataPath() + QStringLiteral("/new/fw.zip");
    // The subfolder must not exist beforehand, so the write has to create it.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
    emit bridge()->requests()->SIGNAL_writeFWFileToAbsolutePath(path, QByteArray("archive"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(readAll(path), QByteArray("archive"));
    EXPECT_EQ(variable(), path);
    EXPECT_EQ(
        written(),
        QStringLiteral("[[\"\",\"%1\",\"\"]]").arg(Common::stringFromStateFlags(ConnectLib::OK)));
    // An archive is written locally, without asking the provider.
    EXPECT_TRUE(m_provider.calls().isEmpty());
}

TEST_F(LocalWrites, ATargetOutsideTheWorkingFolderIsRefused)
{
    // A file in the autostart folder, outside the working folder.
    const QString autostart =
        QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/autostart/x.desktop");
    // A relative name, a path that climbs out of the temporary files folder, and that folder
    // itself are refused as well.
    const QStringList targets = {autostart, QStringLiteral("fw.zip"),
                                 Common::getTempFilesDataPath() + QStringLiteral("/../escape.zip"),
                                 Common::getTempFilesDataPath()};
    for (const QString& target : targets)
        m_sync->SLOT_writeFileToAbsolutePath(QStringLiteral("fwupdfilezippath"), target,
                                             QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_FALSE(QFileInfo::exists(privateBase() + QStringLiteral("/escape.zip")));
    // No refused write may set the variable.
    EXPECT_EQ(variable(), QString());
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'].length")).toInt(),
              targets.size());
    EXPECT_EQ(m_log.lines()
                  .filter(QStringLiteral("Refused to write outside the working folder: "))
                  .size(),
              targets.size());
}

// The firmware folder is every device's, and another device's update
// empties it: an archive is written only under the folder's lock, and nothing
// is under its name before it is whole.
TEST_F(LocalWrites, AnArchiveWaitsForTheFirmwareFolderLock)
{
    const QString path = Common::getFWUpdateDataPath() + QStringLiteral("/fw.zip");
    // Holds the firmware folder lock, as another device's update would.
    ConnectLib::FirmwareFolderLock update;
    emit bridge()->requests()->SIGNAL_writeFWFileToAbsolutePath(path, QByteArray("archive"));
    // Long enough for a write that ignores the lock to show.
    ConnectLib::Test::processFor(300);
    EXPECT_EQ(written(), QStringLiteral("[]"));
    // Not even a temporary file may appear while the lock is held.
    EXPECT_EQ(QDir(Common::getFWUpdateDataPath()).entryList(QDir::Files), QStringList());
    // Releasing the lock lets the waiting write go ahead and answer.
    update.unlock();
    ASSERT_TRUE(answered());
    EXPECT_EQ(readAll(path), QByteArray("archive"));
    EXPECT_EQ(variable(), path);
}

// A write the disk could not hold: larger than the write buffer it fails
// while written, smaller it first reaches the disk when the file is put in
// place, where a full disk would leave it short.
struct FailedWrite {
    const char* name;
    // The file size limit in force during the write.
    rlim_t limit;
    // The number of bytes written.
    int size;
};

class LocalWriteFailures : public LocalWrites, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(LocalWriteFailures, KeepTheEarlierFileAndTheVariable)
{
    const QString path = Common::getFWUpdateDataPath() + QStringLiteral("/fw.zip");
    ASSERT_TRUE(writeAll(path, QByteArray("earlier")));
    // The variable and the file hold earlier values, so a failure can be shown to leave both
    // unchanged.
    bridge()->SLOT_saveVariable(QStringLiteral("fwupdfilezippath"), QStringLiteral("earlier"));
    {
        // The limit holds only inside this block, around the write and its answer.
        zarvo::test::file_size_limit limit(GetParam().limit);
        ASSERT_TRUE(limit.set());
        emit bridge()->requests()->SIGNAL_writeFWFileToAbsolutePath(
            path, QByteArray(GetParam().size, 'z'));
        ASSERT_TRUE(answered());
    }
    EXPECT_EQ(failures(), oneFailure());
    EXPECT_EQ(written(), QStringLiteral("[]"));
    EXPECT_EQ(readAll(path), QByteArray("earlier"));
    EXPECT_EQ(variable(), QStringLiteral("earlier"));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Write failed for file: ") + path));
    // No half-written copy is left beside it.
    EXPECT_EQ(QDir(Common::getFWUpdateDataPath()).entryList(QDir::Files),
              QStringList{QStringLiteral("fw.zip")});
}

INSTANTIATE_TEST_SUITE_P(Table, LocalWriteFailures,
                         ::testing::Values(FailedWrite{"LargerThanTheBuffer", 64 * 1024, 1048576},
                                           FailedWrite{"WithinTheBuffer", 1024, 8000}),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) {
                             // Gives the test case names.
                             return std::string(info.param.name);
                         });

class Clocks : public SynchronizerTest {
protected:
    void SetUp() override
    {
        SynchronizerTest::SetUp();
        // The device whose id the clock request must carry.
        takeDevice(0x4242);
    }
};

TEST_F(Clocks, WithoutASystemTimeTheComputersTimeGoesUntrusted)
{
    // Without a system time, the given local text and the offset of 999 are ignored. The
    // computer's clock is sent, marked untrusted, with its own time zone minutes.
    emit bridge()->requests()->SIGNAL_setTCTimes(QString(), true, QStringLiteral("garbage"), 999);
    EXPECT_TRUE(
        m_log.contains(QStringLiteral("System time not set. Getting times from computer.")));
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("setTCTimes")});
    const QVariantList arguments = m_provider.calls().front().arguments;
    // Argument layout: device, system time in UTC, trust flag, local time, time zone minutes.
    const QDateTime system = arguments.at(1).toDateTime();
    EXPECT_TRUE(system.isValid());
    EXPECT_EQ(system.timeSpec(), Qt::UTC);
    EXPECT_EQ(arguments.at(2).toBool(), false);
    EXPECT_TRUE(arguments.at(3).toDateTime().isValid());
    EXPECT_EQ(arguments.at(3).toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(arguments.at(4).toInt(), Common::getTimezoneMinutes());
}

TEST_F(Clocks, AnInvalidTextFailsWithoutARequest)
{
    loadStubPage({QStringLiteral("SIGNAL_fail"), QStringLiteral("SIGNAL_tcTimesSet")});
    evalJs(frame(), QStringLiteral("Stub.verdict = false"));
    // Month 13, day 45 and hour 99 make the system time invalid.
    emit bridge()->requests()->SIGNAL_setTCTimes(QStringLiteral("2024-13-45T99:00:00Z"), true,
                                                 QStringLiteral("2024-01-01T00:00:00"), 60);
    // No request reaches the provider, one error is logged and one GENERAL_ERROR failure reaches
    // the page.
    EXPECT_TRUE(m_provider.calls().isEmpty());
    EXPECT_TRUE(
        m_log.errors().contains(QStringLiteral("Could not set times to training computer.")));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fail")),
              QStringLiteral("[[\"\",\"%1\",\"\"]]")
                  .arg(Common::stringFromStateFlags(ConnectLib::GENERAL_ERROR)));
}

TEST_F(Clocks, AValidPairReachesTheProviderUnchanged)
{
    // 09:08:09+02:00 and 07:08:09Z are the same instant. They are expected to arrive as UTC and as
    // a 7200-second offset, with the 120 minutes passed as given.
    emit bridge()->requests()->SIGNAL_setTCTimes(QStringLiteral("2024-05-06T07:08:09Z"), true,
                                                 QStringLiteral("2024-05-06T09:08:09+02:00"), 120);
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("setTCTimes")});
    const QVariantList arguments = m_provider.calls().front().arguments;
    EXPECT_EQ(arguments.front().value<TCData>().deviceId(), 0x4242u);
    EXPECT_EQ(
        arguments.mid(1),
        (QVariantList{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC), true,
                      QDateTime(QDate(2024, 5, 6), QTime(9, 8, 9), Qt::OffsetFromUTC, 7200), 120}));
}

} // namespace
} // namespace RavoSync::Test
