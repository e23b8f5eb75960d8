// The device lock's object under /dev/shm. Any user may write it, so what it
// holds is repaired rather than believed; a retired session takes it away,
// unless another program holds it or the name no longer names it.
#include "devicelib/core/core_session.h"
#include "devicelib/core/interprocess_mutex.h"
#include "devicelib/core/session_lock.h"
#include "devicelib/errors/errors.h"
#include "tests/devicelib/core/fake_drivers_registered.h"
#include "tests/devicelib/core/listener_fixture.h"
#include "tests/devicelib/core/lock_holder_process.h"
#include "tests/devicelib/core/test_device.h"
#include "tests/support/fake_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zarvo::test::callback;
using zarvo::test::lock_holder_process;
using zarvo::test::take_snapshot;
using zarvo::test::test_device;

std::uint32_t state_of(const test_device& d)
{
    const auto bytes = d.bytes();
    std::uint32_t value = 0;
    for (int i = 3; i >= 0 && bytes.size() >= 4; --i)
        value = (value << 8) | bytes[static_cast<std::size_t>(i)];
    return value;
}

std::size_t lines_with(const zarvo::test::recording_logger& log, const std::string& part)
{
    std::size_t n = 0;
    for (const auto& m : log.messages())
        n += m.find(part) != std::string::npos;
    return n;
}

