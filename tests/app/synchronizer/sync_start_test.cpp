// How a window takes its device and starts its pages, which window takes a
// device a page asked for, and the window services the controller uses.
#include "tests/app/synchronizer/synchronizer_fixture.h"
#include "tests/connectlib/support/process_events.h"

#include "app/windows/viewer.h"
#include "connectlib/common/common.h"

#include <QPointer>
#include <QSignalSpy>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::TCData;

// Two device ids for the tests; each is published as eight upper-case hex digits, so deviceX is
// expected as "005A5A01" and deviceY as "005A5A02".
constexpr quint64 deviceX = 0x5A5A01;
constexpr quint64 deviceY = 0x5A5A02;

// The bridge variables a taken device publishes, in the same order as the expected values in
// AFailedUserQueryStillPublishesAndLoads, so index i of one list is checked against index i of the
// other.
const QStringList deviceVariables = {
    QStringLiteral("tcmodel"),      QStringLiteral("tcfullmodel"), QStringLiteral("tcdeviceid"),
    QStringLiteral("tcbootloader"), QStringLiteral("tcfirmware"),  QStringLiteral("tctype"),
    QStringLiteral("tccolor"),      QStringLiteral("tcdesign"),    QStringLiteral("tcstatus")};

// Where a window is expected to load its sync page: the "contenturl" setting with "/ui/index.html"
// appended, so the tests follow whatever that setting holds.
QUrl syncPageAddress()
{
    return QUrl(Common::getSettingsValue(QStringLiteral("contenturl")) +
                QStringLiteral("/ui/index.html"));
}

// Whether taking a device asks for its user (and so loads the pages) is
// the window's own affair: what its pages run now, never a stored state,
// which a program that ended mid-run may have left behind.
struct StartCase {
    // Becomes the gtest case name through the lambda given to INSTANTIATE_TEST_SUITE_P, so it must
    // stay a valid identifier.
    const char* name;
    const char* stored; // null: nothing stored
    int pageState;      // reported by the window's pages, -1 none
    // When true, the start keeps the id as the window's device and makes exactly one
    // getCurrentUserData call; when false, deviceId stays 0 and the provider is not called at all.
    bool asksForUser;
};

class StartState : public SynchronizerTest, public ::testing::WithParamInterface<StartCase> {};

// Each row stores a value under the device's setting and may report a page state; then one start
// is made and its outcome is checked.
TEST_P(StartState, DecidesWhetherTheUserIsAskedFor)
{
    const quint64 id = deviceX;
    // The setting is keyed by the id in decimal; a null stored value is written as an empty string
    // rather than left unset.
    Common::setSettingsValue(QString::number(id), GetParam().stored
                                                      ? QString::fromLatin1(GetParam().stored)
                                                      : QString());
    // Only non-negative states reach the pages, so -1 leaves the pages reporting nothing.
    if (GetParam().pageState >= 0)
        bridge()->SLOT_changeSyncState(GetParam().pageState);
    // Registered with the fake provider so the user query is left waiting for an answer instead of
    // failing inside the request.
    m_provider.addDevice(id);
    m_sync->SLOT_startSyncProcess(deviceRecord(id));
    EXPECT_EQ(m_sync->deviceId(), GetParam().asksForUser ? id : 0u);
    EXPECT_EQ(m_provider.callNames(), GetParam().asksForUser
                                          ? QStringList{QStringLiteral("getCurrentUserData")}
                                          : QStringList());
    // Whatever the row, no page is requested yet: the sync page loads only once the user answer
    // arrives or the query fails.
    EXPECT_TRUE(frame()->requestedUrl().isEmpty());
}

