// Device-library errors as result flags and log lines: each family of
// operations as its table says, and the report of every error class.
#include "connectlib/worker/file_catch_families.h"
#include "connectlib/worker/worker_errors.h"
#include "connectlib/worker/worker_frame.h"
#include "devicelib/core/interprocess_mutex.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/device_fixture.h"
#include "tests/connectlib/worker/error_cases.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ConnectLib {

namespace {

using Test::errorCase;
using Test::ErrorCase;
using Test::errorCases;
using Test::LogLines;

// Cases whose kind string is empty are skipped. Each remaining case must throw a zarvo::exception,
// because only the catch block counts towards reported. A case that threw anything else would
// escape the loop and fail the test.
TEST(ReportException, NamesEveryClassWithItsOwnLine)
{
    // The worker is built with an empty record, null pointers and an empty string. This test calls
    // only reportException, which needs none of them.
    TCWorker worker(TCData(), nullptr, nullptr, nullptr, QString());
    LogLines log;
    int reported = 0;
    for (const ErrorCase& c : errorCases) {
        if (!*c.kind)
            continue;
        // The log is cleared for each case, so the two checks below see only that case's report.
        log.clear();
        try {
            c.raise();
        } catch (const zarvo::exception& e) {
            worker.reportException(&e);
            ++reported;
        }
        // errors() holds the error lines, and they must equal the lines the case itself says its
        // class reports. The size check then requires the whole report to be exactly two lines.
        EXPECT_EQ(log.errors(), c.reportLines()) << c.name;
        EXPECT_EQ(log.lines().size(), 2) << c.name;
    }
    // The count ties the table to this test: adding or dropping a case with a non-empty kind
    // changes it.
    EXPECT_EQ(reported, 32);
}

// One row of a family's table, with the error case's name as errorCase looks it up and the flags
// expected once the frame has caught it.
struct FamilyRow {
    const char* error;
    CPStateFlags flags;
};

// Runs each row's error through the frame over a real session and checks the
// flags and the lines.
class ErrorFamilies : public Test::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        publishFake();
    }

    // Each row starts again from initial, and the log is cleared first, so no row's flags or lines
    // reach the next one. The lambda's return only gives it a CPStateFlags type: every row's
    // expected flags come from what the frame makes of the thrown error.
    void expectRows(const CatchFamily& family, std::initializer_list<FamilyRow> rows,
                    CPStateFlags initial = CPStateFlags())
    {
        for (const FamilyRow& row : rows) {
            const ErrorCase& c = errorCase(row.error);
            log.clear();
            CPStateFlags flags = initial;
            runDeviceCall(guard(), family, flags, [&](zarvo::session&) -> CPStateFlags {
                c.raise();
                return OK;
            });
            // The comparison is exact, so extra bits fail the row just as missing ones do.
            EXPECT_EQ(flags, row.flags) << row.error;
            EXPECT_EQ(log.errors(), c.reportLines()) << row.error;
        }
    }
};

TEST_F(ErrorFamilies, ClockAndBattery)
{
    // This family adds no failure flag of its own. Each waiting or busy error maps to its flag
    // alone, and both session_expired and link_lost give TC_CONNECTION_LOST.
    expectRows(CatchFamily::clockAndBattery(),
               {
                   {"try_again", TRY_OPERATION_AGAIN},
                   {"wait_for_idling", WAIT_FOR_IDLING},
                   {"device_busy", TC_BUSY},
                   {"system_busy", SYSTEM_BUSY},
                   {"invalid_parameter", INVALID_PARAMETER | INVALID_CONTENT},
                   {"not_implemented", NOT_IMPLEMENTED | GENERAL_ERROR},
                   {"operation_canceled", CANCELLED | GENERAL_ERROR},
                   {"session_expired", TC_CONNECTION_LOST},
                   {"link_lost", TC_CONNECTION_LOST},
                   {"bad_data", GENERAL_ERROR},
                   {"file_exists", GENERAL_ERROR},
                   {"std::runtime_error", GENERAL_ERROR},
               });
}

// The four retry and busy errors add FILE_OPERATION_FAILED, while every other error adds
// GET_TIMESTAMP_FAILED.
TEST_F(ErrorFamilies, Timestamp)
{
    expectRows(CatchFamily::timestamp(),
               {
                   {"try_again", TRY_OPERATION_AGAIN | FILE_OPERATION_FAILED},
                   {"wait_for_idling", WAIT_FOR_IDLING | FILE_OPERATION_FAILED},
                   {"device_busy", TC_BUSY | FILE_OPERATION_FAILED},
                   {"system_busy", SYSTEM_BUSY | FILE_OPERATION_FAILED},
                   {"operation_canceled", GET_TIMESTAMP_FAILED | CANCELLED},
                   {"session_expired", GET_TIMESTAMP_FAILED | TC_CONNECTION_LOST},
                   {"link_lost", GET_TIMESTAMP_FAILED | TC_CONNECTION_LOST},
                   {"invalid_parameter", GET_TIMESTAMP_FAILED | GENERAL_ERROR},
                   {"std::runtime_error", GET_TIMESTAMP_FAILED | GENERAL_ERROR},
               });
}

