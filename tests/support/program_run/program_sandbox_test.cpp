// The sandbox reads the program's settings as the file holds them at that
// moment, however the program rewrote it.
#include "tests/support/program_run/program_sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>

namespace RavoSync::Test {
namespace {

// Replaces the file as the program's settings store does (a new file renamed
// over the old one), with the time stamp given.
bool writeSettings(const QString& file, const QByteArray& text, const QDateTime& stamp)
{
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(text) != text.size() || !save.commit())
        return false;
    QFile written(file);
    return written.open(QIODevice::ReadWrite) &&
           written.setFileTime(stamp, QFileDevice::FileModificationTime);
}

// A state rewritten to one of the same length within one time stamp of the
// file (the program stores a run under way, then ends it as failed, a few
// milliseconds apart): the later value is read, not the one read before.
TEST(ProgramSandbox, ASettingIsReadAsTheFileHoldsItNow)
{
    ProgramSandbox sandbox;
    ASSERT_TRUE(sandbox.ready());
    const QString file = sandbox.settingsFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addSecs(-60);

    ASSERT_TRUE(writeSettings(file, "[General]\n80=\"4;2026-12-13T14:52:09Z\"\n", stamp));
    EXPECT_EQ(sandbox.setting(QStringLiteral("80")).toString().toStdString(),
              "4;2026-12-13T14:52:09Z");
    ASSERT_TRUE(writeSettings(file, "[General]\n80=\"6;2026-12-13T14:52:09Z\"\n", stamp));
    EXPECT_EQ(sandbox.setting(QStringLiteral("80")).toString().toStdString(),
              "6;2026-12-13T14:52:09Z");
}

} // namespace
} // namespace RavoSync::Test
