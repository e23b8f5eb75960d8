/*
 * Plays a scripted USB device for tests. Each host message becomes an exchange_request that is
 * handed to the script, and the script's exchange_answer becomes the device_answer. An answer may
 * carry a latch that stalls the reply until the test opens it or calls cancelled(). cancel_reset()
 * clears that cancel before the next stall. mutex_, changed_, cancelled_ and holding_ are shared
 * between the thread running handle() and the thread calling cancelled().
 */
#include "tests/support/contract_device.h"

#include "tools/emulator/usb_device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvo::test {

using namespace std::chrono_literals;
using emulator::device_answer;
using emulator::host_message;

// Every message reaches the script, but a notification never gets a reply, whatever the script
// answers. For the others, any stall is served first. Then code 0 becomes ok with the payload, and
// any other code becomes a bare status; for example, code 5 with an empty payload gives status 5.
device_answer contract_device::handle(const host_message& message)
{
    exchange_request request;
    request.payload = message.payload;
    switch (message.type) {
    case host_message::kind::operation:
        request.kind = exchange_request::operation;
        // A request that fails to decode is still passed to the script and is only flagged as a
        // test failure.
        if (!emulator::decode_operation(message, request.command, request.path))
            ADD_FAILURE() << "undecodable operation request";
        break;
    case host_message::kind::query:
        request.kind = exchange_request::query;
        request.id = static_cast<int>(message.id);
        break;
    case host_message::kind::notification:
        request.kind = exchange_request::notification;
        request.id = static_cast<int>(message.id);
        break;
    }
    const exchange_answer answer = script.exchange(request);
    device_answer out;
    if (message.type == host_message::kind::notification) {
        out.type = device_answer::kind::none;
        return out;
    }
    // A cancel before or during the stall answers with nothing and drops the scripted code and
    // payload.
    if (answer.stall && !hold(*answer.stall))
        return cancelled_while_held();
    if (answer.code == 0)
        return device_answer::ok(answer.payload);
    if (!answer.payload.empty())
        return code_with_payload(answer.code, answer.payload);
    out.status = static_cast<std::uint16_t>(answer.code);
    return out;
}

device_answer contract_device::code_with_payload(int code, const std::string&)
{
    device_answer out;
    out.status = static_cast<std::uint16_t>(code);
    return out;
}

device_answer contract_device::cancelled_while_held()
{
    device_answer out;
    out.type = device_answer::kind::none;
    return out;
}

// Counts the notification entries in the script's record of requests.
std::size_t contract_device::notifications() const
{
    const auto sent = script.requests();
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [](const exchange_request& r) {
            return r.kind == exchange_request::notification;
        }));
}

void contract_device::cancelled()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
    // Waits up to 20 s for a hold in progress to finish, so that after this returns no handle() is
    // still reading the test's latch.
    changed_.wait_for(lock, 20s, [&] { return !holding_; });
}

void contract_device::cancel_reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
}

bool contract_device::hold(const latch& stall)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A cancel that came before the hold has already returned to the test,
    // whose latch may be gone by now: it is not read.
    if (cancelled_)
        return false;
    holding_ = true;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    // Polls is_open() every 1 ms, since only cancelled() notifies changed_ here. After 20 s it
    // gives up and the expectation below fails.
    while (!cancelled_ && !stall.is_open() && std::chrono::steady_clock::now() < limit)
        changed_.wait_for(lock, 1ms);
    const bool opened = stall.is_open();
    EXPECT_TRUE(opened || cancelled_) << "a held exchange was neither released nor cancelled";
    // Cleared and notified before returning, so that a cancelled() waiting on holding_ can return.
    holding_ = false;
    changed_.notify_all();
    return opened;
}

} // namespace zarvo::test
