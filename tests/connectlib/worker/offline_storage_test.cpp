// The offline-storage worker: files on the local disk below its root.
#include "connectlib/worker/tc_worker.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/worker_harness.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>

namespace ConnectLib {
namespace {

using Test::LogLines;
using Test::qpath;
using Test::readBytes;
using Test::SignalLog;
using Test::WorkerThread;
using Test::writeFile;

// Members are built in declaration order: dir, then root from it, then log, then the worker thread
// with root as its folder; the folder itself is made only after the worker exists.
class OfflineStorage : public ::testing::Test {
protected:
    OfflineStorage()
        : root(qpath(dir.path()) + QStringLiteral("/root"))
        , thread(new TCWorker(TCData(), nullptr, nullptr, nullptr, root))
    {
        QDir().mkpath(root);
    }

    std::tuple<QByteArray, CPStateFlags> read(const QString& file)
    {
        // The log is attached before the slot is posted, so the signal cannot be sent unseen; wait
        // returns the signal's arguments, content then flags.
        SignalLog log(thread.worker(), &TCWorker::SIGNAL_offLineFileRead);
        thread.post([this, file] { thread.worker()->SLOT_readOfflineFile(file); });
        return log.wait();
    }
    CPStateFlags write(const QString& file, const QByteArray& data)
    {
        SignalLog log(thread.worker(), &TCWorker::SIGNAL_offLineFileWrote);
        thread.post([this, file, data] { thread.worker()->SLOT_writeOfflineFile(file, data); });
        // Element 0 of SIGNAL_offLineFileWrote is its flags.
        return std::get<0>(log.wait());
    }
    CPStateFlags exists(const QString& file)
    {
        SignalLog log(thread.worker(), &TCWorker::SIGNAL_offLineFileExists);
        thread.post([this, file] { thread.worker()->SLOT_isOfflineFile(file); });
        return std::get<0>(log.wait());
    }

    zarvo::test::temp_dir dir;
    QString root;
    LogLines log;
    WorkerThread thread;
};

TEST_F(OfflineStorage, ReadsBelowTheRootByTextConcatenation)
{
    ASSERT_TRUE(writeFile(root + "/a.txt", "below"));
    // root + "a.txt" has no separator, so it names a file "roota.txt" beside the root folder; the
    // row "a.txt" reads it.
    ASSERT_TRUE(writeFile(root + "a.txt", "glued"));
    ASSERT_TRUE(writeFile(root + "/empty", ""));

    const struct {
        const char* file;
        const char* content;
        CPStateFlags flags;
    } rows[] = {
        {"/a.txt", "below", OK},
        {"a.txt", "glued", OK},
        {"/empty", "", OK},
        {"/missing.txt", "", FILE_OPERATION_FAILED},
        {"", "", FILE_OPERATION_FAILED}, // the root itself is a folder
    };
    for (const auto& row : rows) {
        const auto [data, flags] = read(QString::fromLatin1(row.file));
        EXPECT_EQ(data, QByteArray(row.content)) << row.file;
        EXPECT_EQ(flags, row.flags) << row.file;
    }
    // Failed reads report only through their flags.
    EXPECT_TRUE(log.lines().isEmpty()) << "a failed read logs nothing";
}

TEST_F(OfflineStorage, AFullPathIsUsedWhenNothingBelowTheRootHasThatName)
{
    const QString beside = qpath(dir.path()) + QStringLiteral("/program/settings.json");
    ASSERT_TRUE(QDir().mkpath(qpath(dir.path()) + "/program"));
    ASSERT_TRUE(writeFile(beside, "beside the program"));

    // A full path with nothing below the root under that name is read where it is.
    EXPECT_EQ(read(beside), std::make_tuple(QByteArray("beside the program"), CPStateFlags(OK)));
    EXPECT_EQ(exists(beside), FILE_EXISTS);

    // A file below the root under the same name wins.
    ASSERT_TRUE(QDir().mkpath(root + qpath(dir.path()) + "/program"));
    ASSERT_TRUE(writeFile(root + beside, "below the root"));
    EXPECT_EQ(read(beside), std::make_tuple(QByteArray("below the root"), CPStateFlags(OK)));

    // A relative name is never taken from the current directory.
    EXPECT_EQ(exists(QStringLiteral("program/settings.json")), FILE_OR_DIR_NOT_FOUND);
}

TEST_F(OfflineStorage, ExistenceIsForRegularFilesOnly)
{
    ASSERT_TRUE(writeFile(root + "/f.bin", "x"));
    ASSERT_TRUE(QDir().mkpath(root + "/folder"));
    EXPECT_EQ(exists("/f.bin"), FILE_EXISTS);
    // A folder is reported as not found, like a missing name.
    EXPECT_EQ(exists("/folder"), FILE_OR_DIR_NOT_FOUND);
    EXPECT_EQ(exists("/none"), FILE_OR_DIR_NOT_FOUND);
}

TEST_F(OfflineStorage, WriteCreatesFoldersAndReplacesContent)
{
    // The path lies outside the root, and the folders new and deep are made by the write.
    const QString file = qpath(dir.path()) + QStringLiteral("/new/deep/file.bin");
    EXPECT_EQ(write(file, "first version"), OK);
    // A shorter second write leaves no tail of the first: the file reads "2nd".
    EXPECT_EQ(write(file, "2nd"), OK);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("2nd"));
    // An empty write truncates the file to 0 bytes.
    EXPECT_EQ(write(file, QByteArray()), OK);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST_F(OfflineStorage, WriteFailuresAreLogged)
{
    const QString blocker = qpath(dir.path()) + QStringLiteral("/blocker");
    ASSERT_TRUE(writeFile(blocker, "a file where a folder should be"));
    const QString folderTarget = qpath(dir.path()) + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folderTarget));

