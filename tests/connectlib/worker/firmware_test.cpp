// Firmware update, update install and firmware folder copy on a worker over
// the device model (whose transcript shows every device call) or a scripted
// connection.
#include "connectlib/common/common.h"
#include "connectlib/common/language_staging.h"
#include "connectlib/logging/logger.h"
#include "connectlib/worker/update_leftovers.h"
#include "devicelib/core/posting.h"
#include "devicelib/errors/errors.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/small_file_system.h"
#include "tests/connectlib/worker/device_fixture.h"
#include "tests/connectlib/worker/error_cases.h"
#include "tests/connectlib/worker/logind_rig.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/devicelib/core/test_device.h"
#include "tests/support/fake_links.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/latch.h"
#include "tests/support/model_links.h"
#include "tests/support/param_name.h"
#include "tests/support/quiet_window.h"
#include "tests/support/tree_paths.h"

#include "zftp_response.pb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace ConnectLib {
namespace {

namespace KT = ConnectLib::Test;

using KT::ask;
using KT::flagsOf;
using KT::SignalLog;
using zarvo::emulator::command;
using zarvo::emulator::exchange_kind;
using zarvo::emulator::match;
using zarvo::test::connection_action;
using zarvo::test::connection_op;

// The query id that the disk-space tests script answers for and count in the transcript;
// match::query(getDiskSpace) and queries(model, getDiskSpace) both compare a record's code with
// it, so both stay in step through this one constant.
constexpr int getDiskSpace = 5;

// Builds a repeatable pattern in which byte i is (i * 13 + seed) % 256. With seed 1, byte 0 is 1,
// byte 1 is 14 and byte 20 is (260 + 1) % 256 = 5. Different seeds give different content of the
// same size, so a test can tell which file reached which device path.
QByteArray bytes(int size, int seed)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 13 + seed) % 256);
    return out;
}

// Copies by the byte count rather than up to a terminating zero, because the patterns from bytes()
// contain zero bytes and a C-string copy would cut them short before the comparison with
// model.file().
std::string stdBytes(const QByteArray& data)
{
    return std::string(data.constData(), std::size_t(data.size()));
}

// The paths of one kind of file operation, in order.
std::vector<std::string> operations(const zarvo::emulator::device_model& model, command c)
{
    // Keeps the transcript's order, so a test can check the order of uploads or removals as well
    // as the set of paths. Records of any other kind, or of another command, are skipped.
    std::vector<std::string> paths;
    for (const auto& record : model.transcript()) {
        if (record.kind == exchange_kind::file_operation && record.code == int(c))
            paths.push_back(record.path);
    }
    return paths;
}

// Counts the query records with this id over the whole transcript. A test that expects none clears
// nothing first, so every query since the model was published is counted.
int queries(const zarvo::emulator::device_model& model, int id)
{
    int count = 0;
    for (const auto& record : model.transcript())
        count += record.kind == exchange_kind::query && record.code == id ? 1 : 0;
    return count;
}

// The total is fixed at 1u << 30 fragments, so the total never limits the result and only the free
// count matters. With a fragment size of 1 the free count is a byte count: diskSpace(1, 4000000)
// answers 4,000,000 free bytes. diskSpace(4096, 1) is used to answer a fragment size of 4,096.
std::string diskSpace(std::uint32_t fragment, std::uint64_t freeFragments)
{
    protocol::PbZFtpDiskSpaceResult result;
    result.set_fragment_size(fragment);
    result.set_total_fragments(1u << 30);
    result.set_free_fragments(freeFragments);
    return result.SerializeAsString();
}

// A second device beside the fixture's: its model behind a USB-like
// connection in the core and a worker of its own.
class SecondDevice {
public:
    // The listener is started before the connection is published so that it is running when the
    // guard for this device id is handed over; takeGuard then returns that guard, and the worker
    // built on it talks to this device's model.
    SecondDevice()
        : m_model(std::make_shared<zarvo::emulator::device_model>(profile()))
    {
        m_listener.start();
        m_connection = new zarvo::test::usb_like_connection(
            m_device.id(), std::make_shared<zarvo::test::model_backend>(m_model));
        zarvo::core::post_publish_connection(m_device.id(), m_connection, 0);
        SessionGuard* guard = m_listener.takeGuard(m_device.id());
        EXPECT_NE(guard, nullptr);
        m_thread = std::make_unique<KT::WorkerThread>(
            new TCWorker(record(), nullptr, nullptr, guard, QString()));
    }
    // Withdraws the connection first and waits for the session to end while the listener is still
    // running, because waitEnded asks the listener. Only after that is the worker thread destroyed
    // and the listener stopped.
    ~SecondDevice()
    {
        zarvo::core::post_withdraw_connection(m_device.id(), m_connection);
        EXPECT_TRUE(m_listener.waitEnded(m_device.id()));
        m_thread.reset();
        m_listener.stop();
    }

    // Returns the record that the tests pass to this device's worker slots. Its "HID" text matches
    // the link kind that the leftover notes in this file carry for USB-like links.
    TCData record() const
    {
        return TCData(m_device.id(), QString(), QStringLiteral("Ravo Pace 2"), true,
                      QStringLiteral("HID"), QString(), QString(), QString(), QString(), QString(),
                      OK);
    }
    // The model is held in a shared_ptr that the backend also holds, so the tests can read its
    // transcript and files while the connection uses it.
    zarvo::emulator::device_model& model() { return *m_model; }
    KT::WorkerThread& thread() { return *m_thread; }

private:
    // Starts from the USB device profile and sets only the id, so the model answers as the device
    // that test_device registered.
    zarvo::emulator::device_profile profile() const
    {
        zarvo::emulator::device_profile p = zarvo::emulator::device_profile::usb_device();
        p.id = m_device.id();
        return p;
    }

    zarvo::test::test_device m_device;
    KT::GuardingListener m_listener;
    std::shared_ptr<zarvo::emulator::device_model> m_model;
    // Kept only so the destructor can withdraw the same connection it published; the core receives
    // the raw pointer.
    zarvo::core::connection* m_connection = nullptr;
    std::unique_ptr<KT::WorkerThread> m_thread;
};

// A fixture over one published device whose tests drive the worker's firmware slots and read the
// firmware folder that the worker extracts into.
class Firmware : public KT::DeviceFixture {
protected:
    // Update files must lie inside the working folder (see the refusal test below), so archives go
    // to a downloads folder under the temp files path. The firmware folder must not be empty:
    // every check of extracted files reads it.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_downloads = Common::getTempFilesDataPath() + QStringLiteral("/downloads");
        ASSERT_TRUE(QDir().mkpath(m_downloads));
        m_fw = Common::getFWUpdateDataPath();
        ASSERT_FALSE(m_fw.isEmpty());
    }

    // An archive in the download folder.
    QString archive(const std::vector<KT::ArchiveEntry>& entries,
                    const QString& name = QStringLiteral("firmware.zip"))
    {
        // Archives with the same name overwrite each other, so tests that call archive() more than
        // once with the default name reuse one file.
        const QString path = m_downloads + QLatin1Char('/') + name;
        EXPECT_TRUE(KT::writeArchive(path, entries));
        return path;
    }

    CPStateFlags update(const QString& file, bool makeRoom = false)
    {
        // The record is taken here and captured by value, because the lambda runs on the worker's
        // thread. ask waits for SIGNAL_firmwareUpdated and flagsOf takes the flags from it;
        // makeRoom defaults to false, so no free-space query is made.
        const TCData d = record();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_firmwareUpdated,
                           [=](TCWorker* w) { w->SLOT_updateFW(d, file, makeRoom); }));
    }
    CPStateFlags install(const QString& file, bool makeRoom = false)
    {
        // Same pattern as update(), but it waits for the install's own completion signal.
        const TCData d = record();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_ZFTP_installUpdateCompleted,
                           [=](TCWorker* w) { w->SLOT_ZFTP_installUpdate(d, file, makeRoom); }));
    }
    CPStateFlags copy(const QString& path, KT::WorkerThread* on = nullptr,
                      const TCData* as = nullptr)
    {
        // Without arguments it copies on the fixture's worker with the fixture's record; the
        // optional worker thread and record let a copy run as another device.
        const TCData d = as ? *as : record();
        return flagsOf(ask(on ? *on : thread(), &TCWorker::SIGNAL_fwDataCopied,
                           [=](TCWorker* w) { w->SLOT_copyFWData(d, path); }));
    }

    // A file in the firmware folder, as an extraction leaves it.
    void putLocal(const QString& relative, const QByteArray& content)
    {
        // Creates the parent folders first, so nested relative paths such as "SYS/LANG/DE.TXT" can
        // be staged in one call. In FirmwareCopy m_fw points at the device's staging folder, so
        // files land there.
        const QString path = m_fw + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(KT::writeFile(path, content));
    }

    QStringList fwEntries() const
    {
        QStringList out;
        for (const QFileInfo& info : QDir(m_fw).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            out << info.fileName();
        return out;
    }

    // Folder that archives and install files are written to; it lies inside the temp files path
    // and outside the firmware folder.
    QString m_downloads;
    // The folder the worker extracts archives into, or in FirmwareCopy the device's staging
    // folder; putLocal and fwEntries both read it.
    QString m_fw;
};

// 70,000 bytes is the need reported in "Not enough room. Needed 70000 now 100" when this image
// alone makes up the archive.
const QByteArray image = bytes(70000, 1);
// Seeds 1, 2 and 3 give the three update files different content, so a file written to the wrong
// device path fails its comparison.
const QByteArray bluetooth = bytes(3000, 2);
const QByteArray touch = bytes(5000, 3);

