// The session lock holder: exclusion across threads and programs, nesting,
// the cancel request at the last release, and the observer's view.
#include "devicelib/core/session_lock.h"

#include "devicelib/core/core_session.h"
#include "devicelib/errors/errors.h"
#include "devicelib/platform/shm_object.h"
#include "tests/devicelib/core/lock_holder_process.h"
#include "tests/devicelib/core/session_test_support.h"
#include "tests/devicelib/core/test_device.h"
#include "tests/support/fake_connection.h"
#include "tests/support/foreign_session.h"
#include "tests/support/latch.h"
#include "tests/support/recording_logger.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zarvo {
namespace {

using namespace zarvo::test;

// A session lock held on a thread of its own until release().
class hold_elsewhere {
public:
    // Returns only after the thread has taken the lock, because the constructor waits on held_ and
    // the thread opens it only once its session_lock exists, so the session is busy from the
    // caller's next line.
    explicit hold_elsewhere(session& s)
        : thread_([this, &s] {
            // Flags 0 try once without waiting. The lock is scoped to this thread's lambda, so it
            // is let go on this thread once release_ opens and the lambda returns.
            session_lock hold(s, 0);
            held_.open();
            release_.wait();
        })
    {
        held_.wait();
    }
    // A holder that leaves scope without release() still frees the lock and joins its thread.
    ~hold_elsewhere() { release(); }

    // Opening release_ lets the thread leave the lock's scope, and the join makes that release
    // finish before return. A second call skips the join because the thread is no longer joinable.
    void release()
    {
        release_.open();
        if (thread_.joinable())
            thread_.join();
    }

private:
    // Members start in declaration order, so both latches exist before thread_ starts running a
    // lambda that uses them.
    latch held_;
    latch release_;
    std::thread thread_;
};

// Records each callback as "<name> <number>".
class recording_observer : public session_lock::observer {
public:
    // One entry per callback, in call order. The tests expect the number to follow the lock level
    // around acquiring and releasing, and the hold's flags on failure.
    std::vector<std::string> events;
    // Names the callback that throws; that callback's entry is still recorded first.
    std::string throw_in; // the callback that throws, if any

    void acquiring(session& s, std::uint32_t n) override { note(s, "acquiring", n); }
    void acquired(session& s, std::uint32_t n) override { note(s, "acquired", n); }
    void failed(session& s, std::uint32_t n) override { note(s, "failed", n); }
    void releasing(session& s, std::uint32_t n) override { note(s, "releasing", n); }
    void released(session& s, std::uint32_t n) override { note(s, "released", n); }

private:
    // Records before it throws, so a throwing step still shows in events; the throwing-observer
    // test counts four entries for this reason.
    void note(session&, const char* name, std::uint32_t n)
    {
        events.push_back(std::string(name) + " " + std::to_string(n));
        if (throw_in == name)
            throw std::runtime_error(std::string("observer fails in ") + name);
    }
};

// Each test gets a fresh device id, a core session of it and a fake connection a; count(a, op)
// shows which operations reached the device.
class session_lock_test : public test::trace_fixture {
protected:
    // The connection is added before any test body runs, since create and fetch go through it.
    void SetUp() override
    {
        trace_fixture::SetUp();
        s.add_connection(&a, false);
    }

    // Probes exclusion from another thread. create there succeeds only when no other thread holds
    // the lock, and system_busy means it is held. Any other exception passes through.
    bool other_thread_can_operate()
    {
        return elsewhere([&] {
            try {
                s.create("/D");
                return true;
            } catch (const system_busy&) {
                return false;
            }
        });
    }

