// Device registration and removal through the real device library core.
#include "tests/connectlib/provider/provider_fixture.h"

#include "connectlib/common/common.h"
#include "connectlib/worker/session_guard.h"
#include "devicelib/core/posting.h"
#include "devicelib/errors/errors.h"
#include "tests/support/fake_links.h"
#include "tests/support/model_links.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace ConnectLib::Test {
namespace {

using zarvo::test::connection_action;
using zarvo::test::connection_op;
using zarvo::test::fake_connection;

// Reads the CPU time used so far by all threads of this process, in seconds. Comparing two
// readings shows whether a wait slept or spun. For example, tv_sec 2 and tv_nsec 500000000 give
// 2.5.
double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Fixture whose SetUp builds a provider, so each test body starts with a provider it can publish
// devices to.
class Registration : public ProviderTest {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        // The provider is created only after the base fixture's SetUp has run, so it is built on
        // whatever state that SetUp prepares.
        createProvider();
    }

    // A scripted connection whose first reads fail as given.
    fake_connection* failingConnection(const std::vector<connection_action>& reads)
    {
        auto* connection = new fake_connection();
        // The partial-record test expects this transport string as the registered record's type,
        // because no read ever succeeds to supply anything else.
        connection->set_transport("HID");
        // Actions are scripted in order, so the first read gets the first entry, the second read
        // the second entry, and so on.
        for (const connection_action& read : reads)
            connection->script(connection_op::read, read);
        return connection;
    }
};

// With delaynew at 4000 ms, an id that has a settings entry is read at once, while an id without
// one waits at least the 4000 ms before it appears.
TEST_F(Registration, ANewDeviceWaitsDelaynewAKnownOneDoesNot)
{
    Common::setSettingsValue(QStringLiteral("delaynew"), QStringLiteral("4000"));
    zarvo::test::test_device known;
    zarvo::test::test_device fresh;
    // The settings key is the device id in decimal. Any entry under that key is what marks the
    // device as known.
    Common::setSettingsValue(QString::number(known.id()), QStringLiteral("0;2024-01-01"));

    QElapsedTimer elapsed;
    elapsed.start();
    publishModel(known.id());
    waitAppeared(known.id());
    EXPECT_LT(elapsed.elapsed(), 4000) << "a known device is read at once";

    // The timer restarts so the fresh device's delay is measured on its own, not added to the
    // known device's time.
    elapsed.restart();
    publishModel(fresh.id());
    waitAppeared(fresh.id());
    EXPECT_GE(elapsed.elapsed(), 4000);
}

// One scripted failure run: four read actions, the state the partial record must carry, and the
// start of each expected error line, in order.
struct PartialCase {
    const char* name;
    std::vector<connection_action> reads;
    CPStateFlag state;
    // How each logged error line starts.
    QStringList logged;
};

// Four failed reads still register a record that has only link information. The total time must
// reach 4000 ms across the pauses between attempts.
TEST_F(Registration, FourFailedReadsRegisterThePartialRecordAfterFourPauses)
{
    // Four bad-data failures give TC_NOT_FOUND. In the second case a single try-again among other
    // errors is enough to make the state TRY_OPERATION_AGAIN. Only the last prefix there includes
    // the message text.
    const std::vector<PartialCase> cases = {
        {"bad data",
         {connection_action::throws(zarvo::bad_data()),
          connection_action::throws(zarvo::bad_data()),
          connection_action::throws(zarvo::bad_data()),
          connection_action::throws(zarvo::bad_data())},
         TC_NOT_FOUND,
         {"Bad data exception thrown. Message: Bad data.",
          "Bad data exception thrown. Message: Bad data.",
          "Bad data exception thrown. Message: Bad data.",
          "Bad data exception thrown. Message: Bad data."}},
        {"one try again",
         {connection_action::throws(zarvo::bad_data()),
          connection_action::throws(zarvo::try_again()),
          connection_action::throws(zarvo::no_such_file_or_directory("/DEVICE.BPB")),
          connection_action::throws(std::runtime_error("odd"))},
         TRY_OPERATION_AGAIN,
         {"Bad data exception thrown. Message: ", "Try again exception thrown. Message: ",
          "No such file or directory exception thrown. Message: ",
          "Std exception thrown. Message: odd"}},
    };
    for (const PartialCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case, so the error count and order below cover only this case's
        // reads.
        m_log.clear();
        // Each case uses a new device, so the second case is not seen as an id that is already
        // registered.
        zarvo::test::test_device device;
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer elapsed;
        elapsed.start();
        publish(device.id(), failingConnection(c.reads));
        const TCData record = waitAppeared(device.id());
        // Wall time at least 4000 ms while CPU time stays under a second: the pauses really
        // happened, but without spinning.
        EXPECT_GE(elapsed.elapsed(), 4000);
        // The pauses sleep: a busy wait would burn about a second per pause.
        EXPECT_LT(processCpuSeconds() - cpuBefore, 1.0);
        EXPECT_EQ(record.tcState(), c.state);
        EXPECT_EQ(record.type(), QStringLiteral("HID"));
        // Every descriptive field stays empty because no read succeeded, while the link itself is
        // reported valid.
        EXPECT_EQ(record.name(), QString());
        EXPECT_TRUE(record.isLinkValid());
        EXPECT_EQ(record.model(), QString());
        EXPECT_EQ(record.firmware(), QString());
        EXPECT_EQ(record.bootloader(), QString());
        EXPECT_EQ(record.platform(), QString());
        EXPECT_EQ(record.color(), QString());
        EXPECT_EQ(record.design(), QString());
        const QStringList errors = m_log.errors();
        // This is an assertion rather than an expectation, so the loop below never indexes past
        // the expected list. On failure it prints all logged lines.
        ASSERT_EQ(errors.size(), c.logged.size()) << errors.join("\n").toStdString();
        for (int i = 0; i < errors.size(); ++i)
            EXPECT_TRUE(errors[i].startsWith(c.logged[i])) << errors[i].toStdString();
    }
}

