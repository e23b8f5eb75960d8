/*
 * Tests the logger against a clock the fixture controls: each test sets the time with setNow, and
 * lines logged go to the file named for that day, to the debug output and to the SIGNAL_logPrint
 * signal. TearDown drops the logger, which writes the footer, and then resets the clock source, so
 * every test starts without a logger. The tests cover the header and footer, the day rollover,
 * removal of old files, a file that cannot be opened, concurrent first use, scope tracing, the
 * folding of repeated lines and the byte limit per day.
 */
#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "connectlib/logging/funclogc.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "tests/connectlib/support/ktlib_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using ConnectLib::Logger;
using namespace ConnectLib::Test;

namespace {

// The 82-character rule that frames both the header and the footer in the expected lines.
const QString ruler(82, QLatin1Char('='));

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logger reads m_now through this lambda, so a later setNow moves the logger's time
        // between calls.
        ConnectLib::Clock::setSource([this] { return m_now; });
    }
    void TearDown() override
    {
        // The drop comes before the reset because the footer's "Application closed at" is stamped
        // from the clock, which must still be the test's time.
        Logger::drop();
        ConnectLib::Clock::setSource({});
    }

    void setNow(const QString& stamp)
    {
        // An ASSERT inside this helper returns only from the helper, so the calling test goes on
        // even with an invalid time.
        m_now = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        ASSERT_TRUE(m_now.isValid()) << stamp.toStdString();
    }
    static QString logFile(const QString& day)
    {
        return ConnectLib::Common::getLogPath() + QStringLiteral("/rs_") + day +
               QStringLiteral(".log");
    }
    // These are the eight lines written when a logger is created: an empty line, the rule, the
    // start time in dd.MM.yyyy form, the Qt and OS versions, the log folder with a final slash,
    // the rule again, and an empty line.
    static QStringList headerFor(const QString& started)
    {
        return {QString(),
                ruler,
                QStringLiteral("Application started at: ") + started,
                QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion()),
                QStringLiteral("OS version: ") + QSysInfo::prettyProductName(),
                QStringLiteral("Logfile path: ") + ConnectLib::Common::getLogPath() +
                    QLatin1Char('/'),
                ruler,
                QString()};
    }

    QDateTime m_now;
};

TEST_F(LoggerTest, LinesGoToTodaysFileTheDebugOutputAndTheSignal)
{
    setNow(QStringLiteral("2026-03-14 10:00:00"));
    QStringList signalled;
    QObject::connect(Logger::instance(), &Logger::SIGNAL_logPrint,
                     [&](const QString& line) { signalled << line; });

    // Collects Qt messages so the debug copy of each line can be checked.
    MessageCapture messages;
    Logger::instance()->logPrint(QStringLiteral("hello"));
    // An empty line is still written to the file and sent on the signal.
    Logger::instance()->logPrint(QString());

    const QString file = logFile(QStringLiteral("20260314"));
    EXPECT_EQ(Logger::instance()->getCurrentFile(), file);
    // With the user's state, so a reboot keeps it.
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_STATE_HOME") +
                                QStringLiteral("/ravosync/logs/")));
    const QStringList lines = readLines(file);
    ASSERT_GE(lines.size(), 2);
    // Only the last two lines are compared, because the header comes before them.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{QStringLiteral("hello"), QString()}));
    EXPECT_EQ(signalled, (QStringList{QStringLiteral("hello"), QString()}));
    EXPECT_TRUE(messages.contains(QtDebugMsg, QStringLiteral("hello")));
}

