// Backup of device folders into the backup working folder and their restore,
// on a worker over the device model or a scripted connection.
#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/worker/backup_folders.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/errors/errors.h"
#include "devicelib/proto/zftp_notification.pb.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/device_fixture.h"
#include "tests/connectlib/worker/error_cases.h"
#include "tests/connectlib/worker/logind_rig.h"
#include "tests/support/child_program.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/latch.h"
#include "tests/support/param_name.h"
#include "tests/support/tree_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ConnectLib {
namespace {

namespace KT = ConnectLib::Test;

using KT::ask;
using KT::flagsOf;
using zarvo::emulator::command;
using zarvo::emulator::match;
using zarvo::test::connection_action;
using zarvo::test::connection_op;

constexpr CPStateFlags importFailure = GENERAL_ERROR | FILE_OPERATION_FAILED;

std::string binary(int size, int seed)
{
    std::string out(std::size_t(size), '\0');
    for (int i = 0; i < size; ++i)
        out[std::size_t(i)] = char((i * 31 + seed) % 256);
    return out;
}

// The file writes that reached a scripted connection.
int writesIn(const zarvo::test::fake_connection& connection)
{
    int writes = 0;
    for (const auto& call : connection.calls())
        writes += call.op == connection_op::write ? 1 : 0;
    return writes;
}

// The files below a folder, without the record a backup keeps of itself.
QStringList backedUpFiles(const QString& folder)
{
    QStringList files;
    for (const QString& file : KT::filesBelow(folder)) {
        if (QFileInfo(file).fileName() != backupRecordName())
            files << file;
    }
    return files;
}

// A copy of a folder with new inodes, as cp -a or rsync to another disk
// makes it: the same names and contents.
bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() ? !QDir().mkpath(target) : !QFile::copy(path, target))
            return false;
    }
    return true;
}

class Backup : public KT::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_backups = Common::getBackupDataPath();
        ASSERT_FALSE(m_backups.isEmpty());
        // The tests of this program share the working folders.
        clearBackupsFolder();
    }
    void TearDown() override
    {
        setBackupCallFault({});
        Clock::setSource({});
        DeviceFixture::TearDown();
    }

    // The backup folders' call from path fails with error from now on.
    void failCall(BackupCall call, const QString& path, int error)
    {
        m_faults.push_back({call, path, error});
        setBackupCallFault([faults = m_faults](BackupCall c, const QString& p) {
            for (const CallFault& fault : faults) {
                if (fault.call == c && fault.path == p)
                    return fault.error;
            }
            return 0;
        });
    }
    void clearFaults()
    {
        m_faults.clear();
        setBackupCallFault({});
    }

    // The request's record names the backup folder: 0012ABCD.
    TCData asked() const
    {
        return TCData(0x0012ABCDu, QString(), QStringLiteral("Ravo Pace 2"), true,
                      QStringLiteral("HID"), QString(), QString(), QString(), QString(), QString(),
                      OK);
    }
    QString backupDir() const { return m_backups + QStringLiteral("/0012ABCD"); }
    QString marker() const { return backupDir() + QStringLiteral(".restoring"); }

    // The page's factory reset: the device is erased.
    void factoryReset()
    {
        const TCData d = asked();
        TCWorker* w = worker();
        thread().run([w, d] { w->SLOT_reset(d, false, true); });
    }

    std::pair<QString, CPStateFlags> backup(const QString& list, const QString& from = QString())
    {
        const TCData d = asked();
        const auto result = ask(thread(), &TCWorker::SIGNAL_backupDone, [=](TCWorker* w) {
            w->SLOT_doBackup(d, list, from, QStringLiteral("2099-12-31"));
        });
        EXPECT_EQ(std::get<0>(result).deviceId(), 0x0012ABCDu);
        return {std::get<1>(result), flagsOf(result)};
    }
    CPStateFlags restore(const QString& dir)
    {
        const TCData d = asked();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_backupRevertDone,
                           [=](TCWorker* w) { w->SLOT_revertBackup(d, dir); }));
    }

    // A backup as SLOT_doBackup leaves it, written by hand.
    void putBackupFile(const QString& relative, const QByteArray& content)
    {
        const QString path = backupDir() + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(KT::writeFile(path, content));
    }

    // Three files of user 0 and one of user 1.
    void putFourBackupFiles()
    {
        putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
        putBackupFile(QStringLiteral("/U/0/B.BIN"), "b");
        putBackupFile(QStringLiteral("/U/0/C.BIN"), "c");
        putBackupFile(QStringLiteral("/U/1/D.BIN"), "d");
    }

    // The paths the backup reported as exported or failed, in order.
    QStringList exportedPaths() const
    {
        static const QRegularExpression line(
            QStringLiteral("^Export (?:done|failed with data path) (\\S+) to "));
        QStringList paths;
        for (const QString& text : log.lines()) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                paths << m.captured(1);
        }
        return paths;
    }

    // Backups whose restore failed, moved aside beside the device's folder.
    QStringList keptBackups() const
    {
        return QDir(m_backups).entryList({QStringLiteral("0012ABCD-restore-failed-*")},
                                         QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Empties the backups folder.
    void clearBackupsFolder()
    {
        for (const QString& left : backupsFolder()) {
            const QFileInfo entry(m_backups + QLatin1Char('/') + left);
            ASSERT_TRUE(entry.isDir() && !entry.isSymLink()
                            ? Common::deleteLocalDirectory(entry.filePath())
                            : QFile::remove(entry.filePath()))
                << left.toStdString();
        }
    }
    // Everything in the backups folder: no staging folder is left behind.
    QStringList backupsFolder() const
    {
        return QDir(m_backups).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                         QDir::Name);
    }

    QString m_backups;

private:
    struct CallFault {
        BackupCall call;
        QString path;
        int error;
    };
    std::vector<CallFault> m_faults;
};

TEST_F(Backup, AnEmptyListKeepsThePreviousBackup)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/OLD.TXT"), "old");
    EXPECT_EQ(backup(QString()), std::make_pair(QString(), CPStateFlags(GENERAL_ERROR)));
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/OLD.TXT")));
    EXPECT_TRUE(model.transcript().empty());
}

TEST_F(Backup, ASingleFileLandsAtItsDevicePathBelowTheBackupFolder)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/OLD.TXT"), "old");
    EXPECT_EQ(backup(QStringLiteral("/DEVICE.BPB")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/DEVICE.BPB")),
              QByteArray::fromStdString(*model.file("/DEVICE.BPB")));
    // A new backup first deletes the device's previous one.
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"DEVICE.BPB"});
    EXPECT_TRUE(log.lines().filter(QStringLiteral("CPStateFlag")).isEmpty());
}

TEST_F(Backup, DataPathsWithoutLeadingSlashOrEmptyAreSkipped)
{
    publishModel();
    EXPECT_EQ(backup(QStringLiteral("U/0,,/DEVICE.BPB")),
              std::make_pair(backupDir(), CPStateFlags(OK)));
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Data path no good. Must start with '/'. Now U/0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Data path no good. Must start with '/'. Now ")));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"DEVICE.BPB"});

    // Every data path rejected: 0.
    EXPECT_EQ(backup(QStringLiteral("x,y")), std::make_pair(backupDir(), CPStateFlags()));
}

TEST_F(Backup, UserTagGivesOneDataPathPerUser)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", binary(100, 1));
    model.put_file("/U/1/S/B.BIN", binary(200, 2));
    EXPECT_EQ(backup(QStringLiteral("/U/[USER]/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(exportedPaths(), (QStringList{"/U/0/S", "/U/1/S"}));
    EXPECT_EQ(backedUpFiles(backupDir()), (QStringList{"U/0/S/A.BIN", "U/1/S/B.BIN"}));
    EXPECT_EQ(KT::readBytes(backupDir() + "/U/1/S/B.BIN"),
              QByteArray::fromStdString(binary(200, 2)));

    // A failed listing of /U: no user, nothing exported for the tag, and
    // the backup failed; the previous one stays.
    log.clear();
    model.script_answer(match::file(command::get), 101, 1);
    EXPECT_EQ(backup(QStringLiteral("/U/[USER]/S")),
              std::make_pair(backupDir(), GENERAL_ERROR | FILE_OPERATION_FAILED));
    EXPECT_TRUE(exportedPaths().isEmpty());
    EXPECT_EQ(backedUpFiles(backupDir()), (QStringList{"U/0/S/A.BIN", "U/1/S/B.BIN"}));
}

TEST_F(Backup, DailySelectionOfASubFolderIgnoresTheFromDate)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/20240101/ACT/A.BIN", "a");
    model.put_file("/U/0/20240102/ACT/B.BIN", "b");
    model.put_file("/U/0/20240103/OTHER/C.BIN", "c");
    model.put_file("/U/0/NOTADAY/ACT/D.BIN", "d");
    EXPECT_EQ(backup(QStringLiteral("/U/0/[YYYYMMDD]/ACT"), QStringLiteral("2024-01-02")),
              std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(exportedPaths(), (QStringList{"/U/0/20240101/ACT", "/U/0/20240102/ACT"}));
    EXPECT_EQ(backedUpFiles(backupDir()),
              (QStringList{"U/0/20240101/ACT/A.BIN", "U/0/20240102/ACT/B.BIN"}));
}

TEST_F(Backup, DailySelectionByTimeFoldersFromADate)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/20240101/E/101010/X/ID.BPB", "too early");
    model.put_file("/U/0/20240102/E/101010/X/id.bpb", "other case");
    model.put_file("/U/0/20240103/E/121212/Y/ID.BPB", "wanted");
    model.put_file("/U/0/20240103/E/121212/W/OTHER.BPB", "lacks the file");
    model.put_file("/U/0/20240103/E/999999/Z/ID.BPB", "not a time");
    backup(QStringLiteral("/U/0/[YYYYMMDD]/E/[HHMMSS]/ID.BPB"), QStringLiteral("2024-01-02"));
    // Taken under the name the device gave it.
    EXPECT_EQ(exportedPaths(),
              (QStringList{"/U/0/20240102/E/101010/X/id.bpb", "/U/0/20240103/E/121212/Y/ID.BPB"}));
    EXPECT_EQ(KT::readBytes(backupDir() + "/U/0/20240102/E/101010/X/id.bpb"),
              QByteArray("other case"));
    EXPECT_EQ(KT::readBytes(backupDir() + "/U/0/20240103/E/121212/Y/ID.BPB"), QByteArray("wanted"));
    EXPECT_FALSE(QFileInfo::exists(backupDir() + "/U/0/20240101"));
}

TEST_F(Backup, ATreeExportStopsAtAFailingFile)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    model.put_file("/U/0/S/B.BIN", "b");
    model.put_file("/U/0/S/C.BIN", "c");
    model.script_answer(match::file(command::get, "/U/0/S/B.BIN"), 103, 1);
    // Listed, then not found: no absent path, a failure.
    const CPStateFlags failed = GENERAL_ERROR | FILE_OR_DIR_NOT_FOUND | FILE_OPERATION_FAILED;
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), failed));
    // Only a complete backup is kept.
    EXPECT_TRUE(backedUpFiles(backupDir()).isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Export failed with data path /U/0/S to ")).size(),
              1);
    EXPECT_EQ(
        log.lines().filter(QStringLiteral("State: ") + Common::stringFromStateFlags(failed)).size(),
        2);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("State: OK")).isEmpty());
}

TEST_F(Backup, DotComponentsWriteNothingOutside)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    const QStringList before = backedUpFiles(QFileInfo(m_backups).path());
    EXPECT_EQ(backup(QStringLiteral("/U/../../x,/U/0/../../DEVICE.BPB,/./DEVICE.BPB,/U/0/S/..")),
              std::make_pair(backupDir(), CPStateFlags()));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Data path refused")).size(), 4);
    EXPECT_EQ(backedUpFiles(QFileInfo(m_backups).path()), before);
}

TEST_F(Backup, AFileNamedLikeAnEarlierFolderLandsInItsRealFolder)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/A.B/X/A.B", "deep");
    EXPECT_EQ(backup(QStringLiteral("/A.B/X/A.B")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"A.B/X/A.B"});
    EXPECT_EQ(KT::readBytes(backupDir() + "/A.B/X/A.B"), QByteArray("deep"));
}

