// The relay: each page request leaves as one provider request with the
// window's device record; each result reaches the page of the window whose
// device it concerns, in the form the pages take.
#include "app/bridge/jsobject_p.h"
#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "app/bridge/firmware_download.h"
#include "connectlib/common/common.h"

#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <QSignalSpy>
#include <QTcpServer>

#include <functional>
#include <vector>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::CPStateFlags;
using ConnectLib::TCData;

// The device the fixture window takes in most tests; pages show it as eight hex digits,
// "001A2B3C", as the install-update and reset cases expect.
constexpr quint64 ownId = 0x1A2B3C;
// A device no window serves; 0x99 is 153, which is how the appearance call shows it in decimal
// next to its hex form "00000099".
constexpr quint64 otherId = 0x99;

// Renders flags in the library's own text form, so expected page calls are built from the same
// text the window sends rather than from hand-written flag names.
QString flagsText(CPStateFlags flags)
{
    return Common::stringFromStateFlags(flags);
}

// One row of the request table: a page request, the name the fake provider records for the call it
// must become, and the arguments that call must receive.
struct RelayCase {
    const char* name;
    // Emits exactly one page request through the window's bridge; the test then expects exactly
    // one provider call in answer.
    std::function<void(JsObject*)> request;
    const char* providerSlot;
    QVariantList arguments; // after the device record
};

