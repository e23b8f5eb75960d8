// The network front end's peers that are served as the device until they
// misbehave, read by a bare host socket: the trickled peer is the device in
// everything but the read it trickles, which comes a piece at a time at the
// pace it was given; the peer that registers then falls silent answers
// until its information file was read, and nothing after.
#include "tools/emulator/device_model.h"
#include "tools/emulator/hostile.h"
#include "tools/emulator/tcp_front_end.h"
#include "tools/emulator/usb_device.h"

#include "tests/tools/emulator/model_test_util.h"

#include "devicelib/proto/device_messages.h"
#include "devicelib/proto/zftp_request.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo::emulator {
namespace {

using namespace test;

constexpr std::size_t full_body = 16383;

std::string le16(std::size_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::size_t get16(const std::string& at)
{
    return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

class host_socket {
public:
    explicit host_socket(const tcp_front_end& front)
        : fd_(front.connect_host())
    {
        char c = 0;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') {
        }
    }
    ~host_socket() { ::close(fd_); }
    host_socket(const host_socket&) = delete;
    host_socket& operator=(const host_socket&) = delete;

    void get(const std::string& path)
    {
        protocol::PbZFtpOperation operation;
        operation.set_command(protocol::PbZFtpOperation::GET);
        operation.set_path(path);
        const std::string request = bytes_of(operation);
        send(le16((request.size() + 2) << 2) + le16(request.size()) + request);
    }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    std::string take(std::size_t n)
    {
        std::string out(n, '\0');
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd_, &out[got], n - got, 0);
            if (r <= 0)
                return out.substr(0, got);
            got += static_cast<std::size_t>(r);
        }
        return out;
    }
    // A whole answer's body, each full frame let go on with a status 0;
    // notifications between its frames are counted and read past.
    std::string answer(unsigned* notifications = nullptr)
    {
        std::string body;
        for (;;) {
            const std::size_t header = get16(take(2));
            const std::size_t length = header >> 2;
            if (header & 2) {
                EXPECT_EQ(take(length).size(), length);
                if (notifications)
                    ++*notifications;
                continue;
            }
            if (length == 0) {
                take(2);
                return body;
            }
            body += take(length);
            if (length < full_body)
                return body;
            send(std::string(4, '\0'));
        }
    }
    bool more_waiting(int within_ms)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, within_ms) > 0;
    }

private:
    int fd_;
};

struct trickled_peer {
    explicit trickled_peer(std::size_t bytes, std::chrono::milliseconds interval)
    {
        front.set_hostile(hostile_mode::trickled_user_database);
        front.set_trickle_pace(bytes, interval);
        front.set_trickle_started([this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++started;
            changed.notify_all();
        });
    }
    bool await_started()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return started > 0; });
    }

    device_model model{device_profile::network_device()};
    model_handler handler{model};
    tcp_front_end front{model.profile().serial(), handler};
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
};

TEST(TrickledUserDatabase, TheInformationFileComesWholeAndTheUserDatabaseInPieces)
{
    trickled_peer peer(1000, std::chrono::milliseconds(1));
    host_socket host(peer.front);
    host.get("/DEVICE.BPB");
    const auto info = parsed<data::PbDeviceInfo>(host.answer());
    EXPECT_EQ(info.deviceid(), peer.model.profile().serial());
    EXPECT_EQ(peer.started, 0);

    host.get("/U/UDB.BPB");
    EXPECT_EQ(host.answer().size(), 60000u);
    EXPECT_EQ(peer.started, 1);
}

TEST(TrickledUserDatabase, APieceThenNothingUntilThePaceAndAHostThatGoesEndsIt)
{
    // A pace no test waits for: the serving thread must notice the host's
    // end within its pause.
    trickled_peer peer(100, std::chrono::minutes(10));
    {
        host_socket host(peer.front);
        host.get("/U/UDB.BPB");
        ASSERT_TRUE(peer.await_started());
        EXPECT_EQ(get16(host.take(2)) >> 2, full_body);
        EXPECT_EQ(host.take(98).size(), 98u);
        EXPECT_FALSE(host.more_waiting(300));
    }
    // The front end's end joins the serving thread, which would otherwise
    // sit out its pause.
}

// Whatever came before its information file is answered, the file too;
// nothing after it, the link left open.
class RegistersThenSilent : public ::testing::TestWithParam<const char*> {};

TEST_P(RegistersThenSilent, AnswersUntilItsInformationFileThenNothing)
{
    device_model model{device_profile::network_device()};
    model_handler handler{model};
    tcp_front_end front{model.profile().serial(), handler};
    front.set_hostile(hostile_mode::registers_then_silent);
    host_socket host(front);
    const std::string before = GetParam();
    if (!before.empty()) {
        host.get(before);
        host.answer();
    }
    host.get("/DEVICE.BPB");
    EXPECT_EQ(parsed<data::PbDeviceInfo>(host.answer()).deviceid(), model.profile().serial());
    host.get("/DEVICE.BPB");
    EXPECT_FALSE(host.more_waiting(300));
    EXPECT_EQ(hostile_mode_named("registers_then_silent"), hostile_mode::registers_then_silent);
}

INSTANTIATE_TEST_SUITE_P(Before, RegistersThenSilent, ::testing::Values("", "/U/UDB.BPB"),
                         [](const auto& info) {
                             return std::string(info.param[0] == '\0' ? "nothing" : "a_read");
                         });

// Between the frames of a trickled answer the device waits, and sends a
// notification after each wait when told: the answer is the same either way.
struct gap_row {
    const char* name;
    unsigned intervals;
    std::size_t notification_bytes;
    unsigned notifications;
};

void PrintTo(const gap_row& row, std::ostream* os)
{
    *os << row.name;
}

class TrickleGap : public ::testing::TestWithParam<gap_row> {};

TEST_P(TrickleGap, SendsNotificationsOnlyBetweenFrames)
{
    const gap_row& row = GetParam();
    trickled_peer peer(100000, std::chrono::milliseconds(1));
    peer.front.set_trickle_gap(row.intervals, row.notification_bytes);
    host_socket host(peer.front);
    host.get("/U/UDB.BPB");
    unsigned notifications = 0;
    EXPECT_EQ(host.answer(&notifications).size(), 60000u);
    EXPECT_EQ(notifications, row.notifications);
    EXPECT_FALSE(host.more_waiting(50));
}

// 60,000 bytes: three full frames, so three gaps.
INSTANTIATE_TEST_SUITE_P(Rows, TrickleGap,
                         ::testing::Values(gap_row{"none", 0, 0, 0}, gap_row{"silent", 2, 0, 0},
                                           gap_row{"notified", 2, 10, 6},
                                           // Hostile: no notification is longer than a frame.
                                           gap_row{"over_long", 1, 100000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarvo::emulator