TEST_F(Backup, RoundTripOfNestedFoldersByteForByte)
{
    zarvo::emulator::device_model& model = publishModel();
    const std::map<std::string, std::string> files = {
        {"/U/0/USERID.BPB", *model.file("/U/0/USERID.BPB")},
        {"/U/0/S/PROFILE.BPB", binary(3000, 1)},
        {"/U/0/20240101/ACT/SAMPLES.GZB", binary(70000, 2)},
        {"/U/0/20240101/E/101010/00/BASE.BPB", binary(1, 3)},
        {"/U/0/20240101/E/101010/00/EMPTY.BPB", std::string()},
        {"/U/0/.HIDDEN", binary(10, 4)},
    };
    for (const auto& [path, content] : files)
        model.put_file(path, content);
    const auto [dir, flags] = backup(QStringLiteral("/U/0"));
    EXPECT_EQ(dir, backupDir());
    EXPECT_EQ(flags, OK);
    ASSERT_TRUE(model.remove_entry("/U/0"));
    log.clear();
    EXPECT_EQ(restore(dir), OK);
    for (const auto& [path, content] : files)
        EXPECT_EQ(model.file(path), content) << path;
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST_F(Backup, ARestoreOntoExistingFoldersWritesEveryFile)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    model.put_file("/U/0/S/T/B.BIN", "b");
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    model.put_file("/U/0/S/A.BIN", "changed");
    model.put_file("/U/0/S/T/B.BIN", "changed");
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("a"));
    EXPECT_EQ(model.file("/U/0/S/T/B.BIN"), std::string("b"));
}

class RestoreBlocksSleep : protected KT::WithLogind, public Backup {};

// While the device is written, sleep and shutdown are blocked; the lock goes
// with the restore.
TEST_F(RestoreBlocksSleep, ARestoreHoldsTheBlockLockWhileItWrites)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    std::atomic<int> heldWhileWriting{-1};
    const auto stall = model.script_stall(match::file(command::put, "/U/0/A.BIN"), 1);
    stall->on_reached([&, s = stall.get()] {
        heldWhileWriting = logind.locks_held("block");
        s->release();
    });
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(heldWhileWriting, 1);
    EXPECT_EQ(KT::blockCalls(logind), 1);
    ASSERT_TRUE(logind.wait_releases(1));
    EXPECT_EQ(logind.locks_held("block"), 0);
}

TEST_F(Backup, ARestoreThatLosesTheDeviceFailsAndKeepsTheBackup)
{
    zarvo::test::fake_connection& connection = publishFake();
    putFourBackupFiles();
    // The device goes while the second file is written.
    connection.script(connection_op::write, connection_action::returns(true));
    connection.script(connection_op::write, connection_action::runs([this] { guard().nullify(); }));
    const CPStateFlags flags = restore(backupDir());
    EXPECT_EQ(flags, importFailure | TC_CONNECTION_LOST);
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Import failed with data path ") + backupDir()));
    // Kept whole under the name the page holds, marked for the next backup.
    EXPECT_EQ(backedUpFiles(backupDir()).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(marker()));
    EXPECT_TRUE(keptBackups().isEmpty());
    // The worker's root is empty again: a device path names no file of the
    // kept backup.
    bool found = true;
    TCWorker* w = worker();
    thread().run([w, &found] { found = w->offlineFileExists(QStringLiteral("/U/0/A.BIN")); });
    EXPECT_FALSE(found);
}

TEST_F(Backup, ABusySystemFailsTheRestoreWithItsCause)
{
    zarvo::test::fake_connection& connection = publishFake();
    putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    putBackupFile(QStringLiteral("/U/0/B.BIN"), "b");
    connection.script(connection_op::write, connection_action::throws(zarvo::system_busy()));
    EXPECT_EQ(restore(backupDir()), importFailure | SYSTEM_BUSY);
    EXPECT_EQ(backedUpFiles(backupDir()).size(), 2);
    // The walk went on with the next file.
    EXPECT_EQ(writesIn(connection), 2);
}

TEST_F(Backup, RestoreRefusesWhatIsNoDeviceBackup)
{
    zarvo::emulator::device_model& model = publishModel();
    zarvo::test::temp_dir elsewhere;
    const QString outside = KT::qpath(elsewhere / "0012ABCD");
    ASSERT_TRUE(QDir().mkpath(outside + "/U/0"));
    ASSERT_TRUE(KT::writeFile(outside + "/U/0/A.BIN", "a"));
    const QString link = m_backups + QStringLiteral("/LINKED");
    ASSERT_TRUE(QFile::link(outside, link));
    putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    const QString notDirectly =
        QStringLiteral("it is not directly in the backups folder ") + m_backups;
    const QString noBackup = QStringLiteral("it is no backup of device 0012ABCD, only 0012ABCD "
                                            "and 0012ABCD-restore-failed-<UTC time> are");
    const std::pair<QString, QString> rows[] = {
        {outside, notDirectly},
        {link, noBackup},
        {m_backups, notDirectly},
        {backupDir() + QStringLiteral("/U"), notDirectly},
        {m_backups + QStringLiteral("/../backups/../") + QFileInfo(outside).path(),
         QStringLiteral("it holds a \".\" or \"..\" part")},
        {m_backups + QStringLiteral("/MISSING"), noBackup},
        {QStringLiteral("0012ABCD"), QStringLiteral("it is no absolute path")},
    };
    for (const auto& [dir, why] : rows) {
        log.clear();
        EXPECT_EQ(restore(dir), GENERAL_ERROR | INVALID_PARAMETER) << dir.toStdString();
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Restore refused, ") + dir +
                                           QStringLiteral(": ") + why})
            << dir.toStdString();
    }
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_TRUE(QFileInfo::exists(outside + "/U/0/A.BIN"));
    EXPECT_TRUE(QFileInfo::exists(backupDir() + "/U/0/A.BIN"));
    log.clear();
    EXPECT_EQ(restore(QString()), GENERAL_ERROR);
    EXPECT_EQ(log.lines(), QStringList{"Restore refused: no backup folder named"});
    // The device's own name, given to a link: no folder of the backups.
    ASSERT_TRUE(Common::deleteLocalDirectory(backupDir()));
    ASSERT_TRUE(QFile::link(outside, backupDir()));
    log.clear();
    EXPECT_EQ(restore(backupDir()), GENERAL_ERROR | INVALID_PARAMETER);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Restore refused, ") + backupDir() +
                                     QStringLiteral(": it is a link or no folder")));
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_TRUE(QFileInfo::exists(outside + "/U/0/A.BIN"));
}

// A restore takes only its own device's backups, whatever name a page holds
// (a user with two devices, a stale name): another device's folder, kept
// copy or left-overs are never read, written to this device, moved or
// deleted, and the refusal says which name and why.
struct RestoreNameRow {
    const char* name;
    // The folder named, below the backups folder (empty: no name at all);
    // it may hold a line end or a NUL.
    std::string folder;
    CPStateFlags flags;
    // What the log says of it, after the path; empty for a restore.
    const char* said;
    // A copy of device 0034BEEF's backup lies under the name named.
    bool planted = false;
};

void PrintTo(const RestoreNameRow& row, std::ostream* os)
{
    *os << row.name;
}

class RestoreNames : public Backup, public ::testing::WithParamInterface<RestoreNameRow> {
protected:
    // Device 0034BEEF's backups, as its own backup, reset and failed restore
    // leave them: its folder and mark, a kept copy, a swap's left-over.
    void putOtherDevicesBackups()
    {
        for (const char* folder : {"0034BEEF", "0034BEEF-restore-failed-20240101T000000Z",
                                   "0034BEEF.previous", "0034BEEF.partial"}) {
            const QString dir = m_backups + QLatin1Char('/') + QLatin1String(folder);
            ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/U/0/S")));
            ASSERT_TRUE(KT::writeFile(dir + QStringLiteral("/U/0/S/A.BIN"),
                                      QByteArray("of 0034BEEF in ") + folder));
        }
        ASSERT_TRUE(KT::writeFile(m_backups + QStringLiteral("/0034BEEF.restoring"), "x\n"));
    }
    // Every entry of device 0034BEEF below the backups folder, with a
    // file's content.
    QStringList otherDevicesBackups() const { return entriesNamed(QStringLiteral("0034BEEF")); }
    // Every entry below the backups folder whose path starts with start,
    // with a file's content.
    QStringList entriesNamed(const QString& start) const
    {
        QStringList entries;
        QDirIterator it(m_backups, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next().mid(m_backups.size() + 1);
            if (name.startsWith(start))
                entries << (it.fileInfo().isDir()
                                ? name
                                : name + QStringLiteral(": ") +
                                      QString::fromUtf8(KT::readBytes(it.filePath())));
        }
        entries.sort();
        return entries;
    }
};

