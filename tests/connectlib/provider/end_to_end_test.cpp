// The provider as the program uses it, over the real USB HID driver: the HID
// emulator program, run as a child, plugs and unplugs a device in the test's
// ZARVO_HID_DIR.
#include "tests/connectlib/provider/provider_fixture.h"

#include "connectlib/common/common.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/support/child_program.h"
#include "tests/support/tree_paths.h"
#include "tests/support/usb_test_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <map>

namespace ConnectLib::Test {
namespace {

// Fixture that starts the HID emulator program as a child process serving the test folder's "hid"
// directory. The provider is not created here, so each test plugs its device through the child
// first and calls createProvider afterwards.
class ProviderEndToEnd : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        m_program = std::make_unique<zarvo::test::child_program>(
            zarvo::test::tree_path(ZARVO_HID_EMULATOR_PATH),
            std::vector<std::string>{"--hid-dir", (m_dir / "hid").string()});
    }

    void TearDown() override
    {
        // The provider is torn down while the emulator child still runs; the child process is
        // ended only after that, when m_program is reset.
        ProviderTest::TearDown();
        m_program.reset();
    }

    // The device's n-th appearance (1 for the first), once it came.
    TCData waitAppearance(quint64 id, std::size_t n)
    {
        // Waits up to 30000 ms until at least n "appeared" events exist for id, then returns the
        // n-th one's record, so n counts from 1. For example, after a restart, n = 2 gives the
        // record of the device's return. On timeout it returns a default TCData.
        if (!processUntil([&] { return m_events.of(QStringLiteral("appeared"), id).size() >= n; },
                          30000))
            return TCData();
        return m_events.of(QStringLiteral("appeared"), id).at(n - 1).data;
    }
    // Same wait as waitAppearance for "disappeared" events, but only reports whether n of them
    // arrived within 30000 ms.
    bool waitDisappearances(quint64 id, std::size_t n)
    {
        return processUntil(
            [&] { return m_events.of(QStringLiteral("disappeared"), id).size() >= n; }, 30000);
    }
    // Sends one command line to the emulator child and returns its one-line reply, such as "ok" or
    // "ok 9.8.7".
    std::string ask(const std::string& line) { return m_program->command(line); }

    std::unique_ptr<zarvo::test::child_program> m_program;
};

// Fills a buffer with predictable bytes, e.g. pattern(3, 1) gives 1, 14, 27. Because 13 is odd,
// each 256-byte run holds every byte value once, zero included, so these strings are always
// handled with explicit lengths.
std::string pattern(int size, int seed)
{
    std::string out(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i)
        out[std::size_t(i)] = char((i * 13 + seed) % 256);
    return out;
}

QByteArray bytesOf(const std::string& text)
{
    // Passes the size explicitly so embedded zero bytes are kept instead of ending the copy.
    return QByteArray(text.data(), int(text.size()));
}

std::string base64Of(const std::string& text)
{
    // Matches the form of the emulator's "cat" reply, which is "ok " followed by the file in
    // base64.
    return bytesOf(text).toBase64().toStdString();
}

