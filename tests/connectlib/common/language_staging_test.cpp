// A device's language package staged in its own folder: what a package
// that cannot be staged answers, and that nothing of it, nor of the
// device's earlier package, stays for the device to receive; and staging as
// the firmware folder lock sees it: a package is made durable with one sync
// of its staged tree, taken after the lock is let go, so another device's
// update waits for the writing alone. The program's sync calls are counted
// by the definitions below, which stand in for the C library's for this
// program and the Qt libraries it loads.
#include "connectlib/common/firmware_folder_lock.h"
#include "connectlib/common/language_staging.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/param_name.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int> syncCalls{0};
std::atomic<int> syncsUnderTheLock{0};

void countSync()
{
    ++syncCalls;
    // A normal mutex answers its owner's try as busy too.
    ConnectLib::FirmwareFolderLock probe(std::try_to_lock);
    if (!probe.ownsLock())
        ++syncsUnderTheLock;
}

} // namespace

extern "C" {

int fsync(int fd)
{
    countSync();
    return int(syscall(SYS_fsync, fd));
}

int fdatasync(int fd)
{
    countSync();
    return int(syscall(SYS_fdatasync, fd));
}

int syncfs(int fd)
{
    countSync();
    return int(syscall(SYS_syncfs, fd));
}

} // extern "C"

namespace ConnectLib {
namespace {

namespace KT = ConnectLib::Test;

// Bytes that do not compress, so an archive of them keeps their size.
QByteArray noise(int size)
{
    QByteArray bytes(size, '\0');
    quint32 seed = 1;
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    return bytes;
}

enum class Fault { None, NoPrivateFolder, DiskFull };

struct StagingRow {
    const char* name;
    // The package: an archive of these entries, or (none given) these bytes.
    std::vector<KT::ArchiveEntry> entries;
    const char* bytes;
    std::optional<quint64> deviceFree;
    Fault fault;
    CPStateFlags flags;
    // What failure says, "%1" standing for the device's folder; empty for
    // a staged package.
    const char* failure;
};

void PrintTo(const StagingRow& row, std::ostream* os)
{
    *os << row.name;
}

class LanguageStagingRows : public ::testing::TestWithParam<StagingRow> {
protected:
    QByteArray package(const StagingRow& row)
    {
        if (row.entries.empty())
            return QByteArray(row.bytes);
        const QString path = KT::qpath(m_dir / "langs.zip");
        EXPECT_TRUE(KT::writeArchive(path, row.entries));
        return KT::readBytes(path);
    }

    zarvo::test::temp_dir m_dir;
    // Unique in this process's own folders.
    const quint64 m_device = 0x5A000000u + quint64(::getpid());
};

TEST_P(LanguageStagingRows, LeaveNothingOfAFailedPackage)
{
    const StagingRow& row = GetParam();
    const QString folder = LanguageStaging::folderOf(m_device);
    ASSERT_FALSE(folder.isEmpty());
    // The device's earlier package.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/SYS")));
    ASSERT_TRUE(KT::writeFile(folder + QStringLiteral("/SYS/fi.txt"), "earlier"));
    const QByteArray bytes = package(row);
    const QStringList langs{QStringLiteral("en")};

    QString failure;
    CPStateFlags flags;
    if (row.fault == Fault::NoPrivateFolder) {
        // Qt names no temporary folder for a TMPDIR that does not exist.
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(KT::qpath(m_dir / "missing")));
        flags = LanguageStaging::stage(m_device, bytes, langs, row.deviceFree, failure);
        qputenv("TMPDIR", saved);
    } else if (row.fault == Fault::DiskFull) {
        zarvo::test::file_size_limit limit(1024);
        ASSERT_TRUE(limit.set());
        flags = LanguageStaging::stage(m_device, bytes, langs, row.deviceFree, failure);
    } else {
        flags = LanguageStaging::stage(m_device, bytes, langs, row.deviceFree, failure);
    }

    EXPECT_EQ(flags, row.flags);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".zip")));
    if (row.flags == OK) {
        EXPECT_EQ(failure, QString());
        EXPECT_EQ(KT::filesBelow(folder), QStringList{"SYS/en.txt"});
        return;
    }
    const QString said = QString::fromUtf8(row.failure).replace(QStringLiteral("%1"), folder);
    EXPECT_TRUE(failure.startsWith(said)) << failure.toStdString();
    if (row.fault != Fault::NoPrivateFolder) {
        EXPECT_EQ(KT::filesBelow(folder), QStringList());
    }
}

const std::vector<KT::ArchiveEntry> twoLanguages{{QStringLiteral("SYS/en.txt"), "en"},
                                                 {QStringLiteral("SYS/de.txt"), "de"}};

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageStagingRows,
    ::testing::Values(
        StagingRow{"staged", twoLanguages, "", std::nullopt, Fault::None, OK, ""},
        StagingRow{"notAnArchive",
                   {},
                   "not a zip",
                   std::nullopt,
                   Fault::None,
                   INVALID_CONTENT,
                   "not a zip archive"},
        StagingRow{"climbingEntry",
                   {{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("../x"), "x"}},
                   "",
                   std::nullopt,
                   Fault::None,
                   INVALID_CONTENT,
                   "%1.zip: "},
        StagingRow{"noSysFolder",
                   {{QStringLiteral("LANG/en.txt"), "en"}},
                   "",
                   std::nullopt,
                   Fault::None,
                   INVALID_CONTENT,
                   "the package holds no SYS folder"},
        StagingRow{"tooLargeForTheDevice", twoLanguages, "", quint64(1), Fault::None, DISK_FULL,
                   "2 bytes for the device, more than the 1 free on the device"},
        StagingRow{"noPrivateFolder", twoLanguages, "", std::nullopt, Fault::NoPrivateFolder,
                   FILE_OPERATION_FAILED, "no private folder for the language package"},
        StagingRow{
            "diskFull",
            {{QStringLiteral("SYS/en.txt"), "en"}, {QStringLiteral("SYS/font.bin"), noise(3000)}},
            "",
            std::nullopt,
            Fault::DiskFull,
            FILE_OPERATION_FAILED,
            "%1.zip: "}),
    zarvo::test::printed_name());

QByteArray package(int files)
{
    std::vector<KT::ArchiveEntry> entries;
    for (int i = 0; i < files; ++i)
        entries.emplace_back(QStringLiteral("SYS/L%1/en.%2.txt").arg(i % 7).arg(i),
                             QByteArray(100 + i, char('a' + i % 26)));
    const QString path = QDir::tempPath() + QStringLiteral("/staging-test.zip");
    if (!KT::writeArchive(path, entries))
        return QByteArray();
    return KT::readBytes(path);
}

TEST(LanguageStaging, TheStagedTreeIsSyncedOnceAfterTheLockIsLetGo)
{
    constexpr int files = 300;
    const QByteArray bytes = package(files);
    ASSERT_FALSE(bytes.isEmpty());
    syncCalls = 0;
    syncsUnderTheLock = 0;
    QString failure;
    EXPECT_EQ(LanguageStaging::stage(0x5157, bytes, {QStringLiteral("en")}, std::nullopt, failure),
              OK)
        << failure.toStdString();
    EXPECT_EQ(syncCalls.load(), 1);
    EXPECT_EQ(syncsUnderTheLock.load(), 0);
    EXPECT_EQ(KT::filesBelow(LanguageStaging::folderOf(0x5157)).size(), files);
    EXPECT_TRUE(FirmwareFolderLock(std::try_to_lock).ownsLock());
}

} // namespace
} // namespace ConnectLib