TEST_P(RestoreNames, TakeOnlyTheDevicesOwnBackups)
{
    const RestoreNameRow& row = GetParam();
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "own");
    const QString kept = m_backups + QStringLiteral("/0012ABCD-restore-failed-20240102T000000Z");
    ASSERT_TRUE(copyTree(backupDir(), kept));
    // A second copy kept within the same second.
    ASSERT_TRUE(copyTree(backupDir(), kept + QStringLiteral("-2")));
    putOtherDevicesBackups();
    const QStringList before = otherDevicesBackups();
    ASSERT_EQ(before.size(), 21u);
    ASSERT_TRUE(model.remove_entry("/U/0/S") || !model.is_directory("/U/0/S"));
    model.clear_transcript();
    QStringList touched;
    setBackupCallFault([&touched](BackupCall, const QString& path) {
        touched << path;
        return 0;
    });
    const QString folder = QString::fromUtf8(row.folder.data(), int(row.folder.size()));
    const QString named = folder.isEmpty() ? QString() : m_backups + QLatin1Char('/') + folder;
    QStringList planted;
    if (row.planted) {
        ASSERT_TRUE(copyTree(m_backups + QStringLiteral("/0034BEEF"), named));
        planted = entriesNamed(folder);
        ASSERT_EQ(planted.size(), 5);
    }
    log.clear();
    EXPECT_EQ(restore(named), row.flags);
    clearFaults();

    EXPECT_EQ(otherDevicesBackups(), before);
    if (row.planted) {
        EXPECT_EQ(entriesNamed(folder), planted);
    }
    EXPECT_TRUE(touched.filter(QStringLiteral("0034BEEF")).isEmpty())
        << touched.join(' ').toStdString();
    if (row.flags == OK) {
        EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("own"));
        EXPECT_FALSE(QFileInfo::exists(named));
        return;
    }
    EXPECT_TRUE(model.transcript().empty());
    // A name refused as a name is refused before the backups are looked at.
    if (row.flags.testFlag(INVALID_PARAMETER) || named.isEmpty()) {
        EXPECT_EQ(touched, QStringList());
    }
    // The name as the page gave it, its line ends and NUL escaped: the log
    // line stays one line.
    QString logged = named;
    logged.replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QChar(0), QStringLiteral("\\x00"));
    const QString said = named.isEmpty() ? QStringLiteral("Restore refused: no backup folder named")
                                         : QString::fromUtf8(row.said).arg(logged);
    EXPECT_TRUE(log.lines().contains(said)) << log.lines().join('\n').toStdString();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f]"))))
            << line.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(backupDir() + QStringLiteral("/U/0/S/A.BIN")));
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/U/0/S/A.BIN")));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RestoreNames,
    ::testing::Values(
        RestoreNameRow{"own_backup", "0012ABCD", OK, ""},
        RestoreNameRow{"own_kept_copy", "0012ABCD-restore-failed-20240102T000000Z", OK, ""},
        RestoreNameRow{"own_second_copy_kept_within_a_second",
                       "0012ABCD-restore-failed-20240102T000000Z-2", OK, ""},
        RestoreNameRow{"another_devices_backup", "0034BEEF", GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are"},
        RestoreNameRow{"another_devices_kept_copy", "0034BEEF-restore-failed-20240101T000000Z",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are"},
        RestoreNameRow{"another_devices_left_over", "0034BEEF.previous",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are"},
        RestoreNameRow{"climbing_to_another_device", "0012ABCD/../0034BEEF",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it holds a \".\" or \"..\" part"},
        RestoreNameRow{"climbing_to_its_own", "../backups/0012ABCD",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it holds a \".\" or \"..\" part"},
        RestoreNameRow{"own_name_absent", "0012ABCD-restore-failed-20240103T000000Z",
                       GENERAL_ERROR | FILE_OR_DIR_NOT_FOUND,
                       "Nothing to restore at %1: there is no such folder"},
        RestoreNameRow{"no_name", "", GENERAL_ERROR, ""},
        // Another device's data planted under the own kept copy's name and a
        // line end: the whole name counts, to its last character.
        RestoreNameRow{"own_kept_copy_and_a_newline", "0012ABCD-restore-failed-20240102T000000Z\n",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are",
                       true},
        RestoreNameRow{"own_kept_copy_and_a_carriage_return",
                       "0012ABCD-restore-failed-20240102T000000Z\r",
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are",
                       true},
        RestoreNameRow{"own_name_and_a_newline", "0012ABCD\n", GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are",
                       true},
        // A page's text may hold a NUL, where the system's name ends: the
        // system would see another device's backup.
        RestoreNameRow{"another_devices_backup_a_nul_and_its_own_name",
                       std::string("0034BEEF\0"
                                   "0012ABCD",
                                   17),
                       GENERAL_ERROR | INVALID_PARAMETER,
                       "Restore refused, %1: it is no backup of device 0012ABCD, only 0012ABCD "
                       "and 0012ABCD-restore-failed-<UTC time> are"}),
    [](const ::testing::TestParamInfo<RestoreNameRow>& info) {
        return std::string(info.param.name);
    });

TEST_F(Backup, AnEmptyBackupIsAGeneralError)
{
    zarvo::emulator::device_model& model = publishModel();
    ASSERT_TRUE(QDir().mkpath(backupDir() + "/U/0"));
    EXPECT_EQ(restore(backupDir()), GENERAL_ERROR);
    EXPECT_TRUE(QFileInfo::exists(backupDir()));
    EXPECT_TRUE(model.transcript().empty());
}

TEST_F(Backup, ALinkInsideABackupIsNotFollowed)
{
    zarvo::emulator::device_model& model = publishModel();
    zarvo::test::temp_dir elsewhere;
    const QString secret = KT::qpath(elsewhere / "secret.txt");
    ASSERT_TRUE(KT::writeFile(secret, "secret"));
    putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    ASSERT_TRUE(QFile::link(secret, backupDir() + "/U/0/LINK.BIN"));
    ASSERT_TRUE(QFile::link(KT::qpath(elsewhere.path()), backupDir() + "/U/0/DIR"));
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(model.file("/U/0/A.BIN"), std::string("a"));
    EXPECT_FALSE(model.file("/U/0/LINK.BIN"));
    EXPECT_FALSE(model.is_directory("/U/0/DIR"));
    EXPECT_TRUE(QFileInfo::exists(secret));
}

// The two restore families: a file's write and a folder's creation failing
// with each class. Every file not written fails the restore; a folder the
// device does not permit (as one that exists) is entered all the same.
TEST_F(Backup, RestoreFamiliesAsOneTable)
{
    zarvo::test::fake_connection& connection = publishFake();
    struct Row {
        int file;
        int directory;
    };
    const std::map<std::string, Row> rows = {
        {"try_again", {0x100012, 0x100012}},
        {"wait_for_idling", {0x200012, 0x200012}},
        {"device_busy", {0x40012, 0x40012}},
        {"system_busy", {0x80012, 0x80012}},
        {"operation_canceled", {0x16, 0x16}},
        {"no_such_file_or_directory", {0x32, 0x32}},
        {"no_such_user", {0x32, 0x32}},
        {"invalid_content", {0x2012, 0x12}},
        {"invalid_parameter", {0x12, 0x8012}},
        {"disk_full", {0x1012, 0x1012}},
        {"link_lost", {0x812, 0x812}},
        {"session_expired", {0x812, 0x812}},
        {"operation_timed_out", {0x10012, 0x10012}},
        {"operation_not_permitted", {0x12, 0x1}},
        {"directory_exists", {0x12, 0x1}},
        {"file_exists", {0x12, 0x1}},
        {"unidentified_device_error", {0x12, 0x1}},
    };
    for (const KT::ErrorCase& c : KT::errorCases) {
        const auto found = rows.find(c.name);
        const Row expected = found == rows.end() ? Row{0x12, 0x12} : found->second;
        for (const bool directory : {false, true}) {
            putBackupFile(QStringLiteral("/U/A.BIN"), "a");
            connection.script(directory ? connection_op::create : connection_op::write,
                              connection_action::runs(c.raise));
            log.clear();
            EXPECT_EQ(restore(backupDir()),
                      CPStateFlags(directory ? expected.directory : expected.file))
                << c.name << (directory ? " directory" : " file");
            EXPECT_EQ(log.errors(), c.reportLines()) << c.name;
        }
    }
}

// A backup that could not take every requested path never carries OK: the
// reset sync erases the device when it does. Each fault hits the second of
// three files of a user's settings folder, on the page's own list.
enum class Fault { Busy, LocalWrite, Unplug };
struct PartialRow {
    const char* name;
    Fault fault;
    CPStateFlags cause;
};

class PartialBackup : public Backup, public ::testing::WithParamInterface<PartialRow> {};

TEST_P(PartialBackup, IsNeverReportedOKAndKeepsThePreviousBackup)
{
    const PartialRow row = GetParam();
    zarvo::emulator::device_model& model = plugUsbModel();
    putBackupFile(QStringLiteral("/U/0/S/OLD.BIN"), "old");
    model.put_file("/U/0/S/A.BIN", binary(100, 1));
    model.put_file("/U/0/S/B.BIN", binary(200000, 2));
    model.put_file("/U/0/S/C.BIN", binary(100, 3));
    model.put_file("/U/0/20240101/ACT/D.BIN", binary(100, 4));
    std::optional<zarvo::test::file_size_limit> limit;
    std::shared_ptr<zarvo::emulator::stall> stall;
    const auto readOfB = match::file(command::get, "/U/0/S/B.BIN");
    switch (row.fault) {
    case Fault::Busy:
        model.script_answer(readOfB, 2, 1);
        break;
    case Fault::LocalWrite:
        limit.emplace(64 * 1024);
        break;
    case Fault::Unplug:
        stall = model.script_stall(readOfB, 1);
        stall->on_reached([this, s = stall.get()] {
            unplugBeforeNextAnswer();
            s->release();
        });
        break;
    }
    const auto [dir, flags] = backup(QStringLiteral("/U/[USER]/S,/U/[USER]/[YYYYMMDD]/ACT"));
    limit.reset();
    const CPStateFlags expected = FILE_OPERATION_FAILED | row.cause;
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(dir, backupDir());
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("Export failed with data path /U/0/S to "))
                  .filter(QStringLiteral("State: ") + Common::stringFromStateFlags(expected))
                  .size(),
              1);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("State: OK")).isEmpty());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Backup failed, the previous backup is kept. "
                                                    "State: ") +
                                     Common::stringFromStateFlags(expected)));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/OLD.BIN"});
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PartialBackup,
    ::testing::Values(PartialRow{"busy", Fault::Busy, TRY_OPERATION_AGAIN},
                      PartialRow{"local_write", Fault::LocalWrite, GENERAL_ERROR},
                      PartialRow{"unplug", Fault::Unplug, TC_CONNECTION_LOST}),
    [](const ::testing::TestParamInfo<PartialRow>& info) { return std::string(info.param.name); });

// A path the device does not have is nothing to keep: the backup is whole.
TEST_F(Backup, PathsAbsentOnTheDeviceAreSkipped)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    EXPECT_EQ(backup(QStringLiteral("/U/[USER]/S,/U/[USER]/NONE,/NONE/X.BPB,/NONE/[YYYYMMDD]/ACT")),
              std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/A.BIN"});
}

// A complete backup takes the previous one's place whole; what an ended run
// left in its staging folder never reaches it.
TEST_F(Backup, ACompleteBackupReplacesThePreviousOneWhole)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/OLD.BIN"), "old");
    const QString staging = m_backups + QStringLiteral("/0012ABCD.partial");
    ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/U/0/S")));
    ASSERT_TRUE(KT::writeFile(staging + QStringLiteral("/U/0/S/STALE.BIN"), "stale"));
    model.put_file("/U/0/S/A.BIN", "a");
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/A.BIN"});
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
}

// The restore that failed left the only copy of the user's data: a later
// backup (of the reset device, say) never replaces or deletes it.
TEST_F(Backup, ABackupAfterAFailedRestoreKeepsTheFailedOne)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "precious");
    model.script_answer(match::file(command::put), 205);
    EXPECT_EQ(restore(backupDir()), importFailure | DISK_FULL);
    model.clear_script();

    model.put_file("/U/0/S/B.BIN", "after the reset");
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    ASSERT_EQ(keptBackups().size(), 1);
    const QString kept = m_backups + QLatin1Char('/') + keptBackups().first();
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("The backup whose restore failed is kept as ") + kept));
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(keptBackups().size(), 1);
    EXPECT_EQ(KT::readBytes(kept + QStringLiteral("/U/0/S/A.BIN")), QByteArray("precious"));
    // And it can be restored by its own name.
    EXPECT_EQ(restore(kept), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

// A restore ended by a process that died is a failed one: its backup is
// moved aside by the next backup instead of being replaced.
TEST_F(Backup, ABackupAfterAnUnfinishedRestoreKeepsItsBackup)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "precious");
    ASSERT_TRUE(KT::writeFile(backupDir() + QStringLiteral(".restoring"), ""));
    model.put_file("/U/0/S/B.BIN", "after the reset");
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    ASSERT_EQ(keptBackups().size(), 1);
    EXPECT_EQ(backedUpFiles(m_backups + QLatin1Char('/') + keptBackups().first()),
              QStringList{"U/0/S/A.BIN"});
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/B.BIN"});
}

// A restore that loses the link writes nothing more: the rest would only
// fail, or reach a device that came back in another state.
TEST_F(Backup, ARestoreThatLosesTheLinkAttemptsNoFurtherWrite)
{
    zarvo::test::fake_connection& connection = publishFake();
    putFourBackupFiles();
    connection.script(connection_op::write, connection_action::throws(zarvo::link_lost()));
    EXPECT_EQ(restore(backupDir()), importFailure | TC_CONNECTION_LOST);
    EXPECT_EQ(writesIn(connection), 1);
}

// Backups live with the user's data, not in the temporary folder the
// system empties at boot: a run with a new temporary folder finds them.
TEST_F(Backup, ARunWithANewTemporaryFolderStillFindsTheBackup)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    const auto [dir, flags] = backup(QStringLiteral("/U/0/S"));
    ASSERT_EQ(flags, OK);
    zarvo::test::temp_dir rebooted;
    const QByteArray saved = qgetenv("TMPDIR");
    ::setenv("TMPDIR", rebooted.path().c_str(), 1);
    EXPECT_EQ(Common::getBackupDataPath(), m_backups);
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(dir), OK);
    ::setenv("TMPDIR", saved.constData(), 1);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("a"));
}

// A restore that cannot record that it started leaves the device untouched:
// failing unmarked, its backup would be left to the next backup.
TEST_F(Backup, ARestoreThatCannotMarkItsStartWritesNothing)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "precious");
    failCall(BackupCall::CreateMark, marker(), ENOSPC);
    EXPECT_EQ(restore(backupDir()), importFailure);
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Restore not started, its mark could not be written: ") + marker() +
        QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")), QByteArray("precious"));
}

// The same on a file system whose inodes are all taken: a small tmpfs over
// the backups folder (root only).
TEST_F(Backup, WithoutAFreeInodeTheRestoreDoesNotStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    zarvo::emulator::device_model& model = publishModel();
    const QByteArray target = QFile::encodeName(m_backups);
    if (::mount("ravosync-test", target.constData(), "tmpfs", 0,
                "size=1m,nr_inodes=16,mode=0700") != 0)
        GTEST_SKIP() << "could not mount a tmpfs: " << std::strerror(errno);
    const std::shared_ptr<void> unmount(nullptr,
                                        [&target](void*) { ::umount2(target.constData(), 0); });
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "precious");
    // Taken once the restore holds its lock, whose file needs one too.
    int fillers = 0;
    setBackupCallFault([&](BackupCall call, const QString&) {
        while (call == BackupCall::CreateMark && fillers < 16 &&
               KT::writeFile(m_backups + QStringLiteral("/FILL") + QString::number(fillers), ""))
            ++fillers;
        return 0;
    });
    model.script_answer(match::file(command::put), 205);
    EXPECT_EQ(restore(backupDir()), importFailure);
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("Restore not started, its mark could not be written: "))
                  .filter(QString::fromLocal8Bit(std::strerror(ENOSPC)))
                  .size(),
              1);
    EXPECT_LT(fillers, 16);
    EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")), QByteArray("precious"));
}