// Rows cover the bridge's page requests; text writes and merges are checked against the decoded
// bytes the provider must get.
std::vector<RelayCase> relayCases()
{
    // Four bytes including a zero and 0xff; the explicit size keeps the leading zero from ending
    // the array as it would for a C string.
    const QByteArray binary("\x00\x01\x02\xff", 4);
    return {
        {"Read",
         [](JsObject* b) { emit b->requests()->SIGNAL_readFromFile(QStringLiteral("/U/0/A.BPB")); },
         "readFile",
         {QStringLiteral("/U/0/A.BPB")}},
        {"WriteText",
         [](JsObject* b) {
             // Base64 text from the page reaches the provider as the raw four bytes of binary, not
             // as text.
             emit b->requests()->SIGNAL_writeToFile(QStringLiteral("/A"),
                                                    QStringLiteral("AAEC/w=="));
         },
         "writeFile",
         {QStringLiteral("/A"), binary}},
        {"WriteWrappedText",
         [](JsObject* b) {
             // The same Base64 broken by CR LF and LF still decodes to the same four bytes, so the
             // line breaks are skipped, not refused.
             emit b->requests()->SIGNAL_writeToFile(QStringLiteral("/A"),
                                                    QStringLiteral("AA\r\nEC\n/w=="));
         },
         "writeFile",
         {QStringLiteral("/A"), binary}},
        {"WriteBytes",
         [binary](JsObject* b) {
             // Bytes given directly pass through unchanged to the same provider call as text
             // writes.
             emit b->requests()->SIGNAL_writeToFile(QStringLiteral("/B"), binary);
         },
         "writeFile",
         {QStringLiteral("/B"), binary}},
        {"Merge",
         [](JsObject* b) {
             // Merges decode like writes: the provider gets the bytes the row lists, not the
             // page's text.
             emit b->requests()->SIGNAL_mergeToFile(QStringLiteral("/M"), QStringLiteral("aGk="));
         },
         "mergeFile",
         {QStringLiteral("/M"), QByteArray("hi")}},
        {"Subdirs",
         [](JsObject* b) { emit b->requests()->SIGNAL_getSubdirs(QStringLiteral("/U")); },
         "getSubdirectories",
         {QStringLiteral("/U")}},
        {"SubdirsWithoutFile",
         [](JsObject* b) {
             // Both strings follow the record in the order the page gave them.
             emit b->requests()->SIGNAL_getSubdirsWithoutFile(QStringLiteral("/U"),
                                                              QStringLiteral("F"));
         },
         "getSubdirectoriesWithoutFile",
         {QStringLiteral("/U"), QStringLiteral("F")}},
        {"DailySubdirsWithoutFile",
         [](JsObject* b) {
             emit b->requests()->SIGNAL_getDailySubdirsWithoutFile(QStringLiteral("/D"),
                                                                   QStringLiteral("G"));
         },
         "getDailySubdirectoriesWithoutFile",
         {QStringLiteral("/D"), QStringLiteral("G")}},
        {"DailyEntries",
         [](JsObject* b) { emit b->requests()->SIGNAL_getDailyEntries(QStringLiteral("/E")); },
         "getDailyEntries",
         {QStringLiteral("/E")}},
        {"Entries",
         [](JsObject* b) { emit b->requests()->SIGNAL_getEntries(QStringLiteral("/F")); },
         "getEntries",
         {QStringLiteral("/F")}},
        {"CreateDir",
         [](JsObject* b) { emit b->requests()->SIGNAL_createDir(QStringLiteral("/N")); },
         "createDirectory",
         {QStringLiteral("/N")}},
        {"RemoveEntries",
         [](JsObject* b) {
             // The empty path in the middle stays in place, so the provider sees all three entries
             // in order.
             emit b->requests()->SIGNAL_removeEntries(
                 {QStringLiteral("/a"), QString(), QStringLiteral("/b")});
         },
         "removeEntries",
         {QStringList{QStringLiteral("/a"), QString(), QStringLiteral("/b")}}},
        {"FreeSpace",
         [](JsObject* b) { emit b->requests()->SIGNAL_getFreeSpace(); },
         "getFreeSpace",
         {}},
        {"CleanupDisk",
         [](JsObject* b) { emit b->requests()->SIGNAL_cleanupDisk(123456789012ull); },
         "cleanupDisk",
         {qulonglong(123456789012ull)}},
        {"Battery",
         [](JsObject* b) { emit b->requests()->SIGNAL_readBatteryStatus(); },
         "readBatteryStatus",
         {}},
        {"GetTimes",
         [](JsObject* b) { emit b->requests()->SIGNAL_getTCTimes(); },
         "getTCTimes",
         {}},
        {"Reset",
         [](JsObject* b) { emit b->requests()->SIGNAL_doReset(true, false); },
         "doReset",
         {true, false}},
        {"StartSync", [](JsObject* b) { emit b->requests()->SIGNAL_startSync(); }, "startSync", {}},
        {"StopSync",
         [](JsObject* b) { emit b->requests()->SIGNAL_stopSync(true); },
         "stopSync",
         {true}},
        {"ChallengeToken",
         [](JsObject* b) {
             // The number and the byte array reach the provider as given, after the record.
             emit b->requests()->SIGNAL_generateChallengeToken(7u, QByteArray("nonce"));
         },
         "generateChallengeToken",
         {7u, QByteArray("nonce")}},
        {"UpdateFirmware",
         [](JsObject* b) {
             // The page's request name and the provider's differ here: this one becomes
             // "updateFW".
             emit b->requests()->SIGNAL_updateFirmware(QStringLiteral("/f.zip"), true);
         },
         "updateFW",
         {QStringLiteral("/f.zip"), true}},
        {"InstallUpdate",
         [](JsObject* b) {
             // The false flag is passed on rather than dropped.
             emit b->requests()->SIGNAL_ZFTP_installUpdate(QStringLiteral("/u.zip"), false);
         },
         "ZFTP_installUpdate",
         {QStringLiteral("/u.zip"), false}},
        {"CopyFirmwareData",
         [](JsObject* b) { emit b->requests()->SIGNAL_copyFirmwareData(QStringLiteral("/SYS")); },
         "copyFirmwareData",
         {QStringLiteral("/SYS")}},
        {"Backup",
         [](JsObject* b) {
             // All three strings keep their order after the record.
             emit b->requests()->SIGNAL_doBackup(QStringLiteral("/U/0"), QStringLiteral("a"),
                                                 QStringLiteral("b"));
         },
         "doBackup",
         {QStringLiteral("/U/0"), QStringLiteral("a"), QStringLiteral("b")}},
        {"RevertBackup",
         [](JsObject* b) { emit b->requests()->SIGNAL_revertBackup(QStringLiteral("/bk")); },
         "revertBackup",
         {QStringLiteral("/bk")}},
    };
}

// Run once per row of relayCases().
class RequestRelay : public SynchronizerTest, public ::testing::WithParamInterface<RelayCase> {};