// A dropping error is logged once and ends the attempt: no retry and no events for that session.
// Only withdrawing the connection and publishing a new one registers the device.
TEST_F(Registration, ADroppingErrorRegistersNothingUntilANewSession)
{
    struct DropCase {
        const char* name;
        connection_action read;
        QString logText;
    };
    const std::vector<DropCase> cases = {
        {"wait for idling", connection_action::throws(zarvo::wait_for_idling()),
         "Wait for idling exception thrown. Message: "},
        {"device busy", connection_action::throws(zarvo::device_busy()),
         "Device busy exception thrown. Message: "},
        {"system busy", connection_action::throws(zarvo::system_busy()),
         "System busy exception thrown. Message: "},
        {"session expired", connection_action::throws(zarvo::session_expired()),
         "Session expired exception thrown. Message: "},
        {"link lost", connection_action::throws(zarvo::link_lost()),
         "Link lost exception thrown. Message: "},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        zarvo::test::test_device device;
        fake_connection* connection = failingConnection({c.read});
        publish(device.id(), connection);
        // Runs the event loop until the single failing read has produced its error line.
        ASSERT_TRUE(processUntil([&] { return !m_log.errors().empty(); }));
        EXPECT_EQ(m_log.errors().size(), 1);
        EXPECT_TRUE(m_log.errors().value(0).startsWith(c.logText))
            << m_log.errors().value(0).toStdString();
        // Idle and battery notices for the failed device must produce no event in the next 300 ms.
        zarvo::core::post_device_idle(device.id());
        zarvo::core::post_battery_status_change(device.id(), 40);
        staysQuietFor(
            300, [&] { return !m_events.events().empty(); },
            "an event of a device whose registration failed");
        // No further attempt: the one read was all.
        int reads = 0;
        for (const auto& call : connection->calls())
            reads += call.op == connection_op::read;
        EXPECT_EQ(reads, 1);

        // A new session of the device registers it.
        withdraw(device.id(), connection);
        // Removal is allowed to finish before the device is published again with a model-backed
        // connection, which reads successfully.
        settle();
        publishModel(device.id());
        waitAppeared(device.id());
        // Clearing here keeps this appearance from tripping the next case's checks.
        m_events.clear();
    }
}

// A device whose lock another program holds, also on a lock object it
// created and has not initialised yet, is a busy device on the log, said
// once, never "Insufficient permissions"; its next session registers it.
TEST_F(Registration, ADeviceAnotherProgramHoldsIsLoggedAsBusy)
{
    struct HoldCase {
        const char* name;
        std::uint32_t state; // of the lock object, at offset 0
    };
    const HoldCase cases[] = {
        {"held lock", 2},
        {"held before its first initialisation", 1},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        m_events.clear();
        zarvo::test::test_device device;
        // The planted value is the lock object's state for this case: 2 for a held lock, 1 for one
        // never initialised.
        device.plant(24, c.state);
        // Another open file description of the object excludes this process.
        const int held = ::open(device.shm_path().c_str(), O_RDWR | O_CLOEXEC);
        // Zero-initialising leaves l_start and l_len at 0, which locks the whole object, and l_pid
        // at 0, as F_OFD_SETLK requires.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
        publishModel(device.id());
        ASSERT_TRUE(processUntil([&] { return !m_log.errors().empty(); }));
        // After the first error, 300 ms must pass with no second error line and no event.
        staysQuietFor(
            300, [&] { return m_log.errors().size() > 1 || !m_events.events().empty(); },
            "a second error line or an event of a busy device");
        // The whole log must be exactly this one line, so any other wording such as a permissions
        // error fails here.
        EXPECT_EQ(m_log.errors().join(QLatin1Char('\n')).toStdString(),
                  "System busy exception thrown. Message: "
                  "Another program or user holds the device.");
        EXPECT_TRUE(m_events.events().empty());

        ::close(held);
        withdraw(device.id(), connectionOf(device.id()));
        settle();
        publishModel(device.id());
        waitAppeared(device.id());
    }
}