// The reset sync: a backup, the device emptied, a restore that meets one
// busy answer. The page's retry by the folder it was told restores the same
// data, and its success leaves nothing behind.
TEST_F(Backup, ARetryByTheNameThePageHoldsRestoresTheSameData)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", binary(100, 1));
    model.put_file("/U/0/S/B.BIN", binary(300, 2));
    const auto [dir, flags] = backup(QStringLiteral("/U/0/S"));
    ASSERT_EQ(flags, OK);
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    model.script_answer(match::file(command::put, "/U/0/S/B.BIN"), 202, 1);
    EXPECT_EQ(restore(dir), importFailure | TC_BUSY);
    EXPECT_EQ(restore(dir), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), binary(100, 1));
    EXPECT_EQ(model.file("/U/0/S/B.BIN"), binary(300, 2));
    EXPECT_TRUE(backupsFolder().isEmpty());
}

// After the device reports itself full, or the user cancels, the restore
// writes nothing more: the rest would only fail.
TEST_F(Backup, ARestoreStopsWritingAtAFullDeviceOrACancel)
{
    zarvo::test::fake_connection& connection = publishFake();
    const std::map<std::string, CPStateFlags> rows = {
        {"disk_full", importFailure | DISK_FULL},
        {"operation_canceled", importFailure | CANCELLED},
    };
    for (const KT::ErrorCase& c : KT::errorCases) {
        const auto row = rows.find(c.name);
        if (row == rows.end())
            continue;
        putFourBackupFiles();
        const int before = writesIn(connection);
        connection.script(connection_op::write, connection_action::runs(c.raise));
        EXPECT_EQ(restore(backupDir()), row->second) << c.name;
        EXPECT_EQ(writesIn(connection) - before, 1) << c.name;
    }
}

// The next backup cannot move a backup whose restore failed aside (the file
// system refuses): that backup stays in place and the backup fails.
TEST_F(Backup, ABackupThatCannotMoveAFailedRestoresBackupAsideFails)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "precious");
    model.script_answer(match::file(command::put), 205);
    EXPECT_EQ(restore(backupDir()), importFailure | DISK_FULL);
    model.clear_script();
    model.put_file("/U/0/S/B.BIN", "after the reset");
    failCall(BackupCall::Rename, backupDir(), EACCES);
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
              std::make_pair(backupDir(), CPStateFlags(GENERAL_ERROR | FILE_OPERATION_FAILED)));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Could not move aside the backup whose restore failed: ") + backupDir()));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/A.BIN"});
    EXPECT_EQ(backupsFolder(), (QStringList{"0012ABCD", "0012ABCD.restoring"}));
}

// Without the exchange of two folders, a second rename the file system
// refuses puts the previous backup back; refused its way back too, the swap
// stays cut and the next run settles it on the new backup.
TEST_F(Backup, AFallbackSwapWhoseSecondRenameIsRefused)
{
    zarvo::emulator::device_model& model = publishModel();
    putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "old");
    model.put_file("/U/0/S/A.BIN", "new");
    const QString staging = backupDir() + QStringLiteral(".partial");
    failCall(BackupCall::Exchange, staging, EINVAL);
    failCall(BackupCall::Rename, staging, EACCES);
    const std::pair<QString, CPStateFlags> failed{backupDir(),
                                                  GENERAL_ERROR | FILE_OPERATION_FAILED};
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), failed);
    EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")), QByteArray("old"));
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});

    failCall(BackupCall::Rename, backupDir() + QStringLiteral(".previous"), EACCES);
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), failed);
    EXPECT_EQ(backupsFolder(), (QStringList{"0012ABCD.partial", "0012ABCD.previous"}));
    clearFaults();
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("new"));
    EXPECT_TRUE(backupsFolder().isEmpty());
}

// What a swap cut between its renames leaves, and what the next run (a
// restore, or a backup) makes of it: the newest complete copy is the
// device's backup, nothing else stays.
TEST_F(Backup, ACutSwapIsSettledByTheNextRun)
{
    zarvo::emulator::device_model& model = publishModel();
    struct Row {
        const char* name;
        const char* target;
        const char* partial;
        const char* previous;
        const char* restored;
    };
    const Row rows[] = {
        {"between the renames", nullptr, "new", "old", "new"},
        {"staging gone", nullptr, nullptr, "old", "old"},
        {"before the clean-up", "new", nullptr, "old", "new"},
    };
    const auto put = [this](const char* folder, const char* content) {
        const QString dir = m_backups + QStringLiteral("/0012ABCD") + QLatin1String(folder);
        ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/U/0/S")));
        ASSERT_TRUE(KT::writeFile(dir + QStringLiteral("/U/0/S/A.BIN"), content));
    };
    for (const Row& row : rows) {
        for (const bool restoring : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (restoring ? ", restored" : ", backed up"));
            if (row.target)
                put("", row.target);
            if (row.partial)
                put(".partial", row.partial);
            put(".previous", row.previous);
            ASSERT_TRUE(model.remove_entry("/U/0/S") || !model.is_directory("/U/0/S"));
            if (restoring) {
                EXPECT_EQ(restore(backupDir()), OK);
                EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string(row.restored));
                EXPECT_TRUE(backupsFolder().isEmpty());
            } else {
                model.put_file("/U/0/S/A.BIN", "device");
                EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
                          std::make_pair(backupDir(), CPStateFlags(OK)));
                EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")),
                          QByteArray("device"));
                EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
                ASSERT_TRUE(Common::deleteLocalDirectory(backupDir()));
            }
        }
    }
}

// A restore mark that cannot be removed after a successful restore is
// logged, and costs at most one copy aside, not one per later backup.
TEST_F(Backup, AMarkThatCannotBeRemovedCostsAtMostOneCopy)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    failCall(BackupCall::RemoveMark, marker(), EACCES);
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Could not remove the restore mark ") + marker() + QStringLiteral(": ") +
        QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("; remove it by hand")));
    for (int i = 0; i < 4; ++i) {
        const std::string content = "version " + std::to_string(i);
        model.put_file("/U/0/S/A.BIN", content);
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
        EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")),
                  QByteArray::fromStdString(content));
    }
    EXPECT_LE(keptBackups().size(), 1);
    EXPECT_LE(
        log.lines().filter(QStringLiteral("The backup whose restore failed is kept as ")).size(),
        1);
}

// A busy answer on a requested file, an answer without content on a
// listing, a busy answer on a folder below a requested one: none gives a
// backup the reset may erase the device after.
TEST_F(Backup, AnUnansweredPathIsNeverOK)
{
    zarvo::emulator::device_model& model = publishModel();
    struct Row {
        const char* name;
        const char* list;
        const char* path;
        int answer;
        CPStateFlags flags;
    };
    const Row rows[] = {
        {"busy on a requested file", "/U/0/S/A.BIN", "/U/0/S/A.BIN", 202,
         FILE_OPERATION_FAILED | TC_BUSY},
        {"203 on a listing", "/U/0/S", "/U/0/S/", 203, GENERAL_ERROR | FILE_OPERATION_FAILED},
        {"busy below a requested folder", "/U/0/S", "/U/0/S/SUB/", 202,
         FILE_OPERATION_FAILED | TC_BUSY},
    };
    model.put_file("/U/0/S/A.BIN", "a");
    model.put_file("/U/0/S/SUB/C.BIN", "c");
    putBackupFile(QStringLiteral("/OLD.BIN"), "old");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.script_answer(match::file(command::get, std::string(row.path)), row.answer);
        const auto [dir, flags] = backup(QLatin1String(row.list));
        model.clear_script();
        EXPECT_EQ(flags, row.flags);
        EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"OLD.BIN"});
    }
}

// What a restore mark says of the backup beside it. Only a mark that can be
// read and names the backup's record guards it; one that stood when the
// backup was made is spent; any other mark, an unreadable one above all,
// keeps the backup without claiming to guard it.
enum class MarkFile { None, Names, NamesAnother, Empty, Unreadable };
struct MarkRow {
    const char* name;
    bool folder;
    bool record;
    MarkFile mark;
    // The mark stood, as it stands now, when the backup was made.
    bool madeBeside;
    MarkState state;
};

void PrintTo(const MarkRow& row, std::ostream* os)
{
    *os << row.name;
}

class RestoringMarkOf : public Backup, public ::testing::WithParamInterface<MarkRow> {};

TEST_P(RestoringMarkOf, SaysWhetherTheMarkGuardsTheBackup)
{
    const MarkRow& row = GetParam();
    QString failure;
    RestoringMark spent;
    if (row.madeBeside) {
        spent.state = row.mark == MarkFile::Unreadable ? RestoringMark::State::Unreadable
                                                       : RestoringMark::State::Read;
        spent.name = row.mark == MarkFile::NamesAnother ? QStringLiteral("another") : QString();
    }
    if (row.folder)
        putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    if (row.record) {
        ASSERT_TRUE(writeBackupRecord(backupDir(), spent, failure)) << failure.toStdString();
    }
    switch (row.mark) {
    case MarkFile::None:
        break;
    case MarkFile::Names:
        ASSERT_TRUE(writeRestoringMarker(backupDir(), failure)) << failure.toStdString();
        break;
    case MarkFile::NamesAnother:
        ASSERT_TRUE(KT::writeFile(marker(), "another\n"));
        break;
    case MarkFile::Empty:
        ASSERT_TRUE(KT::writeFile(marker(), ""));
        break;
    case MarkFile::Unreadable:
        // A folder took the mark's name.
        ASSERT_TRUE(QDir().mkpath(marker() + QStringLiteral("/X")));
        break;
    }
    EXPECT_EQ(markState(backupDir()), row.state);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoringMarkOf,
    ::testing::Values(
        MarkRow{"no_mark", true, true, MarkFile::None, false, MarkState::None},
        MarkRow{"names_the_backup", true, true, MarkFile::Names, false, MarkState::Guards},
        MarkRow{"names_another_backup", true, true, MarkFile::NamesAnother, false,
                MarkState::Unmatched},
        MarkRow{"empty", true, true, MarkFile::Empty, false, MarkState::Unmatched},
        MarkRow{"unreadable", true, true, MarkFile::Unreadable, false, MarkState::Unmatched},
        // Neither side names a backup: no match of nothing with nothing.
        MarkRow{"unreadable_beside_a_backup_without_record", true, false, MarkFile::Unreadable,
                false, MarkState::Unmatched},
        MarkRow{"empty_beside_a_backup_without_record", true, false, MarkFile::Empty, false,
                MarkState::Unmatched},
        MarkRow{"stood_when_the_backup_was_made", true, true, MarkFile::NamesAnother, true,
                MarkState::Spent},
        MarkRow{"unreadable_stood_when_the_backup_was_made", true, true, MarkFile::Unreadable, true,
                MarkState::Spent},
        MarkRow{"backup_gone", false, false, MarkFile::NamesAnother, false, MarkState::Spent}),
    zarvo::test::printed_name{});

// The page's reset sync is a backup, the factory reset and a restore. From
// the erase on, the backup may hold the only copy of the user's data: each
// way its restore does not happen or does not succeed ends with the next
// backup of the erased device, and the user's file is still restorable by a
// name the page can give.
enum class AfterErase {
    NeverAsked,
    RefusedForItsMark,
    KilledBeforeItsMark,
    FolderCopied,
    Unreadable
};
struct ErasedRow {
    const char* name;
    AfterErase after;
};

class ErasedDevice : public Backup, public ::testing::WithParamInterface<ErasedRow> {};

