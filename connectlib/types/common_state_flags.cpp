/*
 * Turns a set of outcome bits into readable names, for display and for the log. Both functions
 * walk one table, so names always come out in table order, whatever the bit values.
 * stringFromStateFlags joins the names of set bits whose entry is marked named, separated by ", ".
 * logStateFlags writes one log line per set bit other than OK, and that includes the entries left
 * out of the string.
 */
#include "connectlib/common/common.h"
#include "connectlib/logging/log_prefix.h"
#include "connectlib/logging/logger.h"

#include <QStringList>

namespace ConnectLib {

namespace {
struct FlagName {
    CPStateFlag flag;
    const char* name;
    bool named; // appears in stringFromStateFlags
};

// The order the pages and the log see; not the order of the bits.
constexpr FlagName flagNames[] = {
    {OK, "OK", true},
    {GENERAL_ERROR, "GENERAL_ERROR", true},
    {CANCELLED, "CANCELLED", true},
    {TC_NOT_FOUND, "TC_NOT_FOUND", true},
    {FILE_OR_DIR_NOT_FOUND, "FILE_OR_DIR_NOT_FOUND", true},
    {FILE_EXISTS, "FILE_EXISTS", true},
    {FILE_OPERATION_FAILED, "FILE_OPERATION_FAILED", true},
    {DIRECTORY_EXISTS, "DIRECTORY_EXISTS", true},
    {GET_SUBDIRECTORIES_FAILED, "GET_SUBDIRECTORIES_FAILED", true},
    {GET_TIMESTAMP_FAILED, "GET_TIMESTAMP_FAILED", true},
    {GET_CURRENT_USER_DATA_FAILED, "GET_CURRENT_USER_DATA_FAILED", true},
    {CANCEL_FAILED, "CANCEL_FAILED", true},
    {TC_CONNECTION_LOST, "TC_CONNECTION_LOST", true},
    {DISK_FULL, "DISK_FULL", true},
    {INVALID_CONTENT, "INVALID_CONTENT", true},
    {NOT_IMPLEMENTED, "NOT_IMPLEMENTED", true},
    {INVALID_PARAMETER, "INVALID_PARAMETER", true},
    {OPERATION_TIMED_OUT, "OPERATION_TIMED_OUT", true},
    {TRY_OPERATION_AGAIN, "TRY_OPERATION_AGAIN", true},
    {WAIT_FOR_IDLING, "WAIT_FOR_IDLING", true},
    {TC_BUSY, "TC_BUSY", true},
    {SYSTEM_BUSY, "SYSTEM_BUSY", true},
    {HELD_ELSEWHERE, "HELD_ELSEWHERE", true},
    {GET_CHALLENGE_TOKEN_FAILED, "GET_CHALLENGE_TOKEN_FAILED", true},
    {FW_UPDATE_FAILED, "FW_UPDATE_FAILED", true},
    {FACTORYRESET_FAILED, "FACTORYRESET_FAILED", true},
    {BACKUP_KEPT, "BACKUP_KEPT", true},
    {TC_EXPORT_FAILED, "TC_EXPORT_FAILED", false},
    {GET_ENTRIES_FAILED, "GET_ENTRIES_FAILED", false},
};
} // namespace

QString Common::stringFromStateFlags(CPStateFlags flags)
{
    QStringList names;
    // Walking the table rather than the bits fixes the order. For example, FILE_OPERATION_FAILED |
    // FILE_OR_DIR_NOT_FOUND (0x10 | 0x20) gives "FILE_OR_DIR_NOT_FOUND, FILE_OPERATION_FAILED",
    // because the table lists that bit first although its value is higher.
    for (const FlagName& entry : flagNames) {
        if (entry.named && flags.testFlag(entry.flag))
            names.append(QLatin1String(entry.name));
    }
    // No flags, or only unnamed ones such as TC_EXPORT_FAILED, give an empty string.
    return names.join(QStringLiteral(", "));
}

void Common::logStateFlags(CPStateFlags flags)
{
    for (const FlagName& entry : flagNames) {
        // OK is skipped, so a plain success logs nothing, while failures log every set bit, the
        // unnamed ones too.
        if (entry.flag != OK && flags.testFlag(entry.flag))
            Logger::instance()->logPrint(
                appendLogPrefix(QStringLiteral("CPStateFlag: ") + QLatin1String(entry.name)));
    }
}

} // namespace ConnectLib
