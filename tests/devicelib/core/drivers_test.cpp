// Driver registry and the driver messages: start, stop, suspend, resume.
#include "devicelib/core/driver_registry.h"
#include "devicelib/core/engine.h"
#include "devicelib/core/interface.h"
#include "devicelib/errors/errors.h"
#include "tests/support/engine_messages.h"
#include "tests/support/fake_driver.h"
#include "tests/support/latch.h"
#include "tests/support/quiet_window.h"
#include "tests/support/recording_logger.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zarvo::core::engine;
using zarvo::test::driver_op;
using zarvo::test::fake_driver_control;
using zarvo::test::latch;

// Slot 0 is entered twice and must give one driver.
const zarvo::core::driver_registration reg0{&zarvo::test::create_fake_driver<0>};
// Registers the same factory as reg0 a second time; the first registry test expects slot 0 to
// still produce exactly one driver.
const zarvo::core::driver_registration reg0_again{&zarvo::test::create_fake_driver<0>};
const zarvo::core::driver_registration reg1{&zarvo::test::create_fake_driver<1>};

// Counts the fake driver slots registered above (0 and 1), which the loops below check. Slot 2 is
// added only after the engine exists and is expected never to be used.
constexpr int slots = 2;

// Google Test owns the environment object passed here. The pointer is kept only so that the
// registration runs during static initialisation.
const auto* const idle_at_end =
    ::testing::AddGlobalTestEnvironment(new zarvo::test::engine_idle_at_end);

fake_driver_control& control()
{
    return fake_driver_control::instance();
}

// Sends a query with an empty body and blocks until it has been answered. The tests use this to
// make sure messages they posted earlier were handled before they inspect the recorded driver
// calls.
void flush()
{
    zarvo::test::call_query q([] {});
    engine::instance().send(q);
    q.wait();
}

// Posting alone returns at once; the flush makes the drivers' start calls visible to the checks
// that follow.
void start_drivers()
{
    zarvo::core::post_start_drivers();
    flush();
}

TEST(DriverRegistry, FactoryEnteredTwiceGivesOneDriver)
{
    // This expects the engine not to exist yet, so the test must run before any other test that
    // calls engine::instance().
    EXPECT_EQ(control().created(0), 0); // no engine yet
    engine::instance();
    EXPECT_EQ(control().created(0), 1);
    EXPECT_EQ(control().created(1), 1);
}

TEST(DriverRegistry, FactoriesEnteredAfterTheEngineExistsAreNotUsed)
{
    engine::instance();
    // The factory is added after the engine was built, so the test expects it never to be called,
    // even by a start.
    zarvo::core::driver_registry::add_factory(&zarvo::test::create_fake_driver<2>);
    start_drivers();
    EXPECT_EQ(control().created(2), 0);
    EXPECT_TRUE(control().ops(2).empty());
}

TEST(Drivers, StartAndStopFromManyThreadsRunOnTheEngineThreadOneAtATime)
{
    std::atomic<int> off_engine{0};
    for (int slot = 0; slot < slots; ++slot) {
        for (auto op : {driver_op::start, driver_op::stop}) {
            // Each start and stop hook counts calls made off the engine thread and yields. The
            // yield widens the window in which a second call could enter, which overlapped() would
            // then report.
            control().on(slot, op, [&] {
                if (!engine::on_engine_thread())
                    ++off_engine;
                std::this_thread::yield();
            });
        }
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                // Alternates start and stop, and threads with even and odd t begin with opposite
                // operations. Across 8 threads × 100 posts that gives 400 starts and 400 stops,
                // interleaved.
                if ((i + t) % 2 == 0)
                    zarvo::core::post_start_drivers();
                else
                    zarvo::core::post_stop_drivers();
            }
        });
    }
    for (auto& p : posters)
        p.join();
    // Posted after every poster has joined, so the drivers end this test stopped whatever order
    // the posts ran in.
    zarvo::core::post_stop_drivers();
    flush();

    EXPECT_FALSE(control().overlapped());
    EXPECT_EQ(off_engine, 0);
    // Never started twice in a row nor stopped when not started.
    for (int slot = 0; slot < slots; ++slot) {
        const auto ops = control().ops(slot);
        ASSERT_FALSE(ops.empty());
        // Even indices must be start and odd indices stop. For example, {start, stop, start}
        // passes, but {start, start} fails at call 1.
        for (std::size_t i = 0; i < ops.size(); ++i)
            ASSERT_EQ(ops[i], i % 2 == 0 ? driver_op::start : driver_op::stop) << "call " << i;
    }
}

class DriverFailures : public zarvo::test::trace_fixture {};