// One request from a window holding ownId must yield exactly one provider call whose first
// argument is the window's own device record and whose rest equals the row's list.
TEST_P(RequestRelay, OneProviderRequestWithTheRecordAndTheArguments)
{
    // A window with no device sends no sync start or stop, so the device is taken first for the
    // StartSync and StopSync rows to leave at all.
    takeDevice(ownId);
    GetParam().request(bridge());
    ASSERT_EQ(m_provider.calls().size(), 1);
    const FakeProvider::Call& call = m_provider.calls().front();
    EXPECT_EQ(call.name, QString::fromLatin1(GetParam().providerSlot));
    ASSERT_FALSE(call.arguments.isEmpty());
    // The record travels inside a QVariant; pulling it out as TCData lets the id, model and
    // firmware be compared below.
    const TCData record = call.arguments.front().value<TCData>();
    EXPECT_EQ(record.deviceId(), ownId);
    // Model and firmware must also match the window's record, not only the id.
    EXPECT_EQ(record.model(), m_sync->tcData().model());
    EXPECT_EQ(record.firmware(), m_sync->tcData().firmware());
    // mid(1) drops the record so only the request's own arguments are compared with the row.
    EXPECT_EQ(call.arguments.mid(1), GetParam().arguments);
}

// Test names come from each row's name field.
INSTANTIATE_TEST_SUITE_P(Table, RequestRelay, ::testing::ValuesIn(relayCases()),
                         [](const ::testing::TestParamInfo<RelayCase>& info) {
                             return std::string(info.param.name);
                         });

// Plain fixture for the single-scenario relay tests below.
class Relay : public SynchronizerTest {};

// A window that has taken no device refuses to start or stop syncing but still relays other
// requests.
TEST_F(Relay, AWindowWithoutDeviceSendsNoSyncStartOrStop)
{
    emit bridge()->requests()->SIGNAL_startSync();
    emit bridge()->requests()->SIGNAL_stopSync(false);
    // Neither sync request reached the provider.
    EXPECT_TRUE(m_provider.calls().isEmpty());
    // Other requests still leave, with the empty record.
    emit bridge()->requests()->SIGNAL_getFreeSpace();
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("getFreeSpace")});
    // The record sent by a deviceless window carries id 0.
    EXPECT_EQ(m_provider.calls().front().arguments.front().value<TCData>().deviceId(), 0u);
}

// Three text-carrying requests each hold a character outside the Base64 alphabet ('$', '!', '*');
// each is refused before the provider and answered on the page as a failure.
TEST_F(Relay, TextOutsideTheBase64AlphabetIsRefusedWithAFailedResult)
{
    takeDevice(ownId);
    loadStubPage({QStringLiteral("SIGNAL_fail"), QStringLiteral("SIGNAL_fileWritten"),
                  QStringLiteral("SIGNAL_fileMerged")});
    evalJs(frame(), QStringLiteral("Stub.verdict = false"));
    emit bridge()->requests()->SIGNAL_writeToFile(QStringLiteral("/A"), QStringLiteral("aGV$bG8="));
    emit bridge()->requests()->SIGNAL_mergeToFile(QStringLiteral("/M"), QStringLiteral("aGk=!"));
    emit bridge()->requests()->SIGNAL_writeOfflineFile(QStringLiteral("x.txt"),
                                                       QStringLiteral("a*b"));
    // No refused request reaches the provider, not even the offline write.
    EXPECT_TRUE(m_provider.calls().isEmpty());
    // The flags a refused decode reports: a general error plus a failed file operation.
    const QString failed = flagsText(ConnectLib::GENERAL_ERROR | ConnectLib::FILE_OPERATION_FAILED);
    // One fail call per refused request, in order, each with empty data, the failure flags and an
    // empty third field.
    EXPECT_EQ(
        pageCalls(QStringLiteral("SIGNAL_fail")),
        QStringLiteral("[[\"\",\"%1\",\"\"],[\"\",\"%1\",\"\"],[\"\",\"%1\",\"\"]]").arg(failed));
    // Each refusal also logs one line, three in all.
    EXPECT_EQ(m_log.lines().filter(QStringLiteral("is not valid Base64")).size(), 3);
}

