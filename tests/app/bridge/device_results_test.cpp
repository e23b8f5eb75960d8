// Device results: the judged ones through the page's verdict, the others
// with their flags text, and the stub synchroniser playing a device.
#include "app/bridge/jsobject_p.h"
#include "tests/app/bridge/device_fixture.h"

#include <functional>

namespace RavoSync::Test {
namespace {

using DeviceResults = DeviceBridgeTest;

using ConnectLib::CPStateFlags;
using Call = std::function<void(JsObject*, CPStateFlags)>;

// Two flags at once, so the flags text has to join names; its order comes from the bridge's fixed
// name order, not from the order of the bits.
const CPStateFlags failed = ConnectLib::FILE_OPERATION_FAILED | ConnectLib::TC_BUSY;
const QString failedText = QStringLiteral("FILE_OPERATION_FAILED, TC_BUSY");

// successArguments are emitted when the page's verdict passes; otherwise SIGNAL_fail is emitted
// with failArguments, whose shape is not always the same as the success one (dirCreated has two
// arguments on success but three on failure).
struct JudgedRow {
    const char* name;
    Call call;
    const char* success;
    QVariantList successArguments; // with "%flags" for the flags text
    QVariantList failArguments;
};

// Takes the list by value and swaps in the flags text only for QString arguments that are exactly
// "%flags"; lists and numbers are never converted to text for the comparison.
QVariantList withFlags(QVariantList arguments, const QString& flags)
{
    for (QVariant& argument : arguments) {
        if (argument.userType() == QMetaType::QString && argument.toString() == "%flags")
            argument = flags;
    }
    return arguments;
}

QList<JudgedRow> judgedRows()
{
    return {
        {"readFromLocalDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_readFromLocalDone(f, QStringLiteral("QUJD")); },
         "SIGNAL_fileRead",
         {"QUJD", "%flags", ""},
         {"QUJD", "%flags", ""}},
        {"writeToLocalDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_writeToLocalDone(f); },
         "SIGNAL_fileWritten",
         {"", "%flags", ""},
         {"", "%flags", ""}},
        {"mergeDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_mergeDone(f); },
         "SIGNAL_fileMerged",
         {"", "%flags", ""},
         {"", "%flags", ""}},
        {"dirCreated",
         [](JsObject* b, CPStateFlags f) { b->SLOT_dirCreated(f); },
         "SIGNAL_dirCreated",
         {"", "%flags"},
         {"", "%flags", ""}},
        {"entriesRemoved",
         [](JsObject* b, CPStateFlags f) { b->SLOT_entriesRemoved(f); },
         "SIGNAL_entriesRemoved",
         {"", "%flags", ""},
         {"", "%flags", ""}},
        {"tcTimesSet",
         [](JsObject* b, CPStateFlags f) { b->SLOT_tcTimesSet(f); },
         "SIGNAL_tcTimesSet",
         {"", "%flags", ""},
         {"", "%flags", ""}},
        {"continueWithDevice",
         [](JsObject* b, CPStateFlags f) {
             // On failure the device id does not reach the page: the fail arguments carry an empty
             // first value.
             b->SLOT_continueWithDevice(QStringLiteral("0012ABCD"), f);
         },
         "SIGNAL_continueWithDevice",
         {"0012ABCD", "%flags"},
         {"", "%flags", ""}},
    };
}

TEST_F(DeviceResults, JudgedResultsFollowThePagesVerdict)
{
    for (const JudgedRow& row : judgedRows()) {
        // Each row runs twice, so the same result is routed both to its own signal and to
        // SIGNAL_fail.
        for (const bool pass : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (pass ? " passing" : " failing"));
            // A pass sends OK ("OK"); a failure sends the two-flag set, whose text is failedText.
            const CPStateFlags flags = pass ? CPStateFlags(ConnectLib::OK) : failed;
            const QString text = pass ? QStringLiteral("OK") : failedText;
            // Stub.verdict is what the page's local-reply judge returns; localReplies is emptied
            // so that exactly one verdict request from this result is seen.
            js(QStringLiteral("Stub.verdict = %0; Stub.localReplies = [];")
                   .arg(pass ? QStringLiteral("true") : QStringLiteral("false")));
            m_signals->clear();

            // The slot is called directly, as the synchroniser would call it, so no request runs
            // before it.
            row.call(m_bridge.get(), flags);

            const auto emissions = m_signals->emissions();
            ASSERT_EQ(emissions.size(), 1);
            EXPECT_EQ(emissions[0].name,
                      pass ? QLatin1String(row.success) : QLatin1String("SIGNAL_fail"));
            EXPECT_EQ(emissions[0].arguments,
                      withFlags(pass ? row.successArguments : row.failArguments, text));
            // One verdict request per result, carrying the flags text and the dialog flag; the
            // flag is true because nothing stored "false" before.
            EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.localReplies)")).toString(),
                      QStringLiteral("[[\"%0\",true]]").arg(text));
        }
    }
}

