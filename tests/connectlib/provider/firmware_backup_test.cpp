// Firmware update, update install, folder copy, backup and restore as the
// program asks for them through the provider: each request of a registered
// device gives one forwarded result; end to end over the USB driver and an
// emulated device the files reach the device and come back.
#include "tests/connectlib/provider/provider_fixture.h"

#include "connectlib/common/common.h"
#include "connectlib/common/language_staging.h"
#include "connectlib/worker/update_leftovers.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/support/param_name.h"
#include "tests/support/usb_test_device.h"
#include "tools/emulator/usb_hub.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <map>
#include <memory>

namespace ConnectLib::Test {
namespace {

// Every result signal here carries its flags as its last argument.
CPStateFlags flagsIn(const QVariantList& arguments)
{
    return qvariant_cast<CPStateFlags>(arguments.last());
}

// One spy per result signal of the five requests.
struct FiveResults {
    // Each spy counts only signals emitted after construction, so a FiveResults is built after the
    // device has appeared and before the requests.
    explicit FiveResults(ConnectionProvider* p)
        : updated(p, SIGNAL(SIGNAL_firmwareUpdated(ConnectLib::TCData, ConnectLib::CPStateFlags)))
        , installed(p, SIGNAL(SIGNAL_ZFTP_installUpdateComplete(ConnectLib::TCData,
                                                                ConnectLib::CPStateFlags)))
        , copied(p, SIGNAL(SIGNAL_firmwareDataCopied(ConnectLib::TCData, ConnectLib::CPStateFlags)))
        , backedUp(p,
                   SIGNAL(SIGNAL_backupDone(ConnectLib::TCData, QString, ConnectLib::CPStateFlags)))
        , restored(p, SIGNAL(SIGNAL_backupRevertDone(ConnectLib::TCData, ConnectLib::CPStateFlags)))
        , progress(p, SIGNAL(SIGNAL_fwUpdateProgress(int, int, ConnectLib::CPStateFlags)))
    {
    }
    int total() const
    {
        // Progress signals are left out, so the total counts one entry per finished request.
        return updated.size() + installed.size() + copied.size() + backedUp.size() +
               restored.size();
    }

    QSignalSpy updated;
    QSignalSpy installed;
    QSignalSpy copied;
    QSignalSpy backedUp;
    QSignalSpy restored;
    QSignalSpy progress;
};

class FirmwareAndBackup : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        // The provider exists before any device is published or plugged. Downloads go to a folder
        // under the temporary data path, created here.
        createProvider();
        m_downloads = Common::getTempFilesDataPath() + QStringLiteral("/downloads");
        ASSERT_TRUE(QDir().mkpath(m_downloads));
    }

    QString m_downloads;
};

TEST_F(FirmwareAndBackup, EachRequestOfARegisteredDeviceGivesOneForwardedResult)
{
    zarvo::test::test_device device;
    const auto model = publishModel(device.id());
    model->make_directory("/SYS");
    const TCData record = waitAppeared(device.id());
    const QString file = m_downloads + QStringLiteral("/fw.zip");
    // The archive holds an image and one language file; only the image is expected on the device
    // directly from the update.
    ASSERT_TRUE(writeArchive(file, {{"SYSUPDAT.IMG", "image"}, {"SYS/LANG/DE.TXT", "de"}}));
    const QString update = m_downloads + QStringLiteral("/update.zip");
    ASSERT_TRUE(writeFile(update, "update"));

    // The language files as the bridge stages them for this device.
    const QString staged = LanguageStaging::folderOf(device.id());
    // Stages the German file under the device's staging folder, where SLOT_copyFirmwareData finds
    // it, as the check of /SYS/LANG/DE.TXT below expects.
    ASSERT_TRUE(QDir().mkpath(staged + QStringLiteral("/SYS/LANG")));
    ASSERT_TRUE(writeFile(staged + QStringLiteral("/SYS/LANG/DE.TXT"), "de"));

    FiveResults results(provider());
    // Four requests are issued back to back without waiting; the restore needs the folder named by
    // the backup result, so it follows once four results are in.
    provider()->SLOT_updateFW(record, file, false);
    provider()->SLOT_copyFirmwareData(record, QStringLiteral("/SYS"));
    provider()->SLOT_ZFTP_installUpdate(record, update, false);
    provider()->SLOT_doBackup(record, QStringLiteral("/DEVICE.BPB"), QString(), QString());
    ASSERT_TRUE(processUntil([&] { return results.total() == 4; }));
    ASSERT_EQ(results.backedUp.size(), 1);
    const QString backupDir = results.backedUp.front().at(1).toString();
    provider()->SLOT_revertBackup(record, backupDir);
    ASSERT_TRUE(processUntil([&] { return results.total() == 5; }));
    // Waits 100 ms for any sixth result, so a request answered twice would show.
    staysQuietFor(
        100, [&] { return results.total() != 5; }, "a second result of a request");

    for (QSignalSpy* spy : {&results.updated, &results.installed, &results.copied,
                            &results.backedUp, &results.restored}) {
        ASSERT_EQ(spy->size(), 1);
        EXPECT_EQ(qvariant_cast<TCData>(spy->front().first()).deviceId(), device.id());
        EXPECT_EQ(flagsIn(spy->front()), CPStateFlags(OK));
    }
    // Across all five requests, only one progress signal is expected.
    EXPECT_EQ(results.progress.size(), 1);
    EXPECT_EQ(model->file("/SYSUPDAT.IMG"), std::string("image"));
    EXPECT_EQ(model->file("/SYS/LANG/DE.TXT"), std::string("de"));
    // The installed file lands at the device root under the name of the local file.
    EXPECT_EQ(model->file("/update.zip"), std::string("update"));
    EXPECT_EQ(backupDir,
              Common::getBackupDataPath() + QLatin1Char('/') + record.deviceIdAsHexString());
    // The restore deletes the backup folder it used.
    EXPECT_FALSE(QFileInfo::exists(backupDir));
}

