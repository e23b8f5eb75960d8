// The synchroniser's wiring: to its own bridge and window, and the
// connection table to the provider and the controller.
#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "app/windows/viewer.h"
#include "connectlib/provider/connection_provider.h"

#include <QMetaMethod>
#include <QSet>
#include <QSignalSpy>

#include <vector>

namespace RavoSync::Test {

// Has only the first two provider signals of the connection table.
class ProviderWithTwoSignals : public QObject {
    Q_OBJECT
signals:
    // These signatures match the provider's, so the table's rows that use them connect, and the
    // first row naming any other provider signal fails.
    void SIGNAL_TCDataReceived(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_TCAppeared(ConnectLib::TCData data);
};

namespace {

using ConnectGlobals::SynchronizerLink;

// Checked against the log: present once when wiring fails, absent when it succeeds.
const QString wiringLine = QStringLiteral("Could not make all datasynchronizer connections.");

// Maps a row's Party value to the object for that role; any value outside the three gives nullptr.
QObject* party(SynchronizerLink::Party which, QObject* provider, QObject* synchronizer,
               QObject* controller)
{
    switch (which) {
    case SynchronizerLink::Provider:
        return provider;
    case SynchronizerLink::Synchronizer:
        return synchronizer;
    case SynchronizerLink::Controller:
        return controller;
    }
    return nullptr;
}

// Whether each link is in place; taking it down in the asking.
std::vector<bool> linksMade(QObject* provider, QObject* synchronizer, QObject* controller)
{
    // QObject::disconnect with string signatures returns true only if a matching connection
    // existed and was removed. Each entry therefore tells whether that row was connected, and none
    // of the rows is connected afterwards. Entry i is row i + 1 of synchronizerLinks().
    std::vector<bool> made;
    for (const SynchronizerLink& link : ConnectGlobals::synchronizerLinks())
        made.push_back(QObject::disconnect(
            party(link.sender, provider, synchronizer, controller), link.signal,
            party(link.receiver, provider, synchronizer, controller), link.method));
    return made;
}

// Checks only the methods FakeProvider declares itself, from methodOffset on. Each must exist on
// the real provider with the same method type. The bound of more than 60 fails the test if the
// fake declares almost nothing.
TEST(FakeProvider, EverySignatureIsTheProvidersOwn)
{
    const QMetaObject& fake = FakeProvider::staticMetaObject;
    const QMetaObject& real = ConnectLib::ConnectionProvider::staticMetaObject;
    ASSERT_GT(fake.methodCount() - fake.methodOffset(), 60);
    for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
        const QMetaMethod method = fake.method(i);
        // methodSignature is already normalized, which is the form indexOfMethod expects.
        const int index = real.indexOfMethod(method.methodSignature().constData());
        ASSERT_GE(index, 0) << method.methodSignature().constData();
        EXPECT_EQ(real.method(index).methodType(), method.methodType())
            << method.methodSignature().constData();
    }
}

// The table must have exactly 66 rows. Each signal the provider sends, and each slot of the
// provider it calls, must exist on the real provider.
TEST(ConnectionTable, EveryProviderSignatureIsTheProvidersOwn)
{
    const QMetaObject& real = ConnectLib::ConnectionProvider::staticMetaObject;
    const QVector<SynchronizerLink>& links = ConnectGlobals::synchronizerLinks();
    ASSERT_EQ(links.size(), 66);
    for (const SynchronizerLink& link : links) {
        // The macros put a one-character kind before the signature.
        if (link.sender == SynchronizerLink::Provider) {
            // The signature is normalized because indexOfSignal and indexOfSlot only match the
            // normalized form.
            EXPECT_GE(real.indexOfSignal(QMetaObject::normalizedSignature(link.signal + 1)), 0)
                << link.signal;
        }
        if (link.receiver == SynchronizerLink::Provider) {
            EXPECT_GE(real.indexOfSlot(QMetaObject::normalizedSignature(link.method + 1)), 0)
                << link.method;
        }
    }
}

// Who hears each signal of the provider. A result of a request some window
// makes goes to the window's synchroniser, which hands it to the page that
// asked; the rest name the requests of the provider no part of the program
// makes, so a link that starts making one must take its answer too.
struct SignalReceiver {
    const char* signal;
    // Synchronizer rows must be linked from the provider in the table; Controller and NoRequest
    // rows must not be.
    enum { Synchronizer, Controller, NoRequest } receiver;
    // NoRequest: the provider's requests it answers.
    std::vector<const char*> answers = {};
};

// Built once, on the first call. One row per provider signal, matched by name alone; the test
// below requires the provider to declare exactly as many of its own signals as there are rows.
const std::vector<SignalReceiver>& signalReceivers()
{
    static const std::vector<SignalReceiver> rows = {
        {"SIGNAL_TCAppeared", SignalReceiver::Synchronizer},
        {"SIGNAL_TCIdling", SignalReceiver::Synchronizer},
        {"SIGNAL_TCBatteryStatus", SignalReceiver::Synchronizer},
        {"SIGNAL_TCDisappeared", SignalReceiver::Synchronizer},
        {"SIGNAL_TCRerouted", SignalReceiver::Synchronizer},
        // The controller opens the network device's window.
        {"SIGNAL_Announce_Dorvane", SignalReceiver::Controller},
        {"SIGNAL_Removed_Dorvane", SignalReceiver::Synchronizer},
        {"SIGNAL_TCDataReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_fileRead", SignalReceiver::Synchronizer},
        {"SIGNAL_fileWrote", SignalReceiver::Synchronizer},
        {"SIGNAL_fileMerged", SignalReceiver::Synchronizer},
        {"SIGNAL_timestampReceived", SignalReceiver::NoRequest, {"SLOT_getTimestamp"}},
        {"SIGNAL_currentUserDataReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_entriesReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_subdirectoriesReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_getDailyEntriesReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_challengeTokenReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_fwUpdateProgress", SignalReceiver::Synchronizer},
        {"SIGNAL_fileWriteProgress", SignalReceiver::Synchronizer},
        {"SIGNAL_firmwareUpdated", SignalReceiver::Synchronizer},
        {"SIGNAL_ZFTP_installUpdateComplete", SignalReceiver::Synchronizer},
        {"SIGNAL_firmwareDataCopied", SignalReceiver::Synchronizer},
        {"SIGNAL_ADB_enableComplete", SignalReceiver::NoRequest, {"SLOT_ADB_enable"}},
        {"SIGNAL_tcTimesSet", SignalReceiver::Synchronizer},
        {"SIGNAL_tcTimesGet", SignalReceiver::Synchronizer},
        {"SIGNAL_fileRemoved", SignalReceiver::NoRequest, {"SLOT_removeFile"}},
        {"SIGNAL_directoryCreated", SignalReceiver::Synchronizer},
        {"SIGNAL_directoryRemoved", SignalReceiver::NoRequest, {"SLOT_removeDirectory"}},
        {"SIGNAL_entryRemoved", SignalReceiver::NoRequest, {"SLOT_removeEntry"}},
        {"SIGNAL_entriesRemoved", SignalReceiver::Synchronizer},
        {"SIGNAL_freeSpaceReceived", SignalReceiver::Synchronizer},
        {"SIGNAL_tcDirSizeReceived", SignalReceiver::NoRequest, {"SLOT_getTCDirSize"}},
        {"SIGNAL_backupDone", SignalReceiver::Synchronizer},
        {"SIGNAL_backupRevertDone", SignalReceiver::Synchronizer},
        {"SIGNAL_cleanupDone", SignalReceiver::Synchronizer},
        {"SIGNAL_batteryStatusReceived", SignalReceiver::Synchronizer},
        // A reset (or a cancel) of a device that is not registered.
        {"SIGNAL_cancelled", SignalReceiver::Synchronizer},
        {"SIGNAL_offLineFileRead", SignalReceiver::Synchronizer},
        {"SIGNAL_offLineFileWrote", SignalReceiver::Synchronizer},
        {"SIGNAL_offLineFileExists", SignalReceiver::NoRequest, {"SLOT_isOfflineFile"}},
        {"SIGNAL_resetFailed", SignalReceiver::Synchronizer},
    };
    return rows;
}

// For example, "2SIGNAL_TCAppeared(ConnectLib::TCData)" gives "SIGNAL_TCAppeared": the leading
// character is skipped, and the text is cut at the first '('.
QByteArray nameOf(const char* signature)
{
    // The macros put a one-character kind before the signature.
    const QByteArray text = QMetaObject::normalizedSignature(signature + 1);
    return text.left(text.indexOf('('));
}

// The first half fails if the provider gains a signal without a row, or if a row is left for a
// signal that is gone. The second half ties each row's receiver to the table and forbids the table
// from asking for any request whose answer nobody hears.
TEST(ProviderSignals, EachHasItsReceiverOrNoRequestOfTheProgramAsksForIt)
{
    const QMetaObject& real = ConnectLib::ConnectionProvider::staticMetaObject;
    QSet<QByteArray> listed;
    for (const SignalReceiver& row : signalReceivers())
        listed.insert(row.signal);
    int signalCount = 0;
    // Starting at methodOffset leaves out QObject's own signals, such as destroyed.
    for (int i = real.methodOffset(); i < real.methodCount(); ++i) {
        const QMetaMethod method = real.method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        ++signalCount;
        EXPECT_TRUE(listed.contains(method.name())) << method.methodSignature().constData();
    }
    EXPECT_EQ(signalCount, int(signalReceivers().size()));

    QSet<QByteArray> heard;
    QSet<QByteArray> asked;
    for (const SynchronizerLink& link : ConnectGlobals::synchronizerLinks()) {
        if (link.sender == SynchronizerLink::Provider)
            heard.insert(nameOf(link.signal));
        if (link.receiver == SynchronizerLink::Provider)
            asked.insert(nameOf(link.method));
    }
    for (const SignalReceiver& row : signalReceivers()) {
        SCOPED_TRACE(row.signal);
        // A Controller or NoRequest row that appears as a provider-sent link fails this check, as
        // does a Synchronizer row that is missing from the table.
        EXPECT_EQ(heard.contains(row.signal), row.receiver == SignalReceiver::Synchronizer);
        for (const char* request : row.answers)
            EXPECT_FALSE(asked.contains(request)) << request << " is asked, its answer unheard";
    }
}

class Wiring : public SynchronizerTest {};

// Each signal the table gives the synchroniser reaches it once the window
// is wired.
TEST_F(Wiring, EveryProviderSignalForAWindowIsConnected)
{
    const QMetaObject& fake = FakeProvider::staticMetaObject;
    for (const SignalReceiver& row : signalReceivers()) {
        if (row.receiver != SignalReceiver::Synchronizer)
            continue;
        SCOPED_TRACE(row.signal);
        int index = -1;
        for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
            if (fake.method(i).methodType() == QMetaMethod::Signal &&
                fake.method(i).name() == row.signal)
                index = i;
        }
        ASSERT_GE(index, 0);
        // The fake's signal is looked up by name, since rows hold no argument lists; if a name had
        // overloads, the last index would win.
        EXPECT_TRUE(m_provider.heard(fake.method(index)));
    }
}

TEST_F(Wiring, ABridgeOverAProviderWiresWithoutAFailureLine)
{
    EXPECT_FALSE(m_log.contains(wiringLine));
    // The bridge is a child of the synchroniser; the viewer has no parent.
    EXPECT_EQ(bridge()->parent(), m_sync.get());
    EXPECT_EQ(m_sync->viewer()->parent(), nullptr);
}

TEST_F(Wiring, WithoutAProviderTheWiringStopsOnceAndKeepsWhatWasMade)
{
    // A null provider makes the first provider row fail. The count of exactly 1 expects wiring to
    // stop there instead of logging once for each failing row.
    DataSynchronizer sync(nullptr, nullptr);
    EXPECT_EQ(m_log.lines().count(wiringLine), 1);
    // The device events come first and stay wired.
    QSignalSpy appeared(sync.bridge(), &JsObject::SIGNAL_tcAppeared);
    // Any id will do; the check is only that the bridge re-emits the appearance.
    sync.SLOT_tcAppeared(deviceRecord(0x77));
    EXPECT_EQ(appeared.size(), 1);
}

TEST_F(Wiring, TheTableMakesAllItsRowsInPlace)
{
    // The fixture made them once; take them down and make them again.
    const std::vector<bool> before = linksMade(&m_provider, m_sync.get(), &m_controller);
    // Every one of the 66 rows must have been connected by the fixture.
    EXPECT_EQ(std::count(before.begin(), before.end(), true), 66);
    // All links were just taken down, so this call rebuilds the whole table from nothing.
    ASSERT_TRUE(ConnectGlobals::connectSynchronizer(&m_provider, m_sync.get(), &m_controller));
    const std::vector<bool> after = linksMade(&m_provider, m_sync.get(), &m_controller);
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 66);
}

