// The core session: the device operation frame, its locks and its errors,
// connection bookkeeping, readiness and the established mark.
#include "devicelib/core/core_session.h"

#include "devicelib/core/interprocess_mutex.h"
#include "devicelib/errors/errors.h"
#include "tests/devicelib/core/lock_holder_process.h"
#include "tests/devicelib/core/session_test_support.h"
#include "tests/devicelib/core/test_device.h"
#include "tests/support/fake_connection.h"
#include "tests/support/latch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace zarvo::core {
namespace {

using namespace zarvo::test;

// Runs f and returns one of three texts: the message of an Error it throws, "unexpected error: "
// plus the message of any other std::exception, or "no error" when nothing is thrown. This lets
// EXPECT_EQ show which case happened. Exceptions not derived from std::exception pass through.
template <typename Error, typename F>
std::string error_text(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected error: ") + e.what();
    }
    return "no error";
}

// A device operation of the session, by name, with a path argument.
struct path_operation {
    // Label used in SCOPED_TRACE.
    const char* name;
    // The parameter name the invalid_parameter message must quote, e.g. "Invalid parameter
    // 'directory'." for create.
    const char* argument;
    // The fake connection call counted to see whether the operation reached the connection.
    connection_op op;
    // Calls the operation with the path, supplying its own throwaway output set or stream.
    std::function<void(session&, const std::string&)> run;
};

// The six session operations that take a path, all checked the same way by the tests below.
const path_operation path_operations[] = {
    {"fetch", "path", connection_op::fetch,
     [](session& s, const std::string& p) {
         std::set<entry> out;
         s.fetch(p, out);
     }},
    {"create", "directory", connection_op::create,
     [](session& s, const std::string& p) { s.create(p); }},
    {"remove", "path", connection_op::remove,
     [](session& s, const std::string& p) { s.remove(p); }},
    {"read", "file", connection_op::read,
     [](session& s, const std::string& p) {
         std::ostringstream out;
         s.read(p, out);
     }},
    {"write", "file", connection_op::write,
     [](session& s, const std::string& p) {
         // A one-byte input, so write has content to send.
         std::istringstream in("x");
         s.write(p, in);
     }},
    {"merge", "file", connection_op::merge,
     [](session& s, const std::string& p) {
         std::istringstream in("x");
         s.merge(p, in);
     }},
};

// device is declared before s so that its id exists when the session is built. The fake connection
// is not added here, so each test chooses when the session gets one.
class core_session_test : public ::testing::Test {
protected:
    test_device device;
    session s{device.id()};
    fake_connection a;
};

TEST_F(core_session_test, paths_are_checked_first_and_the_root_is_valid)
{
    s.add_connection(&a, false);
    // Another thread holds the device: the path check still comes first.
    auto mutex = create_interprocess_mutex(device.id());
    ASSERT_TRUE(mutex);
    std::promise<void> release;
    std::promise<void> held;
    // The holder thread keeps the lock until release is set; held makes sure the loop starts only
    // after the lock is taken.
    std::thread holder([&] {
        ASSERT_TRUE(mutex->try_lock());
        held.set_value();
        release.get_future().wait();
        mutex->unlock();
    });
    held.get_future().wait();

    for (const auto& op : path_operations) {
        SCOPED_TRACE(op.name);
        // The empty path, a name without a leading slash and a relative path are each rejected
        // with invalid_parameter even though the device is held. This shows the path is checked
        // before the lock is tried.
        for (const char* bad : {"", "U", "a/b"}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(error_text<invalid_parameter>([&] { op.run(s, bad); }),
                      std::string("Invalid parameter '") + op.argument + "'.");
        }
        // "/" passes the path check, so it goes on to the lock and meets the holder.
        EXPECT_THROW(op.run(s, "/"), system_busy);
    }
    release.set_value();
    holder.join();

    // With the lock free, each operation reaches the connection once for "/". A count of 1 also
    // shows that none of the rejected calls above got there.
    for (const auto& op : path_operations) {
        SCOPED_TRACE(op.name);
        op.run(s, "/");
        ASSERT_EQ(count(a, op.op), 1);
        EXPECT_EQ(calls_of(a, op.op).back().path, "/");
    }
}