// Each archive that extracts nothing fails before the device is touched,
// and the log says why: a full disk is no empty archive.
TEST_F(Firmware, AnArchiveThatExtractsNothingTouchesNoDeviceAndSaysWhy)
{
    // Published only so the transcript can be checked at the end: no row may reach the device.
    zarvo::emulator::device_model& model = publishModel();
    const QString notAZip = m_downloads + QStringLiteral("/broken.zip");
    ASSERT_TRUE(KT::writeFile(notAZip, "not an archive"));
    // A record whose name and extra field run past the archive's end: the
    // zip library once spent seconds walking that extra field.
    const QString pastTheEnd = m_downloads + QStringLiteral("/past-the-end.zip");
    // Copied from a seed file of the test tree rather than built with writeArchive, which writes
    // only well-formed records.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zarvo::test::tree_path(EXTRACT_DIR_SEEDS)) +
                                QStringLiteral("/extra_field_past_end"),
                            pastTheEnd));
    // A file-size limit (0 for none) stands in for a full disk. An entry
    // smaller than the write buffer first reaches the disk when it takes its
    // place, and must fail there rather than go to the device short.
    const struct {
        const char* name;
        QString file;
        rlim_t limit;
        QString line;
    } rows[] = {
        // The zip library opens no archive without entries.
        {"empty", archive({}, QStringLiteral("empty.zip")), 0,
         QStringLiteral("Could not extract the firmware archive: ") + m_downloads +
             QStringLiteral("/empty.zip cannot be opened as a zip archive")},
        {"not a zip", notAZip, 0,
         QStringLiteral("Could not extract the firmware archive: ") + notAZip +
             QStringLiteral(" cannot be opened as a zip archive")},
        {"a record past the directory", pastTheEnd, 0,
         QStringLiteral("Could not extract the firmware archive: ") + pastTheEnd +
             QStringLiteral(": the record of entry 3 of 3 runs past the archive's directory")},
        {"full disk", archive({{"SYSUPDAT.IMG", image}}, QStringLiteral("big.zip")), 16 * 1024,
         QStringLiteral("Could not extract the firmware archive: ") + m_fw +
             QStringLiteral("/SYSUPDAT.IMG: File too large")},
        {"full disk, small entries",
         archive({{"BTUPDAT.BIN", bluetooth}, {"SYSUPDAT.IMG", bytes(900, 4)}},
                 QStringLiteral("small.zip")),
         1024,
         QStringLiteral("Could not extract the firmware archive: ") + m_fw +
             QStringLiteral("/BTUPDAT.BIN: File too large")},
    };
    // Each row clears the log, so the "xtract" filter sees only that row's lines.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        // The limit is held only around the update and dropped at once, so the later checks and
        // the next row run without it.
        std::optional<zarvo::test::file_size_limit> limit;
        if (row.limit > 0)
            limit.emplace(row.limit);
        // makeRoom is true, yet no free-space query appears in the transcript: extraction fails
        // before any device call.
        const CPStateFlags flags = update(row.file, true);
        limit.reset();
        EXPECT_EQ(flags, FW_UPDATE_FAILED | GENERAL_ERROR);
        // "xtract" matches both "Extract" and "extract", so exactly one line of either spelling
        // may appear, and it must be the row's.
        EXPECT_EQ(log.lines().filter(QStringLiteral("xtract")), QStringList{row.line});
        EXPECT_TRUE(log.lines().filter(QStringLiteral("CPStateFlag")).isEmpty());
        // A failed extraction leaves the firmware folder empty, not holding part of an archive.
        EXPECT_EQ(fwEntries(), QStringList());
    }
    EXPECT_TRUE(model.transcript().empty());
}

// The disk of the firmware folder is full (no room, or no file left to
// make): the update fails with the system's reason, and the device hears
// nothing. Each row runs in a child of this program whose working folder
// lies on a small file system of its own, made full before the update.
struct FullDisk {
    // Used as the parameter's test name; the child run's filter selects a row by it.
    const char* name;
    qint64 inodes; // 0: the file system's own count
    // Fills the given folder until no space or no inode is left, returning false if it could not.
    bool (*fill)(const QString& folder);
};

const FullDisk fullDisks[] = {
    {"NoFreeSpace", 0, KT::fillSpace},
    {"NoFreeInode", 64, KT::fillInodes},
};

// Gives each instance a readable name such as
// Table/FirmwareOnAFullDisk.FailsTheUpdateAndSendsNothing/NoFreeSpace, which the filter in
// FirmwareSmallFileSystem is built to match.
std::string fullDiskName(const ::testing::TestParamInfo<FullDisk>& info)
{
    return info.param.name;
}

// Runs only inside the child that runOnSmallFileSystem starts; in the normal run SetUp skips it.
class FirmwareOnAFullDisk : public Firmware, public ::testing::WithParamInterface<FullDisk> {
protected:
    void SetUp() override
    {
        // TMPDIR is saved and then pointed at the small file system before Firmware::SetUp, so
        // that the temp files path, and with it the firmware folder, lie on that file system.
        m_tmpdir = qgetenv("TMPDIR");
        if (!KT::smallFileSystem().isEmpty())
            qputenv("TMPDIR", QFile::encodeName(KT::smallFileSystem()));
        Firmware::SetUp();
        // The skip comes after the base SetUp, so TearDown runs on a fully set-up fixture either
        // way.
        if (KT::smallFileSystem().isEmpty())
            GTEST_SKIP() << "runs in FirmwareSmallFileSystem.*";
    }
    void TearDown() override
    {
        // Restores TMPDIR only after the base TearDown, which may still use paths under it.
        Firmware::TearDown();
        qputenv("TMPDIR", m_tmpdir);
    }
    QByteArray m_tmpdir;
};

TEST_P(FirmwareOnAFullDisk, FailsTheUpdateAndSendsNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    // Confirms that the redirect took effect; otherwise filling the small file system would not
    // affect extraction.
    ASSERT_TRUE(m_fw.startsWith(KT::smallFileSystem())) << m_fw.toStdString();
    // Written before the fill, because once the file system is full the archive itself could not
    // be written.
    const QString file = archive({{"BTUPDAT.BIN", bluetooth}, {"SYSUPDAT.IMG", bytes(900, 4)}});
    ASSERT_TRUE(GetParam().fill(KT::smallFileSystem()));

    // On Linux, creating a file with no free inode fails with the same "No space left on device"
    // as running out of blocks, so both rows expect one log line.
    EXPECT_EQ(update(file, true), FW_UPDATE_FAILED | GENERAL_ERROR);
    EXPECT_EQ(log.lines().filter(QStringLiteral("xtract")),
              QStringList{QStringLiteral("Could not extract the firmware archive: ") + m_fw +
                          QStringLiteral("/BTUPDAT.BIN: No space left on device")});
    EXPECT_EQ(fwEntries(), QStringList());
    EXPECT_TRUE(model.transcript().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareOnAFullDisk, ::testing::ValuesIn(fullDisks), fullDiskName);

// Runs in the normal test process: for each row it starts this program again on a small file
// system, filtered to the matching FirmwareOnAFullDisk instance.
class FirmwareSmallFileSystem : public ::testing::TestWithParam<FullDisk> {};

TEST_P(FirmwareSmallFileSystem, RunsTheFullDiskRow)
{
    KT::runOnSmallFileSystem(QStringLiteral("*FirmwareOnAFullDisk.*/") +
                                 QString::fromLatin1(GetParam().name),
                             1048576, GetParam().inodes);
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareSmallFileSystem, ::testing::ValuesIn(fullDisks),
                         fullDiskName);

TEST_F(Firmware, AnImageOnlyArchiveWritesExactlyTheImage)
{
    zarvo::emulator::device_model& model = publishModel();
    // The default makeRoom is false, so no free-space query is made.
    EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", image}})), OK);
    // An archive without SYS folders or other update files gives exactly one upload and no
    // removals.
    EXPECT_EQ(operations(model, command::put), std::vector<std::string>{"/SYSUPDAT.IMG"});
    EXPECT_TRUE(operations(model, command::remove).empty());
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(image));
}

TEST_F(Firmware, ThreeFilesGoInOrderTheImageLastByteExact)
{
    zarvo::emulator::device_model& model = publishModel();
    // The archive's order is image, touch, bluetooth, but the uploads go bluetooth, touch, then
    // the image, so the image is always written last.
    EXPECT_EQ(update(archive(
                  {{"SYSUPDAT.IMG", image}, {"TCHUPDAT.BIN", touch}, {"BTUPDAT.BIN", bluetooth}})),
              OK);
    EXPECT_EQ(operations(model, command::put),
              (std::vector<std::string>{"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG"}));
    EXPECT_EQ(model.file("/BTUPDAT.BIN"), stdBytes(bluetooth));
    EXPECT_EQ(model.file("/TCHUPDAT.BIN"), stdBytes(touch));
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(image));
    // No flags reach the log.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("CPStateFlag")).isEmpty());
}

TEST_F(Firmware, LowerCaseNamesAreFound)
{
    // OLD.TXT puts a "/SYS/lang" folder on the device, which a lower-case "sys/lang" archive
    // folder must clear.
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/SYS/lang/OLD.TXT", "old");
    EXPECT_EQ(
        update(archive(
            {{"sys/lang/NEW.TXT", "new"}, {"btupdat.bin", bluetooth}, {"sysupdat.img", image}})),
        OK);
    // The system part of the removal path is upper case while the subfolder keeps the archive's
    // case, which is why "/SYS/lang" is removed.
    EXPECT_EQ(operations(model, command::remove), std::vector<std::string>{"/SYS/lang"});
    // Lower-case update files are written under their upper-case device names; the language file
    // is not uploaded, because an update only clears folders.
    EXPECT_EQ(operations(model, command::put),
              (std::vector<std::string>{"/BTUPDAT.BIN", "/SYSUPDAT.IMG"}));
    EXPECT_FALSE(model.is_directory("/SYS/lang"));
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(image));
}