TEST_F(DeviceResults, AStoredFalseSparesTheDialogOfTheNextResultOnly)
{
    // The request stores "false" for showErrorDialog, and the page's verdict fails both results
    // that follow.
    js(QStringLiteral("Stub.verdict = false; Stub.listen('SIGNAL_fail');"
                      "JSObject.SLOT_readFromLocal('/U/0/S.BPB', 'false');"));
    // The first result uses up the stored "false"; the merge result after it is judged with the
    // dialog flag back at "true", as the two entries in localReplies show.
    m_bridge->SLOT_readFromLocalDone(failed, QString());
    m_bridge->SLOT_mergeDone(failed);
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.localReplies)")).toString(),
              QStringLiteral("[[\"%0\",false],[\"%0\",true]]").arg(failedText));
    EXPECT_EQ(js(QStringLiteral("Stub.calls.SIGNAL_fail.length")).toInt(), 2);
}

TEST_F(DeviceResults, WithoutAPageEveryJudgedResultFails)
{
    // Its destroyed() makes the bridge forget it.
    delete m_bridge->webView();
    // Cleared after the view is gone, so only what the write result emits is counted.
    m_signals->clear();
    m_bridge->SLOT_writeToLocalDone(ConnectLib::OK);
    const auto emissions = m_signals->emissions();
    ASSERT_FALSE(emissions.isEmpty());
    // Only the last emission is checked, so signals sent before the failure do not matter.
    EXPECT_EQ(emissions.last().name, QStringLiteral("SIGNAL_fail"));
}

TEST_F(DeviceResults, TheWriteResultEmptiesTheLocalBuffer)
{
    for (const bool pass : {true, false}) {
        // Buffer and flag are set up again on each pass because the result in the pass before
        // emptied them.
        JsObjectPrivate::get(m_device)->web->keepInLocalBuffer(QByteArray("kept for one write"));
        JsObjectPrivate::get(m_device)->web->setUsesLocalBuffer(true);
        js(QStringLiteral("Stub.verdict = %0;").arg(pass ? "true" : "false"));
        // Both a passing and a failing verdict must empty the buffer and clear the flag.
        m_bridge->SLOT_writeToLocalDone(pass ? CPStateFlags(ConnectLib::OK) : failed);
        EXPECT_TRUE(JsObjectPrivate::get(m_device)->web->localBuffer().isEmpty());
        EXPECT_FALSE(JsObjectPrivate::get(m_device)->web->usesLocalBuffer());
    }
}

// A result that is passed through to the page without asking for a verdict.
struct PassedRow {
    const char* signal;
    Call call;
    QVariantList arguments; // "%flags" for the flags text
};