TEST_F(ProviderEndToEnd, APluggedDeviceAppearsServesFilesAndDisappearsWhenUnplugged)
{
    zarvo::test::usb_test_device device;
    // The device is plugged before the provider exists, so the provider must find it already
    // present when it starts.
    ASSERT_EQ(m_program->command("plug " + device.serial()), "ok");
    createProvider();

    const TCData record = waitAppeared(device.id());
    const zarvo::emulator::device_profile profile = zarvo::emulator::device_profile::usb_device();
    EXPECT_EQ(record.type(), QStringLiteral("HID"));
    EXPECT_EQ(record.name(), QString());
    // The expected model and firmware come from the emulator's USB profile, so the check follows
    // that profile rather than fixed text.
    EXPECT_EQ(record.model(), QString::fromStdString(profile.model_name));
    EXPECT_EQ(record.firmware(), QStringLiteral("%1.%2.%3")
                                     .arg(profile.firmware.major)
                                     .arg(profile.firmware.minor)
                                     .arg(profile.firmware.patch));
    EXPECT_EQ(record.tcState(), OK);

    QByteArray content;
    // 3000 bytes of i * 7 % 256, e.g. 0, 7, 14, making more than one block's worth of data rather
    // than a tiny file.
    for (int i = 0; i < 3000; ++i)
        content.append(char(i * 7 % 256));
    // Spies are attached before the slots are called, so both results are caught even if they come
    // back quickly.
    QSignalSpy wrote(provider(), SIGNAL(SIGNAL_fileWrote(ConnectLib::TCData, qlonglong,
                                                         ConnectLib::CPStateFlags)));
    QSignalSpy read(provider(), SIGNAL(SIGNAL_fileRead(ConnectLib::TCData, QByteArray,
                                                       ConnectLib::CPStateFlags)));
    provider()->SLOT_writeFile(record, QStringLiteral("/U/0/E2E.BIN"), content);
    provider()->SLOT_readFile(record, QStringLiteral("/U/0/E2E.BIN"));
    // The write is issued before the read on the same path and both are awaited together; the read
    // can only return content if the requests are handled in that order.
    ASSERT_TRUE(processUntil([&] { return wrote.size() == 1 && read.size() == 1; }));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(wrote.front().last()), CPStateFlags(OK));
    // The second argument of the write result is the byte count, 3000 here.
    EXPECT_EQ(wrote.front().at(1).toLongLong(), content.size());
    EXPECT_EQ(qvariant_cast<CPStateFlags>(read.front().last()), CPStateFlags(OK));
    EXPECT_EQ(read.front().at(1).toByteArray(), content);

    ASSERT_EQ(m_program->command("unplug " + device.serial()), "ok");
    ASSERT_TRUE(waitDisappeared(device.id()));

    QSignalSpy missing(provider(), SIGNAL(SIGNAL_fileRead(ConnectLib::TCData, QByteArray,
                                                          ConnectLib::CPStateFlags)));
    provider()->SLOT_readFile(record, QStringLiteral("/U/0/E2E.BIN"));
    // Checked without processing events: a read for a device that has gone must answer within the
    // slot call itself.
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(qvariant_cast<CPStateFlags>(missing.front().last()).testFlag(TC_NOT_FOUND));
}

// A firmware update as the pages ask for it: the archive lies in the firmware
// folder, the device takes the image, restarts and comes back with it.
TEST_F(ProviderEndToEnd, AnUpdatedDeviceRestartsAndComesBackWithTheNewFirmware)
{
    zarvo::test::usb_test_device device;
    ASSERT_EQ(ask("plug " + device.serial()), "ok");
    createProvider();
    const TCData record = waitAppeared(device.id());
    ASSERT_EQ(record.deviceId(), device.id());

    // The leading "9.8.7" line is what the device reports as its version after restarting, as the
    // firmware and "version" checks below expect.
    const std::string image = "9.8.7\n" + pattern(20000, 1);
    const QString archive = Common::getFWUpdateDataPath() + QStringLiteral("/firmware.zip");
    // The firmware folder may not exist yet in a fresh test directory, so it is created before the
    // archive is written there.
    ASSERT_TRUE(QDir().mkpath(Common::getFWUpdateDataPath()));
    ASSERT_TRUE(writeArchive(archive, {{"BTUPDAT.BIN", bytesOf(pattern(3000, 2))},
                                       {"TCHUPDAT.BIN", bytesOf(pattern(4000, 3))},
                                       {"SYSUPDAT.IMG", bytesOf(image)},
                                       {"SYS/LANG/EN.TXT", "en"}}));
    QSignalSpy updated(
        provider(), SIGNAL(SIGNAL_firmwareUpdated(ConnectLib::TCData, ConnectLib::CPStateFlags)));
    provider()->SLOT_updateFW(record, archive, false);
    ASSERT_TRUE(processUntil([&] { return updated.size() == 1; }, 60000));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(updated.front().last()), CPStateFlags(OK));
    // A successful update also deletes the archive it installed.
    EXPECT_FALSE(QFileInfo::exists(archive));

    // The restart shows as one disappearance followed by a second appearance of the same id.
    ASSERT_TRUE(waitDisappearances(device.id(), 1));
    const TCData back = waitAppearance(device.id(), 2);
    EXPECT_EQ(back.deviceId(), device.id());
    EXPECT_EQ(back.firmware(), QStringLiteral("9.8.7"));
    EXPECT_EQ(ask("version " + device.serial()), "ok 9.8.7");
    // The root listing must name none of the three update files: the device removes them once it
    // has taken them.
    const std::string root = ask("ls " + device.serial() + " /");
    for (const char* gone : {"SYSUPDAT.IMG", "BTUPDAT.BIN", "TCHUPDAT.BIN"})
        EXPECT_EQ(root.find(gone), std::string::npos) << root;

    // The returned device serves requests again.
    QSignalSpy read(provider(), SIGNAL(SIGNAL_fileRead(ConnectLib::TCData, QByteArray,
                                                       ConnectLib::CPStateFlags)));
    provider()->SLOT_readFile(back, QStringLiteral("/DEVICE.BPB"));
    ASSERT_TRUE(processUntil([&] { return read.size() == 1; }));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(read.front().last()), CPStateFlags(OK));
}

