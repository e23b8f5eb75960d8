// Language staging as the firmware folder lock sees it: a package is made
// durable with one sync of its staged tree, taken after the lock is let go,
// so another device's update waits for the writing alone. The program's
// sync calls are counted by the definitions below, which stand in for the C
// library's for this program and the Qt libraries it loads.
#include "connectlib/common/firmware_folder_lock.h"
#include "connectlib/common/language_staging.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/zip_archive.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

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

namespace {

using ConnectLib::LanguageStaging;

QByteArray package(int files)
{
    std::vector<ConnectLib::Test::ArchiveEntry> entries;
    for (int i = 0; i < files; ++i)
        entries.emplace_back(QStringLiteral("SYS/L%1/en.%2.txt").arg(i % 7).arg(i),
                             QByteArray(100 + i, char('a' + i % 26)));
    const QString path = QDir::tempPath() + QStringLiteral("/staging-test.zip");
    if (!ConnectLib::Test::writeArchive(path, entries))
        return QByteArray();
    return ConnectLib::Test::readBytes(path);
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
              ConnectLib::OK)
        << failure.toStdString();
    EXPECT_EQ(syncCalls.load(), 1);
    EXPECT_EQ(syncsUnderTheLock.load(), 0);
    EXPECT_EQ(ConnectLib::Test::filesBelow(LanguageStaging::folderOf(0x5157)).size(), files);
    EXPECT_TRUE(ConnectLib::FirmwareFolderLock(std::try_to_lock).ownsLock());
}

} // namespace
