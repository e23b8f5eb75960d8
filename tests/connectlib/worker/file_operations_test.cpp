// Reads, writes, merges, directory creation, removals and the copy of local
// files to a device, on a worker over the device model or a scripted
// connection.
#include "connectlib/common/clock.h"
#include "connectlib/common/common.h"
#include "devicelib/errors/errors.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/device_fixture.h"
#include "tests/connectlib/worker/error_cases.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace ConnectLib {
namespace {

using Test::ask;
using Test::flagsOf;
using zarvo::test::connection_action;
using zarvo::test::connection_op;

// Bytes 0..255 over and over: zero bytes and every other value.
QByteArray binary(int size)
{
    // 7 is odd, so i*7 % 256 runs through every byte value once in each 256 steps, with zero at i
    // = 0, 256, 512 and so on. For example, i = 37 gives 259 % 256 = 3.
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i * 7 % 256);
    return out;
}

std::string stdBytes(const QByteArray& data)
{
    // The size is passed explicitly so that zero bytes inside the data are kept rather than ending
    // the string.
    return std::string(data.constData(), std::size_t(data.size()));
}

// The "CPStateFlag: " lines that flags give.
QStringList flagLines(CPStateFlags flags)
{
    // stringFromStateFlags gives comma-separated names. OK is dropped and the rest are prefixed as
    // the worker logs them, so empty or OK-only flags give an empty list. The order is that of the
    // names, which the tests compare against log order.
    QStringList lines;
    for (const QString& name :
         Common::stringFromStateFlags(flags).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        if (name != QLatin1String("OK"))
            lines.append(QStringLiteral("CPStateFlag: ") + name);
    }
    return lines;
}

QStringList flagLinesIn(const QStringList& log)
{
    // Only the flag lines are kept, in the order they were logged.
    return log.filter(QRegularExpression(QStringLiteral("^CPStateFlag: ")));
}

const Test::ErrorCase& errorNamed(const char* name)
{
    // The search is linear by name. An unknown name throws invalid_argument, so a misspelt table
    // row fails loudly instead of injecting nothing.
    const auto found =
        std::find_if(std::begin(Test::errorCases), std::end(Test::errorCases),
                     [&](const Test::ErrorCase& c) { return std::strcmp(c.name, name) == 0; });
    if (found == std::end(Test::errorCases))
        throw std::invalid_argument(name);
    return *found;
}

class FileOperations : public Test::DeviceFixture {
protected:
    // ask runs the slot on the worker's thread and waits for SIGNAL_fileRead. The result's first
    // element must echo the request's record, and the second element is the content.
    CPStateFlags read(const QString& path, QByteArray* content = nullptr)
    {
        const TCData d = record();
        const auto result = ask(thread(), &TCWorker::SIGNAL_fileRead,
                                [d, path](TCWorker* w) { w->SLOT_readFile(d, path); });
        EXPECT_EQ(std::get<0>(result), d);
        if (content)
            *content = std::get<1>(result);
        return flagsOf(result);
    }
    // The written byte count is the second element of SIGNAL_fileWrote's result.
    CPStateFlags write(const QString& path, const QByteArray& data, qlonglong* bytes = nullptr)
    {
        const TCData d = record();
        const auto result = ask(thread(), &TCWorker::SIGNAL_fileWrote,
                                [d, path, data](TCWorker* w) { w->SLOT_writeFile(d, path, data); });
        if (bytes)
            *bytes = std::get<1>(result);
        return flagsOf(result);
    }
    CPStateFlags merge(const QString& path, const QByteArray& data)
    {
        const TCData d = record();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_fileMerged,
                           [d, path, data](TCWorker* w) { w->SLOT_mergeFile(d, path, data); }));
    }
    // The QByteArray given to the slot is not what reaches the device. LocalFileToTheDevice checks
    // the device file against the source file's bytes, and the answer comes on SIGNAL_fileWrote
    // like a write.
    CPStateFlags writeOffline(const QString& source, const QString& target,
                              qlonglong* bytes = nullptr)
    {
        const TCData d = record();
        const auto result = ask(thread(), &TCWorker::SIGNAL_fileWrote, [=](TCWorker* w) {
            w->SLOT_writeOfflineFileToTC(d, source, target, QByteArray("ignored"));
        });
        if (bytes)
            *bytes = std::get<1>(result);
        return flagsOf(result);
    }
    CPStateFlags create(const QString& path)
    {
        const TCData d = record();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_directoryCreated,
                           [d, path](TCWorker* w) { w->SLOT_createDirectory(d, path); }));
    }
    CPStateFlags removeEntries(const QStringList& entries)
    {
        const TCData d = record();
        return flagsOf(ask(thread(), &TCWorker::SIGNAL_entriesRemoved,
                           [d, entries](TCWorker* w) { w->SLOT_removeEntries(d, entries); }));
    }

    // This folder holds the local source files for offline writes and putLocalFile.
    zarvo::test::temp_dir m_dir;
};

