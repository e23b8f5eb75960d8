// A worker over a local folder (no device): reads, writes and listings stay
// below its root, whichever way the root is written.
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/worker_harness.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <limits>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace ConnectLib {
namespace {

using Test::ask;
using Test::flagsOf;
using Test::qpath;
using Test::WorkerThread;

// The exact flag pair the local worker gives for a refused or failed file operation; tests compare
// whole flag sets, so an extra or a missing bit fails them.
constexpr CPStateFlags fileFailure = GENERAL_ERROR | FILE_OPERATION_FAILED;

// Walks the tree depth first and lists each child's absolute path before its own descendants,
// leaving out the node itself; a root with child "/a" holding "/a/b" gives {"/a", "/a/b"}.
QStringList treePaths(const TCEntryItem& node)
{
    QStringList out;
    for (int i = 0; i < node.childCount(); ++i)
        out << node.child(i)->absolutePath() << treePaths(*node.child(i));
    return out;
}

// Reads straight from disk, not through the worker, and returns a "<missing>" marker when the file
// cannot be opened, so a missing file never compares equal to an empty one.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The bool parameter picks whether the root is given with a final "/", so every test runs once for
// each spelling.
class LocalWorker : public ::testing::TestWithParam<bool> {
protected:
    // Builds a tree with a dot name, a folder name full of pattern operators, a file beside the
    // root that escaping paths would reach, and a link under sub that points back at the root.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/a.b+(c)/20240105/ACT")));
        ASSERT_TRUE(ConnectLib::Test::writeFile(
            m_root + QStringLiteral("/a.b+(c)/20240105/ACT/ACT.BPB"), "a"));
        ASSERT_TRUE(ConnectLib::Test::writeFile(m_root + QStringLiteral("/.dotfile"), "dot"));
        ASSERT_TRUE(ConnectLib::Test::writeFile(m_outside, "secret"));
        // symlink returns 0 on success; the link sub/loop is what the listing and size tests
        // expect to be left out.
        ASSERT_EQ(::symlink(m_root.toLocal8Bit().constData(),
                            (m_root + QStringLiteral("/sub/loop")).toLocal8Bit().constData()),
                  0);
        // With and without a final "/".
        m_thread = std::make_unique<WorkerThread>(new TCWorker(
            TCData(), nullptr, nullptr, nullptr, GetParam() ? m_root + QLatin1Char('/') : m_root));
    }

    // ask posts the slot to the worker's thread and waits for SIGNAL_fileRead; element 1 of the
    // signal is the content, and flagsOf takes its flags.
    CPStateFlags read(const QString& path, QByteArray* content = nullptr)
    {
        const auto result = ask(*m_thread, &TCWorker::SIGNAL_fileRead,
                                [path](TCWorker* w) { w->SLOT_readFile(TCData(), path); });
        if (content)
            *content = std::get<1>(result);
        return flagsOf(result);
    }
    // Element 1 of SIGNAL_fileWrote is the byte count the worker reports as written.
    CPStateFlags write(const QString& path, const QByteArray& data, qlonglong* bytes = nullptr)
    {
        const auto result = ask(*m_thread, &TCWorker::SIGNAL_fileWrote, [path, data](TCWorker* w) {
            w->SLOT_writeFile(TCData(), path, data);
        });
        if (bytes)
            *bytes = std::get<1>(result);
        return flagsOf(result);
    }
    // Checks the flags itself, non-fatally, so callers get only the tree from element 1.
    TCEntryItem entries(const QString& root)
    {
        const auto result = ask(*m_thread, &TCWorker::SIGNAL_entriesReceived,
                                [root](TCWorker* w) { w->SLOT_getEntries(TCData(), root); });
        EXPECT_EQ(flagsOf(result), OK);
        return std::get<1>(result);
    }
    // Keeps only the lines that log one flag each, so a test can check which flags were logged and
    // in what order.
    QStringList flagLines() const
    {
        return log.lines().filter(QRegularExpression(QStringLiteral("^CPStateFlag: ")));
    }

    ConnectLib::Test::LogLines log;
    zarvo::test::temp_dir m_dir;
    // Members are built in declaration order, so m_dir must stay above the two paths built from
    // it; "/../outside.txt" from the root reaches m_outside.
    const QString m_root = qpath(m_dir / "root");
    const QString m_outside = qpath(m_dir / "outside.txt");
    std::unique_ptr<WorkerThread> m_thread;
};

TEST_P(LocalWorker, ReadsAndWritesBelowTheRoot)
{
    // The explicit length keeps all 8 bytes; without it the embedded NULs would cut the array
    // short.
    const QByteArray data("\0bin\0ary", 8);
    qlonglong bytes = 0;
    EXPECT_EQ(write(QStringLiteral("/sub/f.bin"), data, &bytes), OK);
    EXPECT_EQ(bytes, 8);
    EXPECT_EQ(contentOf(m_root + QStringLiteral("/sub/f.bin")), data);
    QByteArray content;
    EXPECT_EQ(read(QStringLiteral("/sub/f.bin"), &content), OK);
    EXPECT_EQ(content, data);
    // ".." that stays inside the root is fine.
    EXPECT_EQ(read(QStringLiteral("/sub/../sub/f.bin"), &content), OK);
    EXPECT_EQ(content, data);

    // Cleared so that the flag lines checked below come from the failing write only.
    log.clear();
    // The parent folder does not exist and the worker creates none, so opening fails and the
    // reported count is 0.
    EXPECT_EQ(write(QStringLiteral("/nodir/f.bin"), data, &bytes), fileFailure);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Unable to open file for write : /nodir/f.bin")));
    EXPECT_EQ(flagLines(),
              (QStringList{"CPStateFlag: GENERAL_ERROR", "CPStateFlag: FILE_OPERATION_FAILED"}));
    // A missing file gives the same flag pair as a failed write and leaves the content empty.
    EXPECT_EQ(read(QStringLiteral("/none.bin"), &content), fileFailure);
    EXPECT_TRUE(content.isEmpty());
}

TEST_P(LocalWorker, AShortWriteIsAFailure)
{
    // A file-size limit cuts the write short.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered, to 16 KiB, so a 64 KiB write stops partway.
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    qlonglong bytes = 0;
    const CPStateFlags flags =
        write(QStringLiteral("/sub/big.bin"), QByteArray(64 * 1024, 'b'), &bytes);
    // Restored right after the write so the checks and later tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &previous);

    EXPECT_EQ(flags, fileFailure);
    // Only that the count is not the full 64 KiB is checked; the exact partial count is not
    // pinned.
    EXPECT_NE(bytes, 64 * 1024);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Write failed for file: /sub/big.bin")));
}

// A write the disk cannot hold (the file-size limit refuses what passes it,
// as a full disk would) fails and keeps the earlier copy whole: larger than
// the write buffer it fails while written, smaller only when flushed.
TEST_P(LocalWorker, AWriteTheDiskCannotHoldKeepsTheEarlierCopy)
{
    const struct {
        const char* name;
        rlim_t limit;
        int size;
    } rows[] = {{"larger than the buffer", 16 * 1024, 64 * 1024},
                {"within the buffer", 1024, 4000}};
    const QString file = m_root + QStringLiteral("/sub/kept.bin");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row first writes "earlier" with no limit, so every row starts from a whole copy.
        ASSERT_EQ(write(QStringLiteral("/sub/kept.bin"), "earlier"), OK);
        log.clear();
        // Starts at -1 so that a 0 afterwards shows the worker set it.
        qlonglong bytes = -1;
        CPStateFlags flags;
        {
            // The block bounds the limit object's life, so the checks below run after it is gone.
            zarvo::test::file_size_limit limit(row.limit);
            ASSERT_TRUE(limit.set());
            flags = write(QStringLiteral("/sub/kept.bin"), QByteArray(row.size, 'x'), &bytes);
        }
        EXPECT_EQ(flags, fileFailure);
        EXPECT_EQ(bytes, 0);
        EXPECT_EQ(contentOf(file), QByteArray("earlier"));
        // Only kept.bin may be left among the files in sub, so a failed write leaves no second
        // file behind.
        EXPECT_EQ(QDir(m_root + QStringLiteral("/sub")).entryList(QDir::Files),
                  QStringList{QStringLiteral("kept.bin")});
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Write failed for file: /sub/kept.bin")));
        // The path is followed by the system's text for a file-size error; on failure the whole
        // log is printed.
        EXPECT_TRUE(log.lines().contains(file + QStringLiteral(": File too large")))
            << log.lines().join('\n').toStdString();
    }
}