// Runs an in-process USB hub on the same "hid" folder, so the provider reaches m_model over the
// real USB HID driver.
class UsbFirmwareAndBackup : public FirmwareAndBackup {
protected:
    void SetUp() override
    {
        FirmwareAndBackup::SetUp();
        m_hub = std::make_unique<zarvo::emulator::usb_hub>(m_dir / "hid");
    }
    void TearDown() override
    {
        // The provider is closed while the hub still exists, and the hub goes only after that.
        ProviderTest::TearDown();
        m_hub.reset();
    }

    // Plugs the device and waits for its own announcement, not an earlier
    // plug's.
    TCData plug()
    {
        m_events.clear();
        // Clearing drops every recorded event, so counts taken before a plug do not carry over.
        m_hub->plug({m_device.serial()}, *m_model);
        return waitAppeared(m_device.id());
    }

    zarvo::test::usb_test_device m_device;
    // The model is built from the device's profile and kept for the whole test, so content put
    // before plug() is there at connection time.
    std::shared_ptr<zarvo::emulator::device_model> m_model =
        std::make_shared<zarvo::emulator::device_model>(profileFor(m_device.id()));
    std::unique_ptr<zarvo::emulator::usb_hub> m_hub;
};

std::string binary(int size, int seed)
{
    std::string out(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i)
        out[std::size_t(i)] = char((i * 17 + seed) % 256);
    return out;
}

QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), int(text.size()));
}

TEST_F(UsbFirmwareAndBackup, AnArchiveReachesTheDeviceAndItsSystemFolderIsReplaced)
{
    // Two old language files exist before the update, so the test can show the whole language
    // folder being removed and then refilled.
    m_model->put_file("/SYS/LANG/EN.TXT", "old");
    m_model->put_file("/SYS/LANG/FR.TXT", "old");
    const TCData record = plug();
    const std::string image = binary(90000, 1);
    const std::string bluetooth = binary(2000, 2);
    const std::string touch = binary(3000, 3);
    const QString file = m_downloads + QStringLiteral("/firmware.zip");
    ASSERT_TRUE(writeArchive(file, {{"BTUPDAT.BIN", bytesOf(bluetooth)},
                                    {"TCHUPDAT.BIN", bytesOf(touch)},
                                    {"SYSUPDAT.IMG", bytesOf(image)},
                                    {"SYS/LANG/EN.TXT", "new"}}));

    FiveResults results(provider());
    provider()->SLOT_updateFW(record, file, true);
    ASSERT_TRUE(processUntil([&] { return results.updated.size() == 1; }, 60000));
    EXPECT_EQ(flagsIn(results.updated.front()), CPStateFlags(OK));
    EXPECT_EQ(m_model->file("/BTUPDAT.BIN"), bluetooth);
    EXPECT_EQ(m_model->file("/TCHUPDAT.BIN"), touch);
    EXPECT_EQ(m_model->file("/SYSUPDAT.IMG"), image);
    // After the update, the old language folder is gone from the device.
    EXPECT_FALSE(m_model->is_directory("/SYS/LANG"));

    // The archive's language files, staged for this device.
    QString failure;
    const QString package = m_downloads + QStringLiteral("/langs.zip");
    ASSERT_TRUE(writeArchive(package, {{"SYS/LANG/EN.TXT", "new"}}));
    QFile archive(package);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    // Stages the archive's language files for this device. A non-OK result leaves its reason in
    // failure, which is printed.
    ASSERT_EQ(LanguageStaging::stage(m_device.id(), archive.readAll(), {}, std::nullopt, failure),
              CPStateFlags(OK))
        << failure.toStdString();
    provider()->SLOT_copyFirmwareData(record, QStringLiteral("/SYS"));
    ASSERT_TRUE(processUntil([&] { return results.copied.size() == 1; }, 60000));
    EXPECT_EQ(flagsIn(results.copied.front()), CPStateFlags(OK));
    // The copy replaces /SYS from the staged files, so EN has the new text and FR, absent from the
    // staging, no longer exists.
    EXPECT_EQ(m_model->file("/SYS/LANG/EN.TXT"), std::string("new"));
    EXPECT_FALSE(m_model->file("/SYS/LANG/FR.TXT"));
}