TEST_F(DriverFailures, ThrowingStartIsTracedAndTheOtherDriversAndTheEngineGoOn)
{
    // Both slots throw, so the check below expects one trace line per driver.
    control().throw_on(0, driver_op::start, zarvo::not_implemented("start failed"));
    control().throw_on(1, driver_op::start, zarvo::not_implemented("start failed"));
    start_drivers();
    latch next;
    // Posted after the failed starts. Its running shows that the engine thread still handles
    // messages after the drivers threw.
    engine::instance().post(std::make_unique<zarvo::test::call_message>([&] { next.open(); }));
    ASSERT_TRUE(next.wait());

    int traced = 0;
    for (const auto& m : log.messages())
        traced += m.rfind("zarvo::core::start_drivers::execute: Driver failed: ", 0) == 0;
    EXPECT_EQ(traced, 2);
    // A failed start counts as done: the stop still comes to release it.
    zarvo::core::post_stop_drivers();
    flush();
    for (int slot = 0; slot < slots; ++slot)
        EXPECT_EQ(control().ops(slot), (std::vector<driver_op>{driver_op::start, driver_op::stop}));
}

// Holds the engine thread, so that a suspend finds it running as it does
// while a listener is attached.
class held_engine {
public:
    // Blocks the engine thread inside a blocker message and waits until that message has been
    // entered. The destructor releases it, so an early return from an ASSERT does not leave the
    // engine stuck.
    held_engine()
    {
        engine::instance().post(std::make_unique<zarvo::test::engine_blocker>(entered_, release_));
        entered_.wait();
    }
    ~held_engine() { release(); }
    void release() { release_.open(); }

private:
    latch entered_, release_;
};

// A caller of post_suspend_drivers or post_resume_drivers, as the power
// driver calls them: it holds its mutex until it waits on its condition.
struct power_caller {
    boost::mutex mutex;
    boost::condition_variable cond;
};

// The lock is taken before the post and given up only inside wait_for. The held engine is released
// only after the suspend is queued, so the engine finds the suspend already waiting once it runs
// again.
bool suspend(power_caller& c, held_engine* held = nullptr)
{
    boost::unique_lock<boost::mutex> lock(c.mutex);
    if (!zarvo::core::post_suspend_drivers(c.mutex, c.cond))
        return false;
    if (held)
        held->release();
    // A timeout fails the expectation, but the function still returns true.
    EXPECT_EQ(c.cond.wait_for(lock, boost::chrono::seconds(20)), boost::cv_status::no_timeout);
    return true;
}

void resume(power_caller& c)
{
    boost::unique_lock<boost::mutex> lock(c.mutex);
    zarvo::core::post_resume_drivers(c.mutex, c.cond);
    EXPECT_EQ(c.cond.wait_for(lock, boost::chrono::seconds(20)), boost::cv_status::no_timeout);
}

zarvo::core::gate& interface_gate()
{
    return engine::instance().interface_gate();
}

TEST(SuspendResume, WithoutEngineThreadAnswersFalseAndChangesNothing)
{
    start_drivers();
    // Waits until no engine thread runs, either because it ended or because none was started.
    ASSERT_TRUE(zarvo::test::eventually([] {
        const auto s = engine::instance().state();
        return s == engine::thread_state::ended || s == engine::thread_state::none;
    }));
    power_caller c;
    // With no engine thread the post is refused: suspend returns false without waiting, the gate
    // stays open and only the earlier start is recorded.
    EXPECT_FALSE(suspend(c));
    EXPECT_FALSE(interface_gate().is_closed());
    for (int slot = 0; slot < slots; ++slot)
        EXPECT_EQ(control().ops(slot), std::vector<driver_op>{driver_op::start});
}

struct suspend_row {
    const char* name;
    bool started;     // drivers started before the suspend
    bool no_op_slot1; // slot 1 keeps its devices across a suspend
    // The calls each slot is expected to have recorded, in order, after suspend and resume.
    std::vector<driver_op> slot0;
    std::vector<driver_op> slot1;
};

class SuspendResumeTable : public ::testing::TestWithParam<suspend_row> {};

TEST_P(SuspendResumeTable, CallsOnlyWhatEachDriverNeeds)
{
    const suspend_row& row = GetParam();
    if (row.no_op_slot1)
        control().no_op_suspend(1);
    if (row.started)
        start_drivers();
    std::thread::id suspend_thread;
    control().on(0, driver_op::suspend, [&] { suspend_thread = std::this_thread::get_id(); });

    std::thread::id engine_thread;
    {
        held_engine held;
        // Posted while the engine is held, so it runs on the engine thread once released and
        // records that thread's id for the comparison below.
        engine::instance().post(std::make_unique<zarvo::test::call_message>(
            [&] { engine_thread = std::this_thread::get_id(); }));
        power_caller c;
        ASSERT_TRUE(suspend(c, &held));
        EXPECT_TRUE(interface_gate().is_closed());
    }
    // Compared only when the drivers were started, since drivers that were never started get no
    // suspend call and the id stays default.
    if (row.started) {
        EXPECT_EQ(suspend_thread, engine_thread);
    }

    // The resume comes from another thread than the suspend.
    std::thread([] {
        power_caller c;
        resume(c);
    }).join();
    EXPECT_FALSE(interface_gate().is_closed());
    EXPECT_EQ(control().ops(0), row.slot0);
    EXPECT_EQ(control().ops(1), row.slot1);
    EXPECT_FALSE(control().overlapped());
}