TEST_F(core_session_test, streams_that_would_throw_are_refused_before_the_lock)
{
    s.add_connection(&a, false);
    auto mutex = create_interprocess_mutex(device.id());
    // The lock is taken by a thread that ends without unlocking it. stream_failure is still
    // expected, which shows the stream check comes before the lock.
    std::thread([&] { ASSERT_TRUE(mutex->try_lock()); }).join(); // held by an ended thread

    // A stream with any of these bits in its exception mask is refused, since a failing read or
    // write on it would throw.
    const std::ios_base::iostate masks[] = {std::ios_base::badbit, std::ios_base::failbit,
                                            std::ios_base::eofbit};
    for (auto mask : masks) {
        std::ostringstream out;
        out.exceptions(mask);
        EXPECT_THROW(s.read("/A.BIN", out), stream_failure);
        // The refused stream is left as it was: still good, its mask unchanged and nothing written
        // to out. Nothing is read from in either, as tellg of 0 after both write and merge shows.
        EXPECT_TRUE(out.good());
        EXPECT_EQ(out.exceptions(), mask);
        EXPECT_TRUE(out.str().empty());

        std::istringstream in("content");
        in.exceptions(mask);
        EXPECT_THROW(s.write("/A.BIN", in), stream_failure);
        EXPECT_THROW(s.merge("/A.BIN", in), stream_failure);
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.tellg(), 0);
    }
    // None of the refused calls reached the connection.
    EXPECT_EQ(count(a, connection_op::read) + count(a, connection_op::write) +
                  count(a, connection_op::merge),
              0);
}

// A stream that has already failed but has no exception mask is not refused: the session passes it
// on, and each call reaches the connection once.
TEST_F(core_session_test, a_failed_stream_without_exception_mask_reaches_the_connection)
{
    s.add_connection(&a, false);
    std::ostringstream out;
    out.setstate(std::ios_base::failbit);
    s.read("/A.BIN", out);
    std::istringstream in;
    in.setstate(std::ios_base::badbit);
    s.write("/A.BIN", in);
    EXPECT_EQ(count(a, connection_op::read), 1);
    EXPECT_EQ(count(a, connection_op::write), 1);
}

// After plant_fifo, the connection can still be inspected and cancelled, but device operations
// throw insufficient_permissions. The empty path still gives invalid_parameter, so the path check
// comes before the permission check.
TEST(core_session, without_a_lock_object_only_inspection_and_cancel_work)
{
    test_device device;
    device.plant_fifo();
    session s(device.id());
    fake_connection a;
    s.add_connection(&a, false);

    EXPECT_EQ(s.current_connection(), &a);
    EXPECT_EQ(s.connection_count(), 1);
    EXPECT_EQ(s.transport(&a), std::string("TEST"));
    s.cancel();
    EXPECT_EQ(count(a, connection_op::cancel), 1);

    std::set<entry> out;
    EXPECT_THROW(s.fetch("/", out), insufficient_permissions);
    EXPECT_THROW(s.fetch("", out), invalid_parameter);
    EXPECT_THROW(s.disk_space(), insufficient_permissions);
    // Neither refused fetch reached the connection.
    EXPECT_EQ(count(a, connection_op::fetch), 0);
}

