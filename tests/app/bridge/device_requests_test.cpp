// The pages' device requests, called from page script as the pages call
// them: each gives exactly one request with the converted arguments.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/device_fixture.h"

#include "connectlib/common/common.h"

#include <QDateTime>
#include <QSet>

#include <limits>

namespace RavoSync::Test {
namespace {

using DeviceRequests = DeviceBridgeTest;

// Equal in type as well as value: a write of the local buffer must be the
// byte-array request, not the text one.
bool sameArguments(const QVariantList& actual, const QVariantList& expected)
{
    // A length mismatch returns at once, so the indexed loop below never reads past the shorter
    // list.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < actual.size(); ++i) {
        // The type is compared before the value because QVariant equality alone can match a
        // QString and a QByteArray holding the same characters; checking userType is what makes
        // the local-buffer write row fail if the bridge sends the text instead of the bytes.
        if (actual[i].userType() != expected[i].userType() || actual[i] != expected[i])
            return false;
    }
    return true;
}

// Builds only the failure message for the argument check: each argument shows as its type name, a
// colon, its string-list form joined by '|' and then its plain text, so a text argument can be
// told from bytes or a list at a glance.
QString describe(const QVariantList& arguments)
{
    QStringList parts;
    for (const QVariant& argument : arguments) {
        parts.append(QString::fromLatin1(argument.typeName()) + QStringLiteral(":") +
                     argument.toStringList().join(QLatin1Char('|')) + argument.toString());
    }
    return parts.join(QStringLiteral(", "));
}

// One page call and the single request it must produce; rows that name the same slot cover its
// optional arguments.
struct RequestRow {
    const char* call;   // page script
    const char* record; // request as the synchroniser receives it
    QVariantList arguments;
    // When true, the call must overwrite the bridge's showErrorDialog with stored; when false, the
    // value set before the call must survive.
    bool stores = false; // stores showErrorDialog
    // "true" is what a call without the dialog argument stores, and also what a value other than
    // "false" becomes, as the 'yes' row shows.
    const char* stored = "true";
    // Set on the file download before each row; every row here leaves it empty.
    const char* contentType = ""; // of the last download, for the offline writes
};

// The explicit length of 13 keeps the leading NUL and the trailing 0xff byte, so the buffer can
// only arrive intact as a QByteArray and can never be mistaken for the text 'QUJD'.
const QByteArray buffer("\x00\x01map bytes\xff", 13);
const QString mapType = QStringLiteral("application/x-zarvo-map");

// Conversions the rows pin down: removeEntries splits on commas and keeps empty parts, so 'a,,b'
// gives three entries and '' gives one empty entry; doReset's second argument defaults to true;
// doFactoryReset records doReset(x, true); ZFTP_installUpdate defaults to true.
QList<RequestRow> requestRows()
{
    return {
        {"SLOT_readFromLocal('/U/0/S.BPB', 'false')",
         "readFromFile",
         {"/U/0/S.BPB"},
         true,
         "false"},
        {"SLOT_readFromLocal('/U/0/S.BPB')", "readFromFile", {"/U/0/S.BPB"}, true, "true"},
        {"SLOT_readFromLocal('/a', 'yes')", "readFromFile", {"/a"}, true, "true"},
        {"SLOT_read('/a', 'false')", "readFromFile", {"/a"}, true, "false"},
        {"SLOT_read('/a')", "readFromFile", {"/a"}, true, "true"},
        {"SLOT_readOfflineFile('route.bin', 'false')",
         "readOfflineFile",
         {"route.bin"},
         true,
         "false"},
        {"SLOT_readOfflineFile('route.bin')", "readOfflineFile", {"route.bin"}, true, "true"},
        {"SLOT_writeToLocal('/a', 'QUJD', 'false')", "writeToFile", {"/a", "QUJD"}, true, "false"},
        {"SLOT_writeToLocal('/a', 'QUJD')", "writeToFile", {"/a", "QUJD"}, true, "true"},
        {"SLOT_writeToLocal('/a', 'QUJD', 'false', false)",
         "writeToFile",
         {"/a", "QUJD"},
         true,
         "false"},
        {"SLOT_writeToLocal('/a', 'QUJD', 'true', true)",
         "writeToFile",
         {"/a", buffer},
         true,
         "true"},
        {"SLOT_write('/a', 'QUJD', 'false')", "writeToFile", {"/a", "QUJD"}, true, "false"},
        {"SLOT_write('/a', 'QUJD')", "writeToFile", {"/a", "QUJD"}, true, "true"},
        {"SLOT_writeOfflineFile('f.bin', 'QUJD', 'false')",
         "writeOfflineFile",
         {"f.bin", "QUJD"},
         true,
         "false"},
        {"SLOT_writeOfflineFile('f.bin', 'QUJD')",
         "writeOfflineFile",
         {"f.bin", "QUJD"},
         true,
         "true"},
        {"SLOT_writeOfflineFileToTC('f.bin', 'QUJD', 'false', 'application/x-zarvo-map')",
         "writeOfflineToTCFile",
         {"f.bin", buffer},
         true,
         "false"},
        {"SLOT_merge('/a', 'QUJD', 'false')", "mergeToFile", {"/a", "QUJD"}, true, "false"},
        {"SLOT_merge('/a', 'QUJD')", "mergeToFile", {"/a", "QUJD"}, true, "true"},
        {"SLOT_createDir('/U/1/D')", "createDir", {"/U/1/D"}},
        {"SLOT_removeEntries('a,,b')", "removeEntries", {QStringList{"a", "", "b"}}},
        {"SLOT_removeEntries('')", "removeEntries", {QStringList{""}}},
        {"SLOT_removeEntries('/U/1/A.BPB')", "removeEntries", {QStringList{"/U/1/A.BPB"}}},
        {"SLOT_getSubdirs('/U/1')", "getSubdirs", {"/U/1"}},
        {"SLOT_getSubdirsWithoutFile('/U/1', 'E.BPB')", "getSubdirsWithoutFile", {"/U/1", "E.BPB"}},
        {"SLOT_getDailySubdirsWithoutFile('/U/1', 'D.BPB')",
         "getDailySubdirsWithoutFile",
         {"/U/1", "D.BPB"}},
        {"SLOT_getDailyEntries('/U/1')", "getDailyEntries", {"/U/1"}},
        {"SLOT_getEntries('/U/1/S')", "getEntries", {"/U/1/S"}},
        {"SLOT_getFreeSpace()", "getFreeSpace", {}},
        {"SLOT_cleanupDisk(5000000000)", "cleanupDisk", {qulonglong(5000000000)}},
        {"SLOT_readBatteryStatus()", "readBatteryStatus", {}},
        {"SLOT_setTCTimes('2026-12-11T02:40:00Z', true, '2026-12-11T03:40:00', 60)",
         "setTCTimes",
         {"2026-12-11T02:40:00Z", true, "2026-12-11T03:40:00", 60}},
        {"SLOT_getTCTimes()", "getTCTimes", {}},
        {"SLOT_doReset(true)", "doReset", {true, true}},
        {"SLOT_doReset(false, false)", "doReset", {false, false}},
        {"SLOT_doFactoryReset(false)", "doReset", {false, true}},
        {"SLOT_generateChallengeToken('4294967295', 'n\\u00e9')",
         "generateChallengeToken",
         {uint(4294967295u), QByteArray("n\xe9")}},
        {"SLOT_generateChallengeToken('42', '')",
         "generateChallengeToken",
         {uint(42), QByteArray()}},
        {"SLOT_startSync()", "startSync", {}},
        {"SLOT_stopSync(true)", "stopSync", {true}},
        {"SLOT_updateFirmware('/tmp/fw.zip', false)", "updateFirmware", {"/tmp/fw.zip", false}},
        {"SLOT_ZFTP_installUpdate('/tmp/update.zip')",
         "ZFTP_installUpdate",
         {"/tmp/update.zip", true}},
        {"SLOT_ZFTP_installUpdate('/tmp/update.zip', false)",
         "ZFTP_installUpdate",
         {"/tmp/update.zip", false}},
        {"SLOT_copyFirmwareData('/SYS')", "copyFirmwareData", {"/SYS"}},
        {"SLOT_doBackup('/U,/SYS', '/', 'b1')", "doBackup", {"/U,/SYS", "/", "b1"}},
        {"SLOT_revertBackup('b1')", "revertBackup", {"b1"}},
        {"SLOT_startSyncWithDevice('123456')", "startSyncWithDevice", {qulonglong(123456)}},
        {"SLOT_startSyncWithDevice('18446744073709551615')",
         "startSyncWithDevice",
         {std::numeric_limits<qulonglong>::max()}},
        {"SLOT_startSyncWithDevice('x1')", "startSyncWithDevice", {qulonglong(0)}},
        {"SLOT_startSyncWithDevice('-1')", "startSyncWithDevice", {qulonglong(0)}},
        {"SLOT_startSyncWithDevice('')", "startSyncWithDevice", {qulonglong(0)}},
    };
}

TEST_F(DeviceRequests, EachRequestEmitsOneSignalWithConvertedArguments)
{
    // Collects distinct slot names rather than rows, so the final count does not change when a
    // slot gains another row.
    QSet<QString> slotsCalled;
    for (const RequestRow& row : requestRows()) {
        SCOPED_TRACE(row.call);
        const QString call = QString::fromLatin1(row.call);
        // Keeps the text before the first '(', e.g. "SLOT_read('/a')" gives "SLOT_read".
        slotsCalled.insert(call.left(call.indexOf(QLatin1Char('('))));
        // The buffer is refilled before every row, so the local-buffer write row finds its bytes
        // whatever the rows before it did.
        JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(buffer);
        JsObjectPrivate::get(m_device)->file->setContentType(QString::fromLatin1(row.contentType));
        // A request that stores must replace the value; one that does not
        // must leave it.
        const QString before = row.stores && QLatin1String(row.stored) == QLatin1String("false")
                                   ? QStringLiteral("true")
                                   : QStringLiteral("false");
        // before is always the opposite of what a storing row stores: a row storing "false" starts
        // from "true", and every other row starts from "false", so a store that did not happen, or
        // one that should not have happened, shows in the check below.
        m_bridge->storeShowErrorDialog(before);
        // Calls and signals are cleared per row, so the counts below belong to this call alone.
        m_stub->clearCalls();
        m_signals->clear();

        // The checks that follow run with no event-loop turn in between, so the request has to
        // reach the stub before js returns.
        js(QStringLiteral("JSObject.") + call);

        // ASSERT rather than EXPECT, because calls()[0] below is only valid when the single call
        // exists; on failure the message lists every recorded call name.
        ASSERT_EQ(m_stub->calls().size(), 1)
            << m_stub->callNames().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(m_stub->calls()[0].name, QLatin1String(row.record));
        EXPECT_TRUE(sameArguments(m_stub->calls()[0].arguments, row.arguments))
            << describe(m_stub->calls()[0].arguments).toStdString();
        // The one emission is the request signal itself; any page notice or second request would
        // raise the count.
        EXPECT_EQ(m_signals->emissions().size(), 1);
        EXPECT_EQ(JsObjectPrivate::get(m_bridge.get())->showErrorDialog,
                  row.stores ? QLatin1String(row.stored) : before);
    }
    // 31 is the number of distinct slots in the table, which has more rows than that; a slot
    // dropped from the table or added to it changes this count.
    EXPECT_EQ(slotsCalled.size(), 31);
}

TEST_F(DeviceRequests, WriteFromTheLocalBufferSetsTheFlagAndATextWriteClearsIt)
{
    JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(buffer);
    // Empty text together with the final true makes the bytes come from the local buffer, and that
    // sets the flag.
    js(QStringLiteral("JSObject.SLOT_writeToLocal('/a', '', 'true', true)"));
    EXPECT_TRUE(JsObjectPrivate::get(m_device)->web->usesLocalBuffer());
    // A later plain text write clears the flag but, as checked below, leaves the buffer's content
    // alone.
    js(QStringLiteral("JSObject.SLOT_writeToLocal('/a', 'QUJD')"));
    EXPECT_FALSE(JsObjectPrivate::get(m_device)->web->usesLocalBuffer());
    // Only the write result empties the buffer.
    EXPECT_EQ(JsObjectPrivate::get(m_device)->web->localBuffer(), buffer);
}

// logLine only has to be contained in one captured log line, not match the whole line.
struct RefusalRow {
    const char* call;
    const char* signal;
    QVariantList arguments;
    const char* logLine;
};

TEST_F(DeviceRequests, RefusedRequestsAnswerAtOnceWithoutARequest)
{
    // 4294967296 is one past the largest uint and is refused, while 4294967295 in the request
    // table passes; a sign, a trailing letter or an empty id are refused the same way, and each
    // answers with an empty token.
    const RefusalRow rows[] = {
        {"SLOT_generateChallengeToken('-1', 'n')",
         "SIGNAL_challengeTokenReceived",
         {""},
         "Could not convert userId to int."},
        {"SLOT_generateChallengeToken('12a', 'n')",
         "SIGNAL_challengeTokenReceived",
         {""},
         "Could not convert userId to int."},
        {"SLOT_generateChallengeToken('4294967296', 'n')",
         "SIGNAL_challengeTokenReceived",
         {""},
         "Could not convert userId to int."},
        {"SLOT_generateChallengeToken('', 'n')",
         "SIGNAL_challengeTokenReceived",
         {""},
         "Could not convert userId to int."},
        {"SLOT_writeOfflineFileToTC('f.bin', 'QUJD', 'false', 'application/octet-stream')",
         "SIGNAL_fail",
         {"", "INVALID_PARAMETER", ""},
         "Cannot write an offline file of content type \"application/octet-stream\" to the "
         "device: f.bin"},
        {"SLOT_writeOfflineFileToTC('f.bin', 'QUJD')",
         "SIGNAL_fail",
         {"", "INVALID_PARAMETER", ""},
         "Cannot write an offline file of content type \"\" to the device: f.bin"},
    };
    for (const RefusalRow& row : rows) {
        SCOPED_TRACE(row.call);
        JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(buffer);
        m_stub->clearCalls();
        m_signals->clear();
        js(QStringLiteral("JSObject.") + QLatin1String(row.call));
        // A refusal never reaches the synchroniser, so the stub must have no call at all.
        EXPECT_TRUE(m_stub->calls().isEmpty());
        const auto emissions = m_signals->emissions();
        // The refusal answers within the call itself, with exactly one signal and no wait for the
        // event loop.
        ASSERT_EQ(emissions.size(), 1);
        EXPECT_EQ(emissions[0].name, QLatin1String(row.signal));
        EXPECT_TRUE(sameArguments(emissions[0].arguments, row.arguments));
        EXPECT_TRUE(m_log.contains(QLatin1String(row.logLine)));
    }
    // The refused write's "false" was not kept for someone else's result.
    EXPECT_EQ(JsObjectPrivate::get(m_bridge.get())->showErrorDialog, QStringLiteral("true"));
}

TEST_F(DeviceRequests, TimeServices)
{
    // One second of slack on each side allows for the ISO text dropping fractions of a second and
    // for the clock moving during the call.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const QString text = js(QStringLiteral("JSObject.SLOT_getComputerTime()")).toString();
    const QDateTime read = QDateTime::fromString(text, Qt::ISODate);
    // The trailing 'Z' shows the time is given in UTC, not in local time.
    EXPECT_TRUE(text.endsWith(QLatin1Char('Z'))) << text.toStdString();
    EXPECT_GE(read, before);
    EXPECT_LE(read, QDateTime::currentDateTimeUtc().addSecs(1));
    // The page's timezone offset has to be the same figure the common library computes.
    EXPECT_EQ(js(QStringLiteral("JSObject.SLOT_getTimezoneMinutes()")).toInt(),
              ConnectLib::Common::getTimezoneMinutes());
}

} // namespace
} // namespace RavoSync::Test
