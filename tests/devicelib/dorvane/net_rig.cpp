/*
 * Helpers for driving a dorvane::zftp_client against an emulated front. recording_observer counts
 * disconnect callbacks under a mutex so another thread can wait for the first one.
 * scripted_handler returns queued answers before falling back to the next handler. net_rig owns
 * the model, front and client for one test: connect() must run before the client is used, and the
 * destructor drops the client before checking the front's violations.
 */
#include "tests/devicelib/dorvane/net_rig.h"

#include <gtest/gtest.h>

namespace zarvo::test {

void recording_observer::disconnected(dorvane::zftp_client*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    changed_.notify_all();
}

int recording_observer::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool recording_observer::wait_for_call() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits up to latch::default_limit. The predicate absorbs spurious wakeups and returns true at
    // once if a call was already counted.
    return changed_.wait_for(lock, latch::default_limit, [&] { return calls_ > 0; });
}

scripted_handler::scripted_handler(emulator::message_handler& next)
    : next_(next)
{
}

void scripted_handler::push(emulator::device_answer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(answer));
}

emulator::device_answer scripted_handler::handle(const emulator::host_message& message)
{
    // Notifications always go to the next handler, so a queued answer is spent only on a request
    // that expects one. Queued answers are used first in, first out.
    if (message.type != emulator::host_message::kind::notification) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty()) {
            auto a = std::move(queue_.front());
            queue_.pop_front();
            return a;
        }
    }
    return next_.handle(message);
}

emulator::device_answer answer_code(std::uint16_t code)
{
    emulator::device_answer a;
    a.status = code;
    return a;
}

net_rig::net_rig(const std::string& v)
    : front(model.profile().serial(), handler)
    , version(v)
{
    front.set_version(v);
}

net_rig::~net_rig()
{
    // The client goes first, so the check below sees the front after its link has closed.
    client.reset();
    EXPECT_TRUE(front.violations().empty()) << front.violations().front();
}

void net_rig::connect(int expected_greeting, int callback_timeout_ms)
{
    client = std::make_unique<dorvane::zftp_client>(front.connect_host(), 0, 1, &observer);
    client->set_callback_timeout(std::chrono::milliseconds(callback_timeout_ms));
    client->set_first_exchange_timeout(std::chrono::milliseconds(callback_timeout_ms));
    // A short callback time-out is a test's wait for a stalled frame; the
    // greeting gets it only when none is expected, so a loaded machine's
    // late greeting is not taken for a silent server.
    client->set_greeting_timeout(
        std::chrono::milliseconds(expected_greeting == 220 ? callback_timeout_ms : 60000));
    EXPECT_EQ(client->read_greeting(greeting), expected_greeting);
    // Only the leading number of the version is kept: "2.0.5" gives 2, because atoi stops at the
    // first dot. A version with no leading digits gives 0.
    client->set_server_version(static_cast<std::uint8_t>(std::atoi(version.c_str())));
}

} // namespace zarvo::test