TEST_F(UsbFirmwareAndBackup, ABackupRestoredAfterTheFolderWasRemovedGivesTheOriginalFiles)
{
    // Files in three separate subfolders of /U/0, including a nested one, so the restore must
    // recreate the folder tree.
    const std::map<std::string, std::string> files = {
        {"/U/0/S/PROFILE.BPB", binary(5000, 4)},
        {"/U/0/20240101/ACT/SAMPLES.GZB", binary(40000, 5)},
        {"/U/0/20240101/E/101010/00/BASE.BPB", binary(300, 6)},
    };
    for (const auto& [path, content] : files)
        m_model->put_file(path, content);
    // USERID.BPB is not put by the test, so checking it after the restore shows the backup took
    // the folder's whole content.
    const std::string userId = *m_model->file("/U/0/USERID.BPB");
    const TCData record = plug();

    FiveResults results(provider());
    provider()->SLOT_doBackup(record, QStringLiteral("/U/0"), QString(), QString());
    ASSERT_TRUE(processUntil([&] { return results.backedUp.size() == 1; }, 60000));
    EXPECT_EQ(flagsIn(results.backedUp.front()), CPStateFlags(OK));
    const QString backupDir = results.backedUp.front().at(1).toString();

    // The whole user folder is removed before restoring, so every file must come back from the
    // backup.
    ASSERT_TRUE(m_model->remove_entry("/U/0"));
    provider()->SLOT_revertBackup(record, backupDir);
    ASSERT_TRUE(processUntil([&] { return results.restored.size() == 1; }, 60000));
    EXPECT_EQ(flagsIn(results.restored.front()), CPStateFlags(OK));
    for (const auto& [path, content] : files)
        EXPECT_EQ(m_model->file(path), content) << path;
    EXPECT_EQ(m_model->file("/U/0/USERID.BPB"), userId);
    EXPECT_FALSE(QFileInfo::exists(backupDir));
}

using namespace std::string_literals;
using zarvo::emulator::command;
using zarvo::emulator::exchange_kind;
using zarvo::emulator::match;

// The four names an update or install writes at the device root: three from a firmware archive,
// and /update.zip from an install of a file with that name.
const char* const updateFiles[] = {"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG", "/update.zip"};

// The paths of the device's removals, in order.
std::vector<std::string> removals(const zarvo::emulator::device_model& model)
{
    std::vector<std::string> paths;
    // Keeps only file operations whose code is the remove command, in transcript order.
    for (const auto& record : model.transcript()) {
        if (record.kind == exchange_kind::file_operation && record.code == int(command::remove))
            paths.push_back(record.path);
    }
    return paths;
}

// An update or install whose link is lost while it writes one of its files
// (cut), or that completes (no cut). The device comes back: before it is
// announced again, every update file the cut run began is removed from it
// and its record goes; a completed run leaves no record and nothing is
// removed. A device that refuses the removal at its next connection keeps
// its record and loses the file at the one after.
struct Reconnect {
    const char* name;
    // Path of the update file whose write is interrupted; null for a run that completes.
    const char* cut;
    bool install;
    bool refusesFirstRemoval;
};