// The scripted read opens entered and then blocks inside the connection until finish opens.
// Everything in between runs while a transfer holds the session.
TEST_F(core_session_test, a_running_transfer_turns_others_away_but_not_cancel)
{
    s.add_connection(&a, false);
    latch entered;
    latch finish;
    a.script(connection_op::read, connection_action::runs([&] {
                 entered.open();
                 finish.wait();
             }));
    std::thread reader([&] {
        std::ostringstream out;
        s.read("/A.BIN", out);
    });
    ASSERT_TRUE(entered.wait());

    // A write from another thread is refused at once with system_busy rather than waiting for the
    // read.
    EXPECT_THROW(elsewhere([&] {
                     std::istringstream in("x");
                     s.write("/B.BIN", in);
                 }),
                 system_busy);
    // cancel reaches the connection while the read still runs.
    elsewhere([&] { s.cancel(); });
    EXPECT_EQ(count(a, connection_op::cancel), 1);
    // finish still being closed proves the read was still running when cancel reached the
    // connection.
    EXPECT_FALSE(finish.is_open());

    // Inspection waits for the transfer.
    std::atomic<bool> read_done{false};
    // This local count shadows the count helper for the rest of the test. It records read_done as
    // connection_count returns, so after_read of true shows that the call waited for the read to
    // end.
    auto count = std::async(std::launch::async, [&] {
        int n = s.connection_count();
        return std::make_pair(n, read_done.load());
    });
    // After 50 ms the inspection has not returned, showing it is blocked behind the read.
    EXPECT_EQ(count.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // read_done is set before finish opens, so a connection_count that returns after the read sees
    // true.
    read_done = true;
    finish.open();
    reader.join();
    auto [n, after_read] = count.get();
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(after_read);
}

TEST_F(core_session_test, connection_errors_pass_unchanged_and_release_everything)
{
    s.add_connection(&a, false);
    // The connection throws link_lost, and the session must pass it on with its own message.
    a.script(connection_op::fetch, connection_action::throws(link_lost("Cable pulled.")));
    std::set<entry> out{entry("kept")};
    EXPECT_EQ(error_text<link_lost>([&] { s.fetch("/", out); }), "Cable pulled.");
    EXPECT_TRUE(out.empty()); // cleared just before the connection was asked

    // From another thread, create succeeds and connection_count returns. The failed fetch
    // therefore left no lock or busy state behind.
    EXPECT_NO_THROW(elsewhere([&] { return s.create("/D"); }));
    EXPECT_EQ(elsewhere([&] { return s.connection_count(); }), 1);
}

// Errors raised before the connection is asked, such as a missing connection or a bad path, leave
// the caller's set as it was. In the link_lost case above, by contrast, the set was cleared.
TEST_F(core_session_test, an_early_error_leaves_the_fetch_output_alone)
{
    std::set<entry> out{entry("kept")};
    EXPECT_THROW(s.fetch("/", out), session_expired); // no connection
    EXPECT_THROW(s.fetch("", out), invalid_parameter);
    EXPECT_EQ(out.size(), 1u);
}

TEST(core_session, another_process_holding_the_device_makes_operations_busy)
{
    // Both orders are run: the session is built either before or after the other process takes the
    // lock. Either way, create is busy while the lock is held and works once it is released.
    for (bool program_first : {true, false}) {
        SCOPED_TRACE(program_first ? "program opens first" : "test opens first");
        test_device device;
        lock_holder_process holder;
        fake_connection a;
        std::unique_ptr<session> s;
        if (!program_first)
            s = std::make_unique<session>(device.id());
        // The holder process answers each command with a word; "held" confirms the lock for this
        // device id is taken before the session acts.
        ASSERT_EQ(holder.command("hold " + std::to_string(device.id())), "held");
        if (program_first)
            s = std::make_unique<session>(device.id());
        s->add_connection(&a, false);

        EXPECT_THROW(s->create("/D"), system_busy);
        ASSERT_EQ(holder.command("release"), "released");
        EXPECT_NO_THROW(s->create("/D"));
    }
}

// Expected current connections are computed from pointer order, never from
// the order in which the fakes were allocated.
TEST(core_session, connection_selection_follows_pointer_order)
{
    test_device device;
    fake_connection x;
    fake_connection y;
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise, so low and high are well defined.
    connection* low = std::less<connection*>()(&x, &y) ? &x : &y;
    connection* high = low == &x ? &y : &x;
    connection* a = &x; // added first
    connection* b = &y;

    struct step {
        const char* what;
        std::function<bool(session&)> run;
        bool result;
        connection* current;
        int count;
    };
    // Each scenario runs on a fresh session, and together they show these rules. The first
    // connection added becomes current, and add returns true only when the count goes from 0 to 1.
    // A later add with false keeps the current one, while true makes the new one current. remove
    // returns true only when the last connection goes, and removing the current one switches to
    // another. Adding one that is already there changes nothing.
    const std::vector<std::vector<step>> scenarios = {
        {{"add A", [&](session& s) { return s.add_connection(a, false); }, true, a, 1},
         {"add B", [&](session& s) { return s.add_connection(b, false); }, false, a, 2},
         {"remove A", [&](session& s) { return s.remove_connection(a); }, false, b, 1},
         {"remove B", [&](session& s) { return s.remove_connection(b); }, true, nullptr, 0}},
        {{"add A", [&](session& s) { return s.add_connection(a, false); }, true, a, 1},
         {"add B", [&](session& s) { return s.add_connection(b, false); }, false, a, 2},
         {"remove B", [&](session& s) { return s.remove_connection(b); }, false, a, 1}},
        {{"add both",
          [&](session& s) {
              // b becomes current, then the true flag makes a current; removing a leaves b
              // current.
              s.add_connection(b, false);
              s.add_connection(a, true);
              return s.remove_connection(a);
          },
          false, b, 1}},
        {{"add B", [&](session& s) { return s.add_connection(b, false); }, true, b, 1},
         {"add A current", [&](session& s) { return s.add_connection(a, true); }, false, a, 2}},
        {{"add both",
          [&](session& s) {
              // high is added first and so is current; removing it leaves low.
              s.add_connection(high, false);
              s.add_connection(low, false);
              return s.remove_connection(high);
          },
          false, low, 1}},
        {{"add three",
          [&](session& s) {
              s.add_connection(a, false);
              s.add_connection(b, false);
              return s.add_connection(a, false); // already there: no change
          },
          false, a, 2}},
    };
    for (const auto& scenario : scenarios) {
        session s(device.id());
        for (const auto& st : scenario) {
            SCOPED_TRACE(st.what);
            EXPECT_EQ(st.run(s), st.result);
            EXPECT_EQ(s.current_connection(), st.current);
            EXPECT_EQ(s.connection_count(), st.count);
        }
    }

    session s(device.id());
    s.add_connection(a, false);
    // Removing a connection the session does not hold throws std::out_of_range and leaves the
    // current one and the count unchanged.
    EXPECT_THROW(s.remove_connection(b), std::out_of_range);
    EXPECT_EQ(s.current_connection(), a);
    EXPECT_EQ(s.connection_count(), 1);
}

// A registration whose read failed asks again only where a link is left
// that its transport keeps: a link ended meanwhile (a network client ends
// the link whose answer never came) leaves nothing to ask, whatever came
// first, the end or this word.
TEST(core_session, a_failed_registration_asks_again_only_on_a_link_left)
{
    test_device device;
    fake_connection kept; // a transport that keeps its link, as USB does
    struct row {
        const char* name;
        bool link_ended;
        bool ended; // nothing to ask again
    };
    const row rows[] = {
        {"its link is there", false, false},
        {"its link ended before", true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        session s(device.id());
        s.add_connection(&kept, false);
        if (r.link_ended)
            s.remove_connection(&kept);
        // With the link still there it returns false and the connection stays, leaving a link to
        // ask again. Once the link was removed it returns true and the count stays 0.
        EXPECT_EQ(s.end_unregistered_link(), r.ended);
        EXPECT_EQ(s.connection_count(), r.link_ended ? 0 : 1);
    }
}

// With three connections a removed current one is replaced by the lowest
// remaining pointer, wherever the removed one stood.
TEST(core_session, removing_the_current_of_three_picks_the_lowest_remaining)
{
    test_device device;
    fake_connection fakes[3];
    std::vector<connection*> sorted{&fakes[0], &fakes[1], &fakes[2]};
    std::sort(sorted.begin(), sorted.end(), std::less<connection*>());
    connection* const lowest = sorted[0];
    connection* const middle = sorted[1];
    connection* const highest = sorted[2];

    struct row {
        const char* what;
        connection* current; // added first, so current; then removed
        connection* next;
    };
    const row rows[] = {
        {"the lowest removed", lowest, middle},
        {"the middle removed", middle, lowest},
        {"the highest removed", highest, lowest},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        session s(device.id());
        s.add_connection(r.current, false);
        // Adding all three re-adds the current one as well, which changes nothing, so r.current
        // stays current as the assert checks.
        for (connection* c : sorted)
            s.add_connection(c, false);
        ASSERT_EQ(s.current_connection(), r.current);
        EXPECT_FALSE(s.remove_connection(r.current));
        // The replacement is the lowest remaining pointer: middle when the lowest was removed,
        // lowest otherwise.
        EXPECT_EQ(s.current_connection(), r.next);
        EXPECT_EQ(s.connection_count(), 2);
    }

    // Removing one that is not current keeps the current one.
    session s(device.id());
    s.add_connection(highest, false);
    s.add_connection(lowest, false);
    s.add_connection(middle, false);
    // lowest is not current, so removing it keeps highest.
    EXPECT_FALSE(s.remove_connection(lowest));
    EXPECT_EQ(s.current_connection(), highest);
    // With lowest already gone, middle is the lowest remaining and takes over.
    EXPECT_FALSE(s.remove_connection(highest));
    EXPECT_EQ(s.current_connection(), middle);
}

TEST(core_session, snapshot_and_differences)
{
    test_device device;
    session s(device.id());
    fake_connection a;
    fake_connection b;
    fake_connection c;
    s.add_connection(&a, false);
    s.add_connection(&b, false);

    session::connection_snapshot snap;
    snap.connections = {&c};
    // snapshot overwrites the given set, dropping c, and reports a as current because it was added
    // first.
    s.snapshot(snap);
    EXPECT_EQ(snap.current, &a);
    EXPECT_EQ(snap.connections, (std::set<connection*>{&a, &b}));

    std::set<connection*> out{&c};
    // added_connections puts into out the session's connections missing from the given set, here
    // b. It replaces out's old contents and returns whether any were found.
    EXPECT_TRUE(s.added_connections({&a, &c}, out));
    EXPECT_EQ(out, (std::set<connection*>{&b}));
    // removed_connections does the reverse and names the given connections the session lacks, here
    // c. With {a, b} none are missing, so it returns false and leaves out empty.
    EXPECT_TRUE(s.removed_connections({&a, &c}, out));
    EXPECT_EQ(out, (std::set<connection*>{&c}));
    EXPECT_FALSE(s.removed_connections({&a, &b}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(s.has_connection(&b));
    EXPECT_FALSE(s.has_connection(&c));
}

// A session and another one that holds a connection of its own.
class two_sessions : public ::testing::Test {
protected:
    // theirs belongs only to other, so it stands for a live connection that s does not hold.
    two_sessions() { other.add_connection(&theirs, false); }

    test_device device;
    test_device other_device;
    session s{device.id()};
    session other{other_device.id()};
    fake_connection theirs;
};

TEST_F(two_sessions, asking_one_connection)
{
    fake_connection mine;

    // With no connection at all, asking about any connection throws session_expired.
    EXPECT_THROW(s.transport(&mine), session_expired); // no connection at all
    s.add_connection(&mine, false);

    using ask = std::function<std::string(connection*)>;
    const std::pair<const char*, ask> questions[] = {
        {"transport", [&](connection* c) { return s.transport(c); }},
        {"family", [&](connection* c) { return s.family(c); }},
    };
    for (const auto& [name, question] : questions) {
        SCOPED_TRACE(name);
        // A null connection gives session_expired, another session's connection gives link_lost,
        // and the session's own connection answers. The fake's defaults are transport "TEST" and
        // an empty family.
        EXPECT_THROW(question(nullptr), session_expired);
        EXPECT_THROW(question(&theirs), link_lost);
        EXPECT_NO_THROW(question(&mine));
    }
    EXPECT_EQ(s.transport(&mine), std::string("TEST"));
    EXPECT_EQ(s.family(&mine), std::string());

    // The false flag makes the fake give no answer, and the session turns that into link_lost.
    mine.set_transport("HID", false);
    mine.set_family("Dorvane", false);
    EXPECT_THROW(s.transport(&mine), link_lost);
    EXPECT_THROW(s.family(&mine), link_lost);
    // session_expired is caught first, so the test fails if that type is thrown, even if it also
    // derives from link_lost, which EXPECT_THROW alone would accept.
    try {
        s.transport(&mine);
    } catch (const session_expired&) {
        ADD_FAILURE() << "an unanswered question is a lost link, not an expired session";
    } catch (const link_lost&) {
    }

    // placement throws not_implemented even for the session's own connection.
    EXPECT_THROW(s.placement(&mine), not_implemented);
}

TEST(core_session, find_connection_takes_the_first_exact_match_in_pointer_order)
{
    test_device device;
    session s(device.id());
    fake_connection x;
    fake_connection y;
    fake_connection z;
    x.set_transport("HID", true);
    y.set_transport("HID", true);
    z.set_transport("TCP", true);
    for (auto* c : {&x, &y, &z})
        s.add_connection(c, false);
    // x and y both answer HID; find_connection must return whichever of them comes first in
    // pointer order.
    connection* first_hid = std::less<connection*>()(&x, &y) ? &x : &y;

    EXPECT_EQ(s.find_connection("HID"), first_hid);
    EXPECT_EQ(s.find_connection("TCP"), &z);
    // Matching is exact and case-sensitive: a prefix or a lower-case name finds nothing.
    EXPECT_EQ(s.find_connection("HI"), nullptr);
    EXPECT_EQ(s.find_connection("tcp"), nullptr);
    // Once z stops answering, its transport no longer matches.
    z.set_transport("TCP", false); // no answer, no match
    EXPECT_EQ(s.find_connection("TCP"), nullptr);
}

TEST(core_session, ready_is_the_lowest_readiness)
{
    struct row {
        std::vector<int> readiness;
        const char* expect; // "true", "false", or the error
    };
    // The result follows the lowest readiness among all connections. Below zero throws
    // device_busy, zero gives false, and above zero gives true. So {1, 5} is true because its
    // lowest value is 1, {1, 0} is false, and no connections at all throws session_expired.
    const row rows[] = {
        {{0}, "false"},   {{0, 0}, "false"},        {{1, 0}, "false"},
        {{1, 5}, "true"}, {{-1, 1}, "device_busy"}, {{}, "session_expired"},
    };
    for (const auto& r : rows) {
        test_device device;
        session s(device.id());
        std::vector<std::unique_ptr<fake_connection>> fakes;
        for (int value : r.readiness) {
            fakes.push_back(std::make_unique<fake_connection>());
            fakes.back()->set_readiness(value);
            s.add_connection(fakes.back().get(), false);
        }
        std::string got;
        try {
            got = s.ready() ? "true" : "false";
        } catch (const device_busy&) {
            got = "device_busy";
        } catch (const session_expired&) {
            got = "session_expired";
        }
        // PrintToString labels the failing row by its readiness values.
        EXPECT_EQ(got, r.expect) << ::testing::PrintToString(r.readiness);
    }
}

TEST(core_session, wait_established_blocks_until_marked)
{
    test_device device;
    session s(device.id());
    // After 50 ms the waiter is still blocked; only set_established releases it.
    auto waiting = std::async(std::launch::async, [&] { s.wait_established(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    s.set_established();
    waiting.get();
    s.wait_established(); // returns at once from now on
}

TEST_F(core_session_test, exchanges_go_through_the_frame_and_return_the_answer)
{
    // Without a connection, every exchange throws session_expired, while cancel simply does
    // nothing.
    EXPECT_THROW(s.disk_space(), session_expired);
    std::istringstream no_params;
    std::stringstream no_result;
    EXPECT_THROW(s.query(5, no_params, no_result), session_expired);
    EXPECT_THROW(s.notify(7, no_params), session_expired);
    s.cancel(); // without connections: nothing happens

    s.add_connection(&a, false);
    // The query answer carries code 103 plus bytes that the session must copy into the result
    // stream.
    auto answer = connection_action::returns_code(103);
    answer.bytes = "result bytes";
    a.script(connection_op::query, answer);
    a.script(connection_op::notify, connection_action::returns_code(202));
    a.script(connection_op::disk_space, connection_action::returns_space({512, 100, 40}));

    std::istringstream params("params");
    std::stringstream result;
    // query returns the connection's code, writes its bytes to result, and passes on the params
    // stream's bytes unchanged.
    EXPECT_EQ(s.query(5, params, result), 103);
    EXPECT_EQ(result.str(), "result bytes");
    EXPECT_EQ(calls_of(a, connection_op::query).back().bytes, "params");
    std::istringstream note("note");
    EXPECT_EQ(s.notify(7, note), 202);
    EXPECT_EQ(calls_of(a, connection_op::notify).back().id, 7);
    // The three disk_space values map in order to a fragment size of 512, 100 total fragments and
    // 40 free fragments.
    auto space = s.disk_space();
    EXPECT_EQ(space.fragment_size(), 512u);
    EXPECT_EQ(space.total_fragments(), 100u);
    EXPECT_EQ(space.free_fragments(), 40u);
}

TEST_F(two_sessions, select_connection_changes_nothing)
{
    fake_connection a;
    fake_connection b;
    s.add_connection(&a, false);
    s.add_connection(&b, false);
    // Null, the current a, the non-current b and another session's connection all give false and
    // leave a as current.
    for (connection* c : {static_cast<connection*>(nullptr), static_cast<connection*>(&a),
                          static_cast<connection*>(&b), static_cast<connection*>(&theirs)}) {
        EXPECT_FALSE(s.select_connection(c));
        EXPECT_EQ(s.current_connection(), &a);
    }
    // A fresh session reports timestamp 0 and the id of the device it was built with.
    EXPECT_EQ(s.timestamp(), 0);
    EXPECT_EQ(s.device_id(), device.id());
}

} // namespace
} // namespace zarvo::core