TEST_F(LoggerTest, HeaderFooterAndSecondHeaderAfterDrop)
{
    setNow(QStringLiteral("2026-03-14 08:05:09"));
    // The first drop has no logger to close, so no footer is written and no file is created.
    Logger::drop(); // no logger yet: nothing happens
    const QString file = logFile(QStringLiteral("20260314"));
    EXPECT_FALSE(QFile::exists(file));

    Logger::instance()->logPrint(QStringLiteral("first run"));
    setNow(QStringLiteral("2026-03-14 09:00:01"));
    Logger::drop();
    setNow(QStringLiteral("2026-03-14 09:30:00"));
    Logger::instance();

    QStringList expected = headerFor(QStringLiteral("14.03.2026 08:05:09"));
    // The footer has four lines (empty, rule, close time, rule), and the second header is appended
    // to the same day's file.
    expected << QStringLiteral("first run") << QString() << ruler
             << QStringLiteral("Application closed at: 14.03.2026 09:00:01") << ruler;
    expected << headerFor(QStringLiteral("14.03.2026 09:30:00"));
    EXPECT_EQ(readLines(file), expected);
}

TEST_F(LoggerTest, FirstLineOfANewDayStartsANewFileWithoutHeader)
{
    setNow(QStringLiteral("2026-03-14 23:59:59"));
    Logger::instance()->logPrint(QStringLiteral("before midnight"));
    setNow(QStringLiteral("2026-03-15 00:00:01"));
    Logger::instance()->logPrint(QStringLiteral("after midnight"));

    EXPECT_EQ(Logger::instance()->getCurrentFile(), logFile(QStringLiteral("20260315")));
    EXPECT_EQ(readLines(logFile(QStringLiteral("20260315"))),
              QStringList{QStringLiteral("after midnight")});
    EXPECT_EQ(readLines(logFile(QStringLiteral("20260314"))).last(),
              QStringLiteral("before midnight"));
}

TEST_F(LoggerTest, CreationRemovesFilesMoreThanTwentyDaysOld)
{
    setNow(QStringLiteral("2026-03-14 12:00:00"));
    const QString dir = ConnectLib::Common::getLogPath();
    struct Row {
        QString name;
        int ageDays;
        bool removed;
    };
    // Each row gives a name, an age in days and whether creation removes the file. Only names of
    // the form rs_ plus eight digits plus .log are removed, and only when they are more than 20
    // days old.
    const std::vector<Row> rows = {
        {QStringLiteral("rs_20260221.log"), 21, true},
        {QStringLiteral("rs_20250101.log"), 400, true},
        {QStringLiteral("rs_20260222.log"), 20, false},
        {QStringLiteral("rs_2026.log"), 30, false},
        {QStringLiteral("other.log"), 30, false},
        {QStringLiteral("rs_20260101.txt"), 30, false},
    };
    for (const Row& row : rows) {
        const QString path = dir + QLatin1Char('/') + row.name;
        ASSERT_TRUE(writeFile(path, "old\n"));
        // Early in the day, so the calendar-day count is what matters.
        ASSERT_TRUE(setModified(path, m_now.addDays(-row.ageDays).addSecs(-11 * 3600)));
    }

    // Creating the logger runs the cleanup, and each file it removes is noted once in today's
    // file.
    Logger::instance();

    const QStringList lines = readLines(logFile(QStringLiteral("20260314")));
    for (const Row& row : rows) {
        const QString path = dir + QLatin1Char('/') + row.name;
        EXPECT_EQ(QFile::exists(path), !row.removed) << row.name.toStdString();
        EXPECT_EQ(lines.count(QStringLiteral("Removing logfile: ") + path), row.removed ? 1 : 0)
            << row.name.toStdString();
    }
}