using op = driver_op;
INSTANTIATE_TEST_SUITE_P(
    Drivers, SuspendResumeTable,
    ::testing::Values(suspend_row{"DefaultDriversStopAndStartAgain",
                                  true,
                                  false,
                                  {op::start, op::suspend, op::stop, op::resume, op::start},
                                  {op::start, op::suspend, op::stop, op::resume, op::start}},
                      suspend_row{"NoOpDriverGetsNeitherStopNorStart",
                                  true,
                                  true,
                                  {op::start, op::suspend, op::stop, op::resume, op::start},
                                  {op::start, op::suspend, op::resume}},
                      suspend_row{"NeverStartedDriversGetNoCall", false, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuspendResume, StopWhileSuspendedStopsAndResumeThenStartsNothing)
{
    start_drivers();
    {
        held_engine held;
        power_caller c;
        ASSERT_TRUE(suspend(c, &held));
    }
    zarvo::core::post_stop_drivers();
    flush();
    power_caller c;
    resume(c);
    // Resume after a stop adds no further call: after suspend, only the two stops appear.
    EXPECT_EQ(control().ops(0), (std::vector<op>{op::start, op::suspend, op::stop, op::stop}));
}

class SuspendFailures : public zarvo::test::trace_fixture {};

TEST_F(SuspendFailures, ThrowingSuspendStillWakesTheCaller)
{
    start_drivers();
    control().throw_on(0, driver_op::suspend, std::runtime_error("suspend failed"));
    {
        held_engine held;
        power_caller c;
        ASSERT_TRUE(suspend(c, &held));
    }
    power_caller c;
    resume(c);
    // No stop follows the throwing suspend, yet resume and a new start still come.
    EXPECT_EQ(control().ops(0), (std::vector<op>{op::start, op::suspend, op::resume, op::start}));
}

TEST(Gate, ListenerChangeWaitsWhileTheGateIsClosed)
{
    zarvo::core::gate& g = interface_gate();
    ASSERT_TRUE(g.close());
    std::atomic<int> step{0};
    int passed_at = -1;
    std::thread changer([&] {
        zarvo::core::gate::passage p(g);
        passed_at = step++;
    });
    // Checks for 50 ms that the changer has not passed the closed gate. The step counter then
    // orders the reopen, at 0, before the pass, at 1.
    zarvo::test::stays_quiet_for(
        std::chrono::milliseconds(50), [&] { return step.load() != 0; },
        "a listener change passing the closed gate");
    const int reopened_at = step++;
    g.reopen();
    changer.join();
    EXPECT_GT(passed_at, reopened_at);
}

TEST(Gate, SuspendGivesUpWhileTheLastListenerIsBeingStoppedOrWhenClosed)
{
    zarvo::core::gate g;
    {
        zarvo::core::gate::passage last_stop(g);
        // While a passage is held and marked as stopping the last listener, close is expected to
        // refuse.
        g.mark_last_stopping(true);
        EXPECT_FALSE(g.close());
        g.mark_last_stopping(false);
    }
    EXPECT_TRUE(g.close());
    // The second close returns false at once. The passage after reopen must enter without
    // blocking, or the test would hang.
    EXPECT_FALSE(g.close()); // already closed: a second suspend does not wait
    g.reopen();
    zarvo::core::gate::passage p(g);
}

TEST(Gate, SuspendWaitsForAListenerChangeInProgress)
{
    zarvo::core::gate g;
    std::atomic<int> step{0};
    int closed_at = -1;
    std::thread suspender;
    int left_at = -1;
    {
        zarvo::core::gate::passage p(g);
        suspender = std::thread([&] {
            EXPECT_TRUE(g.close());
            closed_at = step++;
        });
        // The suspender's close must wait while the passage p is held. Leaving the scope takes
        // step 0, so the close has to record 1.
        zarvo::test::stays_quiet_for(
            std::chrono::milliseconds(50), [&] { return step.load() != 0; },
            "the suspend closing the gate during a listener change");
        left_at = step++;
    }
    suspender.join();
    EXPECT_GT(closed_at, left_at);
}

} // namespace