// Every stored value, including a non-numeric one and one that looks like a run left mid-way,
// still asks for the user; only the page states named Syncing and UpdatingFirmware stop it, while
// Done does not.
INSTANTIATE_TEST_SUITE_P(
    Table, StartState,
    ::testing::Values(StartCase{"StoredSyncOnLeftBehind", "4;2024-01-01T00:00:00Z", -1, true},
                      StartCase{"StoredFirmwareUpdateLeftBehind", "8", -1, true},
                      StartCase{"SyncDone", "5;2024-01-01T00:00:00Z", -1, true},
                      StartCase{"NothingStored", nullptr, -1, true},
                      StartCase{"NotANumber", "x;2024-01-01T00:00:00Z", -1, true},
                      StartCase{"PagesSyncing", nullptr, 4, false},
                      StartCase{"PagesUpdatingFirmware", nullptr, 8, false},
                      StartCase{"PagesDone", nullptr, 5, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

class SyncStart : public SynchronizerTest {};

TEST_F(SyncStart, TheDeviceAwaitedAfterAResetContinuesItsPage)
{
    // The signal is listened to before the start so the call made during the start is recorded.
    loadStubPage({QStringLiteral("SIGNAL_continueWithDevice")});
    // Kept to show that the start hands the device to the page without navigating away from the
    // stub.
    const QUrl stub = frame()->url();
    const TCData record = deviceRecord(deviceX);
    // Marks deviceX, by its hex id, as the device awaited; a start with that record then continues
    // the page instead of asking the provider.
    bridge()->SLOT_dontAutosyncDevice(record.deviceIdAsHexString());
    m_provider.addDevice(deviceX);
    m_sync->SLOT_startSyncProcess(record);
    // calls() is empty, so not even getCurrentUserData was made for the awaited device.
    EXPECT_TRUE(m_provider.calls().isEmpty());
    // Exactly one call, carrying the hex id and the text of the OK state flags.
    EXPECT_EQ(pageCalls(QStringLiteral("SIGNAL_continueWithDevice")),
              QStringLiteral("[[\"005A5A01\",\"%1\"]]")
                  .arg(Common::stringFromStateFlags(ConnectLib::OK)));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("tcdeviceid")), QStringLiteral("005A5A01"));
    EXPECT_EQ(frame()->url(), stub);
}

TEST_F(SyncStart, AFailedUserQueryStillPublishesAndLoads)
{
    // Not registered: the provider answers inside the request, with failure.
    m_sync->SLOT_startSyncProcess(deviceRecord(deviceX, QStringLiteral("Zarvo V 650")));
    // A failed query is logged with this exact text, and publishing and loading go on regardless.
    EXPECT_TRUE(
        m_log.contains(QStringLiteral("Could not get userdata from device. Please try "
                                      "again by unpluggin and plugging the Zarvo Device.")));
    // tcmodel is the model with its spaces removed and tcfullmodel the model as given; the other
    // values come from the record built by deviceRecord, whose "Runner" and "P" texts are not
    // published.
    const QStringList expected = {QStringLiteral("ZarvoV650"),
                                  QStringLiteral("Zarvo V 650"),
                                  QStringLiteral("005A5A01"),
                                  QStringLiteral("1.2.3"),
                                  QStringLiteral("4.5.6"),
                                  QStringLiteral("HID"),
                                  QStringLiteral("Red"),
                                  QStringLiteral("Sport"),
                                  Common::stringFromStateFlags(ConnectLib::OK)};
    // Streaming i names the variable index when a check fails.
    for (int i = 0; i < deviceVariables.size(); ++i)
        EXPECT_EQ(bridge()->SLOT_getVariable(deviceVariables[i]), expected[i]) << i;
    // With no user answer, the user directory is empty and both ids read "0".
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentuserdir")), QString());
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentuserid")), QStringLiteral("0"));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentmasterid")), QStringLiteral("0"));
    // The sync page is requested even after the failure, and neither the offline nor the
    // device-list dialog is flagged.
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
    EXPECT_FALSE(bridge()->SLOT_isOfflineDialog());
    EXPECT_FALSE(bridge()->SLOT_isDeviceListDialog());
}

TEST_F(SyncStart, AUserAnswerPublishesTheUserAndTheDevice)
{
    // takeDevice clears the provider calls, so only what the answer causes remains to be checked.
    takeDevice(deviceX);
    // Attached after the take, so it counts only the appearance announced because of the user
    // answer.
    QSignalSpy appeared(bridge(), &JsObject::SIGNAL_tcAppeared);
    // The master id is the largest quint64 value; the test expects all twenty decimal digits
    // published unchanged.
    emit m_provider.SIGNAL_currentUserDataReceived(deviceRecord(deviceX), QStringLiteral("/U/3"),
                                                   3u, 18446744073709551615ull, ConnectLib::OK);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Userdata get ok.")));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentuserdir")), QStringLiteral("/U/3"));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentuserid")), QStringLiteral("3"));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentmasterid")),
              QStringLiteral("18446744073709551615"));
    // The device is announced to the pages once, after the user is known.
    EXPECT_EQ(appeared.size(), 1);
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
}