TEST_F(Firmware, SystemFoldersOfTheArchiveAreClearedFirstAMissingOneIgnored)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/SYS/LANG/EN.TXT", "en");
    model.put_file("/SYS/FONTS/A.FNT", "font");
    // LANG holds a file, MAPS is only a directory entry, and README.TXT lies directly under SYS,
    // so only LANG and MAPS count as system folders.
    EXPECT_EQ(update(archive({{"SYS/LANG/DE.TXT", "de"},
                              {"SYS/MAPS/", ""},
                              {"SYS/README.TXT", "not a folder"},
                              {"SYSUPDAT.IMG", image}})),
              OK);
    const auto transcript = model.transcript();
    ASSERT_GE(transcript.size(), 3u);
    // /SYS/MAPS is not on the device, yet its removal is still issued and its failure does not
    // fail the update.
    EXPECT_EQ(operations(model, command::remove),
              (std::vector<std::string>{"/SYS/LANG", "/SYS/MAPS"}));
    // The removals come before any upload.
    EXPECT_EQ(transcript.at(0).code, int(command::remove));
    EXPECT_EQ(transcript.at(1).code, int(command::remove));
    EXPECT_FALSE(model.is_directory("/SYS/LANG"));
    // FONTS is not in the archive, so its device folder is left alone.
    EXPECT_TRUE(model.file("/SYS/FONTS/A.FNT"));
    // The folders are uploaded only when a copy is asked for.
    EXPECT_FALSE(model.file("/SYS/LANG/DE.TXT"));
}

TEST_F(Firmware, WithoutMakeRoomThereIsNoFreeSpaceQuery)
{
    zarvo::emulator::device_model& model = publishModel();
    // A one-fragment device disk makes the image write fail as a full disk.
    model.set_total_fragments(1);
    EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", image}}), false), FW_UPDATE_FAILED | DISK_FULL);
    // With makeRoom false the worker writes at once and fails; it neither asks for free space nor
    // logs anything about room.
    EXPECT_EQ(queries(model, getDiskSpace), 0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("room")).isEmpty());
}

// The worked example: needed 5,000,000, free 4,000,000, fragment 4,096; day
// folders of 146 and 170 fragments. The first adds 147 fragments and falls
// short; the second adds 171 and the sum passes the need.
TEST_F(Firmware, MakingRoomRemovesTheOldestDayFoldersThatGiveEnough)
{
    zarvo::emulator::device_model& model = publishModel();
    // 145 full fragments of data. Going by the comment above, the folder as a whole occupies 146
    // fragments and counts one more, so removing it adds 147 × 4,096 = 602,112 bytes: 4,602,112
    // free, still short of 5,000,000.
    model.put_file("/U/0/20240101/A.BIN", std::string(145 * 4096, 'a'));
    // 169 fragments of data. Removing this folder as well adds 171 × 4,096 = 700,416 bytes, giving
    // 5,302,528 free, which covers the need, so the search stops here.
    model.put_file("/U/0/20240102/B.BIN", std::string(169 * 4096, 'b'));
    // The newest day folder stays, since the two older ones already give enough.
    model.put_file("/U/0/20240103/C.BIN", "c");
    // "S" is not a day folder, so it is never a candidate for removal.
    model.put_file("/U/0/S/KEEP.BIN", "keep");
    // The first query answers the free space, the second the fragment size.
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 4000000));
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(4096, 1));

    EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", QByteArray(5000000, 'i')}}), true), OK);
    EXPECT_EQ(operations(model, command::remove),
              (std::vector<std::string>{"/U/0/20240101", "/U/0/20240102"}));
    EXPECT_TRUE(model.is_directory("/U/0/20240103"));
    EXPECT_TRUE(model.file("/U/0/S/KEEP.BIN"));
    const QStringList lines = log.lines();
    // The two room lines must be adjacent: the "now enough" line follows directly after the
    // shortfall and before anything else is logged.
    const int notEnough =
        lines.indexOf(QStringLiteral("Not enough room. Needed 5000000 now 4000000"));
    ASSERT_GE(notEnough, 0);
    ASSERT_LT(notEnough + 1, lines.size());
    EXPECT_TRUE(lines.at(notEnough + 1)
                    .startsWith(QStringLiteral("There is now enough room. Needed 5000000 now ")));
    EXPECT_EQ(operations(model, command::put), std::vector<std::string>{"/SYSUPDAT.IMG"});
}

// The room rule at its edges, with 4,000,000 bytes free and fragments of
// 4,096: the first day folder occupies 146 fragments and counts one more
// (602,112 bytes). Free space equal to the need makes no room; one fragment
// more or less of need decides whether the second day folder goes too.
TEST_F(Firmware, MakingRoomAtItsEdges)
{
    const struct {
        int needed;
        std::vector<std::string> removed;
    } rows[] = {
        {4000000, {}},
        {4600000, {"/U/0/20240101"}},
        {4602111, {"/U/0/20240101"}},
        {4602112, {"/U/0/20240101", "/U/0/20240102"}},
    };
    zarvo::emulator::device_model& model = publishModel();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.needed);
        // Each row puts both folders back, since the previous row may have removed them; the
        // transcript, scripted answers and log are also reset so that each row's removals and
        // lines are its own.
        model.put_file("/U/0/20240101/A.BIN", std::string(145 * 4096, 'a'));
        model.put_file("/U/0/20240102/B.BIN", std::string(169 * 4096, 'b'));
        model.clear_transcript();
        model.clear_script();
        model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 4000000));
        model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(4096, 1));
        log.clear();
        EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", QByteArray(row.needed, 'i')}}), true), OK);
        EXPECT_EQ(operations(model, command::remove), row.removed);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Not enough room")).size(),
                  row.removed.empty() ? 0 : 1);
    }
}

TEST_F(Firmware, TooLittleRoomInAllUsersFoldersRemovesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    // Two users' day folders of one 4,096-byte file each, far short of the 70,000-byte image with
    // only 100 bytes free.
    model.put_file("/U/0/20240101/ACT/A.BIN", std::string(4096, 'a'));
    model.put_file("/U/1/20240101/ACT/A.BIN", std::string(4096, 'a'));
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 100));
    EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", image}}), true), FW_UPDATE_FAILED | DISK_FULL);
    // Since all candidates together could not give enough room, none is removed; the worker does
    // not remove user data for a room it cannot reach.
    EXPECT_TRUE(operations(model, command::remove).empty());
    EXPECT_TRUE(operations(model, command::put).empty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Not enough room. Needed 70000 now 100")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Could not make room for firmware update.")));
}

// A fragment size of 0 or a failed read gives no figures to remove user data
// on.
TEST_F(Firmware, NoUsableFragmentSizeRemovesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    // A 300,000-byte folder that would cover the need if it could be counted; its survival shows
    // that no figures led to its removal.
    model.put_file("/U/0/20240101/ACT/A.BIN", std::string(300000, 'a'));
    const struct {
        const char* name;
        int answer;
        std::string payload;
    } rows[] = {
        {"fragment size 0", 0, diskSpace(0, 0)},
        {"failed query", 202, std::string()},
    };
    for (const auto& row : rows) {
        model.clear_script();
        model.clear_transcript();
        // The first answer is 100 free bytes; the second is either a zero fragment size or failure
        // code 202 with no payload.
        model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 100));
        model.script_answer(match::query(getDiskSpace), row.answer, 1, row.payload);
        EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", image}}), true), FW_UPDATE_FAILED | DISK_FULL)
            << row.name;
        EXPECT_TRUE(operations(model, command::remove).empty()) << row.name;
        EXPECT_TRUE(operations(model, command::put).empty()) << row.name;
        EXPECT_TRUE(model.is_directory("/U/0/20240101")) << row.name;
    }
}

TEST_F(Firmware, ASecondUpdateTouchesOnlyWhatItsArchiveHolds)
{
    zarvo::emulator::device_model& model = publishModel();
    // The first run, with makeRoom, leaves the image and bluetooth file on the device and clears
    // /SYS/LANG.
    EXPECT_EQ(update(archive({{"BTUPDAT.BIN", bluetooth},
                              {"SYS/LANG/DE.TXT", "de"},
                              {"SYSUPDAT.IMG", image}}),
                     true),
              OK);
    // Only the second run's calls are checked from here on.
    model.clear_transcript();
    const QByteArray second = bytes(1000, 9);
    // A free space just below the first archive's size would ask for room
    // if stale files were counted.
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 1500));
    log.clear();
    // The second archive holds 1,000 bytes, below the 1,500 free. The first archive's 73,000-odd
    // bytes, if still counted, would exceed it.
    EXPECT_EQ(update(archive({{"SYSUPDAT.IMG", second}}, QStringLiteral("second.zip")), true), OK);
    EXPECT_TRUE(operations(model, command::remove).empty());
    EXPECT_EQ(operations(model, command::put), std::vector<std::string>{"/SYSUPDAT.IMG"});
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(second));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("room")).isEmpty());
    // After the second extraction the firmware folder holds only the second archive's image; the
    // first run's bluetooth file and SYS folder are gone.
    EXPECT_EQ(fwEntries(), QStringList{"SYSUPDAT.IMG"});
}

