/*
 * Checks Common's autostart handling against the config home given to each test.
 * setApplicationAutostart writes or removes the program's desktop entry under
 * XDG_CONFIG_HOME/autostart, and the tests read that folder back. unquoteExec undoes the Exec
 * quoting so the value can be compared with the program's real path, and everythingBelow shows
 * anything a step left behind. One test starts a copy of this program from an awkward path: the
 * copy reruns that same test and writes into the parent's folder. The other tests check that names
 * never choose the file, that foreign entries survive and that a failed write keeps the earlier
 * entry.
 */
#include "connectlib/common/common.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/support/log_lines.h"
#include "tests/support/file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

using ConnectLib::Common;
using namespace ConnectLib::Test;

namespace {

// Read from the environment on each call, so a change to XDG_CONFIG_HOME, as in the child branch
// below, takes effect at once.
QString autostartFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
}

// Lists bare file names, not paths, depth first: each folder's name is followed by its contents.
// An empty result therefore means nothing at all is left, hidden files included.
QStringList everythingBelow(const QString& folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        names << info.fileName();
        if (info.isDir())
            names << everythingBelow(info.absoluteFilePath());
    }
    return names;
}

// The program's path from an Exec value: the string escapes undone, then
// the quoting (as a desktop environment reads it).
QString unquoteExec(const QString& value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            unescaped += next == QLatin1Char('s')   ? QStringLiteral(" ")
                         : next == QLatin1Char('n') ? QStringLiteral("\n")
                                                    : QString(next);
        } else {
            unescaped += value.at(i);
        }
    }
    // The unescaped value must be wrapped in double quotes, because the second pass drops its
    // first and last character without looking at them.
    EXPECT_TRUE(unescaped.startsWith(QLatin1Char('"')) && unescaped.endsWith(QLatin1Char('"')))
        << unescaped.toStdString();
    QString path;
    // Second pass, inside the quotes: a backslash or a percent sign is dropped and the character
    // after it is kept. For example, the raw value "/x/\\$HOME 100%%" (two backslashes) becomes
    // "/x/\$HOME 100%%" after the first pass and /x/$HOME 100% after this one.
    for (int i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped.at(i) == QLatin1Char('\\'))
            ++i;
        else if (unescaped.at(i) == QLatin1Char('%'))
            ++i; // "%%"
        path += unescaped.at(i);
    }
    return path;
}

TEST(Autostart, EnableWritesAnEntryThatQuotesTheProgramAndDisableRemovesIt)
{
    // The entry's path does not follow the name passed below; it stays ravosync.desktop in the
    // autostart folder.
    const QString entry = autostartFolder() + QStringLiteral("/ravosync.desktop");
    EXPECT_EQ(Common::autostartEntryPath(), entry);
    Common::setApplicationAutostart(QStringLiteral("RavoSync"), true);
    ASSERT_TRUE(QFile::exists(entry));

    const QStringList lines = readLines(entry);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=RavoSync")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Terminal=false")));
    const QStringList exec = lines.filter(QRegularExpression(QStringLiteral("^Exec=")));
    ASSERT_EQ(exec.size(), 1);
    // mid(5) drops "Exec=", and the unquoted rest must give this program's own path.
    EXPECT_EQ(unquoteExec(exec.first().mid(5)), QCoreApplication::applicationFilePath());

    // Enabling again replaces the entry; disabling removes it.
    Common::setApplicationAutostart(QStringLiteral("RavoSync"), true);
    // A second enable must give identical lines, with no second Exec line and no appended text.
    EXPECT_EQ(readLines(entry), lines);
    Common::setApplicationAutostart(QStringLiteral("RavoSync"), false);
    EXPECT_FALSE(QFile::exists(entry));
    // After disabling, nothing may remain in the autostart folder, not even a hidden temporary
    // file.
    EXPECT_EQ(everythingBelow(autostartFolder()), QStringList());
}