TEST_F(Registration, DeviceIdZeroIsIgnored)
{
    // Publishing under id 0 must produce no event for 500 ms.
    publish(0, new fake_connection());
    staysQuietFor(
        500, [&] { return !m_events.events().empty(); }, "an event of device id zero");
}

TEST_F(Registration, OnlyTheLastConnectionsLossRemovesTheDevice)
{
    zarvo::test::test_device device;
    const auto model = publishModel(device.id());
    zarvo::core::connection* first = connectionOf(device.id());
    waitAppeared(device.id());
    // The second connection shares the first one's model backend, so both reach the same emulated
    // device under the same id.
    auto* second = new zarvo::test::usb_like_connection(
        device.id(), std::make_shared<zarvo::test::model_backend>(model));
    publish(device.id(), second);
    // The appearance count must stay at one while the second connection is added.
    staysQuietFor(
        300, [&] { return m_events.of("appeared").size() != 1u; },
        "a second appearance for a second connection");

    withdraw(device.id(), first);
    staysQuietFor(
        300, [&] { return !m_events.of("disappeared").empty(); },
        "a disappearance while a connection stands");
    QSignalSpy battery(provider(), SIGNAL(SIGNAL_batteryStatusReceived(ConnectLib::TCData, int,
                                                                       ConnectLib::CPStateFlags)));
    // The device is still served after its first connection is gone. The record comes from its
    // only appearance.
    provider()->SLOT_readBatteryStatus(m_events.of("appeared").front().data);
    ASSERT_TRUE(processUntil([&] { return battery.size() == 1; }));
    EXPECT_EQ(qvariant_cast<CPStateFlags>(battery.front().last()), CPStateFlags(OK));

    withdraw(device.id(), second);
    ASSERT_TRUE(waitDisappeared(device.id()));
    m_log.clear();
    QSignalSpy again(provider(), SIGNAL(SIGNAL_batteryStatusReceived(ConnectLib::TCData, int,
                                                                     ConnectLib::CPStateFlags)));
    // After the last connection's loss the device is unknown. The answer arrives without running
    // the event loop, with the same 0xA flags as the unregistered readBatteryStatus case in
    // requests_test.cpp.
    provider()->SLOT_readBatteryStatus(m_events.of("appeared").front().data);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(qvariant_cast<CPStateFlags>(again.front().last()), CPStateFlags(0xA));
}

TEST_F(Registration, AnUndefinedVersionNumberIsWrittenAsAllOnes)
{
    zarvo::test::test_device device;
    zarvo::emulator::device_profile profile = profileFor(device.id());
    // The third version field is set to 0xFFFFFFFF, which the record prints as the unsigned
    // decimal 4294967295 rather than as -1.
    profile.firmware = {3, 2, 0xFFFFFFFFu, ""};
    publishModel(device.id(), profile);
    EXPECT_EQ(waitAppeared(device.id()).firmware(), QStringLiteral("3.2.4294967295"));
}

TEST_F(Registration, DeviceEventsDuringAnOperationComeAfterIt)
{
    zarvo::test::test_device device;
    const auto model = publishModel(device.id());
    const TCData record = waitAppeared(device.id());
    // Holds a user request stalled inside the device, so the notices posted next arrive while an
    // operation is running.
    const HeldRequest held = holdUserRequest(*model, record);
    const auto& stall = held.stall;
    QSignalSpy& user = *held.result;
    zarvo::core::post_device_idle(device.id());
    zarvo::core::post_battery_status_change(device.id(), 42);
    // Neither notice may surface while the operation is stalled.
    staysQuietFor(
        500, [&] { return !m_events.of("idling").empty() || !m_events.of("battery").empty(); },
        "a device event during the operation");

    stall->release();
    // After release, the user's result and both held notices arrive. The battery event keeps the
    // posted charge of 42.
    ASSERT_TRUE(processUntil([&] {
        return user.size() == 1 && !m_events.of("idling").empty() &&
               !m_events.of("battery").empty();
    }));
    EXPECT_EQ(m_events.of("battery").front().charge, 42);
    EXPECT_EQ(m_events.of("idling").front().data.model(), QStringLiteral("Ravo Pace 2"));
    EXPECT_TRUE(m_events.allOnOwnThread());
}