// A result naming another device than the window's is logged and reaches the page neither as a
// result nor as a failure.
TEST_F(Relay, AResultOfAnotherDeviceIsDroppedWithALine)
{
    takeDevice(ownId);
    loadStubPage({QStringLiteral("SIGNAL_fileRead"), QStringLiteral("SIGNAL_fail")});
    emit m_provider.SIGNAL_fileRead(deviceRecord(otherId), QByteArray("abc"), ConnectLib::OK);
    // The line names both ids as decimal numbers, the window's own first.
    EXPECT_TRUE(m_log.contains(QStringLiteral("Received signal from different device. Mine %1 "
                                              "received %2")
                                   .arg(ownId)
                                   .arg(otherId)));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileRead")), QStringLiteral("[]"));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fail")), QStringLiteral("[]"));
}

// A deviceless window relays the appearance of any device, yet drops results naming any device;
// only answers carrying the empty record reach it.
TEST_F(Relay, TheWindowWithoutDeviceHearsEveryDeviceButTakesNoResultOfOne)
{
    loadStubPage({QStringLiteral("SIGNAL_tcAppeared"), QStringLiteral("SIGNAL_fileRead"),
                  QStringLiteral("SIGNAL_fail")});
    emit m_provider.SIGNAL_TCAppeared(deviceRecord(otherId));
    // The appearance call carries the id in decimal, the id as eight hex digits, and the model.
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_tcAppeared")),
              QStringLiteral("[[\"153\",\"00000099\",\"ZarvoV650\"]]"));
    emit m_provider.SIGNAL_fileRead(deviceRecord(otherId), QByteArray("abc"), ConnectLib::OK);
    // A deviceless window's own id shows as 0 in the dropped line.
    EXPECT_TRUE(m_log.contains(
        QStringLiteral("Received signal from different device. Mine 0 received %1").arg(otherId)));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileRead")), QStringLiteral("[]"));
    // Its own requests' answers (the empty record) do reach it.
    emit m_provider.SIGNAL_fileRead(TCData(), QByteArray(), ConnectLib::TC_NOT_FOUND);
    // The empty record's answer reaches the page with empty data and its flags, here TC_NOT_FOUND.
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileRead")),
              QStringLiteral("[[\"\",\"%1\",\"\"]]").arg(flagsText(ConnectLib::TC_NOT_FOUND)));
}

// One row of the stranger test; windows counts the fixture's own window too.
struct StrangerRow {
    const char* name;
    int windows;   // each with a device of its own
    int strangers; // devices with no window
    // Number of rounds; in each round every stranger emits three signals.
    int signalsEach;
};

// Run once per StrangerRow.
class StrangerSignals : public SynchronizerTest,
                        public ::testing::WithParamInterface<StrangerRow> {};

// Every window hears every device; a device no window serves is told once,
// however many windows drop how many of its events and results.
TEST_P(StrangerSignals, ADeviceSeenByManyWindowsIsToldOnce)
{
    const StrangerRow& row = GetParam();
    takeDevice(ownId);
    // Holds the extra windows; the fixture window is the first, so the loop starts at 1 and builds
    // windows - 1 more.
    std::vector<std::unique_ptr<DataSynchronizer>> windows;
    for (int i = 1; i < row.windows; ++i) {
        windows.push_back(makeSynchronizer());
        ASSERT_TRUE(windows.back());
        // Window i serves ownId + i, so served ids run from ownId to ownId + windows - 1 and never
        // meet the strangers, whose ids start at otherId.
        m_provider.addDevice(ownId + i);
        windows.back()->SLOT_startSyncProcess(deviceRecord(ownId + i));
    }
    // An idle event, a battery status and a read result per stranger per round, all heard by every
    // window.
    for (int signal = 0; signal < row.signalsEach; ++signal) {
        for (int stranger = 0; stranger < row.strangers; ++stranger) {
            const TCData record = deviceRecord(otherId + stranger);
            emit m_provider.SIGNAL_TCIdling(record);
            emit m_provider.SIGNAL_TCBatteryStatus(record, 50);
            emit m_provider.SIGNAL_fileRead(record, QByteArray("abc"), ConnectLib::OK);
        }
    }

    // Collects every drop line, whichever window wrote it.
    const QStringList dropped =
        m_log.lines().filter(QStringLiteral("Received signal from different device"));
    // Exactly one line per stranger in total; in ManyWindows, six windows each hear 20 rounds of
    // three signals from one stranger, 360 drops in all, and still one line.
    EXPECT_EQ(dropped.size(), row.strangers) << dropped.join(QLatin1Char('\n')).toStdString();
    for (int stranger = 0; stranger < row.strangers; ++stranger) {
        // The word boundary keeps one id from matching a line for a longer id that starts with its
        // digits.
        const QRegularExpression told(QStringLiteral("received %1\\b").arg(otherId + stranger));
        EXPECT_EQ(dropped.filter(told).size(), 1) << stranger;
    }
}