TEST_F(Firmware, AnArchiveWithoutItsImageChangesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/SYS/LANG/EN.TXT", "en");
    // One archive lacks the image, and the other has SYSUPDAT.IMG only as a directory entry, which
    // does not count as the image.
    for (const auto& entries :
         {std::vector<KT::ArchiveEntry>{{"BTUPDAT.BIN", bluetooth}, {"SYS/LANG/DE.TXT", "de"}},
          std::vector<KT::ArchiveEntry>{{"SYSUPDAT.IMG/", ""}, {"BTUPDAT.BIN", bluetooth}}}) {
        const QString file = archive(entries);
        log.clear();
        EXPECT_EQ(update(file, true), FW_UPDATE_FAILED | GENERAL_ERROR);
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Firmware archive holds no SYSUPDAT.IMG: ") + file));
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    // The check for the image comes before the folders are cleared: EN.TXT is still on the device
    // and nothing at all was sent.
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_TRUE(model.file("/SYS/LANG/EN.TXT"));
}

TEST_F(Firmware, OnlyAnArchiveInsideTheFirmwareFolderIsDeleted)
{
    publishModel();
    // Inside fw (also one folder down), outside it, and a path that merely
    // contains the text "fw".
    const QString fwDownloads = m_fw + QStringLiteral("/dl");
    ASSERT_TRUE(QDir().mkpath(fwDownloads));
    // A folder beside the firmware folder whose name contains "fw"; an archive there must be kept.
    const QString fwTwin = Common::getTempFilesDataPath() + QStringLiteral("/fwupdate-copy");
    ASSERT_TRUE(QDir().mkpath(fwTwin));
    const struct {
        QString path;
        bool deleted;
    } rows[] = {
        {m_fw + QStringLiteral("/firmware.zip"), true},
        {fwDownloads + QStringLiteral("/firmware.zip"), true},
        {m_downloads + QStringLiteral("/fw.zip"), false},
        {fwTwin + QStringLiteral("/firmware.zip"), false},
    };
    for (const auto& row : rows) {
        // An update empties the firmware folder: made again each time.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(row.path).path()));
        ASSERT_TRUE(KT::writeArchive(row.path, {{"SYSUPDAT.IMG", image}}));
        // The update itself succeeds in every row; only whether the archive is deleted depends on
        // where it lies.
        EXPECT_EQ(update(row.path), OK) << row.path.toStdString();
        EXPECT_EQ(QFileInfo::exists(row.path), !row.deleted) << row.path.toStdString();
    }
}

TEST_F(Firmware, UpdateFilesOutsideTheWorkingFolderOrLinksAreRefused)
{
    zarvo::emulator::device_model& model = publishModel();
    zarvo::test::temp_dir elsewhere;
    // A temporary folder outside the working folder, so an archive in it is outside by location.
    const QString outside = KT::qpath(elsewhere / "firmware.zip");
    ASSERT_TRUE(KT::writeArchive(outside, {{"SYSUPDAT.IMG", image}}));
    const QString link = m_downloads + QStringLiteral("/link.zip");
    // QFile::link does not replace an existing entry, so a link left by an earlier run is removed
    // first.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(outside, link));
    // Starts inside the downloads folder but climbs out with "..", so a plain prefix check would
    // accept it.
    const QString climbing =
        m_downloads + QStringLiteral("/../../../") + QFileInfo(outside).absoluteFilePath();
    const QString folder = m_downloads;
    // A path outside, a link inside that points outside, a climbing path, a folder rather than a
    // file, and an empty path: each is refused by both update and install.
    for (const QString& file : {outside, link, climbing, folder, QString()}) {
        log.clear();
        EXPECT_EQ(update(file, true), FW_UPDATE_FAILED | GENERAL_ERROR) << file.toStdString();
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Refused an update file outside the working folder: ") + file))
            << file.toStdString();
        EXPECT_EQ(install(file, true), FW_UPDATE_FAILED | GENERAL_ERROR) << file.toStdString();
    }
    EXPECT_TRUE(model.transcript().empty());
    // A refused file is never deleted, even though the archive is a valid update.
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(Firmware, InstallWritesTheArchiveByteExact)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString file = m_downloads + QStringLiteral("/update.zip");
    // The content is a byte pattern, not a zip archive: install writes the file as given, under
    // its own name, without extracting it.
    const QByteArray content = bytes(200000, 7);
    ASSERT_TRUE(KT::writeFile(file, content));
    EXPECT_EQ(install(file, true), OK);
    EXPECT_EQ(operations(model, command::put), std::vector<std::string>{"/update.zip"});
    EXPECT_EQ(model.file("/update.zip"), stdBytes(content));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("CPStateFlag")).isEmpty());
}

// WithLogind is listed first, so it is constructed before the Firmware fixture and destroyed after
// it.
class FirmwareBlocksSleep : protected KT::WithLogind, public Firmware {};

// While the device is written, sleep and shutdown are blocked; the lock goes
// with the operation.
TEST_F(FirmwareBlocksSleep, UpdateAndInstallHoldTheBlockLockWhileTheyWrite)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString updateFile = m_downloads + QStringLiteral("/update.zip");
    ASSERT_TRUE(KT::writeFile(updateFile, bytes(5000, 7)));
    const struct {
        const char* written;
        std::function<CPStateFlags()> run;
    } rows[] = {
        {"/SYSUPDAT.IMG",
         [&] {
             return update(archive({{"SYSUPDAT.IMG", image}}));
         }},
        {"/update.zip", [&] { return install(updateFile); }},
    };
    // Counts across rows, because the fake logind keeps counting block calls and releases over the
    // whole test.
    int releases = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        // -1 means the stall callback never ran; a run that writes with no lock held records 0.
        std::atomic<int> heldWhileWriting{-1};
        const auto stall = model.script_stall(match::file(command::put, row.written), 1);
        // Runs when the stalled write is reached: it reads the number of held "block" locks at
        // that moment and then lets the write continue.
        stall->on_reached([&, s = stall.get()] {
            heldWhileWriting = logind.locks_held("block");
            s->release();
        });
        EXPECT_EQ(row.run(), OK);
        EXPECT_EQ(heldWhileWriting, 1);
        // Exactly one new block call per operation.
        EXPECT_EQ(KT::blockCalls(logind), ++releases);
        // A release can arrive after the completion signal, so the test waits for it before
        // checking that no lock is held.
        ASSERT_TRUE(logind.wait_releases(releases));
        EXPECT_EQ(logind.locks_held("block"), 0);
    }
}

TEST_F(Firmware, InstallWithTooLittleRoomWritesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString file = m_downloads + QStringLiteral("/update.zip");
    ASSERT_TRUE(KT::writeFile(file, bytes(5000, 7)));
    // 100 bytes free against a 5,000-byte install file.
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 100));
    EXPECT_EQ(install(file, true), FW_UPDATE_FAILED | DISK_FULL);
    EXPECT_TRUE(operations(model, command::put).empty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Not enough room. Needed 5000 now 100")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Could not make room for firmware update.")));
}

TEST_F(Firmware, InstallNeedsTheArchivesSizeWhateverLiesInTheFirmwareFolder)
{
    zarvo::emulator::device_model& model = publishModel();
    // 100,000 bytes already in the firmware folder; the room check counts only the install file,
    // so the 6,000 free bytes cover its 5,000.
    putLocal(QStringLiteral("SYS/BIG.BIN"), QByteArray(100000, 'x'));
    const QString file = m_downloads + QStringLiteral("/update.zip");
    ASSERT_TRUE(KT::writeFile(file, bytes(5000, 7)));
    model.script_answer(match::query(getDiskSpace), 0, 1, diskSpace(1, 6000));
    EXPECT_EQ(install(file, true), OK);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("room")).isEmpty());
    EXPECT_EQ(operations(model, command::put), std::vector<std::string>{"/update.zip"});
}

// The firmware family, the same for both operations that use it.
TEST_F(Firmware, FirmwareFamily)
{
    zarvo::test::fake_connection& connection = publishFake();
    // Expected flags per error case name, the same for update and install; any case not listed
    // expects 0x800002.
    const std::map<std::string, int> rows = {
        {"try_again", 0x900000},          {"wait_for_idling", 0xA00000},
        {"device_busy", 0x840000},        {"system_busy", 0x880000},
        {"operation_canceled", 0x800004}, {"no_such_file_or_directory", 0x800020},
        {"no_such_user", 0x800020},       {"invalid_content", 0x802000},
        {"disk_full", 0x801000},          {"link_lost", 0x800800},
        {"session_expired", 0x800800},    {"operation_timed_out", 0x810000},
    };
    const QString file = archive({{"SYSUPDAT.IMG", image}});
    for (const KT::ErrorCase& c : KT::errorCases) {
        const auto found = rows.find(c.name);
        const CPStateFlags expected(found == rows.end() ? 0x800002 : found->second);
        for (const bool installing : {false, true}) {
            // Each run meets one scripted write action that runs the case's raise; runs of both
            // kinds get their own script.
            connection.script(connection_op::write, connection_action::runs(c.raise));
            log.clear();
            const CPStateFlags flags = installing ? install(file) : update(file);
            EXPECT_EQ(flags, expected) << c.name << (installing ? " install" : " update");
            // The logged error lines must be exactly the case's report lines, with no flag line on
            // top of them.
            EXPECT_EQ(log.errors(), c.reportLines()) << c.name;
            EXPECT_TRUE(log.lines().filter(QStringLiteral("CPStateFlag")).isEmpty());
            if (!installing) {
                // The archive is written afresh after the update run, before the install of the
                // same case uses it.
                ASSERT_TRUE(KT::writeArchive(file, {{"SYSUPDAT.IMG", image}}));
            }
        }
    }
}