// Unlike clock and battery, an expired session or a lost link here is only GENERAL_ERROR beside
// the user-data failure.
TEST_F(ErrorFamilies, User)
{
    expectRows(CatchFamily::user(),
               {
                   {"try_again", TRY_OPERATION_AGAIN | GET_CURRENT_USER_DATA_FAILED},
                   {"wait_for_idling", WAIT_FOR_IDLING | GET_CURRENT_USER_DATA_FAILED},
                   {"device_busy", TC_BUSY | GET_CURRENT_USER_DATA_FAILED},
                   {"system_busy", SYSTEM_BUSY | GET_CURRENT_USER_DATA_FAILED},
                   {"operation_canceled", GET_CURRENT_USER_DATA_FAILED | CANCELLED},
                   // No link-lost row.
                   {"session_expired", GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR},
                   {"link_lost", GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR},
                   {"no_such_user", GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR},
                   {"std::runtime_error", GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR},
               });
}

TEST_F(ErrorFamilies, UserWithoutMasterIdKeepsAnOkResult)
{
    // prerequisite_not_met is the error this family logs as a missing master ID.
    const ErrorCase& missing = errorCase("prerequisite_not_met");
    // It runs twice, from empty flags and from OK, to show that the outcome depends on what the
    // flags held before the call.
    for (const CPStateFlags before : {CPStateFlags(), CPStateFlags(OK)}) {
        log.clear();
        CPStateFlags flags = before;
        runDeviceCall(guard(), CatchFamily::user(), flags, [&](zarvo::session&) -> CPStateFlags {
            missing.raise();
            return OK;
        });
        // From OK the flags stay OK. From empty flags they become GET_CURRENT_USER_DATA_FAILED
        // with CANCELLED.
        EXPECT_EQ(flags, before == OK ? CPStateFlags(OK)
                                      : CPStateFlags(GET_CURRENT_USER_DATA_FAILED | CANCELLED));
        // In both cases the log is that single line, and no error report appears beside it.
        EXPECT_EQ(log.lines(), QStringList{"No master ID set. continue..."});
    }
}

// As in the user family, session_expired falls to GENERAL_ERROR rather than a lost-connection
// flag.
TEST_F(ErrorFamilies, Token)
{
    expectRows(CatchFamily::token(),
               {
                   {"try_again", TRY_OPERATION_AGAIN | FILE_OPERATION_FAILED},
                   {"wait_for_idling", WAIT_FOR_IDLING | FILE_OPERATION_FAILED},
                   {"device_busy", TC_BUSY | FILE_OPERATION_FAILED},
                   {"system_busy", SYSTEM_BUSY | FILE_OPERATION_FAILED},
                   {"operation_canceled", GET_CHALLENGE_TOKEN_FAILED | CANCELLED},
                   {"session_expired", GET_CHALLENGE_TOKEN_FAILED | GENERAL_ERROR},
                   {"prerequisite_not_met", GET_CHALLENGE_TOKEN_FAILED | GENERAL_ERROR},
                   {"std::runtime_error", GET_CHALLENGE_TOKEN_FAILED | GENERAL_ERROR},
               });
}

TEST_F(ErrorFamilies, DebugBridge)
{
    // The family starts from failed, and its rows replace those bits rather than adding to them.
    // For example, system_busy ends as FW_UPDATE_FAILED with TC_BUSY and no GENERAL_ERROR. The
    // four rows expecting failed would pass whether the family sets those bits or leaves them
    // alone.
    const CPStateFlags failed = FW_UPDATE_FAILED | GENERAL_ERROR;
    expectRows(CatchFamily::debugBridge(),
               {
                   {"system_busy", FW_UPDATE_FAILED | TC_BUSY},
                   {"operation_canceled", FW_UPDATE_FAILED | CANCELLED},
                   {"no_such_file_or_directory", FW_UPDATE_FAILED | FILE_OR_DIR_NOT_FOUND},
                   {"no_such_user", FW_UPDATE_FAILED | FILE_OR_DIR_NOT_FOUND},
                   {"invalid_content", FW_UPDATE_FAILED | INVALID_CONTENT},
                   {"disk_full", FW_UPDATE_FAILED | DISK_FULL},
                   {"link_lost", FW_UPDATE_FAILED | TC_CONNECTION_LOST},
                   {"session_expired", FW_UPDATE_FAILED | TC_CONNECTION_LOST},
                   {"operation_timed_out", FW_UPDATE_FAILED | OPERATION_TIMED_OUT},
                   // No row for a busy device.
                   {"try_again", failed},
                   {"wait_for_idling", failed},
                   {"device_busy", failed},
                   {"std::runtime_error", failed},
               },
               failed);
}