// The controller hands a plugged device to the window while the window's
// device list asks for the attached devices: the user is asked for once and
// the sync page loads once; a device that left and came back is asked anew.
TEST_F(SyncStart, ADeviceGivenTwiceBeforeItsUserAnswerIsAskedForOnce)
{
    // Counts only getCurrentUserData among every recorded provider call.
    const auto userQueries = [this] {
        return m_provider.callNames().count(QStringLiteral("getCurrentUserData"));
    };
    m_provider.addDevice(deviceX);
    m_sync->SLOT_startSyncProcess(deviceRecord(deviceX));
    // A second start before any answer is logged and makes no second query.
    m_sync->SLOT_startSyncProcess(deviceRecord(deviceX));
    EXPECT_EQ(userQueries(), 1);
    EXPECT_TRUE(m_log.contains(
        QStringLiteral("Not asking again for the user of 005A5A01: the answer is on its way.")));
    // No page is requested while the answer is still outstanding.
    EXPECT_TRUE(frame()->requestedUrl().isEmpty());

    emit m_provider.SIGNAL_currentUserDataReceived(deviceRecord(deviceX), QStringLiteral("/U/3"),
                                                   3u, 4u, ConnectLib::OK);
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
    // Once the answer has arrived, the next start queries again.
    m_sync->SLOT_startSyncProcess(deviceRecord(deviceX));
    EXPECT_EQ(userQueries(), 2) << "an answered query asks again";

    // The device leaving clears what the window held for it, so the following start asks anew.
    m_sync->SLOT_tcDisappeared(deviceRecord(deviceX));
    m_sync->SLOT_startSyncProcess(deviceRecord(deviceX));
    EXPECT_EQ(userQueries(), 3) << "a device that left is asked anew";
}

TEST_F(SyncStart, ANetworkDeviceIsAnnouncedOnlyWhenNoDeviceIsAwaited)
{
    // With deviceX awaited, announcing the network device publishes no model, sets no connection
    // and loads no page.
    bridge()->SLOT_dontAutosyncDevice(QStringLiteral("005A5A01"));
    m_sync->SLOT_Announce_Dorvane();
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("tcfullmodel")), QString());
    EXPECT_FALSE(bridge()->SLOT_isDorvaneConnected());
    EXPECT_TRUE(frame()->requestedUrl().isEmpty());

    // An empty id clears the awaited device; the same announcement then publishes "Zarvo N410" as
    // the full model, marks the device connected and requests the sync page.
    bridge()->SLOT_dontAutosyncDevice(QString());
    m_sync->SLOT_Announce_Dorvane();
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("tcfullmodel")),
              QStringLiteral("Zarvo N410"));
    EXPECT_TRUE(bridge()->SLOT_isDorvaneConnected());
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
}