TEST_F(LoggerTest, UnopenableFileStillReachesSignalAndNextDayRecovers)
{
    setNow(QStringLiteral("2026-03-14 12:00:00"));
    // A folder where today's file should be.
    ASSERT_TRUE(QDir().mkpath(logFile(QStringLiteral("20260314"))));
    MessageCapture messages;
    QStringList signalled;
    QObject::connect(Logger::instance(), &Logger::SIGNAL_logPrint,
                     [&](const QString& line) { signalled << line; });
    EXPECT_TRUE(messages.contains(QtDebugMsg, QStringLiteral("Logger file open failed!")));

    Logger::instance()->logPrint(QStringLiteral("lost"));
    setNow(QStringLiteral("2026-03-15 08:00:00"));
    // On the next day the logger opens that day's file and takes lines again, while the line lost
    // on the failed day still reached the signal.
    Logger::instance()->logPrint(QStringLiteral("kept"));

    EXPECT_EQ(signalled, (QStringList{QStringLiteral("lost"), QStringLiteral("kept")}));
    EXPECT_EQ(readLines(logFile(QStringLiteral("20260315"))), QStringList{QStringLiteral("kept")});
}

TEST_F(LoggerTest, ConcurrentFirstUseCreatesOneLogger)
{
    setNow(QStringLiteral("2026-03-14 12:00:00"));
    std::vector<Logger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight threads race on the first call to instance(). They must all receive the same pointer,
    // and the header must be written only once.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Logger::instance(); });
    for (std::thread& thread : threads)
        thread.join();

    for (Logger* logger : seen)
        EXPECT_EQ(logger, seen.front());
    const QStringList lines = readLines(logFile(QStringLiteral("20260314")));
    EXPECT_EQ(lines.filter(QStringLiteral("Application started at: ")).size(), 1);
}