// A write of the update that fails while the link stands leaves no half
// update on the device: the files this run wrote are removed again, and the
// log says which system folders were already cleared.
TEST_F(Firmware, AFailedWriteRemovesTheUpdateFilesThisRunWrote)
{
    const struct {
        const char* refused;
        int answer;
        CPStateFlags flags;
        std::vector<std::string> removed;
    } rows[] = {
        {"/SYSUPDAT.IMG",
         205,
         FW_UPDATE_FAILED | DISK_FULL,
         {"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG"}},
        {"/TCHUPDAT.BIN",
         203,
         FW_UPDATE_FAILED | INVALID_CONTENT,
         {"/BTUPDAT.BIN", "/TCHUPDAT.BIN"}},
    };
    zarvo::emulator::device_model& model = publishModel();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refused);
        // Put back each row, because the previous row's update cleared /SYS/LANG.
        model.put_file("/SYS/LANG/EN.TXT", "en");
        model.clear_transcript();
        model.script_answer(match::file(command::put, row.refused), row.answer, 1);
        log.clear();
        EXPECT_EQ(update(archive({{"SYS/LANG/DE.TXT", "de"},
                                  {"BTUPDAT.BIN", bluetooth},
                                  {"TCHUPDAT.BIN", touch},
                                  {"SYSUPDAT.IMG", image}})),
                  row.flags);
        // The first removal is the clearing of /SYS/LANG; the rest are the cleanup, in the order
        // the files were written.
        std::vector<std::string> removed = operations(model, command::remove);
        ASSERT_FALSE(removed.empty());
        EXPECT_EQ(removed.front(), "/SYS/LANG");
        removed.erase(removed.begin());
        EXPECT_EQ(removed, row.removed);
        for (const char* file : {"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG"})
            EXPECT_FALSE(model.file(file)) << file;
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Firmware update failed; device folders already cleared: /SYS/LANG")));
        EXPECT_EQ(log.lines()
                      .filter(QStringLiteral("Removed the update files of the failed "
                                             "update: "))
                      .size(),
                  1);
        // After a cleanup that removed every file, no leftover record remains for the device.
        EXPECT_FALSE(QFileInfo::exists(UpdateLeftovers::recordOf(id())));
    }
}

// With the link gone nothing more is tried: the removals would only fail.
TEST_F(Firmware, ALostLinkTriesNoRemoval)
{
    zarvo::emulator::device_model& model = plugUsbModel();
    // The image write stalls; the callback unplugs the device before its next answer and then lets
    // the write go on, so the write sees the link lost.
    const auto stall = model.script_stall(match::file(command::put, "/SYSUPDAT.IMG"), 1);
    stall->on_reached([this, s = stall.get()] {
        unplugBeforeNextAnswer();
        s->release();
    });
    EXPECT_EQ(update(archive({{"BTUPDAT.BIN", bluetooth}, {"SYSUPDAT.IMG", image}})),
              FW_UPDATE_FAILED | TC_CONNECTION_LOST);
    // No removal is attempted once the link is lost.
    EXPECT_TRUE(operations(model, command::remove).empty());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Firmware update failed with the link lost; update files left on the "
                       "device: /BTUPDAT.BIN, /SYSUPDAT.IMG")));
    // For the device's next registration to remove.
    EXPECT_EQ(UpdateLeftovers::recorded(id()),
              (QStringList{QStringLiteral("/BTUPDAT.BIN"), QStringLiteral("/SYSUPDAT.IMG")}));
}

// The update files are noted before the device is touched: where no note
// can be written (something else in the record's place), an update or
// install is not begun and the device hears nothing.
TEST_F(Firmware, AnUpdateWhoseFilesCannotBeNotedTouchesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/SYS/LANG/EN.TXT", "en");
    // A folder where the record file goes, so the note cannot be written.
    const QString record = UpdateLeftovers::recordOf(id());
    ASSERT_TRUE(QDir().mkpath(record));
    const QString file = archive({{"SYS/LANG/DE.TXT", "de"}, {"SYSUPDAT.IMG", image}});
    for (const bool installing : {false, true}) {
        SCOPED_TRACE(installing ? "install" : "update");
        model.clear_transcript();
        log.clear();
        // Both update and install fail before any device call, including the folder clearing.
        EXPECT_EQ(installing ? install(file) : update(file), FW_UPDATE_FAILED | GENERAL_ERROR);
        EXPECT_TRUE(model.transcript().empty());
        EXPECT_EQ(log.lines().filter(QStringLiteral("not begun")).size(), 1)
            << log.lines().join('\n').toStdString();
        // The archive is written afresh before the install run uses it.
        ASSERT_TRUE(KT::writeArchive(file, {{"SYS/LANG/DE.TXT", "de"}, {"SYSUPDAT.IMG", image}}));
    }
    EXPECT_EQ(model.file("/SYS/LANG/EN.TXT"), std::string("en"));
}

// What an earlier run left noted stays noted through a run that completes
// or fails without touching it; the run's own files leave the record. An
// image an earlier, refused sweep left is one the run plans too: a run that
// fails before it begins the image gives the earlier note back whole.
TEST_F(Firmware, AnEarlierRunsNotedFilesStayNoted)
{
    // An install left noted with 4,000 bytes meant and none written.
    const UpdateLeftovers::Entry earlierInstall{QStringLiteral("/update.zip"),
                                                QStringLiteral("HID"), 4000, 0};
    // An image left noted, as a refused sweep leaves it, with 7,777 bytes meant and none written.
    const UpdateLeftovers::Entry earlierImage{QStringLiteral("/SYSUPDAT.IMG"),
                                              QStringLiteral("HID"), 7777, 0};
    const struct {
        const char* name;
        UpdateLeftovers::Entry earlier;
        const char* refused;
        CPStateFlags flags;
        // The earlier note is still there, unchanged.
        bool kept;
    } rows[] = {
        {"completes", earlierInstall, nullptr, OK, true},
        {"image_refused", earlierInstall, "/SYSUPDAT.IMG", FW_UPDATE_FAILED | DISK_FULL, true},
        {"first_file_refused", earlierInstall, "/BTUPDAT.BIN", FW_UPDATE_FAILED | DISK_FULL, true},
        {"image_left_first_file_refused", earlierImage, "/BTUPDAT.BIN",
         FW_UPDATE_FAILED | DISK_FULL, true},
        // Written whole over it, or removed by this run: settled.
        {"image_left_completes", earlierImage, nullptr, OK, false},
    };
    zarvo::emulator::device_model& model = publishModel();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The earlier note is made before each run, and at the end of the row it is forgotten
        // again, so each row starts from this one entry.
        ASSERT_TRUE(UpdateLeftovers::note(id(), {row.earlier}));
        if (row.refused)
            model.script_answer(match::file(command::put, row.refused), 205, 1);
        EXPECT_EQ(update(archive({{"BTUPDAT.BIN", bluetooth}, {"SYSUPDAT.IMG", image}})),
                  row.flags);
        const QList<UpdateLeftovers::Entry> noted = UpdateLeftovers::entries(id());
        if (row.kept) {
            // When kept, the single entry must match the earlier one field by field: path, link,
            // meant and written.
            ASSERT_EQ(noted.size(), 1);
            EXPECT_EQ(noted.front().path, row.earlier.path);
            EXPECT_EQ(noted.front().link, row.earlier.link);
            EXPECT_EQ(noted.front().meant, row.earlier.meant);
            EXPECT_EQ(noted.front().written, row.earlier.written);
        } else {
            EXPECT_TRUE(noted.isEmpty());
        }
        ASSERT_TRUE(UpdateLeftovers::forget(id(), {row.earlier.path}));
    }
}

// Every file call of the record after the last update file was written, cut
// in turn: as a disk error (that call fails) or as a kill (it and every
// later one fail, then the next start sweeps). The files written are
// complete: no later sweep removes them, and a record that could not be
// cleared is said to be so. A kill before the record said they are complete
// never reported the update done: then they go as an interrupted update's.
class FirmwareClearingCut : public Firmware, public ::testing::WithParamInterface<bool> {
protected:
    // The call cut is reset before the base TearDown, so later tests run uncut and no hook is left
    // capturing this test's locals by reference.
    void TearDown() override
    {
        UpdateLeftovers::setCallCut(nullptr);
        Firmware::TearDown();
    }
};

