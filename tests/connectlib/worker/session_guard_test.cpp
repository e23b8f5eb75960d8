// The session guard and its pointers: one use of a device at a time, an
// emptied guard stays empty, and the listener adapter forgets a guard's
// session.
#include "connectlib/provider/lz2_listener.h"
#include "connectlib/worker/session_guard.h"
#include "connectlib/worker/tc_worker.h"
#include "devicelib/core/session.h"
#include "devicelib/errors/errors.h"
#include "tests/support/foreign_session.h"
#include "tests/support/latch.h"
#include "tests/support/quiet_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace ConnectLib {
namespace {

using zarvo::test::eventually;
using zarvo::test::latch;

static_assert(!std::is_copy_constructible<SessionPointer>::value,
              "a copy would release a lock it never took");
static_assert(!std::is_copy_assignable<SessionPointer>::value,
              "a copy would release a lock it never took");
static_assert(std::is_move_constructible<SessionPointer>::value, "the one lock moves");

// Stand-ins in address order: the guard never calls the session itself, it
// only holds it, and a session of another library holds nothing.
zarvo::session* fakeSession(int index)
{
    static zarvo::test::foreign_session sessions[4];
    return &sessions[index];
}

// Takes a pointer on its own thread and reports when it has one.
class Taker {
public:
    explicit Taker(SessionGuard& guard)
        : m_thread([this, &guard] {
            SessionPointer pointer = guard.getSessionPointer();
            m_took = true;
        })
    {
    }
    ~Taker() { m_thread.join(); }
    bool took() const { return m_took; }

private:
    std::atomic<bool> m_took{false};
    std::thread m_thread;
};

TEST(SessionGuard, NullifyWaitsForTheHeldPointerThenEveryPointerIsEmpty)
{
    SessionGuard guard(fakeSession(0));
    std::atomic<bool> nullified{false};
    std::thread emptier;
    {
        SessionPointer held = guard.getSessionPointer();
        ASSERT_TRUE(held);
        EXPECT_EQ(held.raw(), fakeSession(0));
        emptier = std::thread([&] {
            guard.nullify();
            nullified = true;
        });
        zarvo::test::stays_quiet_for(
            std::chrono::milliseconds(50), [&] { return nullified.load(); },
            "nullify returning while a pointer was held");
    }
    emptier.join();
    EXPECT_TRUE(nullified);

    SessionPointer after = guard.getSessionPointer();
    EXPECT_FALSE(after);
    EXPECT_TRUE(!after);
    EXPECT_EQ(after.raw(), nullptr);
    EXPECT_THROW(after->device_id(), zarvo::session_expired);
    EXPECT_THROW(static_cast<void>(*after), zarvo::session_expired);
    try {
        after->device_id();
    } catch (const zarvo::session_expired& e) {
        EXPECT_STREQ(e.what(), "Session expired.");
    }
}

TEST(SessionGuard, TheHoldingThreadNestsAndOthersWaitForEveryLevel)
{
    SessionGuard guard(fakeSession(0));
    std::unique_ptr<Taker> other;
    {
        SessionPointer outer = guard.getSessionPointer();
        {
            SessionPointer inner = guard.getSessionPointer(); // must not block
            EXPECT_EQ(inner.raw(), fakeSession(0));
            other = std::make_unique<Taker>(guard);
        }
        zarvo::test::stays_quiet_for(
            std::chrono::milliseconds(50), [&] { return other->took(); },
            "another thread getting in while the outer pointer was held");
    }
    EXPECT_TRUE(eventually([&] { return other->took(); }));
}

TEST(SessionGuard, AMovedPointerReleasesTheOneLockOnce)
{
    SessionGuard guard(fakeSession(1));
    std::unique_ptr<Taker> other;
    {
        SessionPointer first = guard.getSessionPointer();
        SessionPointer moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(moved.raw(), fakeSession(1));
        other = std::make_unique<Taker>(guard);
        zarvo::test::stays_quiet_for(
            std::chrono::milliseconds(20), [&] { return other->took(); },
            "another thread getting in while the moved pointer was held");
    }
    EXPECT_TRUE(eventually([&] { return other->took(); }));
}

TEST(SessionGuard, ComparisonsTakeTheHeldPointerAsLeftOperand)
{
    SessionGuard low(fakeSession(1));
    const zarvo::session* lower = fakeSession(0);
    const zarvo::session* same = fakeSession(1);
    const zarvo::session* higher = fakeSession(2);
    const SessionPointer p = low.getSessionPointer();

    struct Row {
        const zarvo::session* other;
        bool eq, ne, lt, gt, le, ge;
    };
    const Row rows[] = {
        {lower, false, true, false, true, false, true},
        {same, true, false, false, false, true, true},
        {higher, false, true, true, false, true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(p == row.other, row.eq);
        EXPECT_EQ(p != row.other, row.ne);
        EXPECT_EQ(p < row.other, row.lt);
        EXPECT_EQ(p > row.other, row.gt);
        EXPECT_EQ(p <= row.other, row.le);
        EXPECT_EQ(p >= row.other, row.ge);
    }
}

TEST(SessionGuard, ACopyHasItsOwnLock)
{
    SessionGuard guard(fakeSession(2));
    const SessionGuard copy(guard);
    SessionPointer held = guard.getSessionPointer();
    std::unique_ptr<Taker> other = std::make_unique<Taker>(const_cast<SessionGuard&>(copy));
    EXPECT_TRUE(eventually([&] { return other->took(); }));
}

// Exposes the map that the adapter's callbacks fill, and their uses of a
// guard.
class Adapter : public LZ2Listener {
public:
    void track(zarvo::session* session, SessionGuard* guard) { m_sessions.insert(session, guard); }
    bool tracks(zarvo::session* session) const { return m_sessions.contains(session); }
    // A callback hands the session's guard to its slot, until endUse.
    SessionGuard* use(zarvo::session* session)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return useLocked(session);
    }
    void endUse(SessionGuard* guard) { release(guard); }
};

TEST(LZ2Listener, ForgetRemovesTheGuardsEntryAndWaitsForItsUsesOnly)
{
    Adapter adapter;
    SessionGuard first(fakeSession(0));
    SessionGuard second(fakeSession(1));
    adapter.track(fakeSession(0), &first);
    adapter.track(fakeSession(1), &second);

    // The device's running operation holds the guard's lock, which forget
    // never waits for; a slot that uses the guard it does wait for.
    SessionPointer running = first.getSessionPointer();
    ASSERT_EQ(adapter.use(fakeSession(0)), &first);
    std::atomic<bool> forgotten{false};
    std::thread forgetter([&] {
        adapter.forget(&first);
        forgotten = true;
    });
    zarvo::test::stays_quiet_for(
        std::chrono::milliseconds(30), [&] { return forgotten.load(); },
        "forget returning while a slot still used the guard");
    adapter.endUse(&first);
    forgetter.join();
    EXPECT_FALSE(adapter.tracks(fakeSession(0)));
    EXPECT_TRUE(adapter.tracks(fakeSession(1)));
    EXPECT_EQ(adapter.use(fakeSession(0)), nullptr);

    // The entry is the guard's, whatever session it names now.
    second.nullify();
    adapter.forget(&second);
    EXPECT_FALSE(adapter.tracks(fakeSession(1)));
}

TEST(WorkerLifecycle, TheWorkerForgetsAndDeletesItsGuard)
{
    Adapter adapter;
    auto* guard = new SessionGuard(fakeSession(0));
    adapter.track(fakeSession(0), guard);
    delete new TCWorker(TCData(), &adapter, nullptr, guard, QString());
    EXPECT_FALSE(adapter.tracks(fakeSession(0)));
}

TEST(WorkerLifecycle, AReleasedSessionLeavesTheAdapterAlone)
{
    auto adapter = std::make_unique<Adapter>();
    auto* guard = new SessionGuard(fakeSession(1));
    adapter->track(fakeSession(1), guard);
    TCWorker worker(TCData(), adapter.get(), nullptr, guard, QString());

    worker.releaseSession();
    EXPECT_FALSE(adapter->tracks(fakeSession(1)));
    EXPECT_FALSE(guard->getSessionPointer());
    // The worker no longer refers to the adapter, so the adapter may go
    // first; the worker's destructor must not reach it.
    adapter.reset();
}

} // namespace
} // namespace ConnectLib
