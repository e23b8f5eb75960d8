/*
 * Starts this test program again as a child in new user and mount namespaces, where a shell mounts
 * a tmpfs limited in size and optionally in inodes, then execs the chosen tests. The mount point
 * reaches the child through RAVOSYNC_SMALL_FS, and smallFileSystem reads it back. A probe running
 * true with the same unshare options first checks that namespaces are allowed. fillSpace and
 * fillInodes let those tests use up the room.
 */
#include "tests/connectlib/support/small_file_system.h"

#include "tests/connectlib/support/child_tests.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ConnectLib::Test {

namespace {

const char* const folderVariable = "RAVOSYNC_SMALL_FS";
// An upper bound only: a probe that hangs must not hold the suite.
constexpr int probeLimitMs = 30000;

// --map-root-user makes the child root inside its user namespace, which is what lets the shell
// mount the tmpfs.
const QStringList namespaces = {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                QStringLiteral("--mount")};

} // namespace

QString smallFileSystem()
{
    return qEnvironmentVariable(folderVariable);
}

void runOnSmallFileSystem(const QString& filter, qint64 bytes, qint64 inodes)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed";
    QProcess probe;
    probe.start(unshare, namespaces + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(probeLimitMs) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "no user and mount namespaces here: "
                     << probe.readAllStandardError().toStdString();

    // Bytes 65536 with inodes 16 give size=65536,nr_inodes=16. With inodes 0 the count is left to
    // tmpfs.
    QString options = QStringLiteral("size=") + QString::number(bytes);
    if (inodes > 0)
        options += QStringLiteral(",nr_inodes=") + QString::number(inodes);
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(folderVariable), mountPoint.path());
    // The values arrive as positional parameters $1 to $4, where $0 is the second sh, so they are
    // never quoted into the script text. exec makes the test program's exit status the child's.
    expectChildTestsPass(unshare,
                         namespaces +
                             QStringList{
                                 QStringLiteral("sh"),
                                 QStringLiteral("-c"),
                                 QStringLiteral("mount -t tmpfs -o \"$1\" ravosync-small "
                                                "\"$2\" && exec \"$3\" --gtest_filter=\"$4\""),
                                 QStringLiteral("sh"),
                                 options,
                                 mountPoint.path(),
                                 QCoreApplication::applicationFilePath(),
                                 filter,
                             },
                         environment);
}

bool fillSpace(const QString& folder)
{
    QFile filler(folder + QStringLiteral("/space-filler"));
    // Unbuffered, so each write reaches the file system at once and a short count shows that it is
    // full.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // Whole pages, then single bytes for what a page would not fit.
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    while (filler.write("f", 1) == 1) {
    }
    return true;
}

bool fillInodes(const QString& folder)
{
    for (int n = 0;; ++n) {
        QFile file(folder + QStringLiteral("/inode-filler-") + QString::number(n));
        // Each file is closed again but stays on disk. The result is true once at least one file
        // was made.
        if (!file.open(QIODevice::WriteOnly))
            return n > 0;
    }
}

} // namespace ConnectLib::Test