// As a worked row, ManyStrangers sends 40 strangers times 3 rounds times 3 signals, 360 events, to
// each of 4 windows and expects 40 lines.
INSTANTIATE_TEST_SUITE_P(Rows, StrangerSignals,
                         ::testing::Values(StrangerRow{"OneWindow", 1, 1, 5},
                                           StrangerRow{"ManyWindows", 6, 1, 20},
                                           // Many strangers at once, as hostile peers are.
                                           StrangerRow{"ManyStrangers", 4, 40, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A firmware download the server never answers (its TLS handshake waits),
// cancelled by the device's disappearance before the page hears of it.
TEST_F(Relay, ADisappearanceCancelsTheFirmwareDownloadBeforeThePageHears)
{
    takeDevice(ownId);
    loadStubPage({QStringLiteral("SIGNAL_tcDisappeared")});
    // The server listens but never reads or writes, so the download stays in its handshake until
    // cancelled.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(bridge()->SLOT_downloadFirmware(
        QStringLiteral("https://127.0.0.1:%1/fw.zip").arg(server.serverPort())));
    // Waits until the connection has arrived, so the reply is in flight before the device goes.
    ASSERT_TRUE(ConnectLib::Test::processUntil([&] { return server.hasPendingConnections(); }));
    // A QPointer, so a reply deleted on abort shows as null instead of dangling.
    QPointer<QNetworkReply> reply = JsObjectPrivate::get(bridge())->firmware->reply();
    ASSERT_TRUE(reply && reply->isRunning());

    // The disappearance of the window's own device.
    emit m_provider.SIGNAL_TCDisappeared(deviceRecord(ownId));

    // Either finished or already deleted counts as cancelled.
    EXPECT_TRUE(!reply || reply->isFinished());
    EXPECT_TRUE(JsObjectPrivate::get(bridge())->firmware->cancelState().aborted());
    // The cancel records a lost connection as its only flag.
    EXPECT_EQ(JsObjectPrivate::get(bridge())->firmware->cancelState().flags(),
              CPStateFlags(ConnectLib::TC_CONNECTION_LOST));
    const QStringList lines = m_log.lines();
    // The abort line must come before the disappearance line, showing the download is cancelled
    // before the window reports the device gone.
    const int cancel = lines.indexOf(QStringLiteral("SLOT_cancelFWDownload: abort _fwUpdateReply"));
    const int heard = lines.indexOf(QRegularExpression(QStringLiteral("Device disappeared: .*")));
    ASSERT_GE(cancel, 0);
    EXPECT_GT(heard, cancel);
    // The page hears of the disappearance exactly once.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_tcDisappeared'].length")).toInt(),
              1);
}

// Directory /A with an empty file, a subdirectory and a file given size 10; only the last should
// reach the page.
ConnectLib::TCEntryItem entryTree()
{
    // The root has no parent, so it is built with nullptr and size 0.
    ConnectLib::TCEntryItem root(QStringLiteral("/A"), ConnectLib::TCEntryItem::Directory,
                                 QStringLiteral("/A"), {}, {}, {}, 0, nullptr);
    root.appendChild(
        new ConnectLib::TCEntryItem(QStringLiteral("EMPTY.BPB"), ConnectLib::TCEntryItem::File,
                                    QStringLiteral("/A/EMPTY.BPB"), {}, {}, {}, 0, &root));
    root.appendChild(new ConnectLib::TCEntryItem(QStringLiteral("SUB"),
                                                 ConnectLib::TCEntryItem::Directory,
                                                 QStringLiteral("/A/SUB"), {}, {}, {}, 0, &root));
    root.appendChild(
        new ConnectLib::TCEntryItem(QStringLiteral("TEN.BPB"), ConnectLib::TCEntryItem::File,
                                    QStringLiteral("/A/TEN.BPB"), {}, {}, {}, 10, &root));
    return root;
}

