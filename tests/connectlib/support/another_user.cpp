/*
 * Runs chosen tests of this same program again in a child under the user nobody, since a root
 * process reads files whose modes should keep it out. runAsAnotherUser checks, in order, for root,
 * for setpriv, for a nobody that is not uid 0 and, through othersMayRun, that nobody can reach the
 * program. It then builds a private tree under /tmp owned by nobody, points HOME, the XDG folders
 * and TMPDIR into it, and hands the command to expectChildTestsPass.
 */
#include "tests/connectlib/support/another_user.h"

#include "tests/connectlib/support/child_tests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConnectLib::Test {

namespace {

// Whether others (the child's user) may run path: every folder on the way
// open to them.
bool othersMayRun(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
        return false;
    // Walks up the parents: /opt/t/prog checks /opt/t, then /opt. The loop ends at /, and / itself
    // is not checked.
    for (QString dir = QFileInfo(path).path(); dir != QLatin1String("/");
         dir = QFileInfo(dir).path()) {
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

} // namespace

bool readsEveryFile()
{
    return ::geteuid() == 0;
}

void runAsAnotherUser(const QString& filter)
{
    if (!readsEveryFile())
        GTEST_SKIP() << "not root: those tests ran in this process";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0)
        GTEST_SKIP() << "no user nobody";
    const QString program = QCoreApplication::applicationFilePath();
    if (!othersMayRun(program))
        GTEST_SKIP() << "other users cannot reach " << program.toStdString();

    // Below /tmp: the folders of this process are closed to that user.
    QByteArray pattern("/tmp/ravo-another-user-XXXXXX");
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern names the created folder. A
    // failed ASSERT returns from this function at once.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const QString root = QFile::decodeName(pattern);
    // Declared as soon as the folder exists, so its destructor removes the tree on every later
    // return, failed assertions included.
    const struct Removed {
        QString folder;
        ~Removed() { QDir(folder).removeRecursively(); }
    } removed{root};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList folders{root};
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        // XDG_CONFIG_HOME, for example, becomes root + /xdg_config_home.
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(variable).toLower();
        folders.append(folder);
        environment.insert(QLatin1String(variable), folder);
    }
    for (const QString& folder : folders) {
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(native.constData(), 0700), 0);
        // Mode 0700 comes first and owner nobody second, so only the child's user can use each
        // folder.
        ASSERT_EQ(::chown(native.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    expectChildTestsPass(setpriv,
                         {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                          QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                          QStringLiteral("--clear-groups"), program,
                          QStringLiteral("--gtest_filter=") + filter},
                         environment);
}

} // namespace ConnectLib::Test
