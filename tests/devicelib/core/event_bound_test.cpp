// Device events while a listener has not yet taken a session: however many
// a device sends, each listener holds at most one of each kind and one
// thread to deliver them; a session that goes first takes them along.
#include "devicelib/core/posting.h"
#include "tests/devicelib/core/fake_drivers_registered.h"
#include "tests/devicelib/core/listener_fixture.h"
#include "tests/support/latch.h"

#include <string>
#include <vector>

namespace zarvo::test {
namespace {

enum class sent { idle, battery, sync };

struct event_row {
    const char* name;
    // What the device sends while the listener is still in established.
    std::vector<std::pair<sent, int>> events;
    // What the listener is then told, in order: the kind and a level.
    std::vector<std::pair<callback, int>> delivered;
};

std::vector<event_row> event_rows()
{
    std::vector<std::pair<sent, int>> thousand_idles(1000, {sent::idle, 0});
    return {
        {"a_thousand_idles_are_one", thousand_idles, {{callback::idling, 0}}},
        {"battery_levels_keep_the_latest",
         {{sent::battery, 10}, {sent::battery, 20}, {sent::battery, 30}},
         {{callback::battery_status, 30}}},
        {"kinds_come_in_the_order_they_first_came",
         {{sent::sync, 0},
          {sent::idle, 0},
          {sent::battery, 5},
          {sent::idle, 0},
          {sent::sync, 0},
          {sent::battery, 7}},
         {{callback::sync_required, 0}, {callback::idling, 0}, {callback::battery_status, 7}}},
    };
}

void send(std::uint64_t id, const std::pair<sent, int>& e)
{
    switch (e.first) {
    case sent::idle:
        core::post_device_idle(id);
        break;
    case sent::battery:
        core::post_battery_status_change(id, e.second);
        break;
    case sent::sync:
        core::post_sync_required(id);
        break;
    }
}

std::vector<std::pair<callback, int>> device_events(const fake_listener& l, std::uint64_t id)
{
    std::vector<std::pair<callback, int>> out;
    for (const auto& r : l.records()) {
        if (r.device == id && r.kind != callback::established && r.kind != callback::disconnected)
            out.emplace_back(r.kind, r.kind == callback::battery_status ? r.level : 0);
    }
    return out;
}

// The listener's established callback waits until release opens: the
// session is not established meanwhile.
class held_establishment : public listener_fixture {
protected:
    void plug_held()
    {
        listener().on(callback::established, [this](zarvo::session&) {
            entered.open();
            release.wait();
        });
        start();
        usb().plug(device());
        ASSERT_TRUE(entered.wait());
    }

    latch entered;
    latch release;
};

class EventBound : public held_establishment, public ::testing::WithParamInterface<event_row> {};

TEST_P(EventBound, HeldOncePerKindWithOneThreadUntilEstablished)
{
    const event_row& row = GetParam();
    plug_held();
    for (const auto& e : row.events)
        send(device(), e);
    // Queued after the events: they have all been taken in.
    const auto held = take_snapshot();
    // The presence thread and one thread for the events.
    EXPECT_LE(held.session_threads.at(device()), 2u);
    release.open();
    ASSERT_TRUE(listener().wait_for(row.delivered.back().first, device(), 1));
    EXPECT_TRUE(zarvo::test::eventually([&] {
        const auto snap = take_snapshot();
        return snap.session_threads.at(device()) == 1;
    }));
    EXPECT_EQ(device_events(listener(), device()), row.delivered);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EventBound, ::testing::ValuesIn(event_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

using EventsOfAGoneSession = held_establishment;

TEST_F(EventsOfAGoneSession, AreDroppedWhenItEndsBeforeEstablished)
{
    plug_held();
    core::post_device_idle(device());
    core::post_battery_status_change(device(), 40);
    take_snapshot();
    usb().unplug(device());
    // The session has left the core before its listener took it.
    EXPECT_TRUE(
        zarvo::test::eventually([&] { return take_snapshot().sessions.count(device()) == 0; }));
    release.open();
    ASSERT_TRUE(listener().wait_for(callback::disconnected, device()));
    EXPECT_TRUE(zarvo::test::eventually([] { return take_snapshot().live_sessions == 0; }));
    EXPECT_TRUE(device_events(listener(), device()).empty());
}

} // namespace
} // namespace zarvo::test