TEST_P(FirmwareClearingCut, KeepsTheCompletedFilesAndSaysWhatIsNotCleared)
{
    const bool kill = GetParam();
    zarvo::emulator::device_model& model = publishModel();
    const std::vector<std::string> files = {"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG"};
    // Each run extracts the same three-file archive again and reports the update's flags.
    const auto run = [&] {
        return update(archive(
            {{"BTUPDAT.BIN", bluetooth}, {"TCHUPDAT.BIN", touch}, {"SYSUPDAT.IMG", image}}));
    };
    // The clearing's calls: those after the image reached the device.
    std::vector<std::string> clearing;
    // The first pass cuts nothing: it only records, by name, each call made once the image is on
    // the device, so the cut loop knows how many calls there are to cut.
    UpdateLeftovers::setCallCut([&](const char* call) {
        if (model.file("/SYSUPDAT.IMG"))
            clearing.emplace_back(call);
        return false;
    });
    ASSERT_EQ(run(), OK);
    ASSERT_FALSE(clearing.empty());
    for (std::size_t cut = 0; cut < clearing.size(); ++cut) {
        SCOPED_TRACE(std::to_string(cut) + " " + clearing[cut]);
        // Removing the files brings the device back to the state before the image was written, so
        // the hook counts only from the point where this run writes the image.
        for (const std::string& file : files)
            model.remove_entry(file);
        log.clear();
        std::size_t seen = 0;
        UpdateLeftovers::setCallCut([&](const char*) {
            if (!model.file("/SYSUPDAT.IMG"))
                return false;
            const std::size_t at = seen++;
            // With cut = 1, a disk error fails only the second clearing call, while a kill fails
            // the second and every later one.
            return kill ? at >= cut : at == cut;
        });
        const CPStateFlags flags = run();
        // Reset before the sweep, so the next registration's own calls run uncut.
        UpdateLeftovers::setCallCut(nullptr);
        const bool reportedDone = flags == CPStateFlags(OK);
        if (!kill) {
            // A disk error in the clearing never turns a written update into a failure.
            EXPECT_TRUE(reportedDone) << flags;
        }
        const bool cleared = !QFileInfo::exists(UpdateLeftovers::recordOf(id()));
        // An update reported done whose record survived must say so in exactly one log line.
        if (reportedDone && !cleared) {
            EXPECT_EQ(log.lines().filter(QStringLiteral("its record could not be cleared")).size(),
                      1)
                << log.lines().join('\n').toStdString();
        }
        // The device's next registration.
        model.clear_transcript();
        // The sweep stands in for the device's next registration; whatever the cut, no record is
        // left after it.
        UpdateLeftovers::sweep(guard(), id());
        EXPECT_FALSE(QFileInfo::exists(UpdateLeftovers::recordOf(id())));
        for (const std::string& file : files) {
            // Files of an update reported done stay, and no removal is issued; otherwise they are
            // removed as an interrupted update's.
            if (reportedDone)
                EXPECT_TRUE(model.file(file)) << file;
            else
                EXPECT_FALSE(model.file(file)) << file;
        }
        if (reportedDone) {
            EXPECT_TRUE(operations(model, command::remove).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareClearingCut, ::testing::Values(false, true),
                         [](const auto& info) {
                             // The bool parameter is named by what a cut call stands for: a kill
                             // or a disk error.
                             return std::string(info.param ? "kill" : "disk_error");
                         });

// A registration's sweep over one kind of link: a noted file is forgotten
// only on an answer over the update's kind of link or over USB, and one
// forgotten without a removal is said to be; a complete file stays.
struct SweepRow {
    const char* name;
    // Whether the sweep runs over the network model rather than the USB-like one.
    bool overNetwork;
    // The link kind written into the note, "HID" for USB and "TCP" for the network.
    const char* notedOver;
    // Whether the note records all 400 meant bytes as written.
    bool complete;
    bool onDevice;
    // Whether the sweep leaves no recorded entry.
    bool forgotten;
    // Text that must appear in exactly one log line.
    const char* logged;
};

// gtest calls PrintTo to print a parameter, so failures show the row's name rather than raw bytes.
void PrintTo(const SweepRow& row, std::ostream* os)
{
    *os << row.name;
}

class FirmwareSweep : public Firmware, public ::testing::WithParamInterface<SweepRow> {};

TEST_P(FirmwareSweep, ForgetsOnlyWhatTheAnsweringLinkSettles)
{
    const SweepRow& row = GetParam();
    zarvo::emulator::device_model& model = row.overNetwork ? publishNetModel() : publishModel();
    const QString file = QStringLiteral("/update.zip");
    if (row.onDevice)
        model.put_file("/update.zip", std::string(400, 'u'));
    // Notes a 400-byte /update.zip, with 400 bytes written when complete and 0 otherwise.
    ASSERT_TRUE(UpdateLeftovers::note(
        id(), {{file, QString::fromLatin1(row.notedOver), 400, row.complete ? 400 : 0}}));
    model.clear_transcript();
    UpdateLeftovers::sweep(guard(), id());
    EXPECT_EQ(UpdateLeftovers::recorded(id()).isEmpty(), row.forgotten);
    // Per the rows, the file is left only when it was on the device and complete; over the network
    // a partial file is removed while its note is kept.
    EXPECT_EQ(bool(model.file("/update.zip")), row.onDevice && row.complete);
    EXPECT_EQ(log.lines().filter(QString::fromLatin1(row.logged)).size(), 1)
        << log.lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirmwareSweep,
    ::testing::Values(SweepRow{"absent_usb_over_usb", false, "HID", false, false, true,
                               "Forgot noted update files the device does not hold: /update.zip"},
                      SweepRow{"absent_network_over_usb", false, "TCP", false, false, true,
                               "Forgot noted update files the device does not hold: /update.zip"},
                      SweepRow{"absent_usb_over_network", true, "HID", false, false, false,
                               "Update files kept noted"},
                      SweepRow{"partial_usb_over_network", true, "HID", false, true, false,
                               "Update files kept noted"},
                      SweepRow{"partial_usb_over_usb", false, "HID", false, true, true,
                               "Removed the update files an interrupted update left on the device: "
                               "/update.zip"},
                      SweepRow{"complete_usb_over_usb", false, "HID", true, true, true,
                               "Kept the complete update files on the device"}),
    zarvo::test::printed_name{});

// The device has a second link beside the update's: the update's link is
// lost while it writes the image, and the files it began go at once through
// the other link. They stay noted: the answer came over the network, which
// settles nothing of an update over USB.
TEST_F(Firmware, ALostLinkBesideASecondLinkRemovesThroughIt)
{
    // The update runs over the USB-like model; the network link added beside it reaches the same
    // device.
    zarvo::emulator::device_model& model = plugUsbModel();
    publishNetLinkBeside();
    const auto stall = model.script_stall(match::file(command::put, "/SYSUPDAT.IMG"), 1);
    stall->on_reached([this, s = stall.get()] {
        unplugBeforeNextAnswer();
        s->release();
    });
    EXPECT_EQ(update(archive({{"BTUPDAT.BIN", bluetooth}, {"SYSUPDAT.IMG", image}})),
              FW_UPDATE_FAILED | TC_CONNECTION_LOST);
    // Both files are removed at once through the other link, even though the update's own link is
    // lost.
    EXPECT_EQ(operations(model, command::remove),
              (std::vector<std::string>{"/BTUPDAT.BIN", "/SYSUPDAT.IMG"}));
    for (const char* file : {"/BTUPDAT.BIN", "/SYSUPDAT.IMG"})
        EXPECT_FALSE(model.file(file)) << file;
    EXPECT_EQ(log.lines().filter(QStringLiteral("through the device's other link")).size(), 1)
        << log.lines().join('\n').toStdString();
    // Both stay noted, since the removals were answered over the network.
    EXPECT_EQ(UpdateLeftovers::recorded(id()),
              (QStringList{QStringLiteral("/BTUPDAT.BIN"), QStringLiteral("/SYSUPDAT.IMG")}));
}

// Quitting while an update writes: the provider's closing cancels the write
// and retires the session once the use in progress has ended. The update
// files the run began are removed before that, so none stays on the device.
// The closing may not retire the session between the cut write and the
// removal: the quiet window there shows it waits.
struct CutUpload {
    const char* name;
    // Path whose write is stalled and then canceled.
    const char* cut;
    // Whether the run is an install instead of an update.
    bool install;
};

void PrintTo(const CutUpload& row, std::ostream* os)
{
    *os << row.name;
}

class FirmwareCutByClosing : public Firmware, public ::testing::WithParamInterface<CutUpload> {};

TEST_P(FirmwareCutByClosing, LeavesNoUpdateFileOnTheDevice)
{
    const CutUpload& row = GetParam();
    zarvo::emulator::device_model& model = plugUsbModel();
    model.put_file("/SYS/LANG/EN.TXT", "en");
    // Stalls the cut path's write so the closing can start while the write is in progress.
    const auto stall = model.script_stall(match::file(command::put, row.cut), 1);
    zarvo::test::latch cut;
    std::atomic<bool> retired{false};
    // The closing: it waits for the stalled write, cancels the running operation, waits until the
    // worker has logged the cancel, lets the device go on, then retires the session and marks it
    // retired.
    std::thread closing([&] {
        ASSERT_TRUE(stall->wait_reached());
        guard().cancelRunning();
        // The device goes on once the host gave the write up.
        ASSERT_TRUE(cut.wait());
        stall->release();
        worker()->releaseSession();
        retired = true;
    });
    const QString canceled = QString::fromLatin1(KT::errorCase("operation_canceled").kind);
    // Connected with no context object, so it runs directly on the thread that logs. When the
    // cancel line appears it frees the closing thread and then checks, for 500 ms, that the
    // session is not retired. The closing thread goes on to release the session in that window, so
    // an early retirement would show here.
    const QMetaObject::Connection hold =
        QObject::connect(Logger::instance(), &Logger::SIGNAL_logPrint, [&](const QString& line) {
            if (!line.contains(canceled))
                return;
            cut.open();
            zarvo::test::stays_quiet_for(
                std::chrono::milliseconds(500), [&] { return retired.load(); },
                "the session's retirement before the removal");
        });
    const QString file = archive({{"SYS/LANG/DE.TXT", "de"},
                                  {"BTUPDAT.BIN", bluetooth},
                                  {"TCHUPDAT.BIN", touch},
                                  {"SYSUPDAT.IMG", image}});
    const CPStateFlags flags = row.install ? install(file) : update(file);
    // Disconnected before the join, so no later log line reaches the locals captured by reference.
    QObject::disconnect(hold);
    closing.join();
    EXPECT_TRUE(flags.testFlag(FW_UPDATE_FAILED)) << flags;
    // /update.zip is checked in every row, so no row leaves the install's file either.
    for (const char* path : {"/BTUPDAT.BIN", "/TCHUPDAT.BIN", "/SYSUPDAT.IMG", "/update.zip"})
        EXPECT_FALSE(model.file(path)) << path;
    // The removals after the cut must all succeed, which needs the session still alive when they
    // run.
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Could not remove the update file")).isEmpty())
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(UpdateLeftovers::recordOf(id())));
}

INSTANTIATE_TEST_SUITE_P(Table, FirmwareCutByClosing,
                         ::testing::Values(CutUpload{"update_first_file", "/BTUPDAT.BIN", false},
                                           CutUpload{"update_touch_file", "/TCHUPDAT.BIN", false},
                                           CutUpload{"update_image", "/SYSUPDAT.IMG", false},
                                           CutUpload{"install", "/update.zip", true}),
                         zarvo::test::printed_name{});

TEST_F(Firmware, AFailingFolderRemovalReachesTheFamily)
{
    zarvo::test::fake_connection& connection = publishFake();
    // The first folder removal fails as a missing folder, which is passed over; the second fails
    // as a busy system, which ends the update.
    connection.script(connection_op::remove,
                      connection_action::throws(zarvo::no_such_file_or_directory()));
    connection.script(connection_op::remove, connection_action::throws(zarvo::system_busy()));
    EXPECT_EQ(update(archive({{"SYS/A/X", "x"}, {"SYS/B/Y", "y"}, {"SYSUPDAT.IMG", image}})),
              FW_UPDATE_FAILED | SYSTEM_BUSY);
    // The failure stops the update before any write.
    for (const auto& call : connection.calls())
        EXPECT_NE(call.op, connection_op::write);
}

// A copy takes its files from the device's own staging folder: putLocal
// stages them there.
class FirmwareCopy : public Firmware {
protected:
    void SetUp() override
    {
        Firmware::SetUp();
        m_fw = stagingOf(record());
    }
    // A device's staging folder, emptied of what an earlier package left.
    static QString stagingOf(const TCData& device)
    {
        const QString folder = ConnectLib::LanguageStaging::folderOf(device.deviceId());
        // Deleting first clears anything an earlier test or package staged; the folder name is
        // then asked for again.
        EXPECT_TRUE(Common::deleteLocalDirectory(folder));
        return ConnectLib::LanguageStaging::folderOf(device.deviceId());
    }
};

// The shared firmware folder may hold another device's archive: a copy
// never takes files from there.
TEST_F(FirmwareCopy, OnlyTheDevicesOwnStagedFilesAreCopied)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    const QString shared = Common::getFWUpdateDataPath();
    // A file in the shared firmware folder that must never reach this device.
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/SYS")));
    ASSERT_TRUE(KT::writeFile(shared + QStringLiteral("/SYS/OTHER.TXT"), "another device's"));
    // The staging folder holds no SYS yet, so the copy finds nothing and sends nothing.
    EXPECT_EQ(copy(QStringLiteral("SYS")), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    EXPECT_TRUE(model.transcript().empty());
    putLocal(QStringLiteral("SYS/OWN.TXT"), "own");
    EXPECT_EQ(copy(QStringLiteral("SYS")), OK);
    EXPECT_EQ(model.file("/SYS/OWN.TXT"), std::string("own"));
    EXPECT_FALSE(model.file("/SYS/OTHER.TXT"));
}

TEST_F(FirmwareCopy, ThreeFilesInTwoLevelsReportProgressThenOK)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    putLocal(QStringLiteral("SYS/LANG/DE.TXT"), "de");
    putLocal(QStringLiteral("SYS/LANG/EN.TXT"), "en");
    putLocal(QStringLiteral("SYS/FONT.BIN"), bytes(9000, 4));
    // Records every progress signal for the copy below.
    SignalLog progress(worker(), &TCWorker::SIGNAL_fwUpdateProgress);
    EXPECT_EQ(copy(QStringLiteral("SYS")), OK);
    const auto items = progress.items();
    ASSERT_EQ(items.size(), 3u);
    // One signal per file, numbered 1 to 3 out of 3, each with OK flags; files in both levels are
    // counted together.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(items[i]), i + 1);
        EXPECT_EQ(std::get<1>(items[i]), 3);
        EXPECT_EQ(std::get<2>(items[i]), CPStateFlags(OK));
    }
    EXPECT_EQ(model.file("/SYS/FONT.BIN"), stdBytes(bytes(9000, 4)));
    EXPECT_EQ(model.file("/SYS/LANG/DE.TXT"), std::string("de"));
    EXPECT_EQ(model.file("/SYS/LANG/EN.TXT"), std::string("en"));
}