    // Declared before s because s is built from device.id().
    test_device device;
    core::session s{device.id()};
    fake_connection a;
};

// Flags 0 never wait. The holder's own operations go through, while another thread's operation and
// another thread's lock both fail as busy.
TEST_F(session_lock_test, the_holding_thread_works_and_others_are_busy)
{
    {
        session_lock hold(s, 0);
        s.create("/A");
        std::set<entry> out;
        s.fetch("/", out);
        EXPECT_FALSE(other_thread_can_operate());
        // Relies on elsewhere carrying the thread's exception back to this thread.
        EXPECT_THROW(elsewhere([&] { session_lock other(s, 0); }), system_busy);
    }
    EXPECT_TRUE(other_thread_can_operate());
}

// The inner hold's release never resets the cancel request. Only the outermost release does, once
// with flags 0 and not at all with keep_cancel: the count grows by 1 in the first pass and by 0 in
// the second.
TEST_F(session_lock_test, the_cancel_request_is_cleared_when_the_outer_hold_ends)
{
    for (std::uint32_t outer_flags : {0u, session_lock::keep_cancel}) {
        SCOPED_TRACE(outer_flags);
        // Counted from a baseline because both passes share one connection.
        const int resets_before = count(a, connection_op::reset_cancel);
        {
            session_lock outer(s, outer_flags);
            {
                session_lock inner(s, 0);
                s.cancel();
            }
            EXPECT_EQ(count(a, connection_op::reset_cancel), resets_before);
        }
        EXPECT_EQ(count(a, connection_op::reset_cancel) - resets_before, outer_flags == 0 ? 1 : 0);
    }
}

TEST_F(session_lock_test, observer_sees_each_step)
{
    {
        recording_observer o;
        {
            session_lock hold(s, o, 0);
        }
        EXPECT_EQ(o.events, (std::vector<std::string>{"acquiring 0", "acquired 1", "releasing 1",
                                                      "released 0"}));
    }
    {
        // Busy: another thread holds the session; nothing is held afterwards.
        hold_elsewhere holder(s);
        recording_observer o;
        EXPECT_THROW(session_lock(s, o, 0), system_busy);
        EXPECT_EQ(o.events, (std::vector<std::string>{"acquiring 1", "failed 0"}));
        // Released before the probe, which would otherwise see the other thread's hold. This
        // checks that the failed attempt itself left nothing held.
        holder.release();
        EXPECT_TRUE(other_thread_can_operate());
    }
    {
        // A fifo at the object's name makes the lock fail with insufficient_permissions rather
        // than busy. The observer sees acquiring and failed but never acquired.
        test_device planted;
        planted.plant_fifo();
        core::session no_lock(planted.id());
        recording_observer o;
        EXPECT_THROW(session_lock(no_lock, o, session_lock::keep_cancel), insufficient_permissions);
        EXPECT_EQ(o.events, (std::vector<std::string>{"acquiring 0", "failed 1"}));
    }
}

// Installed as the lock call, it fails every request with ENOLCK, whose system text is the "No
// locks available" in the expected messages.
int no_locks_left(int, int, struct flock*)
{
    errno = ENOLCK;
    return -1;
}

// The kernel refuses every lock request while it lives.
struct refused_lock_calls {
    refused_lock_calls() { platform::set_lock_call(&no_locks_left); }
    ~refused_lock_calls() { platform::set_lock_call(nullptr); }
};

// The message names the fcntl command the flags chose: F_OFD_SETLK when trying once, F_OFD_SETLKW
// with wait.
TEST_F(session_lock_test, a_lock_the_system_refuses_is_insufficient_permissions_with_its_reason)
{
    struct row {
        std::uint32_t flags;
        const char* text;
    };
    const row rows[] = {
        {0, "Insufficient permissions: fcntl(F_OFD_SETLK): No locks available."},
        {session_lock::wait, "Insufficient permissions: fcntl(F_OFD_SETLKW): No locks available."},
    };
    {
        refused_lock_calls refused;
        for (const row& r : rows) {
            SCOPED_TRACE(r.flags);
            recording_observer o;
            std::string text;
            try {
                session_lock hold(s, o, r.flags);
                ADD_FAILURE() << "the lock was taken";
            } catch (const insufficient_permissions& e) {
                text = e.what();
            }
            EXPECT_EQ(text, r.text);
            EXPECT_EQ(o.events, (std::vector<std::string>{"acquiring 0",
                                                          "failed " + std::to_string(r.flags)}));
        }
        std::set<entry> out;
        // A device operation meets the same refusal and fails before reaching the connection, so
        // the fetch count stays 0.
        EXPECT_THROW(s.fetch("/", out), insufficient_permissions);
        EXPECT_EQ(count(a, connection_op::fetch), 0);
    }
    // Three traced failures: one for each of the two holds and one for the fetch.
    std::size_t traced = 0;
    for (const auto& m : log.messages())
        traced += m.find("The device lock failed: fcntl(") != std::string::npos;
    EXPECT_EQ(traced, 3u);
    // Nothing stays held or half-acquired once the system gives locks again.
    EXPECT_TRUE(other_thread_can_operate());
    session_lock hold(s, session_lock::wait);
}

// What taking the session's lock raises, and a device operation too:
// "<class>: <text>", or "taken".
std::string lock_failure(core::session& session)
{
    // On busy, a device operation must report the same text as the lock. A mismatch is returned as
    // "operation differs" so the caller's comparison fails.
    try {
        session_lock hold(session, 0);
    } catch (const system_busy& e) {
        try {
            std::set<entry> out;
            session.fetch("/", out);
        } catch (const system_busy& again) {
            if (std::string(again.what()) != e.what())
                return std::string("operation differs: ") + again.what();
        }
        return std::string("system_busy: ") + e.what();
    } catch (const insufficient_permissions& e) {
        return std::string("insufficient_permissions: ") + e.what();
    }
    return "taken";
}

// lock_failure of a new session of the device.
std::string lock_failure(std::uint64_t device_id)
{
    // A new session each call, so no hold or level from an earlier session carries over.
    core::session session(device_id);
    fake_connection c;
    session.add_connection(&c, false);
    return lock_failure(session);
}

// lock_failure as the user "nobody", in a child process.
std::string lock_failure_as_nobody(std::uint64_t device_id)
{
    // The pipe carries the child's result text back, because the child's memory is not shared with
    // the parent.
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string text = "could not become nobody";
        // Groups are dropped first, then the gid, then the uid; after setuid the process could no
        // longer change its groups or gid. If any step fails, the text stays "could not become
        // nobody" and cannot equal the busy text.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            text = lock_failure(device_id);
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The read loop ends at end of file, which comes only when every write end is closed. That is
    // why the parent closed its own write end before reading, and the child's end closes when it
    // exits.
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    // Reaps the child so no zombie is left.
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// A device held, or kept from us, by another program or user is busy, and
// says so; it is never "insufficient permissions", and it is usable again
// once the holder lets go.
TEST_F(session_lock_test, a_device_another_program_or_user_holds_is_busy_and_says_so)
{
    // All three rows must give exactly this text.
    const std::string busy = "system_busy: Another program or user holds the device.";
    struct row {
        const char* name;
        // Puts the hold in place; gives what lets go of it.
        std::function<std::function<void()>(const test_device&)> hold;
        // The attempt of another user where that needs a child process.
        bool as_nobody;
    };
    // Decides how the third row keeps us out: another user in a child process when root, or an
    // object without permissions otherwise.
    const bool root = ::geteuid() == 0;
    const row rows[] = {
        {"another program holds the lock",
         [](const test_device& d) {
             auto holder = std::make_shared<lock_holder_process>();
             EXPECT_EQ(holder->command("hold " + std::to_string(d.id())), "held");
             return std::function<void()>([holder] { holder->command("release"); });
         },
         false},
        {"another program holds a new object before its first initialisation",
         [](const test_device& d) {
             // The row name calls this object not yet initialised. An OFD write lock over the
             // whole file (zeroed start and length) on a descriptor of our own acts as another
             // program's hold.
             d.plant(24, 1);
             const int fd = ::open(d.shm_path().c_str(), O_RDWR | O_CLOEXEC);
             struct flock lock = {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
             // Closing the only descriptor of that open file description drops its OFD lock.
             return std::function<void()>([fd] { ::close(fd); });
         },
         false},
        // Root opens any object: the other user is then "nobody" in a child,
        // and the object root's own with mode 0600. Otherwise an object of
        // ours without permissions refuses us as another user's would.
        {"another user created the object closed to others",
         [root](const test_device& d) {
             d.plant(24, 2);
             // Mode 0000 keeps out any opener but root; root instead tests as nobody against a
             // 0600 object.
             EXPECT_EQ(::chmod(d.shm_path().c_str(), root ? 0600 : 0000), 0);
             // Unlinking lets the next lock create a fresh object of its own.
             return std::function<void()>([&d] { ::unlink(d.shm_path().c_str()); });
         },
         root},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        test_device d;
        auto let_go = r.hold(d);
        core::session held(d.id());
        fake_connection c;
        held.add_connection(&c, false);
        EXPECT_EQ(r.as_nobody ? lock_failure_as_nobody(d.id()) : lock_failure(held), busy);
        let_go();
        // The same session takes the device once the holder let go.
        EXPECT_EQ(lock_failure(held), "taken");
    }
}

// The 50 ms timeout shows the waiting hold does not return while another thread holds the lock.
// Once it gets the lock, its create reaches the device exactly once.
TEST_F(session_lock_test, waiting_hold_returns_after_another_thread_releases)
{
    hold_elsewhere holder(s);
    auto waiter = std::async(std::launch::async, [&] {
        session_lock hold(s, session_lock::wait);
        s.create("/W");
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    holder.release();
    waiter.get();
    EXPECT_EQ(count(a, connection_op::create), 1);
}

// Against another program: trying once is busy, and a waiting hold blocks until that program
// releases.
TEST_F(session_lock_test, waiting_hold_returns_after_another_program_releases)
{
    lock_holder_process holder;
    ASSERT_EQ(holder.command("hold " + std::to_string(device.id())), "held");
    EXPECT_THROW(session_lock(s, 0), system_busy);
    auto waiter = std::async(std::launch::async, [&] { session_lock hold(s, session_lock::wait); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_EQ(holder.command("release"), "released");
    waiter.get();
}

using test::foreign_session;

// The foreign session is refused with invalid_function before any observer callback runs.
TEST(session_lock, a_foreign_session_is_refused)
{
    foreign_session foreign;
    recording_observer o;
    EXPECT_THROW(session_lock(foreign, o, 0), invalid_function);
    EXPECT_TRUE(o.events.empty());
}

// A throw in releasing or released is caught in the destructor and logged once under its name; the
// remaining steps still run. The lock ends released, with level 0.
TEST_F(session_lock_test, throwing_observers_never_leave_the_lock_held)
{
    for (const char* step : {"releasing", "released"}) {
        SCOPED_TRACE(step);
        log.clear();
        recording_observer o;
        o.throw_in = step;
        {
            session_lock hold(s, o, 0);
            s.cancel();
        }
        EXPECT_EQ(o.events.size(), 4u);
        EXPECT_TRUE(other_thread_can_operate());
        EXPECT_EQ(s.lock_level().load(), 0u);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], std::string("zarvo::session_lock::~session_lock: ") + step +
                                         " failed: observer fails in " + step);
    }

    // A throw in acquired escapes the constructor, yet the lock is undone: the level returns to 0
    // without any releasing entry.
    recording_observer o;
    o.throw_in = "acquired";
    EXPECT_THROW(session_lock(s, o, 0), std::runtime_error);
    EXPECT_EQ(o.events, (std::vector<std::string>{"acquiring 0", "acquired 1"}));
    EXPECT_EQ(s.lock_level().load(), 0u);
    EXPECT_TRUE(other_thread_can_operate());
}

// Destroying a hold on another thread releases nothing: it logs one message, the level stays 1,
// and other threads stay busy.
TEST_F(session_lock_test, a_hold_released_on_another_thread_releases_nothing)
{
    auto hold = std::make_unique<session_lock>(s, 0);
    elsewhere([&] { hold.reset(); });
    EXPECT_FALSE(other_thread_can_operate());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(s.lock_level().load(), 1u);
}

} // namespace
} // namespace zarvo