// The program itself lives under a folder with a blank and shell-special
// characters: a copy of this test program is started from there.
TEST(Autostart, ExecQuotesAProgramPathWithBlanksAndSpecialCharacters)
{
    if (qEnvironmentVariableIsSet("AUTOSTART_CONFIG")) {
        // The test main gave this process folders of its own; write into
        // the parent's.
        qputenv("XDG_CONFIG_HOME", qgetenv("AUTOSTART_CONFIG"));
        // In the child, applicationFilePath is the copied program's awkward path, so this entry's
        // Exec line is the one the parent checks.
        Common::setApplicationAutostart(QStringLiteral("Child"), true);
        // Returning here stops the child from copying and starting itself again; gtest's exit code
        // tells the parent whether this branch failed.
        return;
    }
    // The folder name holds a blank, $HOME, backquotes, double quotes and a percent sign, and each
    // must come back unchanged through unquoteExec.
    const QString folder = QDir::tempPath() + QStringLiteral("/my programs $HOME `x` \"q\" 100%");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/ravo sync");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // AUTOSTART_CONFIG carries the parent's config home, and its presence alone sends the child
    // into the branch above.
    environment.insert(QStringLiteral("AUTOSTART_CONFIG"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--gtest_filter=Autostart.ExecQuotes*")});
    // Waits at most 30000 ms (30 seconds); a child still running at that point fails the test.
    ASSERT_TRUE(child.waitForFinished(30000));
    // A nonzero exit code means the child's test failed, and the child's output is shown with the
    // failure.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    const QStringList exec = readLines(autostartFolder() + QStringLiteral("/ravosync.desktop"))
                                 .filter(QRegularExpression(QStringLiteral("^Exec=")));
    ASSERT_EQ(exec.size(), 1);
    // The value must open with a quote, so the whole path forms one quoted argument.
    EXPECT_TRUE(exec.first().startsWith(QStringLiteral("Exec=\""))) << exec.first().toStdString();
    EXPECT_EQ(unquoteExec(exec.first().mid(5)), program);
    QFile::remove(Common::autostartEntryPath());
}

// Whatever name the setting holds, only the program's own entry is written
// or removed; the name is only shown.
TEST(Autostart, ValueNamesOnlyNameTheEntry)
{
    const QString folder = autostartFolder();
    // Removed first so the snapshot in before does not contain the program's entry.
    QFile::remove(Common::autostartEntryPath());
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/keep.desktop"), "x"));
    // before covers the whole config home, so a file written through a name like ../escape would
    // show up as a difference.
    const QStringList before = everythingBelow(qEnvironmentVariable("XDG_CONFIG_HOME"));

    for (const char* name : {".", "..", "sub/x", "../escape", "/abs", "keep", "a\nExec=evil"}) {
        Common::setApplicationAutostart(QString::fromUtf8(name), true);
        const QStringList lines = readLines(Common::autostartEntryPath());
        // The newline must be written as the two characters backslash and n, which keeps the whole
        // name on its Name line.
        EXPECT_TRUE(lines.contains(
            QStringLiteral("Name=") +
            QString::fromUtf8(name).replace(QLatin1Char('\n'), QLatin1String("\\n"))))
            << name;
        // Exactly one Exec line, so the embedded "Exec=evil" never becomes a key of its own.
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1) << name;
        Common::setApplicationAutostart(QString::fromUtf8(name), false);
        // Disabling must remove exactly what enabling wrote and leave keep.desktop and sub
        // untouched.
        EXPECT_EQ(everythingBelow(qEnvironmentVariable("XDG_CONFIG_HOME")), before) << name;
    }
    // An empty name writes nothing.
    Common::setApplicationAutostart(QString(), true);
    EXPECT_EQ(everythingBelow(qEnvironmentVariable("XDG_CONFIG_HOME")), before);
    // This is where ../escape, taken as a path, would have landed.
    EXPECT_FALSE(
        QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/escape.desktop")));
}

// Entries of other programs survive, under their names and under the
// program's own.
TEST(Autostart, AForeignEntrySurvives)
{
    const QString folder = autostartFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Backup\nExec=backup\n";
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/backup-agent.desktop"), foreign));
    for (const bool enable : {true, false}) {
        // A name equal to the foreign file's base name must neither overwrite nor remove that
        // file.
        Common::setApplicationAutostart(QStringLiteral("backup-agent"), enable);
        EXPECT_EQ(readBytes(folder + QStringLiteral("/backup-agent.desktop")), foreign);
    }

    // The same foreign bytes placed at the program's own entry path must also survive both
    // enabling and disabling.
    ASSERT_TRUE(writeFile(Common::autostartEntryPath(), foreign));
    for (const bool enable : {true, false}) {
        Common::setApplicationAutostart(QStringLiteral("RavoSync"), enable);
        EXPECT_EQ(readBytes(Common::autostartEntryPath()), foreign);
    }
    QFile::remove(Common::autostartEntryPath());
    QFile::remove(folder + QStringLiteral("/backup-agent.desktop"));
}

// An entry the disk cannot hold whole leaves the earlier one as it was:
// cut short it would lose its owner line, and no later start could replace
// or remove it.
TEST(Autostart, AnEntryTheDiskCannotHoldKeepsTheEarlierOne)
{
    Common::setApplicationAutostart(QStringLiteral("RavoSync"), true);
    const QByteArray earlier = readBytes(Common::autostartEntryPath());
    ASSERT_TRUE(earlier.contains("Name=RavoSync\n"));
    LogLines log;
    {
        // A 64-byte limit: the entry is longer than that (its Type, Name, Terminal and header
        // lines alone come close), so it cannot be written whole while the limit holds.
        zarvo::test::file_size_limit limit(64);
        ASSERT_TRUE(limit.set());
        Common::setApplicationAutostart(QStringLiteral("Renamed"), true);
    }
    // Read after the block closes, and it must match earlier byte for byte.
    EXPECT_EQ(readBytes(Common::autostartEntryPath()), earlier);
    // The failure is logged with the entry's path and the system's text for a file over the size
    // limit.
    EXPECT_TRUE(log.contains(QStringLiteral("Autostart entry not written: ") +
                             Common::autostartEntryPath() + QStringLiteral(": File too large")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    // Only the entry itself remains, with no partly written file beside it.
    EXPECT_EQ(everythingBelow(autostartFolder()), QStringList{QStringLiteral("ravosync.desktop")});

    // The kept entry is still recognised as the program's own, so disabling removes it.
    Common::setApplicationAutostart(QStringLiteral("RavoSync"), false);
    EXPECT_FALSE(QFileInfo::exists(Common::autostartEntryPath()));
}

} // namespace