// One row of the result table, checked against the stub page's recorded calls.
struct ResultCase {
    const char* name;
    // Emits one provider signal given the window's own record, so the device check lets it
    // through.
    std::function<void(FakeProvider&, const TCData&)> result;
    const char* pageSignal;
    QString expected; // the page's recorded calls as JSON
    // What the window asked first, for answers that name no device.
    std::function<void(DataSynchronizer&)> ask = nullptr;
};

// Rows pair each provider result with the page call it must turn into.
std::vector<ResultCase> resultCases()
{
    const QString ok = flagsText(ConnectLib::OK);
    const QDateTime utc(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The same instant as utc, shifted 7200 seconds east; pages see it with "+02:00", utc with
    // "Z".
    const QDateTime local(QDate(2024, 1, 2), QTime(5, 4, 5), Qt::OffsetFromUTC, 7200);
    return {
        {"ReadAsPaddedBase64",
         [](FakeProvider& p, const TCData& r) {
             // Seven bytes give twelve Base64 characters: three groups of three bytes, the last
             // holding one byte and so padded with "==".
             emit p.SIGNAL_fileRead(r, QByteArray("\x00\x01hello", 7), ConnectLib::OK);
         },
         "SIGNAL_fileRead", QStringLiteral("[[\"AAFoZWxsbw==\",\"%1\",\"\"]]").arg(ok)},
        {"EmptyReadAsEmptyText",
         [](FakeProvider& p, const TCData& r) {
             // Empty data becomes empty text in the first field.
             emit p.SIGNAL_fileRead(r, QByteArray(), ConnectLib::OK);
         },
         "SIGNAL_fileRead", QStringLiteral("[[\"\",\"%1\",\"\"]]").arg(ok)},
        {"OfflineReadUpToItsFirstZero",
         [](FakeProvider& p, const TCData&) {
             // The bytes before the zero are read as UTF-8 and everything from the zero on is
             // dropped.
             emit p.SIGNAL_offLineFileRead(QByteArray("ab\xc3\xa9\x00zz", 7), ConnectLib::OK);
         },
         "SIGNAL_fileRead", QStringLiteral("[[\"ab\u00e9\",\"%1\",\"\"]]").arg(ok),
         [](DataSynchronizer& s) { s.SLOT_readOfflineFile(QStringLiteral("help.txt")); }},
        {"EntriesOnlyFilesWithContent",
         [](FakeProvider& p, const TCData& r) {
             // The directories and the zero-size file are left out of the list.
             emit p.SIGNAL_entriesReceived(r, entryTree(), ConnectLib::OK);
         },
         "SIGNAL_entriesReceived", QStringLiteral("[[[\"/A/TEN.BPB\"],\"%1\"]]").arg(ok)},
        {"ClockTimesAsIsoText",
         [utc, local](FakeProvider& p, const TCData& r) {
             // Both times go out as ISO text, each keeping its own offset.
             emit p.SIGNAL_tcTimesGet(r, utc, local, ConnectLib::OK);
         },
         "SIGNAL_tcTimesGet",
         QStringLiteral("[[\"2024-01-02T03:04:05Z\",\"2024-01-02T05:04:05+02:00\",\"%1\"]]")
             .arg(ok)},
        {"Subdirs",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_subdirectoriesReceived(r, {QStringLiteral("/U/0")}, ConnectLib::OK);
         },
         "SIGNAL_returnSubdirs", QStringLiteral("[[[\"/U/0\"],\"%1\"]]").arg(ok)},
        {"DailyEntries",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_getDailyEntriesReceived(r, {QStringLiteral("/D/1")}, ConnectLib::OK);
         },
         "SIGNAL_returnDailyEntries", QStringLiteral("[[[\"/D/1\"],\"%1\"]]").arg(ok)},
        {"FreeSpace",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_freeSpaceReceived(r, 4096, ConnectLib::OK);
         },
         "SIGNAL_returnFreeSpace", QStringLiteral("[[4096,\"%1\"]]").arg(ok)},
        {"ChallengeTokenWithoutFlags",
         [](FakeProvider& p, const TCData& r) {
             // The page gets only the token, even when error flags come with it.
             emit p.SIGNAL_challengeTokenReceived(r, QStringLiteral("tok"),
                                                  ConnectLib::GENERAL_ERROR);
         },
         "SIGNAL_challengeTokenReceived", QStringLiteral("[[\"tok\"]]")},
        {"Backup",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_backupDone(r, QStringLiteral("/bk"), ConnectLib::OK);
         },
         "SIGNAL_backupDone", QStringLiteral("[[\"/bk\",\"%1\"]]").arg(ok)},
        {"Battery",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_batteryStatusReceived(r, 80, ConnectLib::OK);
         },
         "SIGNAL_batteryStatusReceived", QStringLiteral("[[80,\"%1\"]]").arg(ok)},
        {"OfflineWriteAsWriteResult",
         [](FakeProvider& p, const TCData&) { emit p.SIGNAL_offLineFileWrote(ConnectLib::OK); },
         "SIGNAL_fileWritten", QStringLiteral("[[\"\",\"%1\",\"\"]]").arg(ok),
         [](DataSynchronizer& s) {
             s.SLOT_writeOfflineBinaryFile(QStringLiteral("a.map"), QByteArray("x"));
         }},
        {"InstallUpdateContinues",
         [](FakeProvider& p, const TCData& r) {
             // A finished install tells the page to continue with the device, named by its eight
             // hex digits.
             emit p.SIGNAL_ZFTP_installUpdateComplete(r, ConnectLib::OK);
         },
         "SIGNAL_continueWithDevice", QStringLiteral("[[\"001A2B3C\",\"%1\"]]").arg(ok)},
        {"FailedFirmwareUpdateFails",
         [](FakeProvider& p, const TCData& r) {
             // A failed firmware update reaches the page as a plain failure with its flags.
             emit p.SIGNAL_firmwareUpdated(r, ConnectLib::GENERAL_ERROR |
                                                  ConnectLib::FW_UPDATE_FAILED);
         },
         "SIGNAL_fail",
         QStringLiteral("[[\"\",\"%1\",\"\"]]")
             .arg(flagsText(ConnectLib::GENERAL_ERROR | ConnectLib::FW_UPDATE_FAILED))},
        {"RefusedFactoryResetFails",
         [](FakeProvider& p, const TCData& r) {
             emit p.SIGNAL_resetFailed(r,
                                       ConnectLib::GENERAL_ERROR | ConnectLib::FACTORYRESET_FAILED);
         },
         "SIGNAL_fail",
         QStringLiteral("[[\"\",\"%1\",\"\"]]")
             .arg(flagsText(ConnectLib::GENERAL_ERROR | ConnectLib::FACTORYRESET_FAILED))},
        {"SuccessfulFirmwareUpdateSaysNothing",
         [](FakeProvider& p, const TCData& r) { emit p.SIGNAL_firmwareUpdated(r, ConnectLib::OK); },
         "SIGNAL_continueWithDevice", QStringLiteral("[]")},
    };
}