    const struct {
        QString file;
        QString line;
    } rows[] = {
        {blocker + "/sub/x.bin", "Could not create folder: " + blocker + "/sub"},
        {folderTarget, "Unable to open file for write : " + folderTarget},
        // No folder part: nothing is created, nothing written.
        {"plain.bin", "Unable to open file for write : plain.bin"},
    };
    for (const auto& row : rows) {
        log.clear();
        EXPECT_EQ(write(row.file, "data"), FILE_OPERATION_FAILED) << row.file.toStdString();
        // Each failure logs exactly one line.
        EXPECT_EQ(log.lines(), QStringList{row.line});
    }
    // The bare name must not have been written relative to the current directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("plain.bin")));
}

// A write the disk cannot hold (the file-size limit refuses what passes it,
// as a full disk would) fails and keeps the earlier copy: larger than the
// write buffer it fails while written, smaller only when put in place.
struct ShortWrite {
    const char* name;
    rlim_t limit;
    int size;
};

// Adds the row parameter to the storage fixture so each row gets a fresh folder and worker.
class OfflineShortWrites : public OfflineStorage,
                           public ::testing::WithParamInterface<ShortWrite> {};

TEST_P(OfflineShortWrites, FailAndKeepTheEarlierCopy)
{
    const QString file = qpath(dir.path()) + QStringLiteral("/limited/file.bin");
    // The earlier copy is written with no limit in force.
    ASSERT_EQ(write(file, "earlier"), OK);
    CPStateFlags flags;
    {
        zarvo::test::file_size_limit limit(GetParam().limit);
        ASSERT_TRUE(limit.set());
        flags = write(file, QByteArray(GetParam().size, 'x'));
    }
    EXPECT_EQ(flags, FILE_OPERATION_FAILED);
    EXPECT_EQ(readBytes(file), QByteArray("earlier"));
    // No leftover file may remain beside file.bin after the failed write.
    EXPECT_EQ(QDir(qpath(dir.path()) + QStringLiteral("/limited")).entryList(QDir::Files),
              QStringList{QStringLiteral("file.bin")});
    // One log line, naming the full path followed by the system's error text.
    EXPECT_EQ(log.lines(), QStringList{"Write failed for file: " + file + ": File too large"});
}

INSTANTIATE_TEST_SUITE_P(Table, OfflineShortWrites,
                         ::testing::Values(ShortWrite{"LargerThanTheBuffer", 16 * 1024, 64 * 1024},
                                           ShortWrite{"WithinTheBuffer", 1024, 4000}),
                         [](const ::testing::TestParamInfo<ShortWrite>& info) {
                             // Uses each row's name as the instance name.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace ConnectLib