TEST_F(FileOperations, BinaryContentCrossesByteExactBothWays)
{
    zarvo::emulator::device_model& model = publishModel();
    // 256 is one full cycle of binary's pattern, and 3 MiB + 17 is a large size that is not a
    // round multiple. Each size crosses in both directions.
    for (int size : {1, 256, 3 * 1024 * 1024 + 17}) {
        const QByteArray data = binary(size);
        model.put_file("/U/0/IN.BIN", stdBytes(data));
        QByteArray content;
        EXPECT_EQ(read(QStringLiteral("/U/0/IN.BIN"), &content), OK) << size;
        EXPECT_TRUE(content == data) << size;

        qlonglong bytes = 0;
        EXPECT_EQ(write(QStringLiteral("/U/0/OUT.BIN"), data, &bytes), OK) << size;
        EXPECT_EQ(bytes, size);
        EXPECT_EQ(model.file("/U/0/OUT.BIN"), stdBytes(data)) << size;
    }
    // A successful transfer logs no CPStateFlag lines at all.
    EXPECT_TRUE(flagLinesIn(log.lines()).isEmpty());
}

// What a worker signal carries outside the call of the request being asked
// (an answer to an earlier request that came after its wait, say) is never
// taken for that request's answer.
TEST_F(FileOperations, AnAnswerFromOutsideTheRequestIsNeverTakenForIt)
{
    zarvo::emulator::device_model& model = publishModel();
    model.put_file("/U/0/OWN.TXT", "own");
    // The model holds its first file get until released, so the request is surely in flight when
    // the stray signal is emitted.
    const auto stall =
        model.script_stall(zarvo::emulator::match::file(zarvo::emulator::command::get), 1);
    TCWorker* const w = worker();
    const TCData d = record();
    // While the request is at the device, the signal comes from elsewhere.
    std::thread late([&] {
        // If the stall is never reached, nothing is emitted. The stall is released either way so
        // the read cannot stay blocked.
        if (stall->wait_reached(1))
            emit w->SIGNAL_fileRead(d, QByteArray("late"), GENERAL_ERROR);
        stall->release();
    });
    QByteArray content;
    EXPECT_EQ(read(QStringLiteral("/U/0/OWN.TXT"), &content), OK);
    late.join();
    // The read must return the file's own bytes and OK, not "late" and GENERAL_ERROR.
    EXPECT_EQ(content, QByteArray("own"));
}