TEST_P(ErasedDevice, KeepsTheBackupUntilARestoreFromItSucceeds)
{
    const ErasedRow row = GetParam();
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    factoryReset();
    ASSERT_FALSE(model.file("/U/0/S/A.BIN"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Kept until a restore from it succeeds: ") +
                                     backupDir()));
    switch (row.after) {
    case AfterErase::NeverAsked:
        break;
    case AfterErase::RefusedForItsMark:
        failCall(BackupCall::CreateMark, marker(), ENOSPC);
        EXPECT_EQ(restore(backupDir()), importFailure);
        clearFaults();
        break;
    case AfterErase::KilledBeforeItsMark: {
        // The state on the disk when the restore is about to write its mark;
        // the restore then runs on and its result is dropped.
        zarvo::test::temp_dir saved;
        const QString copy = KT::qpath(saved / "backups");
        setBackupCallFault([&](BackupCall call, const QString&) {
            if (call == BackupCall::CreateMark && !QFileInfo::exists(copy)) {
                EXPECT_TRUE(copyTree(m_backups, copy));
            }
            return 0;
        });
        EXPECT_EQ(restore(backupDir()), OK);
        clearFaults();
        ASSERT_TRUE(Common::deleteLocalDirectory(m_backups));
        ASSERT_TRUE(copyTree(copy, m_backups));
        ASSERT_TRUE(model.remove_entry("/U/0/S"));
        break;
    }
    case AfterErase::FolderCopied: {
        // The restore failed; the data folder is then copied to a new disk.
        model.script_answer(match::file(command::put), 202, 1);
        EXPECT_EQ(restore(backupDir()), importFailure | TC_BUSY);
        zarvo::test::temp_dir saved;
        const QString copy = KT::qpath(saved / "backups");
        ASSERT_TRUE(copyTree(m_backups, copy));
        ASSERT_TRUE(Common::deleteLocalDirectory(m_backups));
        ASSERT_TRUE(copyTree(copy, m_backups));
        break;
    }
    case AfterErase::Unreadable:
        // The mark cannot be read nor removed: a folder took its name.
        ASSERT_TRUE(QFile::remove(marker()));
        ASSERT_TRUE(QDir().mkpath(marker() + QStringLiteral("/X")));
        break;
    }
    model.clear_script();
    log.clear();
    model.put_file("/U/0/S/B.BIN", "after the reset");
    // Further backups cost no further copy.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(backedUpFiles(backupDir()), QStringList{"U/0/S/B.BIN"});
    ASSERT_EQ(keptBackups().size(), 1);
    const QString kept = m_backups + QLatin1Char('/') + keptBackups().first();
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("The backup whose restore failed is kept as ") + kept));
    if (row.after == AfterErase::Unreadable) {
        EXPECT_FALSE(log.lines()
                         .filter(QStringLiteral("Could not remove the restore mark ") + marker())
                         .filter(QStringLiteral("; remove it by hand"))
                         .isEmpty());
    }
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(kept), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ErasedDevice,
    ::testing::Values(ErasedRow{"restore_never_asked", AfterErase::NeverAsked},
                      ErasedRow{"restore_refused_for_its_mark", AfterErase::RefusedForItsMark},
                      ErasedRow{"killed_before_the_restore_mark", AfterErase::KilledBeforeItsMark},
                      ErasedRow{"data_folder_copied", AfterErase::FolderCopied},
                      ErasedRow{"mark_unreadable", AfterErase::Unreadable}),
    [](const ::testing::TestParamInfo<ErasedRow>& info) { return std::string(info.param.name); });

// A factory reset whose backup cannot be marked, or is cut between two
// folders, does not erase the device, and leaves no part of a mark that
// would keep a copy at the next backup.
TEST_F(Backup, AFactoryResetThatCannotMarkTheBackupIsNotDone)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString previous = backupDir() + QStringLiteral(".previous");
    enum class Way { MarkNotWritten, MarkCutShort, CutSwap };
    struct Row {
        const char* name;
        Way way;
        QString said;
    };
    const QString notWritten = QStringLiteral("Factory reset not done, the mark that keeps the "
                                              "device's backup could not be written: ") +
                               marker();
    const Row rows[] = {
        {"mark not written", Way::MarkNotWritten,
         notWritten + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC))},
        {"mark cut short", Way::MarkCutShort, notWritten},
        {"cut swap", Way::CutSwap,
         QStringLiteral("Factory reset not done, the device's backup is not in its place: ") +
             backupDir()},
    };
    model.put_file("/U/0/S/A.BIN", "precious");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
        std::optional<zarvo::test::file_size_limit> limit;
        switch (row.way) {
        case Way::MarkNotWritten:
            failCall(BackupCall::CreateMark, marker(), ENOSPC);
            break;
        case Way::MarkCutShort:
            // The mark's file is made, its text does not fit.
            limit.emplace(4);
            ASSERT_TRUE(limit->set());
            break;
        case Way::CutSwap:
            ASSERT_TRUE(QFile::rename(backupDir(), previous));
            failCall(BackupCall::Rename, previous, EACCES);
            break;
        }
        log.clear();
        factoryReset();
        limit.reset();
        clearFaults();
        EXPECT_FALSE(model.last_reset());
        EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
        EXPECT_EQ(log.lines().filter(row.said).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(marker()));
        ASSERT_TRUE(recoverCutSwap(backupDir()));
    }
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
}

// The factory reset erases the device only when it knows there is no
// backup of the device (the folder or the backup is absent) or has written
// the backup's mark. Every other answer of the backups folder or of the
// device's backup, with and without a backup made before it, erases nothing,
// says why, and is heard as a failed reset.
enum class Unsure {
    Nothing,
    FolderNotMade,
    FolderNotLookedAt,
    FolderOfAnotherUser,
    FolderModeStays,
    FileForTheFolder,
    BackupNotLookedAt,
    FileForTheBackup,
};
struct GuardRow {
    const char* name;
    Unsure unsure;
    bool backedUp;
};

class ResetGuard : public Backup, public ::testing::WithParamInterface<GuardRow> {
protected:
    // Moves path out of the way and puts a file in its place.
    void fileInPlaceOf(const QString& path)
    {
        if (QFileInfo::exists(path)) {
            ASSERT_TRUE(QDir().rename(path, m_moved));
        }
        ASSERT_TRUE(KT::writeFile(path, "not a folder"));
    }

    QString m_moved = QFileInfo(Common::getBackupDataPath()).path() + QStringLiteral("/moved");
};

TEST_P(ResetGuard, ErasesOnlyWhenTheBackupIsKnown)
{
    const GuardRow row = GetParam();
    if (row.unsure == Unsure::FolderOfAnotherUser && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    if (row.backedUp) {
        ASSERT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    }
    const QByteArray folder = QFile::encodeName(m_backups);
    switch (row.unsure) {
    case Unsure::Nothing:
        break;
    case Unsure::FolderNotMade:
        failCall(BackupCall::MakeFolder, m_backups, EIO);
        break;
    case Unsure::FolderNotLookedAt:
        failCall(BackupCall::Status, m_backups, EIO);
        break;
    case Unsure::FolderOfAnotherUser:
        ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        break;
    case Unsure::FolderModeStays:
        ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
        failCall(BackupCall::SetMode, m_backups, EPERM);
        break;
    case Unsure::FileForTheFolder:
        fileInPlaceOf(m_backups);
        break;
    case Unsure::BackupNotLookedAt:
        failCall(BackupCall::Status, backupDir(), EIO);
        break;
    case Unsure::FileForTheBackup:
        fileInPlaceOf(backupDir());
        break;
    }
    log.clear();
    KT::SignalLog refused(worker(), &TCWorker::SIGNAL_resetFailed);
    factoryReset();
    clearFaults();
    const bool sound = row.unsure == Unsure::Nothing;
    EXPECT_EQ(model.last_reset().has_value(), sound);
    EXPECT_EQ(model.file("/U/0/S/A.BIN").has_value(), !sound);
    if (sound) {
        EXPECT_EQ(refused.count(), 0u);
        EXPECT_EQ(markState(backupDir()), row.backedUp ? MarkState::Guards : MarkState::None);
    } else {
        ASSERT_EQ(refused.count(), 1u);
        EXPECT_EQ(flagsOf(refused.items().front()), GENERAL_ERROR | FACTORYRESET_FAILED);
        EXPECT_EQ(log.lines().filter(QStringLiteral("Factory reset not done, ")).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(marker()));
    }
    if (row.unsure == Unsure::FolderOfAnotherUser) {
        ASSERT_EQ(::chown(folder.constData(), ::geteuid(), ::getegid()), 0);
    }
    if (QFileInfo::exists(m_moved)) {
        const QString place = row.unsure == Unsure::FileForTheFolder ? m_backups : backupDir();
        ASSERT_TRUE(QFile::remove(place));
        ASSERT_TRUE(QDir().rename(m_moved, place));
    }
    if (row.backedUp) {
        EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")),
                  QByteArray("precious"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ResetGuard,
    ::testing::Values(
        GuardRow{"sound_backed_up", Unsure::Nothing, true},
        GuardRow{"sound_without_backup", Unsure::Nothing, false},
        GuardRow{"folder_not_made_backed_up", Unsure::FolderNotMade, true},
        GuardRow{"folder_not_made_without_backup", Unsure::FolderNotMade, false},
        GuardRow{"folder_not_looked_at_backed_up", Unsure::FolderNotLookedAt, true},
        GuardRow{"folder_not_looked_at_without_backup", Unsure::FolderNotLookedAt, false},
        GuardRow{"folder_of_another_user_backed_up", Unsure::FolderOfAnotherUser, true},
        GuardRow{"folder_of_another_user_without_backup", Unsure::FolderOfAnotherUser, false},
        GuardRow{"folder_mode_stays_backed_up", Unsure::FolderModeStays, true},
        GuardRow{"folder_mode_stays_without_backup", Unsure::FolderModeStays, false},
        GuardRow{"file_for_the_folder_backed_up", Unsure::FileForTheFolder, true},
        GuardRow{"file_for_the_folder_without_backup", Unsure::FileForTheFolder, false},
        GuardRow{"backup_not_looked_at_backed_up", Unsure::BackupNotLookedAt, true},
        GuardRow{"backup_not_looked_at_without_backup", Unsure::BackupNotLookedAt, false},
        GuardRow{"file_for_the_backup_backed_up", Unsure::FileForTheBackup, true},
        GuardRow{"file_for_the_backup_without_backup", Unsure::FileForTheBackup, false}),
    [](const ::testing::TestParamInfo<GuardRow>& info) { return std::string(info.param.name); });

// Two reset syncs in turn whose restores both fail: each backup is the only
// copy of what the device held before its erase, and the next backups keep
// both, each listed and restorable by its name. Both are kept within one
// second: the second copy's name takes a number.
TEST_F(Backup, TwoResetSyncsWhoseRestoresFailKeepBothBackups)
{
    const QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);
    Clock::setSource([now] { return now; });
    zarvo::emulator::device_model& model = publishModel();
    for (const char* content : {"first", "second"}) {
        SCOPED_TRACE(content);
        model.put_file("/U/0/S/A.BIN", content);
        ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
        factoryReset();
        ASSERT_FALSE(model.file("/U/0/S/A.BIN"));
        model.script_answer(match::file(command::put), 202, 1);
        EXPECT_EQ(restore(backupDir()), importFailure | TC_BUSY);
        model.clear_script();
    }
    model.put_file("/U/0/S/B.BIN", "after");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    const QString stamp = QStringLiteral("0012ABCD-restore-failed-20240301T120000Z");
    ASSERT_EQ(keptCopies(backupDir()), (QStringList{stamp, stamp + QStringLiteral("-2")}));
    QStringList kept;
    for (const QString& name : keptCopies(backupDir()))
        kept << KT::readBytes(m_backups + QLatin1Char('/') + name + QStringLiteral("/U/0/S/A.BIN"));
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"first", "second"}));
    for (const QString& name : keptCopies(backupDir())) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(model.remove_entry("/U/0/S"));
        EXPECT_EQ(restore(m_backups + QLatin1Char('/') + name), OK);
        EXPECT_TRUE(model.file("/U/0/S/A.BIN"));
    }
    EXPECT_EQ(keptCopies(backupDir()), QStringList());
}

