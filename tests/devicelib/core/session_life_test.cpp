// A session's life: it stays while any thread still uses it, however its
// last connection goes, and goes when the last of them lets go.
#include "devicelib/core/core_session.h"
#include "devicelib/core/hold_observer.h"
#include "devicelib/core/session_hold.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/core/session_messages.h"
#include "tests/devicelib/core/fake_drivers_registered.h"
#include "tests/devicelib/core/listener_fixture.h"
#include "tests/support/latch.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zarvo::core::hold_moment;
using zarvo::test::callback;
using zarvo::test::latch;

// Stops one thread where a holder of its own lets go of the session.
struct stop_point {
    std::atomic<std::thread::id> thread{};
    const char* holder = nullptr;
    hold_moment moment = hold_moment::letting_go;
    latch reached;
    latch go;
    std::atomic<bool> stopped{false};
};

std::atomic<stop_point*> point{nullptr};

void stop_there(std::uintptr_t, const char* holder, hold_moment moment)
{
    stop_point* p = point;
    if (!p || !p->holder || std::this_thread::get_id() != p->thread.load() || moment != p->moment ||
        std::strcmp(holder, p->holder) != 0 || p->stopped.exchange(true))
        return;
    p->reached.open();
    p->go.wait();
}

// What the using thread does, and where it is stopped (no holder: the use
// itself waits for go).
struct use {
    const char* name;
    std::function<void(zarvo::session&, stop_point&)> run;
    const char* holder = nullptr;
    hold_moment moment = hold_moment::letting_go;
    // The device's first answers.
    std::vector<int> answers;
};

void swallow(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        // The device went away meanwhile: any outcome is the use's own.
    }
}

const auto waits = hold_moment::letting_go;
const auto after = hold_moment::let_go;

const use uses[] = {
    {"session_lock",
     [](zarvo::session& s, stop_point& p) {
         const zarvo::session_lock lock(s, 0);
         p.reached.open();
         p.go.wait();
     },
     nullptr,
     waits,
     {}},
    {"session_hold",
     [](zarvo::session& s, stop_point& p) {
         const zarvo::session_hold hold(s);
         p.reached.open();
         p.go.wait();
     },
     nullptr,
     waits,
     {}},
    // Between the listing and the reads of the users' files.
    {"user_id",
     [](zarvo::session& s, stop_point&) { swallow([&] { s.user_id(7); }); },
     "fetch",
     after,
     {}},
    // The device answers "busy, ask again": between the two sends.
    {"between_two_sends",
     [](zarvo::session& s, stop_point&) { swallow([&] { s.battery_status(); }); },
     "query",
     after,
     {2}},
    {"cancel", [](zarvo::session& s, stop_point&) { s.cancel(); }, "cancel", waits, {}},
    {"connection_count",
     [](zarvo::session& s, stop_point&) { s.connection_count(); },
     "connection_count",
     waits,
     {}},
    {"snapshot",
     [](zarvo::session& s, stop_point&) {
         zarvo::session::connection_snapshot out;
         s.snapshot(out);
     },
     "snapshot",
     waits,
     {}},
};

enum class way { unplugged, withdrawn_from_network };

struct row {
    use u;
    way w;
};

std::vector<row> rows()
{
    std::vector<row> out;
    for (const use& u : uses) {
        out.push_back({u, way::unplugged});
        out.push_back({u, way::withdrawn_from_network});
    }
    return out;
}

class session_life : public zarvo::test::listener_fixture,
                     public ::testing::WithParamInterface<row> {
protected:
    zarvo::test::fake_bus& bus() const { return GetParam().w == way::unplugged ? usb() : net(); }

    void TearDown() override
    {
        zarvo::core::set_hold_observer(nullptr);
        point = nullptr;
        listener_fixture::TearDown();
    }
};

TEST_P(session_life, stays_while_a_thread_uses_it_and_goes_when_it_lets_go)
{
    const row& r = GetParam();
    start();
    zarvo::test::fake_device device;
    auto backend = std::make_shared<zarvo::test::scripted_backend>();
    for (int code : r.u.answers)
        backend->answer(code);
    device.backend = backend;
    bus().plug(this->device(), device);
    ASSERT_TRUE(listener().wait_for(callback::established, this->device()));
    zarvo::session* s = listener().session_of(this->device());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(zarvo::core::live_sessions(), 1u);

    stop_point p;
    p.holder = r.u.holder;
    p.moment = r.u.moment;
    point = &p;
    zarvo::core::set_hold_observer(&stop_there);
    latch named;
    std::thread user([&] {
        named.wait();
        r.u.run(*s, p);
    });
    p.thread = user.get_id();
    named.open();
    ASSERT_TRUE(p.reached.wait());

    // The last connection goes, the listener is told, and the core lets the
    // session go while the thread still uses it.
    const std::size_t released = zarvo::core::released_sessions();
    bus().unplug(this->device());
    EXPECT_TRUE(listener().wait_returned(callback::disconnected, this->device()));
    EXPECT_TRUE(
        zarvo::test::eventually([&] { return zarvo::core::released_sessions() == released + 1; }));
    EXPECT_EQ(zarvo::core::live_sessions(), 1u) << "the session went while a thread used it";

    // The thread's letting go deletes it, on that thread.
    p.go.open();
    user.join();
    EXPECT_EQ(zarvo::core::live_sessions(), 0u);
}

std::string row_name(const ::testing::TestParamInfo<row>& info)
{
    return std::string(info.param.u.name) +
           (info.param.w == way::unplugged ? "_unplugged" : "_withdrawn_from_network");
}

INSTANTIATE_TEST_SUITE_P(rows, session_life, ::testing::ValuesIn(rows()), row_name);

} // namespace