TEST_F(FileOperations, TheDeviceModelsAnswers)
{
    zarvo::emulator::device_model& model = publishModel();
    // bytes starts at -5 so that a write which never set it would show.
    qlonglong bytes = -5;
    EXPECT_EQ(write(QStringLiteral("/U/0/T.TXT"), "abc", &bytes), OK);
    EXPECT_EQ(bytes, 3);

    // content starts non-empty so that a failed read is seen to clear it.
    QByteArray content = "x";
    EXPECT_EQ(read(QStringLiteral("/U/0/NONE.TXT"), &content),
              FILE_OR_DIR_NOT_FOUND | FILE_OPERATION_FAILED);
    EXPECT_TRUE(content.isEmpty());

    // One pass from the left: three slashes in a row become two, which the
    // device library then reads as one.
    EXPECT_EQ(create(QStringLiteral("/U/0//S")), OK);
    EXPECT_TRUE(model.is_directory("/U/0/S"));

    log.clear();
    // Creating the same directory a second time is refused.
    EXPECT_EQ(create(QStringLiteral("/U/0/S")), DIRECTORY_EXISTS | FILE_OPERATION_FAILED);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Directory already exists!")));
    // Both flags are logged, with FILE_OPERATION_FAILED before DIRECTORY_EXISTS.
    EXPECT_EQ(flagLinesIn(log.lines()),
              (QStringList{"CPStateFlag: FILE_OPERATION_FAILED", "CPStateFlag: DIRECTORY_EXISTS"}));

    model.put_file("/U/0/M.TXT", "");
    // One entry exists and one does not. The OK from the first removal stays, GENERAL_ERROR is
    // added for the second, and the missing path is logged.
    EXPECT_EQ(removeEntries({QStringLiteral("/U/0/M.TXT"), QStringLiteral("/U/0/GONE.TXT")}),
              OK | GENERAL_ERROR);
    EXPECT_FALSE(model.file("/U/0/M.TXT"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Failed remove: /U/0/GONE.TXT")));

    // Once the connection has gone, a read finds no session.
    withdraw();
    EXPECT_EQ(read(QStringLiteral("/U/0/T.TXT")), TC_CONNECTION_LOST | FILE_OPERATION_FAILED);
}

// The file-operation family: each class injected into each of the five
// operations. Row 7 is invalid content for the transfers and an invalid
// parameter for directory creation; a read has neither row 7 nor disk full.
struct FamilyRow {
    // Each column holds raw flag bits, which the test turns into CPStateFlags through a pointer to
    // the column.
    const char* error;
    int read;
    int transfer; // write, merge, local file to device
    int create;
};

// The read column never holds a value beyond the general failure for invalid content, invalid
// parameter or disk full, unlike the other two columns.
const FamilyRow fileFamily[] = {
    {"try_again", 0x100010, 0x100010, 0x100010},
    {"wait_for_idling", 0x200010, 0x200010, 0x200010},
    {"device_busy", 0x40010, 0x40010, 0x40010},
    {"system_busy", 0x80010, 0x80010, 0x80010},
    {"operation_canceled", 0x14, 0x14, 0x14},
    {"no_such_file_or_directory", 0x30, 0x30, 0x30},
    {"no_such_user", 0x30, 0x30, 0x30},
    {"invalid_content", 0x12, 0x2010, 0x12},
    {"invalid_parameter", 0x12, 0x12, 0x8010},
    {"disk_full", 0x12, 0x1010, 0x1010},
    {"link_lost", 0x810, 0x810, 0x810},
    {"session_expired", 0x810, 0x810, 0x810},
    {"operation_timed_out", 0x10010, 0x10010, 0x10010},
    {"bad_data", 0x12, 0x12, 0x12},
    {"directory_exists", 0x12, 0x12, 0x12},
    {"std::runtime_error", 0x12, 0x12, 0x12},
};

TEST_F(FileOperations, FileOperationFamilyForEachOperation)
{
    zarvo::test::fake_connection& connection = publishFake();
    // This local file is the source for the offline-write operation.
    const QString source = ConnectLib::Test::qpath(m_dir / "source.bin");
    ASSERT_TRUE(ConnectLib::Test::writeFile(source, "local bytes"));

    // op names the connection call that the injected error replaces. The offline write goes
    // through the same write call as a direct write.
    struct Operation {
        const char* name;
        connection_op op;
        int FamilyRow::*expected;
        std::function<CPStateFlags()> run;
    };
    const Operation operations[] = {
        {"read", connection_op::read, &FamilyRow::read,
         [&] { return read(QStringLiteral("/A.TXT")); }},
        {"write", connection_op::write, &FamilyRow::transfer,
         [&] { return write(QStringLiteral("/A.TXT"), "abc"); }},
        {"merge", connection_op::merge, &FamilyRow::transfer,
         [&] { return merge(QStringLiteral("/A.TXT"), "abc"); }},
        {"offline write", connection_op::write, &FamilyRow::transfer,
         [&] { return writeOffline(source, QStringLiteral("/A.TXT")); }},
        {"create", connection_op::create, &FamilyRow::create,
         [&] { return create(QStringLiteral("/D")); }},
    };
    for (const Operation& operation : operations) {
        for (const FamilyRow& row : fileFamily) {
            // Scripted actions are used one per call in order, so each row's error meets exactly
            // one run of the operation.
            connection.script(operation.op, connection_action::runs(errorNamed(row.error).raise));
            log.clear();
            // The pointer to member picks this operation's column from the row.
            const CPStateFlags expected(row.*operation.expected);
            EXPECT_EQ(operation.run(), expected) << operation.name << " " << row.error;
            // The logged flag lines must match the returned flags name for name.
            EXPECT_EQ(flagLinesIn(log.lines()), flagLines(expected))
                << operation.name << " " << row.error;
        }
        // And with nothing injected.
        EXPECT_EQ(operation.run(), OK) << operation.name;
    }
}

// The removal family, and what each removal slot makes of its value.
TEST_F(FileOperations, RemovalFamilyWithEachSlotsAdjustment)
{
    zarvo::test::fake_connection& connection = publishFake();
    struct Row {
        // answer is what the device returns when no error is thrown, and value is the raw result
        // before each slot's adjustment.
        const char* error; // null: the device answers without an error
        bool answer;
        int value;
    };
    const Row rows[] = {
        {nullptr, true, 0x1},
        {nullptr, false, 0x2},
        {"try_again", true, 0x100000},
        {"wait_for_idling", true, 0x200000},
        {"device_busy", true, 0x40000},
        {"system_busy", true, 0x80000},
        {"operation_canceled", true, 0x4},
        {"no_such_file_or_directory", true, 0x20},
        {"link_lost", true, 0x800},
        {"session_expired", true, 0x800},
        {"operation_timed_out", true, 0x10000},
        {"invalid_parameter", true, 0x2},
        {"std::runtime_error", true, 0x2},
    };
    using Signal = void (TCWorker::*)(TCData, CPStateFlags);
    struct Slot {
        const char* name;
        Signal signal;
        void (TCWorker::*slot)(TCData, QString);
        std::function<int(int)> adjust;
    };
    // fileOperation keeps 0x1 as it is and adds 0x10 to every other value. For example, 0x20
    // becomes 0x30, the value in fileFamily's no_such_file_or_directory row.
    const auto fileOperation = [](int v) { return v == 0x1 ? v : v | 0x10; };
    // removeEntry also keeps 0x4 (the cancel row) unadjusted, and removeEntries reports each value
    // as it is.
    const Slot removals[] = {
        {"removeFile", &TCWorker::SIGNAL_fileRemoved, &TCWorker::SLOT_removeFile, fileOperation},
        {"removeDirectory", &TCWorker::SIGNAL_directoryRemoved, &TCWorker::SLOT_removeDirectory,
         fileOperation},
        {"removeEntry", &TCWorker::SIGNAL_entryRemoved, &TCWorker::SLOT_removeEntry,
         [](int v) { return v == 0x1 || v == 0x4 ? v : v | 0x10; }},
        {"removeEntries", &TCWorker::SIGNAL_entriesRemoved, nullptr, [](int v) { return v; }},
    };
    const TCData d = record();
    for (const Slot& slot : removals) {
        for (const Row& row : rows) {
            connection.script(connection_op::remove,
                              row.error ? connection_action::runs(errorNamed(row.error).raise)
                                        : connection_action::returns(row.answer));
            log.clear();
            // A null slot means removeEntries, whose slot takes a list, so it is called with the
            // single entry.
            const auto call = slot.slot;
            // The capture is by value because the lambda runs on the worker's thread.
            const CPStateFlags flags = flagsOf(ask(thread(), slot.signal, [=](TCWorker* w) {
                if (call)
                    (w->*call)(d, QStringLiteral("/X"));
                else
                    w->SLOT_removeEntries(d, {QStringLiteral("/X")});
            }));
            const CPStateFlags expected(slot.adjust(row.value));
            EXPECT_EQ(flags, expected) << slot.name << " " << (row.error ? row.error : "answer");
            EXPECT_EQ(flagLinesIn(log.lines()), flagLines(expected)) << slot.name;
        }
    }
    // An empty list gives empty flags, not even OK, since no removal was tried.
    EXPECT_EQ(removeEntries({}), CPStateFlags());
}

TEST_F(FileOperations, EveryEntryOfAListIsAttempted)
{
    zarvo::test::fake_connection& connection = publishFake();
    // A cancel that came between two entries meets the second one's
    // transfer; the one after goes through again.
    connection.script(connection_op::remove, connection_action::returns(true));
    connection.script(connection_op::remove,
                      connection_action::throws(zarvo::operation_canceled()));
    connection.script(connection_op::remove, connection_action::returns(true));
    // The cancel on the second entry adds CANCELLED beside the OK of the others.
    EXPECT_EQ(removeEntries({"/A", "/B", "/C"}), OK | CANCELLED);
    std::size_t removals = 0;
    // The connection's calls count three removals, so the cancel did not stop the list.
    for (const auto& call : connection.calls())
        removals += call.op == connection_op::remove ? 1 : 0;
    EXPECT_EQ(removals, 3u);

    // The device goes after the first entry: the guard is emptied between
    // entries (the worker's own thread already holds it, so this does not
    // wait) and the rest find no session.
    connection.script(connection_op::remove,
                      connection_action::runs([this] { guard().nullify(); }));
    // The two entries after the first find no session, and each logs its own expired-session line.
    EXPECT_EQ(removeEntries({"/D", "/E", "/F"}), OK | TC_CONNECTION_LOST);
    EXPECT_EQ(log.errors().filter(QStringLiteral("Session expired exception thrown.")).size(), 2);
}

TEST_F(FileOperations, LocalFileToTheDevice)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString source = ConnectLib::Test::qpath(m_dir / "big.bin");
    const QByteArray data = binary(5000000);
    ASSERT_TRUE(ConnectLib::Test::writeFile(source, data));

    // The clock moves two seconds while the device takes the file.
    const QDateTime start = QDateTime::currentDateTime();
    std::atomic<int> clockSeconds{0};
    // The source reads an atomic because the device thread sets it while the worker's thread reads
    // the clock.
    Clock::setSource([&] { return start.addSecs(clockSeconds.load()); });
    const auto stall =
        model.script_stall(zarvo::emulator::match::file(zarvo::emulator::command::put), 1);
    // Once the put is held, the clock moves 2 s and the put is released. The worker's duration is
    // therefore 2 s, and 5,000,000 bytes / 2 s / 1,000,000 gives the 2.5 logged.
    std::thread device([&] {
        if (stall->wait_reached(1))
            clockSeconds = 2;
        stall->release();
    });
    qlonglong bytes = 0;
    EXPECT_EQ(writeOffline(source, QStringLiteral("/U/0/BIG.BIN"), &bytes), OK);
    device.join();
    EXPECT_EQ(bytes, 5000000);
    EXPECT_EQ(model.file("/U/0/BIG.BIN"), stdBytes(data));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("write size: 5000000 duration: 00:00:02, rate (MB/sec): 2.5")));

    // Within one second: Qt's infinity.
    log.clear();
    // Without a stall the clock stays put during the write, so the duration is 0 and the rate
    // divides by zero.
    EXPECT_EQ(writeOffline(source, QStringLiteral("/U/0/BIG2.BIN"), &bytes), OK);
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("write size: 5000000 duration: 00:00:00, rate (MB/sec): inf")));
    // Resetting the source returns later code to the real clock.
    Clock::setSource({});

    // A source that cannot be opened: the device sees nothing.
    model.clear_transcript();
    log.clear();
    const QString missing = ConnectLib::Test::qpath(m_dir / "missing.bin");
    // bytes starts at -1 so that the 0 reported for an unopened source is seen.
    bytes = -1;
    EXPECT_EQ(writeOffline(missing, QStringLiteral("/U/0/M.BIN"), &bytes),
              GENERAL_ERROR | FILE_OPERATION_FAILED);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Unable to open file for read: ") + missing));
    // The device's transcript stays empty, so nothing was sent before the open failed.
    EXPECT_TRUE(model.transcript().empty());
}