// How a factory reset can fail, one table for the two tests below. The
// mark the reset wrote goes only on proof that nothing was erased: the
// device refused the reset (busy, a command it does not know or does not
// allow), or the reset never left the host (the device's lock held
// elsewhere, the device gone before it was asked). Any other error (a lost
// link, a time-out, a cancel, an answer that cannot be read, an error the
// device names after it may have erased itself) keeps the mark.
enum class ResetFails { InTheExchange, AtTheDevicesLock, WithTheDeviceGone };
struct ResetFailureRow {
    const char* name;
    ResetFails fails;
    bool markGoes;
    // The code a device answers the reset with for this error; 0 for an
    // error the host meets by itself.
    int answer = 0;
};

void PrintTo(const ResetFailureRow& row, std::ostream* os)
{
    *os << row.name;
}

const ResetFailureRow resetFailures[] = {
    // The device's refusals.
    {"device_busy", ResetFails::InTheExchange, true, 202},
    {"wait_for_idling", ResetFails::InTheExchange, true, 208},
    {"invalid_command", ResetFails::InTheExchange, true, 101},
    {"not_implemented", ResetFails::InTheExchange, true, 201},
    {"operation_not_permitted", ResetFails::InTheExchange, true, 106},
    // The reset never left the host.
    {"try_again", ResetFails::InTheExchange, true},
    {"system_busy", ResetFails::InTheExchange, true},
    {"insufficient_permissions", ResetFails::InTheExchange, true},
    {"locked_by_another_thread", ResetFails::AtTheDevicesLock, true},
    {"device_gone", ResetFails::WithTheDeviceGone, true},
    // Errors a device may give after it erased itself.
    {"unidentified_host_error", ResetFails::InTheExchange, false, 100},
    {"invalid_parameter", ResetFails::InTheExchange, false, 102},
    {"no_such_file_or_directory", ResetFails::InTheExchange, false, 103},
    {"directory_exists", ResetFails::InTheExchange, false, 104},
    {"file_exists", ResetFails::InTheExchange, false, 105},
    {"no_such_user", ResetFails::InTheExchange, false, 107},
    {"unidentified_device_error", ResetFails::InTheExchange, false, 200},
    {"invalid_content", ResetFails::InTheExchange, false, 203},
    {"checksum_failure", ResetFails::InTheExchange, false, 204},
    {"disk_full", ResetFails::InTheExchange, false, 205},
    {"prerequisite_not_met", ResetFails::InTheExchange, false, 206},
    {"insufficient_buffer", ResetFails::InTheExchange, false, 207},
    // Failures of the exchange itself.
    {"operation_canceled", ResetFails::InTheExchange, false},
    {"bad_response", ResetFails::InTheExchange, false},
    {"stream_failure", ResetFails::InTheExchange, false},
    {"link_lost", ResetFails::InTheExchange, false},
    {"operation_timed_out", ResetFails::InTheExchange, false},
};

// The rows a device answers the reset with.
std::vector<ResetFailureRow> answeredResetFailures()
{
    std::vector<ResetFailureRow> rows;
    for (const ResetFailureRow& row : resetFailures) {
        if (row.answer != 0)
            rows.push_back(row);
    }
    return rows;
}

std::string resetFailureName(const ::testing::TestParamInfo<ResetFailureRow>& info)
{
    return std::string(info.param.name);
}

// A factory reset over a link that hears the device's answer to it. A
// device that refused it erased nothing: the mark the reset wrote goes, the
// log says so once it went, and the next backup keeps no copy. A device that
// took it, erased itself and then answered with any other error keeps its
// mark, and the next backup keeps the erased data aside, restorable by its
// name.
class AnsweredReset : public Backup, public ::testing::WithParamInterface<ResetFailureRow> {};

TEST_P(AnsweredReset, KeepsTheDataOfADeviceThatMayHaveErasedItself)
{
    const ResetFailureRow& row = GetParam();
    // The device erased itself before it answered.
    const bool took = !row.markGoes;
    zarvo::emulator::device_model& model = publishNetModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    const match reset = match::notification(protocol::RESET);
    if (took)
        model.script_answer_after_acting(reset, row.answer, 1);
    else
        model.script_answer(reset, row.answer, 1);
    KT::SignalLog refused(worker(), &TCWorker::SIGNAL_resetFailed);
    log.clear();
    factoryReset();
    model.clear_script();
    ASSERT_EQ(model.last_reset().has_value(), took);
    ASSERT_EQ(model.file("/U/0/S/A.BIN").has_value(), !took);
    EXPECT_EQ(QFileInfo::exists(marker()), took);
    EXPECT_EQ(log.lines().contains(QStringLiteral("The device did not take the factory reset; the "
                                                  "mark it wrote is removed: ") +
                                   marker()),
              !took);
    if (!took) {
        EXPECT_EQ(refused.count(), 1u);
    }

    model.put_file("/U/0/S/B.BIN", "after the reset");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    if (!took) {
        EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
        return;
    }
    const QStringList kept = keptCopies(backupDir());
    ASSERT_EQ(kept.size(), 1);
    const QString copy = m_backups + QLatin1Char('/') + kept.first();
    EXPECT_EQ(KT::readBytes(copy + QStringLiteral("/U/0/S/A.BIN")), QByteArray("precious"));
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(copy), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

INSTANTIATE_TEST_SUITE_P(Answers, AnsweredReset, ::testing::ValuesIn(answeredResetFailures()),
                         resetFailureName);

// What a factory reset that failed does with the mark it wrote, each failure
// of the table as the device library raises it. A mark that stood before the
// reset is never taken away.
class RefusedReset : public Backup, public ::testing::WithParamInterface<ResetFailureRow> {};

TEST_P(RefusedReset, TakesAwayOnlyTheMarkOfAResetNotTaken)
{
    const ResetFailureRow& row = GetParam();
    zarvo::test::fake_connection& connection = publishFake();
    putBackupFile(QStringLiteral("/U/0/A.BIN"), "a");
    zarvo::session* session = guard().getSessionPointer().raw();
    for (const bool markedBefore : {false, true}) {
        SCOPED_TRACE(markedBefore ? "a mark stood before" : "no mark before");
        if (markedBefore) {
            // Of a reset the device took, whose backup was never restored.
            QString failure;
            ASSERT_TRUE(writeRestoringMarker(backupDir(), failure)) << failure.toStdString();
        } else {
            ASSERT_FALSE(QFileInfo::exists(marker()));
        }
        std::thread holder;
        zarvo::test::latch held;
        zarvo::test::latch done;
        switch (row.fails) {
        case ResetFails::InTheExchange:
            connection.script(connection_op::notify,
                              connection_action::runs(KT::errorCase(row.name).raise));
            break;
        case ResetFails::AtTheDevicesLock:
            holder = std::thread([&] {
                zarvo::session_lock lock(*session, 0);
                held.open();
                done.wait();
            });
            ASSERT_TRUE(held.wait());
            break;
        case ResetFails::WithTheDeviceGone:
            withdraw();
            break;
        }
        log.clear();
        factoryReset();
        if (holder.joinable()) {
            done.open();
            holder.join();
        }
        EXPECT_EQ(QFileInfo::exists(marker()), markedBefore || !row.markGoes);
        EXPECT_EQ(log.lines().filter(QStringLiteral("the mark it wrote is removed")).size(),
                  markedBefore || !row.markGoes ? 0 : 1);
        EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/A.BIN")), QByteArray("a"));
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedReset, ::testing::ValuesIn(resetFailures),
                         resetFailureName);

// A refused reset whose mark cannot be removed: the log never says it went,
// names it for the user, and the next backup keeps one copy aside.
TEST_F(Backup, AMarkOfARefusedResetThatCannotGoIsNotSaidToHaveGone)
{
    zarvo::emulator::device_model& model = publishNetModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    model.script_answer(match::notification(protocol::RESET), 202, 1);
    failCall(BackupCall::RemoveMark, marker(), EACCES);
    log.clear();
    factoryReset();
    clearFaults();
    EXPECT_TRUE(QFileInfo::exists(marker()));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("the mark it wrote")).isEmpty())
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Could not remove the restore mark ") + marker() + QStringLiteral(": ") +
        QString::fromLocal8Bit(std::strerror(EACCES)) + QStringLiteral("; remove it by hand")));
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    EXPECT_EQ(keptCopies(backupDir()).size(), 1);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

// A step that stores a complete backup fails: the backup fails, says why and
// the previous backup stays as it was.
TEST_F(Backup, ABackupWhoseRecordCannotBeWrittenFails)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString record = backupStagingFolder(backupDir()) + QLatin1Char('/') + backupRecordName();
    for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(std::strerror(error));
        putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "old");
        model.put_file("/U/0/S/A.BIN", "new");
        failCall(BackupCall::WriteRecord, record, error);
        log.clear();
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
                  std::make_pair(backupDir(), GENERAL_ERROR | FILE_OPERATION_FAILED));
        clearFaults();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Could not store the backup: ") + record +
                                         QStringLiteral(": ") +
                                         QString::fromLocal8Bit(std::strerror(error))));
        EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")), QByteArray("old"));
        EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
    }
}

// A restore of a backup kept aside, ended after its move out of the backup's
// name (before its mark went, or after): the next backup or restore deletes
// the restored folder (its data is on the device) and the mark, and a
// restore that finds only the device's mark names no such folder as a kept
// backup.
enum class KeptCut { BeforeItsMarkGoes, BeforeItsDeletion };
enum class NextRun { Backup, Restore };
struct KeptRow {
    const char* name;
    KeptCut cut;
    NextRun next;
};

class KilledKeptRestore : public Backup, public ::testing::WithParamInterface<KeptRow> {};

TEST_P(KilledKeptRestore, IsSettledByTheNextRun)
{
    const KeptRow row = GetParam();
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    factoryReset();
    model.script_answer(match::file(command::put), 202, 1);
    ASSERT_EQ(restore(backupDir()), importFailure | TC_BUSY);
    model.clear_script();
    model.put_file("/U/0/S/B.BIN", "after");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    ASSERT_EQ(keptBackups().size(), 1);
    const QString kept = m_backups + QLatin1Char('/') + keptBackups().first();

    // The disk as the ended restore left it.
    zarvo::test::temp_dir saved;
    const QString copy = KT::qpath(saved / "backups");
    setBackupCallFault([&](BackupCall call, const QString& path) {
        const bool cut = row.cut == KeptCut::BeforeItsMarkGoes
                             ? call == BackupCall::RemoveMark && path == restoringMarker(kept)
                             : call == BackupCall::Delete && path == restoredFolder(kept) &&
                                   !QFileInfo::exists(restoringMarker(kept));
        if (cut && !QFileInfo::exists(copy)) {
            EXPECT_TRUE(copyTree(m_backups, copy));
        }
        return 0;
    });
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(kept), OK);
    clearFaults();
    ASSERT_TRUE(Common::deleteLocalDirectory(m_backups));
    ASSERT_TRUE(copyTree(copy, m_backups));
    ASSERT_TRUE(QFileInfo(restoredFolder(kept)).isDir());
    ASSERT_EQ(QFileInfo::exists(restoringMarker(kept)), row.cut == KeptCut::BeforeItsMarkGoes);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));

    log.clear();
    switch (row.next) {
    case NextRun::Backup:
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
        EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
        break;
    case NextRun::Restore: {
        // Only the device's mark is left of its backup.
        ASSERT_TRUE(Common::deleteLocalDirectory(backupDir()));
        ASSERT_TRUE(KT::writeFile(marker(), "x\n"));
        EXPECT_EQ(restore(backupDir()), importFailure);
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("Nothing to restore at ") + backupDir() +
            QStringLiteral(": a restore from it succeeded before; only its mark is left: ") +
            marker()));
        EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD.restoring"});
        break;
    }
    }
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, KilledKeptRestore,
    ::testing::Values(
        KeptRow{"before_its_mark_goes_then_backup", KeptCut::BeforeItsMarkGoes, NextRun::Backup},
        KeptRow{"before_its_mark_goes_then_restore", KeptCut::BeforeItsMarkGoes, NextRun::Restore},
        KeptRow{"before_its_deletion_then_backup", KeptCut::BeforeItsDeletion, NextRun::Backup},
        KeptRow{"before_its_deletion_then_restore", KeptCut::BeforeItsDeletion, NextRun::Restore}),
    [](const ::testing::TestParamInfo<KeptRow>& info) { return std::string(info.param.name); });