// Lists the device's root: "listed", or the error the session raised.
std::string use(zarvo::session& s)
{
    try {
        std::set<zarvo::entry> out;
        s.fetch("/", out);
        return "listed";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// "taken" when a hold of a new session of the device here succeeds, else
// the error's text.
std::string hold_here(std::uint64_t id)
{
    zarvo::core::session s(id);
    zarvo::test::fake_connection c;
    s.add_connection(&c, false);
    try {
        zarvo::session_lock hold(s, 0);
        return "taken";
    } catch (const std::exception& e) {
        return e.what();
    }
}

ino_t inode_of(const test_device& d)
{
    struct stat st;
    return ::lstat(d.shm_path().c_str(), &st) == 0 ? st.st_ino : 0;
}

// What another user may leave in the object, and the device must still work.
struct bad_object {
    const char* name;
    std::function<void(const test_device&)> plant;
};

const bad_object bad_objects[] = {
    {"unknown_state", [](const test_device& d) { d.plant(24, 7); }},
    {"garbage", [](const test_device& d) { d.plant_bytes(std::string(24, '\xA5')); }},
    {"short", [](const test_device& d) { d.plant(8, 2); }},
    // Hostile: every byte set, and far larger than the layout.
    {"hostile_large_all_ones",
     [](const test_device& d) { d.plant_bytes(std::string(1 << 20, '\xFF')); }},
};

class bad_lock_object : public zarvo::test::listener_fixture,
                        public ::testing::WithParamInterface<bad_object> {};

TEST_P(bad_lock_object, is_repaired_once_and_the_device_is_taken_and_used)
{
    test_device d;
    GetParam().plant(d);
    start();

    usb().plug(d.id());
    ASSERT_TRUE(listener().wait_for(callback::established, d.id()));
    EXPECT_EQ(use(*listener().session_of(d.id())), "listed");
    EXPECT_EQ(state_of(d), 2u);
    EXPECT_EQ(d.bytes().size(), 24u);
    EXPECT_EQ(lines_with(log, "Repaired the lock object"), 1u);

    // Repaired for good: the next plug finds nothing to repair.
    usb().unplug(d.id());
    ASSERT_TRUE(listener().wait_for(callback::disconnected, d.id()));
    usb().plug(d.id());
    ASSERT_TRUE(listener().wait_for(callback::established, d.id(), 2));
    EXPECT_EQ(use(*listener().session_of(d.id())), "listed");
    EXPECT_EQ(lines_with(log, "Repaired the lock object"), 1u);
}

INSTANTIATE_TEST_SUITE_P(rows, bad_lock_object, ::testing::ValuesIn(bad_objects),
                         [](const auto& info) { return std::string(info.param.name); });

class lock_objects : public zarvo::test::listener_fixture {};

// Fields are never read once the object is open: a state written while the
// device is in use changes nothing for it, and the next session repairs it.
TEST_F(lock_objects, a_state_written_while_the_device_is_in_use_changes_nothing)
{
    test_device d;
    start();
    usb().plug(d.id());
    ASSERT_TRUE(listener().wait_for(callback::established, d.id()));
    d.plant(24, 7);
    EXPECT_EQ(use(*listener().session_of(d.id())), "listed");
    EXPECT_EQ(lines_with(log, "Repaired the lock object"), 0u);

    EXPECT_EQ(hold_here(d.id()), "taken");
    EXPECT_EQ(lines_with(log, "Repaired the lock object"), 1u);
}

// Every id a host presents gets a session and so an object; once the
// sessions are retired none is left.
TEST_F(lock_objects, ids_that_come_and_go_leave_no_object)
{
    constexpr std::size_t strangers = 40;
    std::vector<std::unique_ptr<test_device>> ids;
    for (std::size_t i = 0; i < strangers; ++i)
        ids.push_back(std::make_unique<test_device>());
    start();
    for (const auto& d : ids)
        net().plug(d->id());
    for (const auto& d : ids)
        ASSERT_TRUE(listener().wait_for(callback::established, d->id()));
    std::size_t present = 0;
    for (const auto& d : ids)
        present += d->exists();
    EXPECT_EQ(present, strangers);

    for (const auto& d : ids)
        net().unplug(d->id());
    ASSERT_TRUE(zarvo::test::eventually([] { return take_snapshot().live_sessions == 0; }));
    std::size_t left = 0;
    for (const auto& d : ids)
        left += d->exists();
    EXPECT_EQ(left, 0u) << "objects left by " << strangers << " ids";
}

// What is at the name when a session of the device here is retired, and what
// must hold afterwards.
struct at_retirement {
    const char* name;
    // Done while the session is open; what it returns lives until the end.
    std::function<std::shared_ptr<void>(const test_device&)> meanwhile;
    bool removed;
    std::function<void(const test_device&, void* kept)> afterwards;
};

// Another program's session of the device, holding it or only open.
std::shared_ptr<lock_holder_process> holder_of(const test_device& d, bool keep_holding)
{
    auto holder = std::make_shared<lock_holder_process>();
    EXPECT_EQ(holder->command("hold " + std::to_string(d.id())), "held");
    if (!keep_holding) {
        EXPECT_EQ(holder->command("release"), "released");
    }
    return holder;
}

// The holder program has the removed object open. Once a session here made
// a fresh one, the holder must lock that, not the one it has open, whether it
// tries once or waits.
void locks_the_fresh_object(const test_device& d, lock_holder_process& holder, bool wait)
{
    zarvo::core::session s(d.id());
    zarvo::test::fake_connection c;
    s.add_connection(&c, false);
    const ino_t fresh = inode_of(d);
    const std::string hold = "hold " + std::to_string(d.id());
    {
        zarvo::session_lock here(s, 0);
        if (wait) {
            holder.send(hold + " wait");
        } else {
            EXPECT_EQ(holder.command(hold), "busy");
        }
    }
    EXPECT_EQ(wait ? holder.reply() : holder.command(hold), "held");
    EXPECT_EQ(hold_here(d.id()), zarvo::core::held_elsewhere_text);
    EXPECT_EQ(inode_of(d), fresh);
    EXPECT_EQ(holder.command("release"), "released");
}

std::string scratch_file()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/lock-object-target-" +
           std::to_string(::getpid());
}

const at_retirement retirements[] = {
    {"nothing_changed", nullptr, true, nullptr},
    {"another_program_holds_it",
     [](const test_device& d) -> std::shared_ptr<void> { return holder_of(d, true); }, false,
     [](const test_device& d, void* kept) {
         auto& holder = *static_cast<lock_holder_process*>(kept);
         // Still the one lock of the device: nobody here gets it meanwhile.
         EXPECT_EQ(hold_here(d.id()), zarvo::core::held_elsewhere_text);
         EXPECT_EQ(holder.command("release"), "released");
         EXPECT_EQ(hold_here(d.id()), "taken");
     }},
    {"another_program_has_it_open_and_tries",
     [](const test_device& d) -> std::shared_ptr<void> { return holder_of(d, false); }, true,
     [](const test_device& d, void* kept) {
         locks_the_fresh_object(d, *static_cast<lock_holder_process*>(kept), false);
     }},
    {"another_program_has_it_open_and_waits",
     [](const test_device& d) -> std::shared_ptr<void> { return holder_of(d, false); }, true,
     [](const test_device& d, void* kept) {
         locks_the_fresh_object(d, *static_cast<lock_holder_process*>(kept), true);
     }},
    {"name_replaced_by_another_object",
     [](const test_device& d) -> std::shared_ptr<void> {
         ::unlink(d.shm_path().c_str());
         d.plant_bytes("replacement");
         return nullptr;
     },
     false,
     [](const test_device& d, void*) {
         const auto bytes = d.bytes();
         EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "replacement");
     }},
    // Hostile: a link to a file of ours in place of the object. Neither the
    // link nor its target is touched.
    {"hostile_name_replaced_by_a_link",
     [](const test_device& d) -> std::shared_ptr<void> {
         const std::string target = scratch_file();
         std::ofstream(target) << "target";
         ::unlink(d.shm_path().c_str());
         EXPECT_EQ(::symlink(target.c_str(), d.shm_path().c_str()), 0);
         return std::shared_ptr<void>(nullptr, [target](void*) { ::unlink(target.c_str()); });
     },
     false,
     [](const test_device& d, void*) {
         struct stat st;
         ASSERT_EQ(::lstat(d.shm_path().c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         const auto bytes = d.bytes();
         EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "target");
     }},
    {"hostile_name_replaced_by_a_fifo",
     [](const test_device& d) -> std::shared_ptr<void> {
         d.plant_fifo();
         return nullptr;
     },
     false,
     [](const test_device& d, void*) {
         struct stat st;
         ASSERT_EQ(::lstat(d.shm_path().c_str(), &st), 0);
         EXPECT_TRUE(S_ISFIFO(st.st_mode));
     }},
};

class retired_session : public zarvo::test::trace_fixture,
                        public ::testing::WithParamInterface<at_retirement> {};

TEST_P(retired_session, removes_the_object_only_when_it_is_the_one_it_locked)
{
    const at_retirement& row = GetParam();
    test_device d;
    auto s = std::make_unique<zarvo::core::session>(d.id());
    zarvo::test::fake_connection c;
    s->add_connection(&c, false);
    EXPECT_EQ(use(*s), "listed");
    ASSERT_TRUE(d.exists());
    std::shared_ptr<void> kept = row.meanwhile ? row.meanwhile(d) : nullptr;

    s.reset();
    EXPECT_EQ(d.exists(), !row.removed);
    if (row.afterwards)
        row.afterwards(d, kept.get());
}

INSTANTIATE_TEST_SUITE_P(rows, retired_session, ::testing::ValuesIn(retirements),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