void PrintTo(const Reconnect& row, std::ostream* os)
{
    *os << row.name;
}

class UpdateLeftoversOnReconnect : public UsbFirmwareAndBackup,
                                   public ::testing::WithParamInterface<Reconnect> {
protected:
    // The run's result flags.
    CPStateFlags run(const TCData& record, bool install)
    {
        const QString file = m_downloads + QStringLiteral("/firmware.zip");
        if (install) {
            EXPECT_TRUE(writeFile(file, QByteArray(bytesOf(binary(4000, 7)))));
        } else {
            EXPECT_TRUE(writeArchive(file, {{"BTUPDAT.BIN", bytesOf(binary(2000, 2))},
                                            {"TCHUPDAT.BIN", bytesOf(binary(3000, 3))},
                                            {"SYSUPDAT.IMG", bytesOf(binary(9000, 1))}}));
        }
        FiveResults results(provider());
        if (install)
            provider()->SLOT_ZFTP_installUpdate(record, file, false);
        else
            provider()->SLOT_updateFW(record, file, false);
        QSignalSpy& result = install ? results.installed : results.updated;
        if (!processUntil([&] { return result.size() == 1; }, 60000))
            return CPStateFlags();
        return flagsIn(result.front());
    }
    std::vector<std::string> onDevice() const
    {
        std::vector<std::string> present;
        for (const char* path : updateFiles) {
            if (m_model->file(path))
                present.emplace_back(path);
        }
        return present;
    }
};

TEST_P(UpdateLeftoversOnReconnect, NoUpdateFileOfACutRunStaysOnceTheDeviceIsBack)
{
    const Reconnect& row = GetParam();
    TCData record = plug();
    const std::string serial = m_device.serial();
    if (row.cut) {
        // Holds the first put of the cut file. When it is reached, the hub is told to unplug after
        // zero more response reports, and only then is the put let go, so the link drops while
        // that file is being written.
        const auto stall = m_model->script_stall(match::file(command::put, row.cut), 1);
        stall->on_reached([this, serial, s = stall.get()] {
            m_hub->unplug_after_response_reports(serial, 0);
            s->release();
        });
    }
    const CPStateFlags flags = run(record, row.install);
    if (row.cut) {
        EXPECT_EQ(flags, FW_UPDATE_FAILED | TC_CONNECTION_LOST);
    } else {
        EXPECT_EQ(flags, CPStateFlags(OK));
        // A completed run is ended by hand, so both branches reach the same disappearance wait.
        m_hub->unplug(serial);
    }
    ASSERT_TRUE(waitDisappeared(m_device.id()));
    const std::vector<std::string> left = onDevice();
    // The record is read while the device is away, before any reconnection can act on it.
    const QStringList noted = UpdateLeftovers::recorded(m_device.id());
    if (row.cut) {
        // What the run began is on the device and in its record.
        EXPECT_TRUE(m_model->file(row.cut)) << row.cut;
        EXPECT_TRUE(noted.contains(QString::fromLatin1(row.cut))) << noted.join(' ').toStdString();
        for (const std::string& path : left)
            EXPECT_TRUE(noted.contains(QString::fromStdString(path))) << path;
    } else {
        // A completed run leaves its files on the device and writes no record file.
        EXPECT_FALSE(left.empty());
        EXPECT_FALSE(QFileInfo::exists(UpdateLeftovers::recordOf(m_device.id())));
    }

    if (row.refusesFirstRemoval) {
        // Scripts a reply code for one removal of the cut file (count 1), so only this
        // connection's removal is refused and the next succeeds.
        m_model->script_answer(match::file(command::remove, row.cut), 106, 1);
        m_model->clear_transcript();
        record = plug();
        EXPECT_TRUE(m_model->file(row.cut));
        EXPECT_TRUE(
            UpdateLeftovers::recorded(m_device.id()).contains(QString::fromLatin1(row.cut)));
        // Exactly one refusal is logged, as only one removal was scripted to fail.
        EXPECT_EQ(m_log.lines().filter(QStringLiteral("Could not remove the update file ")).size(),
                  1)
            << m_log.lines().join('\n').toStdString();
        m_hub->unplug(serial);
        ASSERT_TRUE(waitDisappeared(m_device.id()));
    }

    m_model->clear_transcript();
    const int removedLines =
        m_log.lines().filter(QStringLiteral("an interrupted update left on the device")).size();
    record = plug();
    ASSERT_EQ(record.deviceId(), m_device.id());
    if (row.cut) {
        // Every update file the cut run began is gone once the device is announced again.
        EXPECT_EQ(onDevice(), std::vector<std::string>());
        EXPECT_EQ(
            m_log.lines().filter(QStringLiteral("an interrupted update left on the device")).size(),
            removedLines + 1)
            << m_log.lines().join('\n').toStdString();
    } else {
        EXPECT_EQ(onDevice(), left);
        EXPECT_EQ(removals(*m_model), std::vector<std::string>());
    }
    // Holds for every row: no record file remains after the last connection.
    EXPECT_FALSE(QFileInfo::exists(UpdateLeftovers::recordOf(m_device.id())));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateLeftoversOnReconnect,
    ::testing::Values(Reconnect{"update_first_file", "/BTUPDAT.BIN", false, false},
                      Reconnect{"update_touch_file", "/TCHUPDAT.BIN", false, false},
                      Reconnect{"update_image", "/SYSUPDAT.IMG", false, false},
                      Reconnect{"install", "/update.zip", true, false},
                      Reconnect{"removal_refused_once", "/SYSUPDAT.IMG", false, true},
                      Reconnect{"completed_update", nullptr, false, false},
                      Reconnect{"completed_install", nullptr, true, false}),
    zarvo::test::printed_name{});