// Folders whose names are a kept backup's or its restore's left-over and a
// line end are someone else's: no backup or restore deletes them, and none
// is named as a kept backup.
TEST_F(Backup, NamesEndingInALineEndAreNoKeptBackupsNorLeftOvers)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "own");
    const QString kept = m_backups + QStringLiteral("/0012ABCD-restore-failed-20240102T000000Z");
    const QStringList planted = {kept + QStringLiteral("\n"), kept + QStringLiteral(".restored\n"),
                                 kept + QStringLiteral(".restoring\n")};
    for (const QString& folder : planted) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/U/0")));
        ASSERT_TRUE(KT::writeFile(folder + QStringLiteral("/U/0/A.BIN"), "not the device's"));
    }
    EXPECT_EQ(keptCopies(backupDir()), QStringList());
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(restore(backupDir()), OK);
    for (const QString& folder : planted) {
        EXPECT_EQ(KT::readBytes(folder + QStringLiteral("/U/0/A.BIN")),
                  QByteArray("not the device's"));
    }
    EXPECT_EQ(model.file("/U/0/A.BIN"), std::nullopt);
}

// Another process holds the device's backups: this one's backup, restore
// and factory reset fail busy and say so, touching neither the device nor
// the disk; and while this process backs the device up, the other finds the
// device's backups busy.
TEST_F(Backup, TwoProcessesNeverWorkOnOneDevicesBackupsSideBySide)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    zarvo::test::child_program other(zarvo::test::tree_path(KTLIB_BACKUP_LOCK_HOLDER_PATH), {});
    ASSERT_EQ(other.command("hold 0012ABCD"), "held");
    const QStringList before = backupsFolder();
    model.clear_transcript();
    log.clear();
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
              std::make_pair(QString(), FILE_OPERATION_FAILED | TC_BUSY));
    EXPECT_EQ(restore(backupDir()), importFailure | TC_BUSY);
    KT::SignalLog refused(worker(), &TCWorker::SIGNAL_resetFailed);
    factoryReset();
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(flagsOf(refused.items().front()), GENERAL_ERROR | FACTORYRESET_FAILED | TC_BUSY);
    EXPECT_TRUE(model.transcript().empty());
    EXPECT_EQ(backupsFolder(), before);
    const QString busy = backupDir() + QStringLiteral(".lock: another process works on the "
                                                      "device's backups");
    for (const QString& start :
         {QStringLiteral("Backup not started: "), QStringLiteral("Restore not started: "),
          QStringLiteral("Factory reset not done, ")})
        EXPECT_TRUE(log.lines().contains(start + busy)) << start.toStdString();

    ASSERT_EQ(other.command("release"), "released");
    std::string meanwhile;
    const auto stall = model.script_stall(match::file(command::get, "/U/0/S/A.BIN"), 1);
    stall->on_reached([&, s = stall.get()] {
        meanwhile = other.command("hold 0012ABCD");
        s->release();
    });
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(meanwhile, "busy");
    EXPECT_EQ(other.command("hold 0012ABCD"), "held");
    EXPECT_EQ(other.command("exit"), "bye");
}

// The device's lock that cannot be opened (a lock file another user left)
// or taken (a file system without locks) fails each operation as a file
// operation and names the cause; busy only when another process holds it.
// Neither the device nor the backup is touched.
TEST_F(Backup, ALockThatCannotBeOpenedOrTakenSaysWhatHappened)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    const QString lock = backupDir() + QStringLiteral(".lock");
    struct Row {
        const char* name;
        BackupCall call;
        int error;
        CPStateFlags backup;
        CPStateFlags restore;
        CPStateFlags reset;
        QString said;
    };
    const QString busy = lock + QStringLiteral(": another process works on the device's backups");
    const auto cause = [&lock](int error) {
        return lock + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    };
    const Row rows[] = {
        {"not opened", BackupCall::Lock, EACCES, GENERAL_ERROR | FILE_OPERATION_FAILED,
         importFailure, GENERAL_ERROR | FACTORYRESET_FAILED, cause(EACCES)},
        {"not taken", BackupCall::TakeLock, ENOLCK, GENERAL_ERROR | FILE_OPERATION_FAILED,
         importFailure, GENERAL_ERROR | FACTORYRESET_FAILED, cause(ENOLCK)},
        {"held elsewhere", BackupCall::TakeLock, EWOULDBLOCK, FILE_OPERATION_FAILED | TC_BUSY,
         importFailure | TC_BUSY, GENERAL_ERROR | FACTORYRESET_FAILED | TC_BUSY, busy},
    };
    const QStringList before = backupsFolder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.clear_transcript();
        log.clear();
        failCall(row.call, lock, row.error);
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(QString(), row.backup));
        EXPECT_EQ(restore(backupDir()), row.restore);
        KT::SignalLog refused(worker(), &TCWorker::SIGNAL_resetFailed);
        factoryReset();
        clearFaults();
        ASSERT_EQ(refused.count(), 1u);
        EXPECT_EQ(flagsOf(refused.items().front()), row.reset);
        EXPECT_TRUE(model.transcript().empty());
        // The lock file opened but not taken stays for the next operation.
        QStringList after = backupsFolder();
        after.removeAll(QStringLiteral("0012ABCD.lock"));
        EXPECT_EQ(after, before);
        const QString factory = row.error == EWOULDBLOCK
                                    ? QStringLiteral("Factory reset not done, ")
                                    : QStringLiteral("Factory reset not done, the device's "
                                                     "backup cannot be checked: ");
        for (const QString& start : {QStringLiteral("Backup not started: "),
                                     QStringLiteral("Restore not started: "), factory})
            EXPECT_TRUE(log.lines().contains(start + row.said)) << start.toStdString();
    }
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("precious"));
}

// The lock file's holder removes it while still holding it. A process that
// opened the file before that and takes the lock afterwards holds a lock on
// a file no longer there, while a third takes the new file at the path: the
// lock is taken again on the file the path names, and found busy there.
TEST_F(Backup, ALockFileRemovedBeforeItIsTakenIsTakenAgainAtItsPath)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "precious");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    const QString lock = backupDir() + QStringLiteral(".lock");
    const QByteArray native = QFile::encodeName(lock);
    int third = -1;
    int takes = 0;
    setBackupCallFault([&](BackupCall call, const QString& path) {
        // Between this process's open and its flock: the holder ends, and
        // a third process takes the new lock file at the path.
        if (call == BackupCall::TakeLock && path == lock && takes++ == 0) {
            EXPECT_EQ(::unlink(native.constData()), 0);
            third = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_GE(third, 0);
            EXPECT_EQ(::flock(third, LOCK_EX | LOCK_NB), 0);
        }
        return 0;
    });
    model.clear_transcript();
    log.clear();
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
              std::make_pair(QString(), FILE_OPERATION_FAILED | TC_BUSY));
    clearFaults();
    EXPECT_EQ(takes, 2);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Backup not started: ") + lock +
                                     QStringLiteral(": another process works on the device's "
                                                    "backups")));
    EXPECT_TRUE(model.transcript().empty());
    // The third process ends as a holder does.
    ASSERT_EQ(::unlink(native.constData()), 0);
    ASSERT_EQ(::close(third), 0);
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
}

// The backup's record is no device file: a device file of its name fails
// the backup, and a restore never writes the record to the device.
TEST_F(Backup, TheBackupsRecordStaysOnTheDisk)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString name = backupRecordName();
    model.put_file("/" + name.toStdString(), "the device's");
    EXPECT_EQ(backup(QLatin1Char('/') + name),
              std::make_pair(backupDir(), GENERAL_ERROR | FILE_OPERATION_FAILED));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("Refused a device file under the backup record's name: /") + name));
    ASSERT_TRUE(model.remove_entry("/" + name.toStdString()));
    model.put_file("/U/0/S/A.BIN", "a");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    EXPECT_TRUE(QFileInfo(backupDir() + QLatin1Char('/') + name).isFile());
    ASSERT_TRUE(model.remove_entry("/U/0/S"));
    EXPECT_EQ(restore(backupDir()), OK);
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("a"));
    EXPECT_FALSE(model.file("/" + name.toStdString()));
}

// A restore cut while it deletes its backup after success leaves no part of
// it under the backup's name: the next backup keeps no partial copy.
TEST_F(Backup, ADeletionCutAfterASuccessfulRestoreLeavesNoPartialBackup)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/S/A.BIN", "a");
    model.put_file("/U/0/S/B.BIN", "b");
    ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
    factoryReset();
    // The deletion takes one file, then the process ends: the disk as it
    // is then comes back after the restore.
    zarvo::test::temp_dir saved;
    const QString copy = KT::qpath(saved / "backups");
    setBackupCallFault([&](BackupCall call, const QString& path) {
        const QString file = path + QStringLiteral("/U/0/S/A.BIN");
        if (call == BackupCall::Delete && QFileInfo::exists(file)) {
            EXPECT_TRUE(QFile::remove(file));
            EXPECT_TRUE(copyTree(m_backups, copy));
        }
        return 0;
    });
    EXPECT_EQ(restore(backupDir()), OK);
    clearFaults();
    EXPECT_EQ(model.file("/U/0/S/A.BIN"), std::string("a"));
    ASSERT_TRUE(QFileInfo::exists(copy));
    ASSERT_TRUE(Common::deleteLocalDirectory(m_backups));
    ASSERT_TRUE(copyTree(copy, m_backups));
    EXPECT_FALSE(QFileInfo::exists(backupDir()));
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_TRUE(keptBackups().isEmpty());
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD"});
}

// A restore by the device's folder when only its mark is left says what
// happened to the backup: only a backup kept aside is named, never what an
// ended restore of one left beside it.
TEST_F(Backup, ARestoreOfABackupWhoseMarkIsLeftSaysWhatHappened)
{
    zarvo::emulator::device_model& model = publishModel();
    enum class Beside { Nothing, KeptBackup, ItsRestoredFolder };
    struct Row {
        const char* name;
        Beside beside;
        QString said;
    };
    const QString kept = m_backups + QStringLiteral("/0012ABCD-restore-failed-20240101T000000Z");
    const QString restoredBefore =
        QStringLiteral("Nothing to restore at ") + backupDir() +
        QStringLiteral(": a restore from it succeeded before; only its mark is left: ") + marker();
    const Row rows[] = {
        {"restored before", Beside::Nothing, restoredBefore},
        {"kept aside", Beside::KeptBackup,
         QStringLiteral("Nothing to restore at ") + backupDir() +
             QStringLiteral(": the backup was kept as ") + kept +
             QStringLiteral(" when its restore did not succeed; its mark is left: ") + marker()},
        // Its deletion refused: it stays beside the mark.
        {"a kept backup restored", Beside::ItsRestoredFolder, restoredBefore},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(KT::writeFile(marker(), "x\n"));
        const QString folder =
            row.beside == Beside::ItsRestoredFolder ? kept + QStringLiteral(".restored") : kept;
        if (row.beside != Beside::Nothing) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/U")));
            ASSERT_TRUE(KT::writeFile(folder + QStringLiteral("/U/A.BIN"), "a"));
        }
        if (row.beside == Beside::ItsRestoredFolder)
            failCall(BackupCall::Delete, folder, EACCES);
        log.clear();
        EXPECT_EQ(restore(backupDir()), importFailure);
        clearFaults();
        EXPECT_TRUE(log.lines().contains(row.said));
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Restore refused")).isEmpty());
        if (row.beside != Beside::Nothing) {
            ASSERT_TRUE(Common::deleteLocalDirectory(folder));
        }
    }
    EXPECT_TRUE(model.transcript().empty());
}

// A swap cut between its renames whose previous backup cannot come back
// stops the next backup: it would put a backup in place and the previous
// one, the newest complete copy, would be deleted as a left-over.
TEST_F(Backup, ABackupStopsWhenACutSwapCannotBeSettled)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString previous = backupDir() + QStringLiteral(".previous");
    ASSERT_TRUE(QDir().mkpath(previous + QStringLiteral("/U/0/S")));
    ASSERT_TRUE(KT::writeFile(previous + QStringLiteral("/U/0/S/A.BIN"), "old"));
    model.put_file("/U/0/S/A.BIN", "new");
    failCall(BackupCall::Rename, previous, EACCES);
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")),
              std::make_pair(backupDir(), GENERAL_ERROR | FILE_OPERATION_FAILED));
    EXPECT_EQ(backupsFolder(), QStringList{"0012ABCD.previous"});
    clearFaults();
    EXPECT_EQ(backup(QStringLiteral("/U/0/S")), std::make_pair(backupDir(), CPStateFlags(OK)));
    EXPECT_EQ(KT::readBytes(backupDir() + QStringLiteral("/U/0/S/A.BIN")), QByteArray("new"));
}