TEST_P(LocalWorker, PathsThatLeaveTheRootAreRefused)
{
    const QString escape = QStringLiteral("/../outside.txt");
    // Preset to "x" so that an empty result shows the refused read cleared it.
    QByteArray content = "x";
    EXPECT_EQ(read(escape, &content), fileFailure);
    EXPECT_TRUE(content.isEmpty());
    qlonglong bytes = -1;
    EXPECT_EQ(write(escape, "overwritten", &bytes), fileFailure);
    EXPECT_EQ(bytes, 0);
    // Climbing out through a real folder is refused too; the three refusals are counted below.
    EXPECT_EQ(write(QStringLiteral("/sub/../../new.txt"), "new"), fileFailure);
    EXPECT_EQ(contentOf(m_outside), QByteArray("secret"));
    EXPECT_FALSE(QFile::exists(qpath(m_dir / "new.txt")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Refused a path outside the local folder")).size(),
              3);

    // A listing outside the root is refused only in the log: the list is empty and the flags stay
    // OK.
    const auto result = ask(*m_thread, &TCWorker::SIGNAL_subdirectoriesReceived, [](TCWorker* w) {
        w->SLOT_getSubdirectories(TCData(), QStringLiteral("/.."));
    });
    EXPECT_EQ(std::get<1>(result), QStringList());
    EXPECT_EQ(flagsOf(result), OK);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Refused to list a path outside")).size(), 1);
}

TEST_P(LocalWorker, ListingsShowDotNamesAndNoLinks)
{
    const TCEntryItem whole = entries(QStringLiteral("/"));
    // Dot names are listed, the loop link under sub is not, and the list order is fixed by the
    // expectation.
    EXPECT_EQ(treePaths(whole),
              (QStringList{"/.dotfile", "/a.b+(c)", "/a.b+(c)/20240105", "/a.b+(c)/20240105/ACT",
                           "/a.b+(c)/20240105/ACT/ACT.BPB", "/sub"}));
    const TCEntryItem sub = entries(QStringLiteral("/sub"));
    EXPECT_EQ(sub.entryName(), QStringLiteral("sub"));
    // sub holds only the loop link, so its entry has no children.
    EXPECT_EQ(sub.childCount(), 0);

    // The base holds characters a pattern would read as operators.
    const auto daily = ask(*m_thread, &TCWorker::SIGNAL_getDailyEntriesReceived, [](TCWorker* w) {
        // Results are relative to the part before the placeholder and include what lies below each
        // matching day folder.
        w->SLOT_getDailyEntries(TCData(), QStringLiteral("/a.b+(c)/[YYYYMMDD]/"));
    });
    EXPECT_EQ(std::get<1>(daily),
              (QStringList{"20240105", "20240105/ACT", "20240105/ACT/ACT.BPB"}));
    EXPECT_EQ(flagsOf(daily), OK);

    const auto size = ask(*m_thread, &TCWorker::SIGNAL_tcDirSizeReceived,
                          [](TCWorker* w) { w->SLOT_getTCDirSize(TCData(), QStringLiteral("/")); });
    // The size is the sum of file bytes: "dot" (3) in .dotfile plus "a" (1) in ACT.BPB; following
    // the loop link would count them again.
    EXPECT_EQ(std::get<1>(size), quint64(3 + 1));
    EXPECT_EQ(flagsOf(size), OK);
}

TEST_P(LocalWorker, OperationsWithoutALocalMeaning)
{
    log.clear();
    EXPECT_EQ(flagsOf(ask(*m_thread, &TCWorker::SIGNAL_fileMerged,
                          [](TCWorker* w) {
                              w->SLOT_mergeFile(TCData(), QStringLiteral("/.dotfile"), "more");
                          })),
              NOT_IMPLEMENTED | FILE_OPERATION_FAILED);
    EXPECT_EQ(contentOf(m_root + QStringLiteral("/.dotfile")), QByteArray("dot"));

    log.clear();
    EXPECT_EQ(flagsOf(ask(*m_thread, &TCWorker::SIGNAL_directoryCreated,
                          [](TCWorker* w) {
                              w->SLOT_createDirectory(TCData(), QStringLiteral("/newdir"));
                          })),
              CPStateFlags());
    EXPECT_TRUE(flagLines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_root + QStringLiteral("/newdir")));

    EXPECT_EQ(flagsOf(ask(
                  *m_thread, &TCWorker::SIGNAL_fileRemoved,
                  [](TCWorker* w) { w->SLOT_removeFile(TCData(), QStringLiteral("/.dotfile")); })),
              fileFailure);
    EXPECT_EQ(flagsOf(ask(*m_thread, &TCWorker::SIGNAL_entriesRemoved,
                          [](TCWorker* w) {
                              w->SLOT_removeEntries(TCData(), {"/.dotfile", "/sub"});
                          })),
              GENERAL_ERROR);
    EXPECT_TRUE(QFileInfo::exists(m_root + QStringLiteral("/.dotfile")));

    const QString source = m_root + QStringLiteral("/.dotfile");
    const auto offline = ask(*m_thread, &TCWorker::SIGNAL_fileWrote, [source](TCWorker* w) {
        w->SLOT_writeOfflineFileToTC(TCData(), source, QStringLiteral("/X"), QByteArray());
    });
    // Sending a file to the device fails with 0 bytes when there is no device.
    EXPECT_EQ(std::get<1>(offline), 0);
    EXPECT_EQ(flagsOf(offline), fileFailure);

    std::string message;
    TCWorker* w = m_thread->worker();
    // run executes the lambda on the worker's thread and waits for it, so the message is set
    // before the check.
    m_thread->run([w, source, &message] {
        try {
            w->putLocalFile(source, QStringLiteral("/X"));
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
    });
    EXPECT_FALSE(message.empty());
}

INSTANTIATE_TEST_SUITE_P(RootSpelling, LocalWorker, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two instances after the root spelling they use.
                             return info.param ? "WithFinalSlash" : "Plain";
                         });

} // namespace
} // namespace ConnectLib