// Withdrawing the connection during a stalled request delays the disappearance until the request
// ends. The disappearance is then the last event and still carries the full record.
TEST_F(Registration, RemovalWaitsForTheRunningOperationAndAnnouncesLast)
{
    zarvo::test::test_device device;
    const auto model = publishModel(device.id());
    const TCData record = waitAppeared(device.id());
    const HeldRequest held = holdUserRequest(*model, record);
    const auto& stall = held.stall;
    QSignalSpy& user = *held.result;
    withdraw(device.id(), connectionOf(device.id()));
    staysQuietFor(
        500, [&] { return !m_events.of("disappeared").empty(); },
        "the disappearance while the session's guard is still in use");

    stall->release();
    ASSERT_TRUE(waitDisappeared(device.id()));
    const auto events = m_events.events();
    EXPECT_EQ(events.back().kind, "disappeared");
    EXPECT_EQ(events.back().data.model(), QStringLiteral("Ravo Pace 2"));
    ASSERT_TRUE(processUntil([&] { return user.size() == 1; }));
    // The device is gone from the table at once.
    m_log.clear();
    provider()->SLOT_readBatteryStatus(record);
    EXPECT_EQ(m_log.lines().filter("Training computer not found").size(), 1);
}

// What one device holds while another is plugged in: its registration
// waiting on its information file, or an operation that its idle or battery
// notice waits for. The other device is shown meanwhile: nothing one device
// waits on keeps another's registration.
enum class Holding { registration, idleNotice, batteryNotice };

struct HoldingRow {
    const char* name;
    Holding holding;
};

// Parameterised over what the held device is doing. It reuses Registration's SetUp.
class OneDeviceHolding : public Registration, public ::testing::WithParamInterface<HoldingRow> {};

TEST_P(OneDeviceHolding, AnotherDeviceIsShownMeanwhile)
{
    const Holding holding = GetParam().holding;
    zarvo::test::test_device held;
    zarvo::test::test_device plugged;
    // The model is built here, not through publishModel, so a registration stall can be scripted
    // before the device is published.
    auto model = std::make_shared<zarvo::emulator::device_model>(profileFor(held.id()));
    std::shared_ptr<zarvo::emulator::stall> stall;
    std::unique_ptr<QSignalSpy> user;
    if (holding == Holding::registration) {
        // Stalls the held device's registration at its read of /DEVICE.BPB. wait_reached confirms
        // registration is blocked there before the other device is plugged in.
        stall = model->script_stall(
            zarvo::emulator::match::file(zarvo::emulator::command::get, "/DEVICE.BPB"), 1);
        publish(held.id(), new zarvo::test::usb_like_connection(
                               held.id(), std::make_shared<zarvo::test::model_backend>(model)));
        ASSERT_TRUE(stall->wait_reached());
    } else {
        publish(held.id(), new zarvo::test::usb_like_connection(
                               held.id(), std::make_shared<zarvo::test::model_backend>(model)));
        // In the notice cases the held device registers first, then a stalled user request makes
        // its idle or battery notice wait.
        HeldRequest request = holdUserRequest(*model, waitAppeared(held.id()));
        stall = request.stall;
        user = std::move(request.result);
        if (holding == Holding::idleNotice)
            zarvo::core::post_device_idle(held.id());
        else
            zarvo::core::post_battery_status_change(held.id(), 42);
        // The notice reaches the device's guard and waits.
        settle(300);
    }

    publishModel(plugged.id());
    EXPECT_EQ(waitAppeared(plugged.id()).deviceId(), plugged.id());
    // The stall must have been reached exactly once and not yet released while the other device
    // appeared.
    EXPECT_EQ(stall->reached(), 1) << "the held device was let go first";

    // The held device's own work goes on once it is let go.
    stall->release();
    // After release the held device's own pending work completes: either its registration or its
    // queued notice.
    switch (holding) {
    case Holding::registration:
        EXPECT_EQ(waitAppeared(held.id()).deviceId(), held.id());
        break;
    case Holding::idleNotice:
        EXPECT_TRUE(processUntil([&] { return !m_events.of("idling", held.id()).empty(); }));
        break;
    case Holding::batteryNotice:
        EXPECT_TRUE(processUntil([&] { return !m_events.of("battery", held.id()).empty(); }));
        break;
    }
    // Only the notice cases started a user request, so only they have a result to await.
    if (user) {
        EXPECT_TRUE(processUntil([&] { return user->size() == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Holdings, OneDeviceHolding,
                         ::testing::Values(HoldingRow{"registration", Holding::registration},
                                           HoldingRow{"idle_notice", Holding::idleNotice},
                                           HoldingRow{"battery_notice", Holding::batteryNotice}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ConnectLib::Test