// Run once per row of resultCases().
class Results : public SynchronizerTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Results, ReachThePageInItsForm)
{
    takeDevice(ownId);
    const QString signal = QString::fromLatin1(GetParam().pageSignal);
    // The stub page records only this row's signal.
    loadStubPage({signal});
    // The page judges failures as failures.
    evalJs(frame(), QStringLiteral("App.Common.parseLocalReply = function (f) { "
                                   "return f.indexOf('OK') >= 0; }"));
    // Only offline rows set ask; their answers carry no device and reach a window only after it
    // asked.
    if (GetParam().ask)
        GetParam().ask(*m_sync);
    // The window's own record is passed, so the device check does not drop the result.
    GetParam().result(m_provider, m_sync->tcData());
    EXPECT_EQ(pageCalls(signal), GetParam().expected);
}

// Offline-store answers and firmware progress name no device: each reaches
// only the window that asked, as device answers do, and one nobody asked
// for reaches none.
TEST_F(Relay, AnswersWithoutADeviceReachOnlyTheAskingWindow)
{
    takeDevice(ownId);
    std::unique_ptr<DataSynchronizer> other = makeSynchronizer();
    ASSERT_TRUE(other);
    const QStringList listened{QStringLiteral("SIGNAL_fileRead"),
                               QStringLiteral("SIGNAL_fileWritten")};
    loadStubPage(listened);
    // Both windows listen for the same two page signals.
    loadStubPage(other.get(), listened);
    // Firmware progress is checked on each window's own signal, not on its page.
    QSignalSpy ownProgress(m_sync.get(), &DataSynchronizer::SIGNAL_fwUpdateProgress);
    QSignalSpy otherProgress(other.get(), &DataSynchronizer::SIGNAL_fwUpdateProgress);

    // Only the fixture window asks; the other never asks anything.
    m_sync->SLOT_readOfflineFile(QStringLiteral("help.txt"));
    m_sync->SLOT_writeOfflineBinaryFile(QStringLiteral("a.map"), QByteArray("x"));
    m_sync->SLOT_updateFirmware(QStringLiteral("fw.zip"), true);
    // Each offline answer arrives twice; a window takes one answer per request, so the second is
    // dropped.
    for (int twice = 0; twice < 2; ++twice) {
        emit m_provider.SIGNAL_offLineFileRead(QByteArray("text"), ConnectLib::OK);
        emit m_provider.SIGNAL_offLineFileWrote(ConnectLib::OK);
    }
    // Progress between the update request and its result.
    emit m_provider.SIGNAL_fwUpdateProgress(1, 2, ConnectLib::OK);

    const QString ok = flagsText(ConnectLib::OK);
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileRead")),
              QStringLiteral("[[\"text\",\"%1\",\"\"]]").arg(ok));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileWritten")),
              QStringLiteral("[[\"\",\"%1\",\"\"]]").arg(ok));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileRead"), other.get()), QStringLiteral("[]"));
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fileWritten"), other.get()), QStringLiteral("[]"));
    // Progress reached only the asking window, once.
    EXPECT_EQ(ownProgress.size(), 1);
    EXPECT_EQ(otherProgress.size(), 0);

    // The update's result ends its progress.
    emit m_provider.SIGNAL_firmwareUpdated(m_sync->tcData(), ConnectLib::OK);
    // Progress after the result is no longer forwarded, so the count stays 1.
    emit m_provider.SIGNAL_fwUpdateProgress(2, 2, ConnectLib::OK);
    EXPECT_EQ(ownProgress.size(), 1);
}