TEST_F(LoggerTest, ScopeTracerLogsEntryAndExit)
{
    setNow(QStringLiteral("2026-03-14 12:00:00"));
    {
        // Construction writes the ENTRY line and the end of the scope writes the EXIT line with
        // the elapsed milliseconds, both after the given prefix.
        ConnectLib::funclogc trace(QStringLiteral("[pre]"), "readFile");
        Logger::instance()->logPrint(QStringLiteral("inside"));
    }
    QStringList lines = readLines(logFile(QStringLiteral("20260314")));
    ASSERT_GE(lines.size(), 3);
    lines = lines.mid(lines.size() - 3);
    EXPECT_EQ(lines[0], QStringLiteral("[pre] [ENTRY] readFile"));
    EXPECT_EQ(lines[1], QStringLiteral("inside"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[pre\\] \\[EXIT\\] readFile \\[\\d+ms\\]$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
}

// A day's file after its header and before its footer.
QStringList bodyOf(const QStringList& lines)
{
    const int header = 8;
    const int footer = 4;
    // A file shorter than the 8-line header plus the 4-line footer yields an empty body.
    if (lines.size() < header + footer)
        return {};
    return lines.mid(header, lines.size() - header - footer);
}

struct Logged {
    // The offset in seconds from the test's base time of 10:00:00.
    int second; // after 10:00:00
    QString text;
};

struct RepeatRow {
    const char* name;
    std::vector<Logged> logged;
    int closeSecond;
    std::vector<Logged> written; // the file's body; "@" means the text as logged
};

// Combines the clock fixture with the row parameter.
class LoggerRepeatTest : public LoggerTest, public ::testing::WithParamInterface<RepeatRow> {};

// "[time] [pid] text" as the library writes it at second s.
QString prefixed(const QDateTime& base, const Logged& line)
{
    // The clock is pinned to that second so that the prefix carries it. Callers must point the
    // source back at m_now afterwards, as the loop below does.
    ConnectLib::Clock::setSource([at = base.addSecs(line.second)] { return at; });
    return ConnectLib::appendLogPrefix(line.text);
}

TEST_P(LoggerRepeatTest, RepeatedLinesAreWrittenOnceWithACount)
{
    const RepeatRow& row = GetParam();
    setNow(QStringLiteral("2026-03-14 10:00:00"));
    const QDateTime base = m_now;
    Logger::instance();
    QStringList signalled;
    QObject::connect(Logger::instance(), &Logger::SIGNAL_logPrint,
                     [&](const QString& line) { signalled << line; });
    QStringList sent;
    for (const Logged& line : row.logged) {
        sent << prefixed(base, line);
        // Each line is stamped at its own second and then logged with the logger's time at that
        // same second, so that the repeat timing sees the row's seconds.
        ConnectLib::Clock::setSource([this] { return m_now; });
        m_now = base.addSecs(line.second);
        Logger::instance()->logPrint(sent.last());
    }
    m_now = base.addSecs(row.closeSecond);
    // The drop writes any pending repeat count, stamped at closeSecond, before the footer.
    Logger::drop();

    QStringList expected;
    for (const Logged& line : row.written)
        expected << prefixed(base, line);
    EXPECT_EQ(bodyOf(readLines(logFile(QStringLiteral("20260314")))), expected);
    // The signal still tells every line.
    EXPECT_EQ(signalled, sent);
}

const QString lineA = QStringLiteral("Link to 10.0.0.7:3000 ended: no answer");
const QString lineB = QStringLiteral("Link to 10.0.0.8:3000 ended: no answer");

// The sent lines carry different time stamps, yet the same text still counts as a repeat. In
// LongRunCountedEachInterval, the repeat at 61 seconds, 61 after the written line at 0, writes the
// count of 2 (the lines at 30 and 61). The repeat at 200 then writes a count of 2 for the lines at
// 62 and 200.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoggerRepeatTest,
    ::testing::Values(
        RepeatRow{"RunThenDifferentLine",
                  {{0, lineA}, {1, lineA}, {2, lineA}, {3, lineA}, {4, lineB}},
                  5,
                  {{0, lineA}, {4, QStringLiteral("Last line repeated 3 more times")}, {4, lineB}}},
        RepeatRow{"DifferentLinesAllWritten",
                  {{0, lineA}, {0, lineB}, {1, lineA}, {1, lineB}},
                  2,
                  {{0, lineA}, {0, lineB}, {1, lineA}, {1, lineB}}},
        RepeatRow{"RunCountedAtClose",
                  {{0, lineA}, {0, lineA}},
                  9,
                  {{0, lineA}, {9, QStringLiteral("Last line repeated 1 more time")}}},
        RepeatRow{"LongRunCountedEachInterval",
                  {{0, lineA}, {30, lineA}, {61, lineA}, {62, lineA}, {200, lineA}},
                  201,
                  {{0, lineA},
                   {61, QStringLiteral("Last line repeated 2 more times")},
                   {200, QStringLiteral("Last line repeated 2 more times")}}},
        // The same text at another time is a repeat; an empty line is text too.
        RepeatRow{
            "EmptyTextRepeats",
            {{0, QString()}, {0, QString()}, {1, lineA}},
            2,
            {{0, QString()}, {1, QStringLiteral("Last line repeated 1 more time")}, {1, lineA}}}),
    [](const ::testing::TestParamInfo<RepeatRow>& info) { return std::string(info.param.name); });

struct BoundRow {
    const char* name;
    // The byte limit for one day's file.
    qint64 limit;
    // The length each line is padded to with 'x'.
    int lineBytes;
    int lines;
    bool expectDrops;
};

class LoggerBoundTest : public LoggerTest, public ::testing::WithParamInterface<BoundRow> {};

TEST_P(LoggerBoundTest, AFullDayDropsFurtherLinesAndCountsThem)
{
    const BoundRow& row = GetParam();
    setNow(QStringLiteral("2026-03-14 10:00:00"));
    Logger::instance()->setDayLimit(row.limit);
    QStringList sent;
    for (int i = 0; i < row.lines; ++i) {
        // Distinct lines, as from many devices, so nothing coalesces.
        QString line = QStringLiteral("Device %1 appeared ").arg(i);
        // A line already longer than lineBytes is left as it is, because of max(0, …).
        line += QString(std::max(0, row.lineBytes - line.size()), QLatin1Char('x'));
        sent << line;
        Logger::instance()->logPrint(line);
    }
    Logger::drop();

    const QString file = logFile(QStringLiteral("20260314"));
    // The file, header and footer included, stays within the limit.
    EXPECT_LE(QFileInfo(file).size(), row.limit);
    const QStringList lines = readLines(file);
    int kept = 0;
    for (const QString& line : sent)
        kept += lines.count(line);
    // One line notes that the limit was reached, and one counts the lines dropped after it.
    const QStringList noted = lines.filter(QStringLiteral("bytes a day reached"));
    const QStringList counted = lines.filter(QStringLiteral("Lines dropped after"));
    if (!row.expectDrops) {
        EXPECT_EQ(kept, row.lines);
        EXPECT_TRUE(noted.isEmpty());
        EXPECT_TRUE(counted.isEmpty());
        return;
    }
    EXPECT_LT(kept, row.lines);
    ASSERT_EQ(noted.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(counted.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // The captures are the limit, the number of dropped lines and their bytes.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("limit of (\\d+) bytes: (\\d+) \\((\\d+) bytes\\)$"))
            .match(counted.first());
    ASSERT_TRUE(match.hasMatch()) << counted.first().toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), row.limit);
    // Dropped lines are the sent lines that are not found in the file.
    EXPECT_EQ(match.captured(2).toInt(), row.lines - kept);
    // The footer still closes the file.
    EXPECT_TRUE(lines.last() == ruler);
}

// UnderTheLimit sends about 200 × 100 = 20000 bytes against 1 MiB. FullDay sends the same against
// 8192 bytes, and ManyDevices sends about 800000 bytes against 16384. In HugeLine, the single
// 100000-character line can never fit in 8192 bytes.
INSTANTIATE_TEST_SUITE_P(Rows, LoggerBoundTest,
                         ::testing::Values(BoundRow{"UnderTheLimit", 1 << 20, 100, 200, false},
                                           BoundRow{"FullDay", 8192, 100, 200, true},
                                           BoundRow{"ManyDevices", 16384, 40, 20000, true},
                                           // One line larger than the whole day's limit.
                                           BoundRow{"HugeLine", 8192, 100000, 1, true}),
                         [](const ::testing::TestParamInfo<BoundRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LoggerTest, DefaultDayLimitIsBounded)
{
    setNow(QStringLiteral("2026-03-14 10:00:00"));
    EXPECT_EQ(Logger::instance()->dayLimit(), Logger::defaultDayLimit);
    EXPECT_GT(Logger::defaultDayLimit, 0);
    // The default must be positive and at most 64 MiB.
    EXPECT_LE(Logger::defaultDayLimit, 64 * 1024 * 1024);
}

TEST_F(LoggerTest, ANewDayWritesTheOldDaysCountAndTakesLinesAgain)
{
    setNow(QStringLiteral("2026-03-14 23:00:00"));
    Logger::instance()->setDayLimit(4096);
    // 100 lines of about 68 characters each make roughly 6800 bytes, which is past the 4096 limit,
    // so some of them are dropped.
    for (int i = 0; i < 100; ++i)
        Logger::instance()->logPrint(QStringLiteral("line %1 ").arg(i) + QString(60, 'x'));
    setNow(QStringLiteral("2026-03-15 00:00:01"));
    Logger::instance()->logPrint(QStringLiteral("after midnight"));

    const QString oldFile = logFile(QStringLiteral("20260314"));
    EXPECT_LE(QFileInfo(oldFile).size(), 4096);
    // At the rollover, the old day's drop count is the last line written to its file. The new day
    // starts with only the new line and no header.
    EXPECT_TRUE(readLines(oldFile).last().contains(QStringLiteral("Lines dropped after")))
        << readLines(oldFile).last().toStdString();
    EXPECT_EQ(readLines(logFile(QStringLiteral("20260315"))),
              QStringList{QStringLiteral("after midnight")});
}

} // namespace
