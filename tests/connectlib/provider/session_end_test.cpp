// A device session ends while its worker's request is still ending: the
// session stays until the worker has let go of it, whichever way it ends.
#include "tests/connectlib/provider/provider_fixture.h"

#include "connectlib/common/test_points.h"
#include "devicelib/core/hold_observer.h"
#include "tests/support/latch.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ConnectLib::Test {
namespace {

// What the library's threads meet at the test points and where sessions are
// let go, shared with the observers (plain functions).
struct Stops {
    // The first device call to release its device lock waits for workerGo.
    zarvo::test::latch workerDelayed;
    zarvo::test::latch workerGo;
    std::atomic<bool> workerTaken{false};
    // The first disconnected waits for letDisconnect, when asked to.
    std::atomic<bool> holdDisconnect{false};
    zarvo::test::latch disconnectReached;
    zarvo::test::latch letDisconnect;
    std::atomic<bool> disconnectTaken{false};
    zarvo::test::latch emptying;

    std::mutex mutex;
    // Sessions the core has let go of, in order, and sessions deleted.
    std::vector<std::uintptr_t> releasedByCore;
    std::set<std::uintptr_t> deleted;
    zarvo::test::latch coreReleased;

    bool isDeleted(std::uintptr_t session)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return deleted.count(session) != 0;
    }
    std::uintptr_t firstReleased()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return releasedByCore.empty() ? 0 : releasedByCore.front();
    }
};

std::atomic<Stops*> stops{nullptr};

void atPoint(TestPoint point)
{
    Stops* s = stops;
    if (!s)
        return;
    switch (point) {
    case TestPoint::DeviceLockReleased:
        if (!s->workerTaken.exchange(true)) {
            s->workerDelayed.open();
            s->workerGo.wait();
        }
        break;
    case TestPoint::GuardEmptying:
        s->emptying.open();
        break;
    case TestPoint::SessionDisconnecting:
        if (s->holdDisconnect && !s->disconnectTaken.exchange(true)) {
            s->disconnectReached.open();
            s->letDisconnect.wait();
        }
        break;
    }
}

void atHold(std::uintptr_t session, const char* holder, zarvo::core::hold_moment moment)
{
    Stops* s = stops;
    if (!s)
        return;
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (moment == zarvo::core::hold_moment::deleted)
            s->deleted.insert(session);
        if (moment == zarvo::core::hold_moment::let_go && std::strcmp(holder, "core") == 0) {
            s->releasedByCore.push_back(session);
            released = true;
        }
    }
    if (released)
        s->coreReleased.open();
}

enum class Ending { providerCloses, newerSessionRegisters };

class SessionEnd : public ProviderTest, public ::testing::WithParamInterface<Ending> {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        stops = &m_stops;
        setTestPointObserver(&atPoint);
        zarvo::core::set_hold_observer(&atHold);
        createProvider();
    }
    void TearDown() override
    {
        // Nothing may wait on a latch of this test any more.
        m_stops.workerGo.open();
        m_stops.letDisconnect.open();
        ProviderTest::TearDown();
        zarvo::core::set_hold_observer(nullptr);
        setTestPointObserver(nullptr);
        stops = nullptr;
    }

    Stops m_stops;
};

TEST_P(SessionEnd, theSessionStaysUntilTheWorkerLetsGoAfterItsDeviceLock)
{
    zarvo::test::test_device device;
    const quint64 id = device.id();
    auto model = publishModel(id);
    const TCData record = waitAppeared(id);
    zarvo::core::connection* connection = connectionOf(id);

    // The worker's request has released the device lock and waits there.
    provider()->SLOT_getCurrentUserData(record);
    ASSERT_TRUE(m_stops.workerDelayed.wait());

    bool deletedEarly = false;
    std::uintptr_t ended = 0;
    const auto whileTheWorkerWaits = [&] {
        ASSERT_TRUE(m_stops.coreReleased.wait());
        ended = m_stops.firstReleased();
        deletedEarly = m_stops.isDeleted(ended);
        m_stops.workerGo.open();
    };

    if (GetParam() == Ending::providerCloses) {
        // The closing forgets the worker's guard and waits for the worker,
        // and the link its cancel ended is withdrawn meanwhile: the
        // session's disconnected finds no guard.
        std::thread meanwhile([&] {
            // The closing empties the guard after forgetting it.
            ASSERT_TRUE(m_stops.emptying.wait());
            withdraw(id, connection);
            whileTheWorkerWaits();
        });
        destroyProvider();
        meanwhile.join();
    } else {
        // The earlier session's disconnected is held up, as by preemption,
        // until the newer session's registration empties the earlier guard.
        m_stops.holdDisconnect = true;
        withdraw(id, connection);
        ASSERT_TRUE(m_stops.disconnectReached.wait());
        publishModel(id);
        ASSERT_TRUE(m_stops.emptying.wait());
        m_stops.letDisconnect.open();
        whileTheWorkerWaits();
        EXPECT_TRUE(processUntil([&] { return m_events.of("appeared", id).size() == 2; }));
    }

    EXPECT_FALSE(deletedEarly) << "the session was deleted while its worker still used it";
    EXPECT_TRUE(processUntil([&] { return m_stops.isDeleted(ended); }))
        << "the session stayed after its worker let go";
}

INSTANTIATE_TEST_SUITE_P(rows, SessionEnd,
                         ::testing::Values(Ending::providerCloses, Ending::newerSessionRegisters),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param == Ending::providerCloses
                                                    ? "providerCloses"
                                                    : "newerSessionRegisters");
                         });

} // namespace
} // namespace ConnectLib::Test