// A factory reset the device answered with an error after it may have
// erased itself: the page hears where the device's data was kept; a reset
// refused before anything was erased names no folder.
TEST_F(Relay, AResetNotDoneNamesTheKeptBackupOnlyWhenTheDeviceMayBeErased)
{
    takeDevice(ownId);
    loadStubPage({QStringLiteral("SIGNAL_fail")});
    evalJs(frame(), QStringLiteral("App.Common.parseLocalReply = function (f) { "
                                   "return f.indexOf('OK') >= 0; }"));
    // The refusal flags shared by both resets; only the third flag differs.
    const CPStateFlags refused = ConnectLib::GENERAL_ERROR | ConnectLib::FACTORYRESET_FAILED;
    // BACKUP_KEPT: the device may have been erased, so the page is given the backup folder.
    emit m_provider.SIGNAL_resetFailed(m_sync->tcData(), refused | ConnectLib::BACKUP_KEPT);
    // SYSTEM_BUSY: refused before anything was erased, so no folder.
    emit m_provider.SIGNAL_resetFailed(m_sync->tcData(), refused | ConnectLib::SYSTEM_BUSY);
    // The kept folder is the backup data path followed by the device's eight hex digits.
    const QString kept = ConnectLib::Common::getBackupDataPath() + QStringLiteral("/001A2B3C");
    // A non-empty base keeps the expected folder from being only "/001A2B3C".
    ASSERT_FALSE(ConnectLib::Common::getBackupDataPath().isEmpty());
    // The first fail call names the folder, the second an empty string; both carry their own flags
    // text.
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_fail")),
              QStringLiteral("[[\"%1\",\"%2\",\"\"],[\"\",\"%3\",\"\"]]")
                  .arg(kept, flagsText(refused | ConnectLib::BACKUP_KEPT),
                       flagsText(refused | ConnectLib::SYSTEM_BUSY)));
}

// Test names come from each row's name field.
INSTANTIATE_TEST_SUITE_P(Table, Results, ::testing::ValuesIn(resultCases()),
                         [](const ::testing::TestParamInfo<ResultCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace RavoSync::Test