TEST_F(DeviceResults, UnjudgedResultsPassTheFlagsText)
{
    const QStringList list{QStringLiteral("/U/1/A"), QStringLiteral("/U/1/B")};
    const PassedRow rows[] = {
        {"SIGNAL_tcTimesGet",
         [](JsObject* b, CPStateFlags f) {
             b->SLOT_tcTimesGet(QStringLiteral("2026-12-11T02:40:00Z"),
                                QStringLiteral("2026-12-11T03:40:00"), f);
         },
         {"2026-12-11T02:40:00Z", "2026-12-11T03:40:00", "%flags"}},
        {"SIGNAL_returnFreeSpace",
         [](JsObject* b, CPStateFlags f) { b->SLOT_freeSpaceReceived(9007199254740992ull, f); },
         {qulonglong(9007199254740992ull), "%flags"}},
        {"SIGNAL_cleanupDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_cleanupDone(1024, f); },
         {qulonglong(1024), "%flags"}},
        {"SIGNAL_batteryStatusReceived",
         [](JsObject* b, CPStateFlags f) { b->SLOT_batteryStatusReceived(-1, f); },
         {-1, "%flags"}},
        {"SIGNAL_backupDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_backupDone(QStringLiteral("b1"), f); },
         {"b1", "%flags"}},
        {"SIGNAL_backupRevertDone",
         [](JsObject* b, CPStateFlags f) { b->SLOT_backupRevertDone(f); },
         {"%flags"}},
        {"SIGNAL_entriesReceived",
         [list](JsObject* b, CPStateFlags f) { b->SLOT_entriesReceived(list, f); },
         {list, "%flags"}},
        {"SIGNAL_returnSubdirs",
         [list](JsObject* b, CPStateFlags f) { b->SLOT_returnSubdirs(f, list); },
         {list, "%flags"}},
        {"SIGNAL_returnDailyEntries",
         [list](JsObject* b, CPStateFlags f) { b->SLOT_returnDailyEntries(f, list); },
         {list, "%flags"}},
        {"SIGNAL_firmwareDataCopied",
         [](JsObject* b, CPStateFlags f) { b->SLOT_firmwareDataCopied(f); },
         {"%flags"}},
        {"SIGNAL_challengeTokenReceived",
         [](JsObject* b, CPStateFlags) { b->SLOT_challengeTokenReceived(QStringLiteral("tok")); },
         {"tok"}},
    };
    // Names in their fixed order, not the order of the bits; two flags are
    // never named.
    const std::pair<CPStateFlags, QString> flagTexts[] = {
        {ConnectLib::TC_BUSY | ConnectLib::FILE_OPERATION_FAILED |
             ConnectLib::FILE_OR_DIR_NOT_FOUND,
         QStringLiteral("FILE_OR_DIR_NOT_FOUND, FILE_OPERATION_FAILED, TC_BUSY")},
        {ConnectLib::TC_EXPORT_FAILED | ConnectLib::GET_ENTRIES_FAILED, QString()},
        {ConnectLib::OK, QStringLiteral("OK")},
    };
    // Emptied once before all rows, so the count at the end covers every call in the loop.
    js(QStringLiteral("Stub.localReplies = [];"));
    for (const PassedRow& row : rows) {
        // Each row meets all three flag sets: several flags named in the fixed order, two flags
        // that have no names and so give an empty text, and OK.
        for (const auto& [flags, text] : flagTexts) {
            SCOPED_TRACE(std::string(row.signal) + " " + text.toStdString());
            m_signals->clear();
            // challengeTokenReceived ignores the flags argument, and its row has no "%flags"
            // placeholder, so all three flag sets give the same emission.
            row.call(m_bridge.get(), flags);
            const auto emissions = m_signals->emissions();
            ASSERT_EQ(emissions.size(), 1);
            EXPECT_EQ(emissions[0].name, QLatin1String(row.signal));
            EXPECT_EQ(emissions[0].arguments, withFlags(row.arguments, text));
        }
    }
    // None asked the page for a verdict.
    EXPECT_EQ(js(QStringLiteral("Stub.localReplies.length")).toInt(), 0);
}

TEST_F(DeviceResults, ResultSlotsKeepWhatTheDownloadsRead)
{
    // Set beforehand so the clearing done by the firmware-data result shows even when that
    // result's flags are failed.
    JsObjectPrivate::get(m_device)->languages->setCopyOngoing(true);
    m_bridge->SLOT_freeSpaceReceived(123456789, ConnectLib::OK);
    // value_or(0) makes a free space that was never kept read as 0, which fails the equality
    // instead of throwing.
    EXPECT_EQ(JsObjectPrivate::get(m_device)->deviceFreeSpace.value_or(0), 123456789u);
    m_bridge->SLOT_firmwareDataCopied(failed);
    EXPECT_FALSE(JsObjectPrivate::get(m_device)->languages->copyOngoing());
}

