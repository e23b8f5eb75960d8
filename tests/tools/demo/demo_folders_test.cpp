// Which private roots of earlier demonstration runs a run removes: only
// this user's real folders of the demonstration's name that record their
// processes, once all of those have ended.
#include "tools/demo/demo_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/param_name.h"

#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using RavoSync::Demo::processesFile;
using RavoSync::Demo::recordProcess;
using RavoSync::Demo::removeStaleRoots;

// A process number that no process has any more: a child that has ended
// and been reaped.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

enum class Root {
    Ended,              // every recorded process has ended
    Running,            // this test's own process is recorded
    OneStillRunning,    // an ended one and this test's
    NumberReused,       // this test's number with another start time
    Unrecorded,         // no processes file
    EmptyRecord,        // a processes file naming nothing
    GarbledRecord,      // a line that is not "<pid> <start>"
    RecordIsALink,      // the processes file is a symbolic link to a good one
    RootIsALink,        // the root is a symbolic link to an ended run's folder
    OtherName,          // an ended run's folder under another name
    OtherUsers,         // an ended run's folder owned by another user
    LinkInsidePointsOut // an ended run holding a link to a folder outside
};

struct RootRow {
    const char* label;
    Root root;
    bool removed;
};

class StaleRoots : public ::testing::TestWithParam<RootRow> {
protected:
    void SetUp() override { ASSERT_TRUE(m_parent.isValid()) << "no temporary folder"; }

    QString makeRoot(const QString& name)
    {
        const QString root = m_parent.filePath(name);
        EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/fakeweb-x")));
        QFile key(root + QStringLiteral("/fakeweb-x/ca.key"));
        EXPECT_TRUE(key.open(QIODevice::WriteOnly));
        key.write("key");
        return root;
    }
    void writeRecord(const QString& root, const QByteArray& text)
    {
        QFile file(root + QLatin1Char('/') + QLatin1String(processesFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(text);
    }

    QTemporaryDir m_parent;
};

TEST_P(StaleRoots, AreRemovedOnlyWhenTheyAreThisUsersEndedRuns)
{
    const RootRow& row = GetParam();
    const QString name = row.root == Root::OtherName ? QStringLiteral("rse-ABC123")
                                                     : QStringLiteral("rsdemo-ABC123");
    const QString outside = m_parent.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile kept(outside + QStringLiteral("/keep"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();

    QString root;
    if (row.root == Root::RootIsALink) {
        const QString target = makeRoot(QStringLiteral("elsewhere"));
        writeRecord(target, QByteArray::number(endedProcess()) + " 1\n");
        root = m_parent.filePath(name);
        ASSERT_TRUE(QFile::link(target, root));
    } else {
        root = makeRoot(name);
    }
    const QByteArray ended = QByteArray::number(endedProcess()) + " 12345\n";
    switch (row.root) {
    case Root::Ended:
    case Root::OtherName:
        writeRecord(root, ended);
        writeRecord(root, QByteArray::number(endedProcess()) + " 678\n");
        break;
    case Root::Running:
        ASSERT_TRUE(recordProcess(root, ::getpid()));
        break;
    case Root::OneStillRunning:
        writeRecord(root, ended);
        ASSERT_TRUE(recordProcess(root, ::getpid()));
        break;
    case Root::NumberReused:
        writeRecord(root, QByteArray::number(::getpid()) + " 1\n");
        break;
    case Root::Unrecorded:
    case Root::RootIsALink:
        break;
    case Root::EmptyRecord:
        writeRecord(root, "");
        break;
    case Root::GarbledRecord:
        writeRecord(root, ended + "x 1\n");
        break;
    case Root::RecordIsALink: {
        const QString good = m_parent.filePath(QStringLiteral("good-record"));
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ended);
        file.close();
        ASSERT_TRUE(QFile::link(good, root + QLatin1Char('/') + QLatin1String(processesFile)));
        break;
    }
    case Root::OtherUsers:
        if (::getuid() != 0)
            GTEST_SKIP() << "only root can give a folder to another user";
        writeRecord(root, ended);
        ASSERT_EQ(::chown(QFile::encodeName(root).constData(), 65534, 65534), 0);
        break;
    case Root::LinkInsidePointsOut:
        writeRecord(root, ended);
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/fakeweb-x/link")));
        break;
    }

    const QStringList removed = removeStaleRoots(m_parent.path(), QStringLiteral("rsdemo"));

    if (row.removed) {
        EXPECT_EQ(removed, QStringList{root});
        EXPECT_FALSE(QFileInfo::exists(root));
    } else {
        EXPECT_TRUE(removed.isEmpty()) << removed.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QFileInfo(root).isSymLink() || QFileInfo::exists(root + "/fakeweb-x/ca.key"));
    }
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
    if (row.root == Root::RootIsALink) {
        EXPECT_TRUE(
            QFileInfo::exists(m_parent.filePath(QStringLiteral("elsewhere/fakeweb-x/ca.key"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaleRoots,
    ::testing::Values(RootRow{"every_process_ended", Root::Ended, true},
                      RootRow{"still_running", Root::Running, false},
                      RootRow{"one_still_running", Root::OneStillRunning, false},
                      RootRow{"number_reused_by_a_later_process", Root::NumberReused, true},
                      RootRow{"no_processes_recorded", Root::Unrecorded, false},
                      RootRow{"empty_record", Root::EmptyRecord, false},
                      RootRow{"garbled_record", Root::GarbledRecord, false},
                      RootRow{"record_is_a_link", Root::RecordIsALink, false},
                      RootRow{"root_is_a_link", Root::RootIsALink, false},
                      RootRow{"another_name", Root::OtherName, false},
                      RootRow{"another_users", Root::OtherUsers, false},
                      RootRow{"link_inside_is_not_followed", Root::LinkInsidePointsOut, true}),
    [](const ::testing::TestParamInfo<RootRow>& info) {
        return zarvo::test::param_name(info.param.label);
    });

// A process is recorded with its start time; one that has ended is not.
TEST(RecordProcess, WritesOnlyRunningProcesses)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_FALSE(recordProcess(root.path(), endedProcess()));
    ASSERT_TRUE(recordProcess(root.path(), ::getpid()));
    QFile file(root.filePath(QLatin1String(processesFile)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = file.readAll().trimmed().split(' ');
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words.at(0), QByteArray::number(::getpid()));
    EXPECT_FALSE(words.at(1).isEmpty());
}

} // namespace