// A backup, a factory reset that restarts the device with its factory
// content, and the restore onto the returned device.
TEST_F(ProviderEndToEnd, ABackupSurvivesAFactoryResetAndIsRestoredOntoTheReturnedDevice)
{
    zarvo::test::usb_test_device device;
    // Three files with distinct seeds, so a mixed-up restore shows as different content. They are
    // written to a host folder that mirrors the device paths and then loaded through the child's
    // "seed" command.
    const std::map<std::string, std::string> files = {
        {"/U/0/S/PROFILE.BPB", pattern(5000, 4)},
        {"/U/0/20260101/ACT/SAMPLES.GZB", pattern(40000, 5)},
        {"/U/0/20260102/ACT/SAMPLES.GZB", pattern(30000, 6)},
    };
    const QString seed = QString::fromStdString((m_dir / "seed").string());
    for (const auto& [path, content] : files) {
        const QString local = seed + QString::fromStdString(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(local).path()));
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The written length is checked against the full content, since a short write would make
        // the later comparisons fail for an unrelated reason.
        ASSERT_EQ(file.write(bytesOf(content)), qint64(content.size()));
    }
    ASSERT_EQ(ask("plug " + device.serial()), "ok");
    // Seeding happens after plugging but before the provider exists, so the files are already
    // there at registration.
    ASSERT_EQ(ask("seed " + device.serial() + " " + seed.toStdString()), "ok");
    createProvider();
    const TCData record = waitAppeared(device.id());
    ASSERT_EQ(record.deviceId(), device.id());

    QSignalSpy backedUp(provider(), SIGNAL(SIGNAL_backupDone(ConnectLib::TCData, QString,
                                                             ConnectLib::CPStateFlags)));
    // The request is a comma-separated list of patterns with [USER] and [YYYYMMDD] placeholders.
    // The checks below expect these to cover the profile folder and both dated ACT folders.
    provider()->SLOT_doBackup(record, QStringLiteral("/U/[USER]/S,/U/[USER]/[YYYYMMDD]/ACT"),
                              QString(), QString());
    ASSERT_TRUE(processUntil([&] { return backedUp.size() == 1; }, 60000));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(backedUp.front().last()), CPStateFlags(OK));
    // The second result argument is the backup folder, expected to be named after the device id in
    // hex under the backup path. Files inside it mirror the device paths.
    const QString backupDir = backedUp.front().at(1).toString();
    EXPECT_EQ(backupDir,
              Common::getBackupDataPath() + QLatin1Char('/') + record.deviceIdAsHexString());
    for (const auto& [path, content] : files) {
        QFile file(backupDir + QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        EXPECT_EQ(file.readAll(), bytesOf(content)) << path;
    }

    // The reset restarts the device, so its end shows as one disappearance and then a second
    // appearance.
    provider()->SLOT_doReset(record, false, true);
    ASSERT_TRUE(waitDisappearances(device.id(), 1));
    const TCData back = waitAppearance(device.id(), 2);
    ASSERT_EQ(back.deviceId(), device.id());
    for (const auto& entry : files)
        EXPECT_EQ(ask("cat " + device.serial() + " " + entry.first).rfind("error:", 0), 0u)
            << entry.first;

    QSignalSpy restored(
        provider(), SIGNAL(SIGNAL_backupRevertDone(ConnectLib::TCData, ConnectLib::CPStateFlags)));
    // The restore targets the record of the returned device, not the one taken before the reset.
    provider()->SLOT_revertBackup(back, backupDir);
    ASSERT_TRUE(processUntil([&] { return restored.size() == 1; }, 60000));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(restored.front().last()), CPStateFlags(OK));
    for (const auto& [path, content] : files)
        EXPECT_EQ(ask("cat " + device.serial() + " " + path), "ok " + base64Of(content)) << path;
    // After a successful restore, the backup folder itself is deleted.
    EXPECT_FALSE(QFileInfo::exists(backupDir));
}

} // namespace
} // namespace ConnectLib::Test