// A record that names anything but the four update files, say a tampered
// one: the device's next connection acts on the update files it names and
// on nothing else, and the record goes.
struct TamperedRecord {
    // The text is written raw as the record; removed lists the removals expected, in order.
    const char* name;
    std::string text;
    std::vector<std::string> removed;
};

void PrintTo(const TamperedRecord& row, std::ostream* os)
{
    *os << row.name;
}

class UpdateRecordTampered : public UsbFirmwareAndBackup,
                             public ::testing::WithParamInterface<TamperedRecord> {};

TEST_P(UpdateRecordTampered, OnlyTheUpdateFilesItNamesAreRemoved)
{
    const TamperedRecord& row = GetParam();
    const std::map<std::string, std::string> kept = {
        {"/SYS/LANG/EN.TXT", "en"},
        {"/U/0/S/PROFILE.BPB", "profile"},
        {"/SYSUPDAT.IMG.OLD", "old"},
    };
    for (const auto& [path, content] : kept)
        m_model->put_file(path, content);
    // Two real update files on the device, so the test can tell a removal they earned from one the
    // record alone caused.
    m_model->put_file("/SYSUPDAT.IMG", "half");
    m_model->put_file("/BTUPDAT.BIN", "half");
    const QString file = UpdateLeftovers::recordOf(m_device.id());
    ASSERT_FALSE(file.isEmpty());
    // The size is passed explicitly, so the NUL bytes of the hostile_bytes row reach the file.
    ASSERT_TRUE(writeFile(file, QByteArray(row.text.data(), int(row.text.size()))));

    plug();
    // Compares the exact list and order of removals, so an extra removal of a kept path fails here
    // too.
    EXPECT_EQ(removals(*m_model), row.removed);
    for (const auto& [path, content] : kept)
        EXPECT_EQ(m_model->file(path), content) << path;
    // The system folder stays a folder even when the record names it.
    EXPECT_TRUE(m_model->is_directory("/SYS"));
    EXPECT_FALSE(QFileInfo::exists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateRecordTampered,
    ::testing::Values(
        TamperedRecord{"system_folder", "/SYS\n/U/0\n/U\n", {}},
        TamperedRecord{"climbing", "../SYSUPDAT.IMG\n/../SYS\n/BTUPDAT.BIN/../SYS\n", {}},
        TamperedRecord{
            "near_names", "/sysupdat.img\n/BTUPDAT.BIN \n/SYSUPDAT.IMG.OLD\nSYSUPDAT.IMG\n", {}},
        TamperedRecord{"mixed",
                       "/SYS\n/SYSUPDAT.IMG\n../U\n/BTUPDAT.BIN\n",
                       {"/SYSUPDAT.IMG", "/BTUPDAT.BIN"}},
        TamperedRecord{"hostile_bytes", "/SYS\0/SYSUPDAT.IMG\r\n/U/0\0\n"s, {}}),
    zarvo::test::printed_name{});

} // namespace
} // namespace ConnectLib::Test