// 9007199254740992 is 2^53; it has to reach the page as exactly that figure, and a list has to
// arrive as a JavaScript array rather than as one string.
TEST_F(DeviceResults, ListsReachThePageAsArraysAndLargeNumbersExactly)
{
    js(QStringLiteral("Stub.listen('SIGNAL_entriesReceived'); "
                      "Stub.listen('SIGNAL_returnFreeSpace');"));
    m_bridge->SLOT_entriesReceived({QStringLiteral("/a"), QStringLiteral("/b")}, ConnectLib::OK);
    m_bridge->SLOT_freeSpaceReceived(9007199254740992ull, ConnectLib::OK);
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.calls.SIGNAL_entriesReceived)")).toString(),
              QStringLiteral("[[[\"/a\",\"/b\"],\"OK\"]]"));
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.calls.SIGNAL_returnFreeSpace)")).toString(),
              QStringLiteral("[[9007199254740992,\"OK\"]]"));
}

TEST_F(DeviceResults, AnUnknownDeviceIsAnsweredBeforeTheRequestReturns)
{
    // The stub answers every request at once as if no device were present.
    m_stub->playUnknownDevice();
    // The page's handler has run by the time the request call returns.
    EXPECT_EQ(js(QStringLiteral("Stub.verdict = false; Stub.listen('SIGNAL_fail');"
                                "JSObject.SLOT_readFromLocal('/U/0/S.BPB');"
                                "JSON.stringify(Stub.calls.SIGNAL_fail)"))
                  .toString(),
              QStringLiteral("[[\"\",\"TC_NOT_FOUND, FILE_OPERATION_FAILED\",\"\"]]"));
    // The battery request fails with -1 and its own flags text, which differs from the text the
    // file read gets.
    EXPECT_EQ(js(QStringLiteral("Stub.listen('SIGNAL_batteryStatusReceived');"
                                "JSObject.SLOT_readBatteryStatus();"
                                "JSON.stringify(Stub.calls.SIGNAL_batteryStatusReceived)"))
                  .toString(),
              QStringLiteral("[[-1,\"GENERAL_ERROR, TC_NOT_FOUND\"]]"));
}

TEST_F(DeviceResults, APlayedDeviceAnswersLater)
{
    // fileData answers reads, entries answers listings, and flagsFor gives createDir the flags
    // DIRECTORY_EXISTS instead of OK.
    StubSynchroniser::DeviceAnswers answers;
    answers.fileData = QStringLiteral("QUJD");
    answers.entries = QStringList{QStringLiteral("/U/1/S/20261211")};
    answers.flagsFor[QStringLiteral("createDir")] = ConnectLib::DIRECTORY_EXISTS;
    // Later means the answers wait for the event loop instead of coming back inside the request
    // call.
    m_stub->playDevice(StubSynchroniser::When::Later, answers);
    js(QStringLiteral("Stub.listen('SIGNAL_fileRead'); Stub.listen('SIGNAL_returnSubdirs');"
                      "Stub.verdict = true;"
                      "JSObject.SLOT_readFromLocal('/U/1/S.BPB');"
                      "JSObject.SLOT_getSubdirs('/U/1/S');"));
    // Nothing before control returns to the event loop.
    EXPECT_EQ(js(QStringLiteral("Stub.calls.SIGNAL_fileRead.length")).toInt(), 0);
    // Waits on the subdirectories answer, which comes from the second request; both answers are
    // then checked.
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("Stub.calls.SIGNAL_returnSubdirs.length == 1")));
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.calls.SIGNAL_fileRead)")).toString(),
              QStringLiteral("[[\"QUJD\",\"OK\",\"\"]]"));
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.calls.SIGNAL_returnSubdirs)")).toString(),
              QStringLiteral("[[[\"/U/1/S/20261211\"],\"OK\"]]"));

    // With the verdict false, the DIRECTORY_EXISTS flags go to SIGNAL_fail instead of
    // SIGNAL_dirCreated.
    js(QStringLiteral("Stub.listen('SIGNAL_dirCreated'); Stub.listen('SIGNAL_fail');"
                      "Stub.verdict = false; JSObject.SLOT_createDir('/U/1/S');"));
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("Stub.calls.SIGNAL_fail.length == 1")));
    EXPECT_EQ(js(QStringLiteral("JSON.stringify(Stub.calls.SIGNAL_fail)")).toString(),
              QStringLiteral("[[\"\",\"DIRECTORY_EXISTS\",\"\"]]"));
}

} // namespace
} // namespace RavoSync::Test