TEST_F(SyncStart, TheOfflineDialogLoadsTheBuiltInShellWithItsContent)
{
    // File name, text ids, buttons and script are each read back unchanged from the bridge below.
    m_sync->SLOT_showOfflineDialog(QStringLiteral("ui/devicelist.html"), {QStringLiteral("a")},
                                   QStringLiteral("ok"), QStringLiteral("go();"));
    // The built-in qrc shell is loaded, not the content server address from syncPageAddress.
    EXPECT_EQ(frame()->requestedUrl(), QUrl(QStringLiteral("qrc:/resources/ui/index.html")));
    EXPECT_TRUE(bridge()->SLOT_isOfflineDialog());
    EXPECT_EQ(bridge()->SLOT_offlineFileName(), QStringLiteral("ui/devicelist.html"));
    EXPECT_EQ(bridge()->SLOT_contentTextIds(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(bridge()->SLOT_dialogButtons(), QStringLiteral("ok"));
    EXPECT_EQ(bridge()->SLOT_executeScript(), QStringLiteral("go();"));
}

TEST_F(SyncStart, ShowingTheWindowNeedsAPageWithText)
{
    // Before any page is loaded, there is nothing to show and the call reports false.
    EXPECT_FALSE(m_sync->showDialogIfLoaded());
    loadStubPage({});
    // Hidden first, so the visibility check proves that showDialogIfLoaded made it visible.
    bridge()->webView()->hide();
    EXPECT_TRUE(m_sync->showDialogIfLoaded());
    EXPECT_TRUE(bridge()->webView()->isVisible());
    EXPECT_EQ(m_sync->viewer()->mainView(), bridge()->webView());
    // Window first, then the bridge and its view: nothing left dangling.
    QPointer<ConnectLayout::WebView> view = bridge()->webView();
    m_sync.reset();
    EXPECT_TRUE(view.isNull());
}

// Adds a second window that already holds deviceY and has loaded, against which each test checks
// that answers meant for the first window leave it alone.
class AskingWindows : public SynchronizerTest {
protected:
    void SetUp() override
    {
        SynchronizerTest::SetUp();
        // Wired to the same fake provider and stub controller, so both windows receive every
        // provider signal.
        m_second = makeSynchronizer();
        ASSERT_TRUE(m_second);
        m_provider.addDevice(deviceY);
        m_second->SLOT_startSyncProcess(deviceRecord(deviceY));
        emit m_provider.SIGNAL_currentUserDataReceived(
            deviceRecord(deviceY), QStringLiteral("/U/0"), 0u, 1u, ConnectLib::OK);
        // No test reaches the content server: the second window's load ends
        // in the offline error page, which must come before its address is
        // kept.
        ASSERT_TRUE(ConnectLib::Test::processUntil(
            [this] { return m_second->bridge()->SLOT_isOfflineDialog(); }));
        // Kept to show later that no answer meant for the first window reloads the second.
        m_secondUrl = frameOf(m_second.get())->requestedUrl();
        // The first window gets the stub page, so the tests can call JSObject in it with evalJs.
        loadStubPage({});
        // Setup calls are cleared, so the tests see only the calls they cause.
        m_provider.clearCalls();
    }
    void TearDown() override
    {
        // The second window goes before the base teardown destroys the first window and the
        // provider it is connected to.
        m_second.reset();
        SynchronizerTest::TearDown();
    }
    void expectSecondUntouched()
    {
        EXPECT_EQ(m_second->deviceId(), deviceY);
        EXPECT_EQ(m_second->bridge()->SLOT_getVariable(QStringLiteral("tcdeviceid")),
                  QStringLiteral("005A5A02"));
        EXPECT_EQ(frameOf(m_second.get())->requestedUrl(), m_secondUrl);
    }

    std::unique_ptr<DataSynchronizer> m_second;
    QUrl m_secondUrl;
};

TEST_F(AskingWindows, OnlyTheAskingWindowTakesALaterAnswer)
{
    m_provider.addDevice(deviceX);
    // The page asks for deviceX by its decimal id; exactly one getTCData follows, with the id
    // passed as qulonglong.
    evalJs(frame(), QStringLiteral("JSObject.SLOT_startSyncWithDevice('%1')").arg(deviceX));
    ASSERT_EQ(m_provider.callNames(), QStringList{QStringLiteral("getTCData")});
    EXPECT_EQ(m_provider.calls().front().arguments, QVariantList{qulonglong(deviceX)});

    // Both windows receive the answer through the shared provider; only the asking window takes
    // the device, and the other logs that it ignores it.
    emit m_provider.SIGNAL_TCDataReceived(deviceRecord(deviceX), ConnectLib::OK);
    EXPECT_EQ(m_sync->deviceId(), deviceX);
    expectSecondUntouched();
    EXPECT_TRUE(m_log.contains(QStringLiteral("Ignoring device data of 005A5A01: this window did "
                                              "not ask for it.")));
    // The user answer completes the take: the device is published and the sync page requested in
    // the asking window only.
    emit m_provider.SIGNAL_currentUserDataReceived(deviceRecord(deviceX), QStringLiteral("/U/1"),
                                                   1u, 2u, ConnectLib::OK);
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("tcdeviceid")), QStringLiteral("005A5A01"));
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
    expectSecondUntouched();

    // The request was consumed: the same answer again is nobody's.
    emit m_provider.SIGNAL_TCDataReceived(deviceRecord(deviceX), ConnectLib::OK);
    // Repeating the device answer leads to no second user query, so the count stays at one.
    EXPECT_EQ(m_provider.callNames().count(QStringLiteral("getCurrentUserData")), 1);
}

TEST_F(AskingWindows, OnlyTheAskingWindowTakesTheAnswerForAnUnknownDevice)
{
    // 777 was never added to the fake provider; the window takes no device and publishes the zero
    // id, yet still requests the sync page.
    evalJs(frame(), QStringLiteral("JSObject.SLOT_startSyncWithDevice('777')"));
    EXPECT_EQ(m_sync->deviceId(), 0u);
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("tcdeviceid")), QStringLiteral("00000000"));
    EXPECT_EQ(bridge()->SLOT_getVariable(QStringLiteral("currentuserdir")), QString());
    EXPECT_EQ(frame()->requestedUrl(), syncPageAddress());
    expectSecondUntouched();
}

} // namespace
} // namespace RavoSync::Test