TEST_F(FirmwareCopy, FolderNamesWithAndWithoutLeadingSlash)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    putLocal(QStringLiteral("SYS/LANG/DE.TXT"), "de");
    const struct {
        const char* path;
        int flags;
    } rows[] = {
        {"SYS", 0x1},      {"/SYS", 0x1},
        {"SYS/LANG", 0x1}, {"/SYS/../SYS/LANG", 0x1},
        {"../x", 0x22},    {"SYS/../../x", 0x22},
        {"/", 0x22},       {"", 0x22},
        {"NONE", 0x22},    {"SYS/LANG/DE.TXT", 0x22},
    };
    for (const auto& row : rows) {
        model.clear_transcript();
        EXPECT_EQ(copy(QString::fromLatin1(row.path)), CPStateFlags(row.flags)) << row.path;
        // Only refused rows are checked for silence; accepted rows do upload.
        if (row.flags != 0x1) {
            EXPECT_TRUE(model.transcript().empty()) << row.path;
        }
    }
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Refused a firmware folder outside the working folder: ../x")));
}

TEST_F(FirmwareCopy, AnEmptyFolderOrOneWithOnlyEmptyFoldersIsNotFound)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    // A chain of folders with no file in it.
    ASSERT_TRUE(QDir().mkpath(m_fw + QStringLiteral("/SYS/EMPTY/DEEPER")));
    EXPECT_EQ(copy(QStringLiteral("SYS")), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    EXPECT_TRUE(model.transcript().empty());
    // Beside a file an empty folder is no failure.
    putLocal(QStringLiteral("SYS/A.TXT"), "a");
    EXPECT_EQ(copy(QStringLiteral("SYS")), OK);
    // Once a file makes the copy go ahead, empty folders are created on the device as well.
    EXPECT_TRUE(model.is_directory("/SYS/EMPTY/DEEPER"));
}