TEST_F(Wiring, AProviderMissingASignalStopsAtThatRow)
{
    // The fixture's links are taken down first, so the result below reflects only the attempt with
    // the two-signal provider.
    linksMade(&m_provider, m_sync.get(), &m_controller);
    ProviderWithTwoSignals provider;
    EXPECT_FALSE(ConnectGlobals::connectSynchronizer(&provider, m_sync.get(), &m_controller));
    const std::vector<bool> made = linksMade(&provider, m_sync.get(), &m_controller);
    // Rows 1 to 4 (two to the controller, the two signals there); row 5
    // names SIGNAL_TCRerouted.
    for (std::size_t row = 0; row < made.size(); ++row)
        EXPECT_EQ(made[row], row < 4) << "row " << row + 1;
}

TEST_F(Wiring, TheControllerRowsCarryTheWindowsRequests)
{
    // Each request signal is emitted once. The controller records its calls in order, and
    // comparing the whole list checks the mapping, the order, and that no other call was made.
    emit bridge()->requests()->SIGNAL_quit();
    emit bridge()->requests()->SIGNAL_initConfigs();
    emit bridge()->requests()->SIGNAL_requestAvailableTCs();
    emit bridge()->requests()->SIGNAL_syncProcessStateChanged(0, ConnectGlobals::SyncState::SyncOn);
    emit bridge()->requests()->SIGNAL_ravoSyncInstallerDownloadDone(QStringLiteral("a"),
                                                                    QStringLiteral("b"));
    EXPECT_EQ(
        m_controller.calls,
        (QStringList{QStringLiteral("deleteDataSync"), QStringLiteral("configChangedFromOutside"),
                     QStringLiteral("reannounceTCs"), QStringLiteral("setProcessState"),
                     QStringLiteral("runRavoSyncInstaller")}));
}

} // namespace
} // namespace RavoSync::Test

#include "wiring_test.moc"
