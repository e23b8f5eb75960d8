/*
 * Turns the device library's errors into error log lines and result flags for worker operations.
 * reportZarvoException names an error by its exact class from a fixed table, then logs its text.
 * CatchFamily::handle walks a family's ordered rows and takes the first whose class the error is
 * an instance of. It logs either the row's note or the full report, and returns the row's flags,
 * adding HELD_ELSEWHERE when a busy row meets a system_busy carrying the held-elsewhere text. Each
 * named family is a function-local static, built once on its first call and shared by every caller
 * after that.
 */
#include "connectlib/worker/worker_errors.h"

#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"
#include "devicelib/core/interprocess_mutex.h"
#include "devicelib/errors/errors.h"

#include <cstring>
#include <typeinfo>
#include <utility>

namespace ConnectLib {

namespace {

// Every error line goes through the log prefix with " ERROR: " ahead of its text, so all error
// lines share one form.
void logError(const QString& text)
{
    Logger::instance()->logPrint(appendLogPrefix(QStringLiteral(" ERROR: ") + text));
}

// Compares dynamic types, so an object of a class derived from Error fails this test, unlike
// isKindOf in the header.
template <typename Error>
bool isExactly(const zarvo::exception& error)
{
    return typeid(error) == typeid(Error);
}

// One line of the kind table: the class test, and the kind line logged when it passes.
struct KindLine {
    bool (*is)(const zarvo::exception& error);
    const char* text;
};

// Matched by exact class, so a class without a line of its own (such as
// zarvo::file_exists) is never reported under its base's line.
const KindLine kindLines[] = {
    {&isExactly<zarvo::bad_data>, "Bad data exception thrown."},
    {&isExactly<zarvo::bad_response>, "Bad response exception thrown."},
    {&isExactly<zarvo::checksum_failure>, "Checksum failure exception thrown."},
    {&isExactly<zarvo::session_expired>, "Session expired exception thrown."},
    {&isExactly<zarvo::link_lost>, "Link lost exception thrown."},
    {&isExactly<zarvo::disk_full>, "Disk full exception thrown."},
    {&isExactly<zarvo::no_such_user>, "No such user exception thrown."},
    {&isExactly<zarvo::no_such_file_or_directory>, "No such file or directory exception thrown."},
    {&isExactly<zarvo::inconsistent_behavior>, "Inconsistent behavior exception thrown."},
    {&isExactly<zarvo::insufficient_permissions>, "Insufficient permissions exception thrown."},
    {&isExactly<zarvo::invalid_command>, "Invalid command exception thrown."},
    {&isExactly<zarvo::invalid_content>, "Invalid content exception thrown."},
    {&isExactly<zarvo::invalid_function>, "Invalid function exception thrown."},
    {&isExactly<zarvo::invalid_parameter>, "Invalid parameter exception thrown."},
    {&isExactly<zarvo::not_implemented>, "Not implemented exception thrown."},
    {&isExactly<zarvo::operation_canceled>, "Operation canceled exception thrown."},
    {&isExactly<zarvo::operation_not_permitted>, "Operation not permitted exception thrown."},
    {&isExactly<zarvo::operation_timed_out>, "Operation timed out exception thrown."},
    {&isExactly<zarvo::prerequisite_not_met>, "Prerequisite not met exception thrown."},
    {&isExactly<zarvo::stream_failure>, "Stream failure exception thrown."},
    {&isExactly<zarvo::try_again>, "Try again exception thrown."},
    {&isExactly<zarvo::wait_for_idling>, "Wait for idling exception thrown."},
    {&isExactly<zarvo::device_busy>, "Device busy exception thrown."},
    {&isExactly<zarvo::system_busy>, "System busy exception thrown."},
    {&isExactly<zarvo::unexpected_response>, "Unexpected response exception thrown."},
    {&isExactly<zarvo::unidentified_device_error>, "Unidentified device error exception thrown."},
    {&isExactly<zarvo::unidentified_host_error>, "Unidentified host error exception thrown."},
    {&isExactly<zarvo::unsupported_response>, "Unsupported response exception thrown."},
};

// The empty flag set given to log-only families; with setsFlags false, handle never returns it.
constexpr CPStateFlags none;

// The device library's system_busy says in its text when another program or
// user holds the device: the busy flag a row sets gets HELD_ELSEWHERE beside
// it, so a page can say who holds the device.
CPStateFlags withHolder(const zarvo::exception& error, CPStateFlags flags)
{
    // Only flags that already carry a busy flag can get the holder mark, and only for a
    // system_busy or a class derived from it. For example, debugBridge's system_busy row gives
    // FW_UPDATE_FAILED | TC_BUSY, which becomes FW_UPDATE_FAILED | TC_BUSY | HELD_ELSEWHERE when
    // the text matches.
    if (!(flags & (SYSTEM_BUSY | TC_BUSY)) || !dynamic_cast<const zarvo::system_busy*>(&error))
        return flags;
    // An exact string comparison: any other text, even one with extra words, leaves the flags as
    // the row gave them.
    if (std::strcmp(error.std_base().what(), zarvo::core::held_elsewhere_text) != 0)
        return flags;
    return flags | HELD_ELSEWHERE;
}

} // namespace

void reportZarvoException(const zarvo::exception& error)
{
    // Kept when no table line matches, as for zarvo::file_exists.
    const char* kind = "Unknown zarvo exception thrown.";
    // The tests are exact and each names a different class, so at most one line can match and the
    // order of the table does not change the result.
    for (const KindLine& line : kindLines) {
        if (line.is(error)) {
            kind = line.text;
            break;
        }
    }
    logError(QLatin1String(kind));
    // A second line is always logged: the error's own what() when it is also a std::exception,
    // otherwise the text of std_base() after "Message: ".
    if (const auto* standard = dynamic_cast<const std::exception*>(&error))
        logError(QString::fromUtf8(standard->what()));
    else
        logError(QStringLiteral("Message: ") + QString::fromUtf8(error.std_base().what()));
}

// The rows keep their given order, and that order decides which row wins.
CatchFamily::CatchFamily(std::initializer_list<CatchRow> rows, CPStateFlags stdFlags,
                         bool setsFlags)
    : m_rows(rows)
    , m_stdFlags(stdFlags)
    , m_setsFlags(setsFlags)
{
}

CatchFamily::CatchFamily(std::vector<CatchRow> rows, CPStateFlags stdFlags, bool setsFlags)
    : m_rows(std::move(rows))
    , m_stdFlags(stdFlags)
    , m_setsFlags(setsFlags)
{
}

// The flags a row gives replace current; they are not merged with it. For example, clockAndBattery
// with a device_busy error and current OK logs two error lines and returns TC_BUSY alone.
CPStateFlags CatchFamily::handle(const zarvo::exception& error, CPStateFlags current) const
{
    for (const CatchRow& row : m_rows) {
        if (!row.matches(error))
            continue;
        // A note is logged through the prefix without " ERROR: ", and no error report follows it.
        if (row.note)
            Logger::instance()->logPrint(appendLogPrefix(QLatin1String(row.note)));
        else
            reportZarvoException(error);
        // A log-only family returns current unchanged. A keepsOk row does the same when current
        // already holds OK.
        if (!m_setsFlags || (row.keepsOk && current.testFlag(OK)))
            return current;
        return withHolder(error, row.flags);
    }
    // Unreachable with a family that ends with zarvo::exception.
    reportZarvoException(error);
    // Reached only when no row matches.
    return m_setsFlags ? m_stdFlags : current;
}

CPStateFlags CatchFamily::handle(const std::exception& error, CPStateFlags current) const
{
    // A plain std::exception skips the rows entirely and always gets the family's stdFlags.
    logError(QStringLiteral("Std exception thrown. Message: ") + QString::fromUtf8(error.what()));
    return m_setsFlags ? m_stdFlags : current;
}

const CatchFamily& CatchFamily::clockAndBattery()
{
    // Because rows match by kind, a class derived from try_again still takes the try_again row.
    // The zarvo::exception row comes last so that every listed class is tried first.
    static const CatchFamily family(
        {
            reported<zarvo::try_again>(TRY_OPERATION_AGAIN),
            reported<zarvo::wait_for_idling>(WAIT_FOR_IDLING),
            reported<zarvo::device_busy>(TC_BUSY),
            reported<zarvo::system_busy>(SYSTEM_BUSY),
            reported<zarvo::invalid_parameter>(INVALID_PARAMETER | INVALID_CONTENT),
            reported<zarvo::not_implemented>(NOT_IMPLEMENTED | GENERAL_ERROR),
            reported<zarvo::operation_canceled>(CANCELLED | GENERAL_ERROR),
            reported<zarvo::session_expired>(TC_CONNECTION_LOST),
            reported<zarvo::link_lost>(TC_CONNECTION_LOST),
            reported<zarvo::exception>(GENERAL_ERROR),
        },
        GENERAL_ERROR);
    return family;
}

// The four busy kinds report FILE_OPERATION_FAILED beside their busy flag; the remaining rows
// report GET_TIMESTAMP_FAILED.
const CatchFamily& CatchFamily::timestamp()
{
    static const CatchFamily family(
        {
            reported<zarvo::try_again>(TRY_OPERATION_AGAIN | FILE_OPERATION_FAILED),
            reported<zarvo::wait_for_idling>(WAIT_FOR_IDLING | FILE_OPERATION_FAILED),
            reported<zarvo::device_busy>(TC_BUSY | FILE_OPERATION_FAILED),
            reported<zarvo::system_busy>(SYSTEM_BUSY | FILE_OPERATION_FAILED),
            reported<zarvo::operation_canceled>(GET_TIMESTAMP_FAILED | CANCELLED),
            reported<zarvo::link_lost>(GET_TIMESTAMP_FAILED | TC_CONNECTION_LOST),
            reported<zarvo::exception>(GET_TIMESTAMP_FAILED | GENERAL_ERROR),
        },
        GET_TIMESTAMP_FAILED | GENERAL_ERROR);
    return family;
}

// The first row is a note row with keepsOk. When the user's data was already read and current
// holds OK, the result stays OK; otherwise it becomes GET_CURRENT_USER_DATA_FAILED | CANCELLED.
const CatchFamily& CatchFamily::user()
{
    static const CatchFamily family(
        {
            // A user without master id: the path and number already read
            // still count.
            CatchRow{&isKindOf<zarvo::prerequisite_not_met>,
                     GET_CURRENT_USER_DATA_FAILED | CANCELLED, "No master ID set. continue...",
                     true},
            reported<zarvo::try_again>(TRY_OPERATION_AGAIN | GET_CURRENT_USER_DATA_FAILED),
            reported<zarvo::wait_for_idling>(WAIT_FOR_IDLING | GET_CURRENT_USER_DATA_FAILED),
            reported<zarvo::device_busy>(TC_BUSY | GET_CURRENT_USER_DATA_FAILED),
            reported<zarvo::system_busy>(SYSTEM_BUSY | GET_CURRENT_USER_DATA_FAILED),
            reported<zarvo::operation_canceled>(GET_CURRENT_USER_DATA_FAILED | CANCELLED),
            reported<zarvo::exception>(GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR),
        },
        GET_CURRENT_USER_DATA_FAILED | GENERAL_ERROR);
    return family;
}

const CatchFamily& CatchFamily::token()
{
    static const CatchFamily family(
        {
            reported<zarvo::try_again>(TRY_OPERATION_AGAIN | FILE_OPERATION_FAILED),
            reported<zarvo::wait_for_idling>(WAIT_FOR_IDLING | FILE_OPERATION_FAILED),
            reported<zarvo::device_busy>(TC_BUSY | FILE_OPERATION_FAILED),
            reported<zarvo::system_busy>(SYSTEM_BUSY | FILE_OPERATION_FAILED),
            reported<zarvo::operation_canceled>(GET_CHALLENGE_TOKEN_FAILED | CANCELLED),
            reported<zarvo::exception>(GET_CHALLENGE_TOKEN_FAILED | GENERAL_ERROR),
        },
        GET_CHALLENGE_TOKEN_FAILED | GENERAL_ERROR);
    return family;
}

// The system_busy row carries TC_BUSY, so withHolder can add HELD_ELSEWHERE to it as well.
const CatchFamily& CatchFamily::debugBridge()
{
    // No row for a busy device: it falls to zarvo::exception.
    static const CatchFamily family(
        {
            reported<zarvo::system_busy>(FW_UPDATE_FAILED | TC_BUSY),
            reported<zarvo::operation_canceled>(FW_UPDATE_FAILED | CANCELLED),
            reported<zarvo::no_such_file_or_directory>(FW_UPDATE_FAILED | FILE_OR_DIR_NOT_FOUND),
            reported<zarvo::invalid_content>(FW_UPDATE_FAILED | INVALID_CONTENT),
            reported<zarvo::disk_full>(FW_UPDATE_FAILED | DISK_FULL),
            reported<zarvo::link_lost>(FW_UPDATE_FAILED | TC_CONNECTION_LOST),
            reported<zarvo::operation_timed_out>(FW_UPDATE_FAILED | OPERATION_TIMED_OUT),
            reported<zarvo::exception>(FW_UPDATE_FAILED | GENERAL_ERROR),
        },
        FW_UPDATE_FAILED | GENERAL_ERROR);
    return family;
}

const CatchFamily& CatchFamily::syncNotification()
{
    // Every row has empty flags and the family does not set flags, so these rows only choose how
    // the error is logged; handle returns current.
    static const CatchFamily family(
        {
            reported<zarvo::try_again>(),
            reported<zarvo::wait_for_idling>(),
            reported<zarvo::device_busy>(),
            reported<zarvo::system_busy>(),
            reported<zarvo::session_expired>(),
            reported<zarvo::link_lost>(),
            reported<zarvo::exception>(),
        },
        none, false);
    return family;
}

const CatchFamily& CatchFamily::reset()
{
    static const CatchFamily family(
        {
            reported<zarvo::system_busy>(),
            reported<zarvo::operation_canceled>(),
            reported<zarvo::link_lost>(),
            reported<zarvo::exception>(),
        },
        none, false);
    return family;
}

// The device or the library refused the factory reset: nothing was erased,
// and the page waiting for the device's return hears so at once. A lost link
// or a time-out may come from a device that is already restarting: its
// return decides.
const CatchFamily& CatchFamily::factoryReset()
{
    // Shared by the refusal rows. The link_lost and operation_timed_out rows give empty flags, so,
    // since this family sets flags, their result carries neither GENERAL_ERROR nor
    // FACTORYRESET_FAILED.
    constexpr CPStateFlags refused = GENERAL_ERROR | FACTORYRESET_FAILED;
    static const CatchFamily family(
        {
            reported<zarvo::try_again>(refused | TRY_OPERATION_AGAIN),
            reported<zarvo::wait_for_idling>(refused | WAIT_FOR_IDLING),
            reported<zarvo::device_busy>(refused | TC_BUSY),
            reported<zarvo::system_busy>(refused | SYSTEM_BUSY),
            reported<zarvo::operation_canceled>(refused | CANCELLED),
            reported<zarvo::link_lost>(),
            reported<zarvo::operation_timed_out>(),
            reported<zarvo::exception>(refused),
        },
        refused);
    return family;
}

// Log-only: each error here is logged, and the caller's flags are returned untouched.
const CatchFamily& CatchFamily::diskSpace()
{
    static const CatchFamily family(
        {
            reported<zarvo::not_implemented>(),
            reported<zarvo::try_again>(),
            reported<zarvo::wait_for_idling>(),
            reported<zarvo::device_busy>(),
            reported<zarvo::system_busy>(),
            reported<zarvo::operation_canceled>(),
            reported<zarvo::session_expired>(),
            reported<zarvo::link_lost>(),
            reported<zarvo::operation_timed_out>(),
            reported<zarvo::exception>(),
        },
        none, false);
    return family;
}

} // namespace ConnectLib