TEST_F(FirmwareCopy, DotFilesAreCopiedLinksAreNot)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    putLocal(QStringLiteral("SYS/.HIDDEN"), "h");
    putLocal(QStringLiteral("SYS/A.TXT"), "a");
    zarvo::test::temp_dir elsewhere;
    const QString secret = KT::qpath(elsewhere / "secret.txt");
    ASSERT_TRUE(KT::writeFile(secret, "secret"));
    // A file link and a folder link, both pointing outside the staging folder.
    ASSERT_TRUE(QFile::link(secret, m_fw + QStringLiteral("/SYS/LINK.TXT")));
    ASSERT_TRUE(QFile::link(KT::qpath(elsewhere.path()), m_fw + QStringLiteral("/SYS/DIR")));
    SignalLog progress(worker(), &TCWorker::SIGNAL_fwUpdateProgress);
    EXPECT_EQ(copy(QStringLiteral("SYS")), OK);
    // The total is 2, .HIDDEN and A.TXT: links are neither copied nor counted.
    EXPECT_EQ(std::get<1>(progress.wait()), 2);
    EXPECT_EQ(model.file("/SYS/.HIDDEN"), std::string("h"));
    EXPECT_FALSE(model.file("/SYS/LINK.TXT"));
    EXPECT_FALSE(model.is_directory("/SYS/DIR"));
    // A link as the folder itself, or on the way to it.
    ASSERT_TRUE(QDir().mkpath(KT::qpath(elsewhere / "INNER")));
    ASSERT_TRUE(KT::writeFile(KT::qpath(elsewhere / "INNER" / "X.TXT"), "x"));
    model.clear_transcript();
    // A link as the folder asked for, or as a folder on the way to it, is treated as not found.
    EXPECT_EQ(copy(QStringLiteral("SYS/DIR")), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    EXPECT_EQ(copy(QStringLiteral("SYS/DIR/INNER")), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    EXPECT_TRUE(model.transcript().empty());
}

TEST_F(FirmwareCopy, AFailureInTheSecondFileGivesItsFlagWithoutOK)
{
    zarvo::emulator::device_model& model = publishModel();
    model.make_directory("/SYS");
    putLocal(QStringLiteral("SYS/A.TXT"), "a");
    putLocal(QStringLiteral("SYS/B.TXT"), "b");
    putLocal(QStringLiteral("SYS/C.TXT"), "c");
    // The device says its disk is full.
    model.script_answer(match::file(command::put, "/SYS/B.TXT"), 205, 1);
    SignalLog progress(worker(), &TCWorker::SIGNAL_fwUpdateProgress);
    EXPECT_EQ(copy(QStringLiteral("SYS")), DISK_FULL);
    // The walk through the folder ends at the failure.
    EXPECT_EQ(progress.count(), 1u);
    EXPECT_TRUE(model.file("/SYS/A.TXT"));
    EXPECT_FALSE(model.file("/SYS/C.TXT"));
}

TEST_F(FirmwareCopy, UploadFamilyAsOneTable)
{
    zarvo::test::fake_connection& connection = publishFake();
    putLocal(QStringLiteral("SYS/A.TXT"), "a");
    // Expected flags per error case name for a copy; unlisted cases expect 0x2.
    const std::map<std::string, int> rows = {
        {"system_busy", 0x80000}, {"operation_canceled", 0x4}, {"no_such_file_or_directory", 0x20},
        {"no_such_user", 0x20},   {"invalid_content", 0x2000}, {"disk_full", 0x1000},
        {"link_lost", 0x800},     {"session_expired", 0x800},  {"operation_timed_out", 0x10000},
    };
    for (const KT::ErrorCase& c : KT::errorCases) {
        const auto found = rows.find(c.name);
        const CPStateFlags expected(found == rows.end() ? 0x2 : found->second);
        connection.script(connection_op::write, connection_action::runs(c.raise));
        log.clear();
        EXPECT_EQ(copy(QStringLiteral("SYS")), expected) << c.name;
        EXPECT_EQ(log.errors(), c.reportLines()) << c.name;
    }
    // Each scripted action is used by one copy, so once the table is done a plain copy succeeds.
    EXPECT_EQ(copy(QStringLiteral("SYS")), OK);
}

TEST_F(FirmwareCopy, TwoDevicesCopyingAtOnceReportTheirOwnCounts)
{
    publishModel().make_directory("/SYS");
    SecondDevice second;
    second.model().make_directory("/LANG");
    putLocal(QStringLiteral("SYS/A.TXT"), "a");
    putLocal(QStringLiteral("SYS/B.TXT"), "b");
    putLocal(QStringLiteral("SYS/C.TXT"), "c");
    // Switches m_fw to the second device's staging folder; the first device's files are already
    // staged, so the next two putLocal calls go to the second device.
    m_fw = stagingOf(second.record());
    putLocal(QStringLiteral("LANG/D.TXT"), "d");
    putLocal(QStringLiteral("LANG/E.TXT"), "e");
    SignalLog firstProgress(worker(), &TCWorker::SIGNAL_fwUpdateProgress);
    SignalLog secondProgress(second.thread().worker(), &TCWorker::SIGNAL_fwUpdateProgress);
    SignalLog firstDone(worker(), &TCWorker::SIGNAL_fwDataCopied);
    SignalLog secondDone(second.thread().worker(), &TCWorker::SIGNAL_fwDataCopied);
    const TCData one = record();
    const TCData two = second.record();
    // Both copies are posted without waiting, so they run at the same time on their own workers.
    thread().post([w = worker(), one] { w->SLOT_copyFWData(one, QStringLiteral("SYS")); });
    second.thread().post(
        [w = second.thread().worker(), two] { w->SLOT_copyFWData(two, QStringLiteral("LANG")); });
    EXPECT_EQ(flagsOf(firstDone.wait()), OK);
    EXPECT_EQ(flagsOf(secondDone.wait()), OK);
    std::vector<std::pair<int, int>> firstCounts, secondCounts;
    for (const auto& item : firstProgress.items())
        firstCounts.emplace_back(std::get<0>(item), std::get<1>(item));
    for (const auto& item : secondProgress.items())
        secondCounts.emplace_back(std::get<0>(item), std::get<1>(item));
    // Each worker numbers its own files against its own total, 3 and 2.
    EXPECT_EQ(firstCounts, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(secondCounts, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(second.model().file("/LANG/E.TXT"), std::string("e"));
}

// A second device's update starts only once the first one's has ended: it
// must never receive files of the first one's archive.
TEST_F(Firmware, ASecondDevicesUpdateWaitsForTheFirst)
{
    zarvo::emulator::device_model& model = publishModel();
    SecondDevice second;
    // Holds the first device's image write so that the second update is asked for while the first
    // is still running.
    const auto stall = model.script_stall(match::file(command::put, "/SYSUPDAT.IMG"), 1);
    SignalLog firstDone(worker(), &TCWorker::SIGNAL_firmwareUpdated);
    SignalLog secondDone(second.thread().worker(), &TCWorker::SIGNAL_firmwareUpdated);
    const QString firstFile = archive({{"SYSUPDAT.IMG", image}}, QStringLiteral("one.zip"));
    const QString secondFile =
        archive({{"SYSUPDAT.IMG", bytes(100, 5)}}, QStringLiteral("two.zip"));
    const TCData one = record();
    const TCData two = second.record();
    // Posted rather than asked, because the test must act while the update is held.
    thread().post([w = worker(), one, firstFile] { w->SLOT_updateFW(one, firstFile, false); });
    ASSERT_TRUE(stall->wait_reached(1));
    second.thread().post([w = second.thread().worker(), two, secondFile] {
        w->SLOT_updateFW(two, secondFile, false);
    });
    // Whatever the second worker does meanwhile, it may not reach its device.
    const std::size_t secondBefore = second.model().transcript().size();
    stall->release();
    EXPECT_EQ(flagsOf(firstDone.wait()), OK);
    EXPECT_EQ(flagsOf(secondDone.wait()), OK);
    EXPECT_EQ(secondBefore, 0u);
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(image));
    // Each device gets its own archive's image.
    EXPECT_EQ(second.model().file("/SYSUPDAT.IMG"), stdBytes(bytes(100, 5)));
}

// The pages' delete of the firmware files waits its turn behind the
// process-wide firmware lock: an update running at that moment keeps its
// files; afterwards the delete goes through.
TEST_F(Firmware, DeletingTheFirmwareFilesLeavesARunningUpdateAlone)
{
    zarvo::emulator::device_model& model = publishModel();
    // Holds the update at its touch file, after extraction and before the image is written.
    const auto stall = model.script_stall(match::file(command::put, "/TCHUPDAT.BIN"), 1);
    SignalLog done(worker(), &TCWorker::SIGNAL_firmwareUpdated);
    const QString file =
        archive({{"TCHUPDAT.BIN", touch}, {"SYSUPDAT.IMG", image}, {"SYS/LANG/DE.TXT", "de"}});
    const TCData d = record();
    thread().post([w = worker(), d, file] { w->SLOT_updateFW(d, file, false); });
    ASSERT_TRUE(stall->wait_reached(1));
    log.clear();
    // Refused while the update runs: the extracted image stays in the firmware folder.
    EXPECT_FALSE(Common::deleteFWUpdateFiles());
    EXPECT_TRUE(QFileInfo::exists(m_fw + QStringLiteral("/SYSUPDAT.IMG")));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Firmware files not deleted: a firmware operation is running.")));
    stall->release();
    EXPECT_EQ(flagsOf(done.wait()), OK);
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(image));
    // The signal leaves before the slot has returned and let the lock go.
    thread().run([] {});
    // With the update's lock released, the delete removes the extracted files, including the SYS
    // folder.
    EXPECT_TRUE(Common::deleteFWUpdateFiles());
    EXPECT_FALSE(QFileInfo::exists(m_fw + QStringLiteral("/SYS")));
}

TEST(FirmwareLocal, ALocalWorkerAnswersAtOnceAndTouchesNothing)
{
    zarvo::test::temp_dir root;
    // A worker built with no record, guard or session but with a root path.
    KT::WorkerThread thread(
        new TCWorker(TCData(), nullptr, nullptr, nullptr, KT::qpath(root.path())));
    const QString fw = Common::getFWUpdateDataPath();
    const QString file = Common::getTempFilesDataPath() + QStringLiteral("/local.zip");
    ASSERT_TRUE(KT::writeArchive(file, {{"SYSUPDAT.IMG", image}}));
    ASSERT_TRUE(KT::writeFile(fw + QStringLiteral("/KEEP.TXT"), "keep"));
    const TCData d;
    // Each of the three slots fails at once with FW_UPDATE_FAILED | GENERAL_ERROR, the copy
    // included.
    EXPECT_EQ(flagsOf(ask(thread, &TCWorker::SIGNAL_firmwareUpdated,
                          [=](TCWorker* w) { w->SLOT_updateFW(d, file, true); })),
              FW_UPDATE_FAILED | GENERAL_ERROR);
    EXPECT_EQ(flagsOf(ask(thread, &TCWorker::SIGNAL_ZFTP_installUpdateCompleted,
                          [=](TCWorker* w) { w->SLOT_ZFTP_installUpdate(d, file, true); })),
              FW_UPDATE_FAILED | GENERAL_ERROR);
    EXPECT_EQ(flagsOf(ask(thread, &TCWorker::SIGNAL_fwDataCopied,
                          [=](TCWorker* w) { w->SLOT_copyFWData(d, QStringLiteral("SYS")); })),
              FW_UPDATE_FAILED | GENERAL_ERROR);
    // The archive and the firmware folder's file are left untouched.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(fw + QStringLiteral("/KEEP.TXT")));
}

// An environment variable naming a folder where no private folder can be
// made, for its lifetime.
class UnusableFolder {
public:
    // Saves the variable's value, then points it at the path given.
    UnusableFolder(const char* variable, const std::string& path)
        : m_variable(variable)
        , m_saved(qgetenv(variable))
    {
        ::setenv(variable, path.c_str(), 1);
    }
    // Writes the saved value back, so the variable outlives the object only with its earlier
    // value.
    ~UnusableFolder() { ::setenv(m_variable, m_saved.constData(), 1); }

private:
    // Only a pointer is kept, so the name passed in must outlive the object; the test passes
    // literals.
    const char* m_variable;
    QByteArray m_saved;
};

// Without a private working folder nothing is extracted, written or deleted,
// and nothing lands relative to the current or root folder.
TEST_F(Firmware, WithoutAWorkingFolderEveryOperationFailsAtOnce)
{
    zarvo::emulator::device_model& model = publishModel();
    // Written while the folders still resolve, before the variables are changed.
    const QString file = archive({{"SYSUPDAT.IMG", image}});
    zarvo::test::temp_dir scratch;
    const std::string unusable = (scratch / "missing" / "deeper").string();
    // A file where the folders would go: nothing can be made below it.
    ASSERT_TRUE(KT::writeFile(KT::qpath(scratch / "file"), "not a folder"));
    const UnusableFolder temp("TMPDIR", unusable);
    // XDG_DATA_HOME names a regular file, and nothing can be made below a file.
    const UnusableFolder data("XDG_DATA_HOME", (scratch / "file").string());
    // Both paths resolve to empty; the checks below show what each operation does then.
    ASSERT_EQ(Common::getFWUpdateDataPath(), QString());
    ASSERT_EQ(Common::getBackupDataPath(), QString());
    const TCData d = record();
    EXPECT_EQ(update(file, true), FW_UPDATE_FAILED | GENERAL_ERROR);
    EXPECT_EQ(install(file, true), FW_UPDATE_FAILED | GENERAL_ERROR);
    EXPECT_EQ(copy(QStringLiteral("SYS")), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    // A backup gives back an empty path and not-found flags.
    const auto backup = ask(thread(), &TCWorker::SIGNAL_backupDone, [=](TCWorker* w) {
        w->SLOT_doBackup(d, QStringLiteral("/DEVICE.BPB"), QString(), QString());
    });
    EXPECT_EQ(std::get<1>(backup), QString());
    EXPECT_EQ(flagsOf(backup), FILE_OR_DIR_NOT_FOUND | GENERAL_ERROR);
    EXPECT_EQ(flagsOf(ask(thread(), &TCWorker::SIGNAL_backupRevertDone,
                          [=](TCWorker* w) {
                              w->SLOT_revertBackup(d, QStringLiteral("/backups/0012ABCD"));
                          })),
              GENERAL_ERROR | FILE_OPERATION_FAILED);
    // Nothing reaches the device, and the archive is not deleted.
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_TRUE(QFileInfo::exists(file));
    // An empty folder joined with "/SYSUPDAT.IMG" would name the root path, and a bare name the
    // current folder; neither may exist after the runs.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("SYSUPDAT.IMG")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/SYSUPDAT.IMG")));
}

} // namespace
} // namespace ConnectLib