// Cuts at the calls of the backup folders: the disk and the device as they
// are at one call, then the next backup.
class Cuts : public Backup {
protected:
    // Saves the backups folder and the device's file when the call counted
    // by calls is call cut (from 0); -1 saves nothing.
    void saveAt(zarvo::emulator::device_model& model, int& calls, int cut)
    {
        if (calls++ == cut) {
            EXPECT_TRUE(copyTree(m_backups, m_saved));
            m_savedFile = model.file("/U/0/S/A.BIN");
        }
    }
    // Back to the moment of the cut.
    void rewind(zarvo::emulator::device_model& model)
    {
        clearBackupsFolder();
        ASSERT_TRUE(copyTree(m_saved, m_backups));
        ASSERT_TRUE(model.remove_entry("/U/0/S") || !model.is_directory("/U/0/S"));
        if (m_savedFile)
            model.put_file("/U/0/S/A.BIN", *m_savedFile);
    }
    // A device with the user's file and an older backup of it.
    void startOver(zarvo::emulator::device_model& model)
    {
        clearBackupsFolder();
        ASSERT_TRUE(model.remove_entry("/U/0/S") || !model.is_directory("/U/0/S"));
        model.put_file("/U/0/S/A.BIN", "precious");
        putBackupFile(QStringLiteral("/U/0/S/A.BIN"), "older");
    }
    // The rules after the next backup; empty when they hold.
    std::string broken(zarvo::emulator::device_model& model)
    {
        if (backup(QStringLiteral("/U/0/S")).second != OK)
            return "the next backup failed";
        if (keptBackups().size() > 1)
            return "more than one copy kept";
        QStringList others = backupsFolder();
        others.removeAll(QStringLiteral("0012ABCD"));
        for (const QString& keptName : keptBackups())
            others.removeAll(keptName);
        if (!others.isEmpty())
            return "left behind: " + others.join(QLatin1Char(' ')).toStdString();
        if (model.file("/U/0/S/A.BIN") == std::string("precious"))
            return {};
        const QStringList names = keptBackups() << QStringLiteral("0012ABCD");
        for (const QString& name : names) {
            const QString dir = m_backups + QLatin1Char('/') + name;
            if (KT::readBytes(dir + QStringLiteral("/U/0/S/A.BIN")) != QByteArray("precious"))
                continue;
            if (restore(dir) == OK && model.file("/U/0/S/A.BIN") == std::string("precious"))
                return {};
            return "the copy in " + name.toStdString() + " does not restore";
        }
        return "the user's file is in no folder";
    }

    // Counts the calls of one run (cut -1), then runs again from prepare
    // with each call cut in turn; judge, given the cut, the calls that run
    // made and those of the whole run, says what broke, empty when nothing
    // did.
    void cutEveryCall(const std::string& name, const std::function<void()>& prepare,
                      const std::function<int(int cut)>& run,
                      const std::function<std::string(int cut, int made, int calls)>& judge)
    {
        zarvo::test::temp_dir saved;
        m_saved = KT::qpath(saved / "backups");
        prepare();
        const int calls = run(-1);
        ASSERT_GT(calls, 0);
        int breaks = 0;
        for (int cut = 0; cut < calls; ++cut) {
            SCOPED_TRACE("cut at call " + std::to_string(cut));
            prepare();
            ASSERT_TRUE(Common::deleteLocalDirectory(m_saved));
            log.clear();
            const std::string why = judge(cut, run(cut), calls);
            EXPECT_EQ(why, std::string());
            breaks += why.empty() ? 0 : 1;
        }
        std::cout << name << ": " << calls << " cuts, " << breaks << " breaks\n";
    }

    QString m_saved;
    std::optional<std::string> m_savedFile;
};

// The process ended at each call of the backup folders (rename, exchange,
// mark, deletion) of a reset sync and the backup after it, in turn: the
// state on the disk and the device at that call, then the next backup. After
// every cut the user's file is on the device or restorable by a name the
// page can give, at most one copy is kept aside and nothing else is left.
enum class Sync { RestoreSucceeds, RestoreFails, RestoreNeverAsked };
struct CutRow {
    const char* name;
    Sync sync;
};

class CutSync : public Cuts, public ::testing::WithParamInterface<CutRow> {
protected:
    // The calls of one sync; at call cut (counted from 0) the backups folder
    // and the device's file are saved. -1 saves nothing.
    int runSync(zarvo::emulator::device_model& model, int cut)
    {
        int calls = 0;
        setBackupCallFault([&](BackupCall, const QString&) {
            saveAt(model, calls, cut);
            return 0;
        });
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
        factoryReset();
        switch (GetParam().sync) {
        case Sync::RestoreSucceeds:
            EXPECT_EQ(restore(backupDir()), OK);
            break;
        case Sync::RestoreFails:
            model.script_answer(match::file(command::put), 202, 1);
            EXPECT_EQ(restore(backupDir()), importFailure | TC_BUSY);
            model.clear_script();
            break;
        case Sync::RestoreNeverAsked:
            break;
        }
        model.put_file("/U/0/S/B.BIN", "after");
        EXPECT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
        clearFaults();
        return calls;
    }
};

TEST_P(CutSync, EveryCutKeepsTheRetentionRules)
{
    zarvo::emulator::device_model& model = publishModel();
    cutEveryCall(
        GetParam().name, [&] { startOver(model); }, [&](int cut) { return runSync(model, cut); },
        [&](int, int made, int calls) {
            EXPECT_EQ(made, calls);
            rewind(model);
            return broken(model);
        });
}

INSTANTIATE_TEST_SUITE_P(Syncs, CutSync,
                         ::testing::Values(CutRow{"restore_succeeds", Sync::RestoreSucceeds},
                                           CutRow{"restore_fails", Sync::RestoreFails},
                                           CutRow{"restore_never_asked", Sync::RestoreNeverAsked}),
                         [](const ::testing::TestParamInfo<CutRow>& info) {
                             return std::string(info.param.name);
                         });

// The factory reset itself, cut at each of its calls of the backup folders:
// the process ends there, or the call fails with EIO or ENOSPC; without a
// backup of the device, with one, and with one whose mark stands from an
// earlier erase (the only copy of the user's file). A failed call erases
// nothing and the reset is heard as failed; after every cut the next backup
// keeps the retention rules.
enum class ResetCut { Kill, IoError, NoSpace };
enum class Before { NoBackup, Backup, ErasedBackup };
struct ResetCutRow {
    const char* name;
    ResetCut cut;
    Before before;
};

class CutReset : public Cuts, public ::testing::WithParamInterface<ResetCutRow> {
protected:
    // The device with the user's file, backed up or not; or erased after
    // its backup, with a file of its new life.
    void prepare(zarvo::emulator::device_model& model)
    {
        startOver(model);
        ASSERT_TRUE(Common::deleteLocalDirectory(backupDir()));
        if (GetParam().before == Before::NoBackup)
            return;
        ASSERT_EQ(backup(QStringLiteral("/U/0/S")).second, OK);
        if (GetParam().before == Before::Backup)
            return;
        factoryReset();
        ASSERT_TRUE(model.last_reset());
        ASSERT_EQ(markState(backupDir()), MarkState::Guards);
        model.put_file(onDevice().toStdString(), "after the erase");
    }
    // The file a reset that erased nothing leaves on the device.
    QString onDevice() const
    {
        return GetParam().before == Before::ErasedBackup ? QStringLiteral("/U/0/S/B.BIN")
                                                         : QStringLiteral("/U/0/S/A.BIN");
    }
    // The calls of one factory reset; call cut (from 0) ends the process or
    // fails. -1 lets every call run.
    int runReset(zarvo::emulator::device_model& model, int cut)
    {
        int calls = 0;
        const ResetCut how = GetParam().cut;
        setBackupCallFault([&](BackupCall, const QString&) {
            if (how == ResetCut::Kill) {
                saveAt(model, calls, cut);
                return 0;
            }
            if (calls++ != cut)
                return 0;
            return how == ResetCut::IoError ? EIO : ENOSPC;
        });
        KT::SignalLog refused(worker(), &TCWorker::SIGNAL_resetFailed);
        factoryReset();
        clearFaults();
        m_refusals = refused.items();
        return calls;
    }
    // After a failed call: each call is how the reset learns whether the
    // device's backup is there and kept, so none may fail on the way to an
    // erase. Empty when the reset erased nothing, said why and was heard.
    std::string unsound(zarvo::emulator::device_model& model)
    {
        if (!model.file(onDevice().toStdString()))
            return "erased after a failed call";
        if (m_refusals.size() != 1 ||
            KT::flagsOf(m_refusals.front()) != (GENERAL_ERROR | FACTORYRESET_FAILED))
            return "a reset that erased nothing was not heard as failed";
        if (log.lines().filter(QStringLiteral("Factory reset not done, ")).size() != 1)
            return "a reset that erased nothing did not say why";
        return {};
    }

    std::vector<std::tuple<TCData, CPStateFlags>> m_refusals;
};

TEST_P(CutReset, EveryCallErasesOnlyAGuardedDevice)
{
    zarvo::emulator::device_model& model = publishModel();
    cutEveryCall(
        GetParam().name, [&] { prepare(model); }, [&](int cut) { return runReset(model, cut); },
        [&](int cut, int made, int calls) {
            if (GetParam().cut == ResetCut::Kill) {
                EXPECT_EQ(made, calls);
                rewind(model);
                return broken(model);
            }
            // A failed call ends the reset there.
            EXPECT_EQ(made, cut + 1);
            const std::string why = unsound(model);
            return why.empty() ? broken(model) : why;
        });
}

INSTANTIATE_TEST_SUITE_P(
    Resets, CutReset,
    ::testing::Values(
        ResetCutRow{"killed_backed_up", ResetCut::Kill, Before::Backup},
        ResetCutRow{"killed_without_backup", ResetCut::Kill, Before::NoBackup},
        ResetCutRow{"killed_erased_before", ResetCut::Kill, Before::ErasedBackup},
        ResetCutRow{"io_error_backed_up", ResetCut::IoError, Before::Backup},
        ResetCutRow{"io_error_without_backup", ResetCut::IoError, Before::NoBackup},
        ResetCutRow{"io_error_erased_before", ResetCut::IoError, Before::ErasedBackup},
        ResetCutRow{"disk_full_backed_up", ResetCut::NoSpace, Before::Backup},
        ResetCutRow{"disk_full_without_backup", ResetCut::NoSpace, Before::NoBackup},
        ResetCutRow{"disk_full_erased_before", ResetCut::NoSpace, Before::ErasedBackup}),
    [](const ::testing::TestParamInfo<ResetCutRow>& info) { return std::string(info.param.name); });

TEST(BackupLocal, ALocalWorkerAnswersAtOnceAndTouchesNothing)
{
    zarvo::test::temp_dir root;
    KT::WorkerThread thread(
        new TCWorker(TCData(), nullptr, nullptr, nullptr, KT::qpath(root.path())));
    const QString dir = Common::getBackupDataPath() + QStringLiteral("/00000001");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(KT::writeFile(dir + "/A.BIN", "a"));
    const TCData d;
    const auto done = ask(thread, &TCWorker::SIGNAL_backupDone, [](TCWorker* w) {
        w->SLOT_doBackup(TCData(), QStringLiteral("/U/0"), QString(), QString());
    });
    EXPECT_EQ(std::get<1>(done), QString());
    EXPECT_EQ(flagsOf(done), GENERAL_ERROR);
    EXPECT_EQ(flagsOf(ask(thread, &TCWorker::SIGNAL_backupRevertDone,
                          [=](TCWorker* w) { w->SLOT_revertBackup(d, dir); })),
              GENERAL_ERROR | FILE_OPERATION_FAILED);
    EXPECT_TRUE(QFileInfo::exists(dir + "/A.BIN"));
}

} // namespace
} // namespace ConnectLib