// A factory reset the device or the library refused erased nothing and says
// so; after a lost link or a time-out the device may be restarting.
TEST_F(ErrorFamilies, FactoryReset)
{
    // These are the bits shared by every refused reset, with each busy or canceled row adding its
    // own flag.
    const CPStateFlags refused = GENERAL_ERROR | FACTORYRESET_FAILED;
    // Starting from empty flags, the three rows expecting CPStateFlags() show that a lost session,
    // a lost link or a time-out adds nothing at all.
    expectRows(CatchFamily::factoryReset(), {
                                                {"try_again", refused | TRY_OPERATION_AGAIN},
                                                {"wait_for_idling", refused | WAIT_FOR_IDLING},
                                                {"device_busy", refused | TC_BUSY},
                                                {"system_busy", refused | SYSTEM_BUSY},
                                                {"operation_canceled", refused | CANCELLED},
                                                {"session_expired", CPStateFlags()},
                                                {"link_lost", CPStateFlags()},
                                                {"operation_timed_out", CPStateFlags()},
                                                {"invalid_parameter", refused},
                                                {"not_implemented", refused},
                                                {"std::runtime_error", refused},
                                            });
}

// The device library says in the text of its system_busy when another
// program or user holds the device: each family that names the busy
// device then adds HELD_ELSEWHERE beside its busy flag; held by this
// program (another thread) it does not.
TEST_F(ErrorFamilies, AnotherProgramHoldingTheDeviceIsNamed)
{
    // Each row pairs a family with the flags its plain system_busy gives, so the held-elsewhere
    // case differs only by HELD_ELSEWHERE.
    struct Row {
        const char* family;
        const CatchFamily* catches;
        CPStateFlags busy;
    };
    // The file-read family comes from fileOperationFamily rather than from CatchFamily, but it is
    // checked the same way.
    const Row rows[] = {
        {"clock and battery", &CatchFamily::clockAndBattery(), SYSTEM_BUSY},
        {"timestamp", &CatchFamily::timestamp(), SYSTEM_BUSY | FILE_OPERATION_FAILED},
        {"user", &CatchFamily::user(), SYSTEM_BUSY | GET_CURRENT_USER_DATA_FAILED},
        {"token", &CatchFamily::token(), SYSTEM_BUSY | FILE_OPERATION_FAILED},
        {"debug bridge", &CatchFamily::debugBridge(), FW_UPDATE_FAILED | TC_BUSY},
        {"factory reset", &CatchFamily::factoryReset(),
         GENERAL_ERROR | FACTORYRESET_FAILED | SYSTEM_BUSY},
        {"file read", &fileOperationFamily(FileOperation::Read),
         SYSTEM_BUSY | FILE_OPERATION_FAILED},
    };
    for (const Row& row : rows) {
        // Both passes throw system_busy. Only the second carries the held-elsewhere text, which is
        // the sole thing the families can tell apart.
        for (const bool elsewhere : {false, true}) {
            // Flags start empty on each pass, so the expected value is exactly what the family
            // set.
            CPStateFlags flags;
            runDeviceCall(guard(), *row.catches, flags, [&](zarvo::session&) -> CPStateFlags {
                if (elsewhere)
                    throw zarvo::system_busy(zarvo::core::held_elsewhere_text);
                throw zarvo::system_busy();
            });
            EXPECT_EQ(flags, elsewhere ? row.busy | HELD_ELSEWHERE : row.busy)
                << row.family << (elsewhere ? ", held elsewhere" : ", held here");
        }
    }
    // A log-only family leaves the flags as they are.
    CPStateFlags flags = OK;
    // The reset family, given the held-elsewhere text, still leaves OK alone.
    runDeviceCall(guard(), CatchFamily::reset(), flags, [&](zarvo::session&) -> CPStateFlags {
        throw zarvo::system_busy(zarvo::core::held_elsewhere_text);
    });
    EXPECT_EQ(flags, CPStateFlags(OK));
}

TEST_F(ErrorFamilies, LogOnlyFamiliesKeepTheFlags)
{
    // OK together with TC_BUSY is a mix no family would set from scratch, so both a clear and an
    // overwrite would show.
    const CPStateFlags before = CPStateFlags(OK | TC_BUSY);
    const char* errors[] = {"try_again",       "wait_for_idling",    "device_busy",
                            "system_busy",     "session_expired",    "link_lost",
                            "not_implemented", "operation_canceled", "operation_timed_out",
                            "bad_data",        "file_exists",        "std::runtime_error"};
    // Each log-only family gets the same twelve errors, and each must keep the flags as they were
    // yet still log the error's report lines.
    for (const CatchFamily* family :
         {&CatchFamily::syncNotification(), &CatchFamily::reset(), &CatchFamily::diskSpace()}) {
        for (const char* error : errors) {
            const ErrorCase& c = errorCase(error);
            log.clear();
            CPStateFlags flags = before;
            runDeviceCall(guard(), *family, flags, [&](zarvo::session&) -> CPStateFlags {
                c.raise();
                return OK;
            });
            EXPECT_EQ(flags, before) << error;
            EXPECT_EQ(log.errors(), c.reportLines()) << error;
        }
    }
}

} // namespace
} // namespace ConnectLib