TEST_F(FileOperations, PutLocalFile)
{
    zarvo::emulator::device_model& model = publishModel();
    const QString source = ConnectLib::Test::qpath(m_dir / "fw.bin");
    const QByteArray data = binary(70000);
    ASSERT_TRUE(ConnectLib::Test::writeFile(source, data));
    // A folder exists but cannot be read as a file.
    const QString unreadable = ConnectLib::Test::qpath(m_dir.path());

    TCWorker* w = worker();
    // putLocalFile is called directly on the worker's thread through run, and the check that
    // follows reads the model right after run returns.
    thread().run([w, source] { w->putLocalFile(source, QStringLiteral("/SYSUPDAT.IMG")); });
    EXPECT_EQ(model.file("/SYSUPDAT.IMG"), stdBytes(data));

    model.clear_transcript();
    std::string message;
    // Here the failure comes back as a thrown runtime_error, not as flags. The error is caught
    // inside the run so that its message can be checked on this thread.
    thread().run([w, unreadable, &message] {
        try {
            w->putLocalFile(unreadable, QStringLiteral("/X.IMG"));
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
    });
    EXPECT_EQ(message, "Unable to open file for read");
    // The log line names the path that could not be opened, while the exception's message does
    // not.
    EXPECT_TRUE(
        log.lines().contains(QStringLiteral("Unable to open file for read: ") + unreadable));
    EXPECT_TRUE(model.transcript().empty());
}

} // namespace
} // namespace ConnectLib
