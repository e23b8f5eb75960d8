// The network client against the emulator's TCP front end on ::1.

#include "devicelib/dorvane/zftp_answers.h"
#include "devicelib/errors/errors.h"
#include "tests/devicelib/dorvane/net_rig.h"
#include "tests/support/recording_logger.h"

#include <gtest/gtest.h>

#include <boost/core/demangle.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace zarvo::test {
namespace {

using closing = emulator::tcp_front_end::closing;
using emulator::code_frame;
using emulator::device_frame;
using emulator::notification_frame;

std::string pattern(std::size_t n, unsigned seed = 1)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

std::size_t count_lines(const recording_logger& log, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& m : log.messages())
        n += m.find(text) != std::string::npos;
    return n;
}

const char* const notification_seen = "Device to host notification received";

// Holds the device's first answer back on the serving thread: stalled()
// opens when that answer is due, and it goes out once release() is opened
// (at the latest when the stall goes). Later answers go out at once. The
// hook keeps its state alive, as the serving thread may still run it.
class first_answer_stall {
public:
    explicit first_answer_stall(emulator::tcp_front_end& front)
    {
        front.set_before_response([state = state_] {
            if (!state->held.exchange(true)) {
                state->stalled.open();
                state->release.wait();
            }
        });
    }
    ~first_answer_stall() { state_->release.open(); }

    latch& stalled() { return state_->stalled; }
    latch& release() { return state_->release; }

private:
    struct shared_state {
        latch stalled;
        latch release;
        std::atomic<bool> held{false};
    };
    std::shared_ptr<shared_state> state_ = std::make_shared<shared_state>();
};

class ZftpClient : public trace_fixture {};

TEST_F(ZftpClient, WritesAndReadsByteExactInBothFramings)
{
#if defined(__SANITIZE_THREAD__)
    // Under the race checker a large transfer costs minutes on a busy machine; many frames still
    // pass with the smaller one.
    constexpr std::size_t large = 1u << 20;
#else
    constexpr std::size_t large = 8u << 20;
#endif
    const std::size_t sizes[] = {0, 1, 16380, 16381, 16383, 16384, 2 * 16383, large};
    for (const char* version : {"2.0.5", "1.4"}) {
        net_rig rig(version);
        rig.connect();
        EXPECT_EQ(rig.client->framing_v2(), version[0] == '2');
        for (std::size_t size : sizes) {
            SCOPED_TRACE(std::string(version) + " size " + std::to_string(size));
            const std::string content = pattern(size, static_cast<unsigned>(size));
            std::istringstream in(content);
            rig.client->write("/F.BIN", in);
            EXPECT_TRUE(rig.model.file("/F.BIN") == content);
            std::ostringstream out;
            rig.client->read("/F.BIN", out);
            EXPECT_TRUE(out.str() == content) << out.str().size() << " bytes read";
        }
        // From a file stream too.
        const std::string path = ::testing::TempDir() + "zftp_client_upload.bin";
        std::ofstream(path, std::ios::binary) << pattern(40000);
        std::ifstream file(path, std::ios::binary);
        rig.client->merge("/M.BIN", file);
        EXPECT_EQ(rig.observer.calls(), 0);
    }
}

TEST_F(ZftpClient, FramingFollowsTheServerVersion)
{
    for (const char* version : {"2.0.5", "2.0.5-beta", "1.4"}) {
        net_rig rig(version);
        rig.connect();
        EXPECT_EQ(rig.greeting, emulator::greeting_line(version, rig.model.profile().serial())
                                    .substr(0, rig.greeting.size()));
        std::istringstream in("12345");
        rig.client->write("/A", in);
        const auto t = rig.front.transcript();
        const bool newer = version[0] == '2';
        // The older framing's first upload frame always announces a full one.
        EXPECT_EQ(std::count_if(t.begin(), t.end(),
                                [](const std::string& l) { return l.rfind("H0 F fffc", 0) == 0; }),
                  newer ? 0 : 1)
            << version;
    }
}

// Each upload frame goes out in one send: a frame sent in two would put its
// last bytes in a segment of their own. The device's end of the link is a
// packet socket here, so every send of the client arrives as one packet;
// the device answers each full frame with its go-on and the last with the
// response's end, each status in the two reads the client makes of it.
struct packet_device {
    explicit packet_device(int fd)
        : fd_(fd)
    {
    }
    void send(const std::string& bytes) const
    {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Serves one upload; the packets each of its frames came in.
    std::vector<int> serve_upload(bool older)
    {
        std::vector<int> packets;
        std::string pending;
        int frame_packets = 0;
        std::vector<char> buffer(1 << 17);
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return packets;
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            ++frame_packets;
            if (pending.size() < 2)
                continue;
            const std::size_t length = (static_cast<unsigned char>(pending[0]) |
                                        (static_cast<unsigned char>(pending[1]) << 8)) >>
                                       2;
            // The older framing's first frame announces a full one and
            // carries the request alone.
            const bool announced_full = length == zftp_tcpip_controller::max_body;
            if (pending.size() < 2 + length && !(older && packets.empty()))
                continue;
            packets.push_back(frame_packets);
            frame_packets = 0;
            pending.clear();
            const std::string zero(2, '\0');
            send(zero);
            send(zero);
            if (!announced_full)
                return packets;
        }
    }

private:
    int fd_;
};

class ZftpClientUploadFrames : public ZftpClient,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(ZftpClientUploadFrames, AreEachSentWhole)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    packet_device device(fds[1]);
    dorvane::zftp_client client(fds[0], 0, 1, nullptr);
    const std::string version = GetParam();
    device.send("Zarvo FTP server version " + version + " at 0000D001.\n");
    std::string greeting;
    ASSERT_EQ(client.read_greeting(greeting), 0);
    client.set_server_version(static_cast<std::uint8_t>(version[0] - '0'));
    std::vector<int> packets;
    std::thread serving([&] { packets = device.serve_upload(version[0] == '1'); });
    std::istringstream content(pattern(100000));
    client.write("/WHOLE.BIN", content);
    serving.join();
    ::close(fds[1]);
    EXPECT_GE(packets.size(), 6u);
    EXPECT_EQ(std::count(packets.begin(), packets.end(), 1),
              static_cast<std::ptrdiff_t>(packets.size()))
        << "a frame came in more than one send";
}

INSTANTIATE_TEST_SUITE_P(Framings, ZftpClientUploadFrames, ::testing::Values("2.0.5", "1.4"),
                         [](const auto& info) {
                             return std::string(info.param[0] == '2' ? "newer" : "older");
                         });

TEST(ZftpAnswers, CodeTable)
{
    struct row {
        int code;
        const std::type_info* type;
        std::string text;
    };
    const std::vector<row> rows = {
        {0, &typeid(bad_response), "Unknown error code 0."},
        {2, &typeid(bad_response), "Unknown error code 2."},
        {100, &typeid(unidentified_host_error), ""},
        {101, &typeid(invalid_command), "Undefined invalid command."},
        {102, &typeid(invalid_parameter), "Invalid parameter."},
        {103, &typeid(no_such_file_or_directory), ""},
        {104, &typeid(directory_exists), ""},
        {105, &typeid(file_exists), ""},
        {106, &typeid(operation_not_permitted), "Operation not permitted."},
        {107, &typeid(no_such_user), ""},
        {108, &typeid(operation_timed_out), ""},
        {200, &typeid(unidentified_device_error), ""},
        {201, &typeid(not_implemented), ""},
        {202, &typeid(device_busy), ""},
        {203, &typeid(invalid_content), ""},
        {204, &typeid(checksum_failure), ""},
        {205, &typeid(disk_full), ""},
        {206, &typeid(prerequisite_not_met), ""},
        {207, &typeid(insufficient_buffer), ""},
        {208, &typeid(wait_for_idling), ""},
        {220, &typeid(operation_timed_out), ""},
        {440, &typeid(operation_canceled), ""},
        {300, &typeid(bad_response), "Unknown error code 300."},
        {10054, &typeid(bad_response), "Unknown error code 10054."},
        {20000 + EPROTO, &typeid(bad_response), "Unknown error code 20071."},
        {-1, &typeid(bad_response), "Unknown error code -1."},
        {-99, &typeid(bad_response), "Unknown error code -99."},
        {-100, &typeid(bad_response), "Unknown error code -100."},
    };
    EXPECT_NO_THROW(dorvane::zftp_error_to_exception(1, "/P"));
    for (const auto& r : rows) {
        try {
            dorvane::zftp_error_to_exception(r.code, "/P");
            ADD_FAILURE() << r.code << " threw nothing";
        } catch (const std::exception& e) {
            EXPECT_TRUE(typeid(e) == *r.type)
                << r.code << ": " << boost::core::demangle(typeid(e).name());
            EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos)
                << r.code << ": " << e.what();
            std::string path;
            if (auto* p = dynamic_cast<const no_such_file_or_directory*>(&e))
                path = p->path();
            if (auto* p = dynamic_cast<const directory_exists*>(&e))
                path = p->path();
            if (auto* p = dynamic_cast<const file_exists*>(&e))
                path = p->path();
            EXPECT_EQ(path, r.code >= 103 && r.code <= 105 ? "/P" : "") << r.code;
        }
    }
}

TEST_F(ZftpClient, OversizedArgumentsAreRefusedBeforeAnythingIsWritten)
{
    net_rig rig;
    rig.connect();
    rig.front.clear_transcript();
    const auto expect_refused = [&](const std::function<void()>& op, const std::string& name) {
        try {
            op();
            ADD_FAILURE() << name << " not refused";
        } catch (const invalid_parameter& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    };
    expect_refused(
        [&] {
            std::ostringstream out;
            rig.client->read("/" + std::string(16380, 'a'), out);
        },
        "path");
    expect_refused(
        [&] {
            std::istringstream p(std::string(16383, 'n'));
            rig.client->notify(1, p);
        },
        "parameters");
    expect_refused(
        [&] {
            std::istringstream p;
            std::ostringstream r;
            rig.client->query(256, p, r);
        },
        "id");
    expect_refused(
        [&] {
            std::istringstream p;
            rig.client->notify(-1, p);
        },
        "id");
    EXPECT_TRUE(rig.front.transcript().empty());
    // The longest notification still goes out whole.
    std::istringstream p(std::string(16382, 'n'));
    EXPECT_EQ(rig.client->notify(9, p), 0);
    ASSERT_TRUE(rig.front.wait_messages(1));
    EXPECT_EQ(rig.front.messages().back().payload.size(), 16382u);
}

TEST_F(ZftpClient, Greetings)
{
    const std::string line = "Zarvo FTP server version 2.0.5 at 0000012A.";
    struct row {
        const char* name;
        std::function<void(emulator::tcp_front_end&)> setup;
        int result;
        std::string text;
        std::size_t idles;
    };
    // Split at the line end, the rest held until the client has matched the
    // first piece and waits for its line end.
    const auto split_at_line_end = [&](emulator::tcp_front_end& f, const std::string& greeting,
                                       std::size_t at) {
        f.set_greeting(greeting, true);
        f.set_greeting_split(at, [&] {
            eventually(
                [&] { return count_lines(log, "greeting matched before its line end") > 0; });
        });
    };
    const std::vector<row> rows = {
        {"whole", [&](auto& f) { f.set_greeting(line + "\n", true); }, 0, line, 0},
        {"split",
         [&](auto& f) {
             f.set_greeting(line + "\n", true);
             f.set_greeting_split(10);
         },
         0, line, 0},
        {"byte by byte",
         [&](auto& f) {
             f.set_greeting(line + "\n", true);
             f.set_byte_by_byte(true);
         },
         0, line, 0},
        {"with an idle",
         [&](auto& f) {
             f.set_greeting(line + "\n", true);
             f.set_greeting_tail(notification_frame(2, ""));
         },
         0, line, 1},
        {"cr lf", [&](auto& f) { f.set_greeting(line + "\r\n", true); }, 0, line, 0},
        // Split just before the line end: the rest is the greeting's, never a
        // frame's.
        {"split before its lf", [&](auto& f) { split_at_line_end(f, line + "\n", line.size()); }, 0,
         line, 0},
        {"cr lf split before its lf",
         [&](auto& f) { split_at_line_end(f, line + "\r\n", line.size() + 1); }, 0, line, 0},
        {"cr lf split before its cr",
         [&](auto& f) { split_at_line_end(f, line + "\r\n", line.size()); }, 0, line, 0},
        {"cr lf split with an idle",
         [&](auto& f) {
             split_at_line_end(f, line + "\r\n", line.size());
             f.set_greeting_tail(notification_frame(2, ""));
         },
         0, line, 1},
        {"300 bytes", [&](auto& f) { f.set_greeting(std::string(300, 'g'), true); }, 0,
         std::string(255, 'g'), 0},
        {"id 00000000",
         [&](auto& f) { f.set_greeting("Zarvo FTP server version 1.4 at 00000000.\n", false); }, 0,
         "Zarvo FTP server version 1.4 at 00000000.", 0},
        {"absent", [&](auto& f) { f.set_greeting("", false); }, 220, "", 0},
        {"closed",
         [&](auto& f) {
             f.close_after_greeting(closing::fin);
             f.set_greeting("", false);
         },
         10054, "", 0},
        {"reset",
         [&](auto& f) {
             f.close_after_greeting(closing::reset);
             f.set_greeting("", false);
         },
         10054, "", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        net_rig rig;
        r.setup(rig.front);
        const bool silent = r.result == 220;
        rig.connect(r.result, silent ? 200 : 10000);
        EXPECT_EQ(rig.greeting, r.text);
        if (r.idles)
            eventually([&] { return count_lines(log, notification_seen) >= r.idles; });
        // A line cut at 255 bytes leaves its rest in the stream.
        if ((r.result == 0 && r.text.size() < 255) || silent) {
            // The listening thread runs: an idle now is seen once.
            rig.front.notify(2, "");
            eventually([&] { return count_lines(log, notification_seen) >= r.idles + 1; });
            EXPECT_EQ(count_lines(log, notification_seen), r.idles + 1);
        }
    }
}

TEST_F(ZftpClient, AGreetingReadEndsOnCancel)
{
    net_rig rig;
    rig.front.set_greeting("", false);
    rig.client =
        std::make_unique<dorvane::zftp_client>(rig.front.connect_host(), 0, 1, &rig.observer);
    rig.client->cancel();
    std::string text;
    EXPECT_EQ(rig.client->read_greeting(text), 440);
}

TEST_F(ZftpClient, ByteByByteDelivery)
{
    net_rig rig;
    rig.connect();
    const std::string content = pattern(1 << 20);
    rig.model.put_file("/BIG.BIN", content);
    // Registered first: the link's first exchange is bound as a whole, and
    // a megabyte a byte per segment can outlast that on a busy machine.
    rig.model.put_file("/FIRST.BIN", "registered");
    std::ostringstream first;
    rig.client->read("/FIRST.BIN", first);
    ASSERT_EQ(first.str(), "registered");
    rig.front.set_byte_by_byte(true);
    std::ostringstream out;
    rig.client->read("/BIG.BIN", out);
    EXPECT_TRUE(out.str() == content);
    // A multi-frame query answered byte by byte.
    rig.handler.push(emulator::device_answer::ok(pattern(40000, 3)));
    std::istringstream parameters(pattern(20000, 4));
    std::ostringstream result;
    EXPECT_EQ(rig.client->query(9, parameters, result), 0);
    EXPECT_TRUE(result.str() == pattern(40000, 3));
    ASSERT_FALSE(rig.front.messages().empty());
    EXPECT_TRUE(rig.front.messages().back().payload == pattern(20000, 4));
    // Codes split over segments.
    rig.handler.push(answer_code(105));
    EXPECT_THROW(rig.client->read("/X", out), file_exists);
}

TEST_F(ZftpClient, AResponseAndAnIdleInOneWrite)
{
    net_rig rig;
    rig.connect();
    rig.model.put_file("/A.BIN", "abc");
    rig.front.append_to_next_response(notification_frame(2, ""));
    std::ostringstream out;
    rig.client->read("/A.BIN", out);
    EXPECT_EQ(out.str(), "abc");
    eventually([&] { return count_lines(log, notification_seen) >= 1; });
    // The idle was never taken as the next answer.
    std::ostringstream again;
    rig.client->read("/A.BIN", again);
    EXPECT_EQ(again.str(), "abc");
    EXPECT_EQ(count_lines(log, notification_seen), 1u);
}

TEST_F(ZftpClient, ListeningThreadFrames)
{
    net_rig rig;
    rig.connect();
    // Whole, split and two in one write; other ids and a stray end frame
    // are harmless.
    const std::string idle = notification_frame(2, "");
    rig.front.inject(idle);
    rig.front.inject(idle.substr(0, 1));
    rig.front.inject(idle.substr(1));
    rig.front.inject(idle + notification_frame(7, "xyz"));
    rig.front.inject(code_frame(0));
    rig.front.inject(notification_frame(0, "") + notification_frame(3, "battery"));
    eventually([&] { return count_lines(log, notification_seen) >= 6; });
    EXPECT_EQ(count_lines(log, "stray end of a response"), 1u);
    // A notification queued as an exchange starts is not its answer.
    rig.model.put_file("/A.BIN", "abc");
    rig.front.inject(idle);
    std::ostringstream out;
    rig.client->read("/A.BIN", out);
    EXPECT_EQ(out.str(), "abc");
    EXPECT_EQ(rig.observer.calls(), 0);
}

TEST_F(ZftpClient, AnUnfinishedFrameEndsTheLinkOnce)
{
    net_rig rig;
    rig.connect(0, 200);
    rig.front.inject(notification_frame(2, "abc").substr(0, 3));
    ASSERT_TRUE(rig.observer.wait_for_call());
    EXPECT_EQ(count_lines(log, "out of step"), 1u);
    // The handshake passes at once with the thread gone; the operation
    // fails on the stream's leftovers without a second notice.
    std::ostringstream out;
    EXPECT_ANY_THROW(rig.client->read("/A", out));
    EXPECT_EQ(rig.observer.calls(), 1);
}

TEST_F(ZftpClient, LinkLossTellsTheObserverOnceBeforeTheError)
{
    struct row {
        const char* name;
        closing how;
        bool upload;
    };
    for (const row& r : {row{"fin mid-response", closing::fin, false},
                         row{"reset mid-response", closing::reset, false},
                         row{"fin mid-upload", closing::fin, true},
                         row{"reset mid-upload", closing::reset, true}}) {
        SCOPED_TRACE(r.name);
        net_rig rig;
        rig.connect();
        rig.model.put_file("/BIG.BIN", pattern(100000));
        if (r.upload)
            rig.front.close_after_host_frame(2, r.how);
        else
            rig.front.close_after_device_frame(2, r.how);
        try {
            if (r.upload) {
                std::istringstream in(pattern(100000));
                rig.client->write("/W.BIN", in);
            } else {
                std::ostringstream out;
                rig.client->read("/BIG.BIN", out);
            }
            ADD_FAILURE() << "no error";
        } catch (const directory_exists&) {
            ADD_FAILURE() << "a reset read as the device's answer 104";
        } catch (const bad_response& e) {
            EXPECT_EQ(rig.observer.calls(), 1);
            EXPECT_NE(std::string(e.what()).find("Unknown error code 1005"), std::string::npos)
                << e.what();
        }
        // The next operation fails at once; the observer hears nothing more.
        std::ostringstream out;
        EXPECT_THROW(rig.client->read("/BIG.BIN", out), bad_response);
        EXPECT_EQ(rig.observer.calls(), 1);
    }
}

TEST_F(ZftpClient, ACloseWhileIdleFailsTheNextOperation)
{
    net_rig rig;
    rig.connect();
    rig.front.close_connections();
    ASSERT_TRUE(rig.observer.wait_for_call());
    std::ostringstream out;
    EXPECT_THROW(rig.client->read("/A", out), bad_response);
    std::istringstream in(pattern(1 << 20));
    EXPECT_THROW(rig.client->write("/A", in), bad_response);
    EXPECT_EQ(rig.observer.calls(), 1);
}

TEST_F(ZftpClient, AStalledAnswerTimesOutAndNeverReachesTheNextExchange)
{
    net_rig rig;
    rig.connect(0, 200);
    rig.model.put_file("/ONE.BIN", "first file");
    rig.model.put_file("/TWO.BIN", "second file");
    first_answer_stall stall(rig.front);
    std::ostringstream out;
    EXPECT_THROW(rig.client->read("/ONE.BIN", out), operation_timed_out);
    stall.release().open();
    // The late answer may arrive any moment now.
    std::ostringstream next;
    try {
        rig.client->read("/TWO.BIN", next);
        EXPECT_EQ(next.str(), "second file");
    } catch (const zarvo::exception&) {
        EXPECT_EQ(next.str().find("first"), std::string::npos);
    }
    EXPECT_EQ(rig.observer.calls(), 1);
}

// Until an exchange has completed on the link, an answer gets only the first
// exchange's wait; once one has, the link's own.
struct first_exchange_row {
    const char* name;
    bool completed_before;
    bool times_out;
};

class ZftpClientFirstExchange : public ZftpClient,
                                public ::testing::WithParamInterface<first_exchange_row> {};

TEST_P(ZftpClientFirstExchange, IsWaitedForBriefly)
{
    const first_exchange_row& row = GetParam();
    net_rig rig;
    rig.connect(0, 60000);
    rig.client->set_first_exchange_timeout(std::chrono::milliseconds(200));
    rig.model.put_file("/ONE.BIN", "first file");
    rig.model.put_file("/TWO.BIN", "second file");
    if (row.completed_before) {
        std::ostringstream out;
        rig.client->read("/TWO.BIN", out);
        EXPECT_EQ(out.str(), "second file");
    }
    first_answer_stall stall(rig.front);
    // Let go well after the first exchange's wait.
    std::thread releaser([&] {
        if (stall.stalled().wait())
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        stall.release().open();
    });
    std::ostringstream out;
    if (row.times_out) {
        EXPECT_THROW(rig.client->read("/ONE.BIN", out), operation_timed_out);
    } else {
        rig.client->read("/ONE.BIN", out);
        EXPECT_EQ(out.str(), "first file");
    }
    releaser.join();
    EXPECT_EQ(rig.observer.calls(), row.times_out ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZftpClientFirstExchange,
                         ::testing::Values(first_exchange_row{"first", false, true},
                                           first_exchange_row{"after_one_completed", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The link's bounds thirty times shorter: the window in which an exchange's
// own bytes must keep moving, and a pace of 480 KB/s standing for 16 KiB/s.
// A frame's bound is the test's own unless a row lowers it (333 ms: the
// link's own, scaled).
dorvane::exchange_bounds scaled_bounds(int frame_ms = 5000)
{
    dorvane::exchange_bounds bounds;
    bounds.frame = std::chrono::milliseconds(frame_ms);
    bounds.low_speed_window = std::chrono::seconds(1);
    bounds.registration = std::chrono::milliseconds(500);
    return bounds;
}

// Only a frame's bound scaled: the low-speed window is the link's own.
dorvane::exchange_bounds frame_bound_only(int frame_ms)
{
    dorvane::exchange_bounds bounds;
    bounds.frame = std::chrono::milliseconds(frame_ms);
    return bounds;
}

// One rule cuts a read that works: too few of its answer's bytes within the
// low-speed window. A read whose answer keeps moving above it, however
// slowly, reads whole, its frames taking longer than a frame's bound; one
// whose own bytes stall is cut off, and the host ends the link, since the
// rest may still come. The device's notifications between the answer's frames are
// never its answer moving: a trickle with them ends as the same trickle
// without them, at the same frame. A registration has earned nothing yet:
// it is bound as a whole, however well it moves.
constexpr std::size_t some_of_it = static_cast<std::size_t>(-1);

struct trickle_row {
    const char* name;
    std::size_t file_size;
    std::size_t piece;
    int pace_ms;
    // Trickle intervals between two frames, and the notification sent
    // after each (0: none).
    unsigned gap_intervals;
    std::size_t notification_bytes;
    dorvane::exchange_bounds bounds;
    bool whole;
    // When cut off: the answer's bytes the read had taken.
    std::size_t taken;
    // The read is the link's first exchange.
    bool registering = false;
};

void PrintTo(const trickle_row& row, std::ostream* os)
{
    *os << row.name;
}

class ZftpClientTrickle : public ZftpClient, public ::testing::WithParamInterface<trickle_row> {};

TEST_P(ZftpClientTrickle, IsCutOnlyWhenItStalls)
{
    const trickle_row& row = GetParam();
    net_rig rig;
    rig.model.put_file("/SLOW.BIN", pattern(row.file_size));
    rig.model.put_file("/FIRST.BIN", "registered");
    // Every arrival comes well inside the link's own idle wait, which no
    // row tests; the registration before a row's read goes under the
    // link's own bounds too. A scaled bound a row does not test would
    // only cut it when a busy machine starves a thread for a moment.
    const dorvane::exchange_bounds link;
    rig.connect(0, static_cast<int>(link.idle.count()));
    if (!row.registering) {
        std::ostringstream first;
        rig.client->read("/FIRST.BIN", first);
        ASSERT_EQ(first.str(), "registered");
    }
    dorvane::exchange_bounds bounds = row.bounds;
    bounds.idle = bounds.first_exchange = link.idle;
    rig.client->set_exchange_bounds(bounds);
    rig.front.set_trickle("/SLOW.BIN", 0);
    rig.front.set_trickle_pace(row.piece, std::chrono::milliseconds(row.pace_ms));
    rig.front.set_trickle_gap(row.gap_intervals, row.notification_bytes);
    // Far past every bound, a cancel ends a read that nothing else would.
    latch returned;
    std::thread watchdog([&] {
        if (!returned.wait(std::chrono::seconds(40)))
            rig.client->cancel();
    });
    std::ostringstream out;
    if (row.whole) {
        EXPECT_NO_THROW(rig.client->read("/SLOW.BIN", out));
    } else {
        EXPECT_THROW(rig.client->read("/SLOW.BIN", out), operation_timed_out);
    }
    returned.open();
    watchdog.join();
    if (row.whole) {
        EXPECT_TRUE(out.str() == pattern(row.file_size));
        EXPECT_FALSE(rig.client->ended_by_host());
        EXPECT_EQ(rig.observer.calls(), 0);
    } else {
        if (row.taken == some_of_it)
            EXPECT_LT(out.str().size(), row.file_size);
        else
            EXPECT_EQ(out.str().size(), row.taken);
        EXPECT_TRUE(rig.client->ended_by_host());
        EXPECT_EQ(rig.observer.calls(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZftpClientTrickle,
    ::testing::Values(
        // 16 KiB/s and 32 KiB/s for a minute each: every frame in two
        // pieces, an interval after each.
        trickle_row{"pace_16_kib", 1 << 20, 8193, 16, 1, 0, scaled_bounds(), true, 0},
        trickle_row{"pace_32_kib", 2 << 20, 8193, 8, 1, 0, scaled_bounds(), true, 0},
        // About 1 KiB/s and 850 B/s, steady: each frame takes longer than a
        // frame's bound (10 s, scaled to 1 s), which therefore only ends a
        // stall. Only that bound is scaled: so near the low-speed rate, a
        // moment's starved thread would cut a scaled window (that rate is
        // played on a clock of the test's own, ExchangeClockPace). A piece
        // every 120 ms leaves a thread most of that second to be late in.
        trickle_row{"steady_1_kib", 60000, 1536, 120, 1, 0, frame_bound_only(1000), true, 0},
        trickle_row{"steady_850_bytes", 60000, 1261, 120, 1, 0, frame_bound_only(1000), true, 0},
        // A frame's body that stops for longer than that is cut, by that
        // bound alone: the window is the link's own, which the stop is well
        // inside.
        trickle_row{"stall_in_a_frame", 60000, 8193, 2000, 0, 0, frame_bound_only(333), false, 0},
        trickle_row{"registration", 1 << 20, 8193, 16, 1, 0, scaled_bounds(), false, some_of_it,
                    true},
        // Each frame at once, a pause between them well inside the window.
        trickle_row{"pauses", 60000, 60000, 150, 2, 0, scaled_bounds(), true, 0},
        trickle_row{"pauses_notified", 60000, 60000, 150, 2, 16000, scaled_bounds(), true, 0},
        // After the first frame, the answer stalls past the window; the
        // device's own frames meanwhile change nothing.
        trickle_row{"stall", 60000, 60000, 400, 4, 0, scaled_bounds(), false, 16383},
        trickle_row{"stall_notified", 60000, 60000, 400, 4, 16000, scaled_bounds(), false, 16383},
        // A 16 KiB frame in 100-byte pieces would take 16 s.
        trickle_row{"frame", 20000, 100, 100, 0, 0, scaled_bounds(500), false, 0},
        // Hostile: one byte just inside each idle wait, which would stretch
        // one frame over an hour.
        trickle_row{"byte_each_idle_wait", 20000, 1, 250, 0, 0, scaled_bounds(1000), false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the exchange's thread in the trace of the first notification it does
// not act on until the exchange's time-out has passed, then lets the device
// answer and waits until the answer is on its way: the notification has
// been read whole, and handled, after the exchange's deadline.
class late_notification_logger : public zarvo::trace_logger {
public:
    late_notification_logger(std::chrono::milliseconds timeout, latch& release,
                             emulator::tcp_front_end& front)
        : timeout_(timeout)
        , release_(release)
        , front_(front)
    {
    }

    void write(const std::string& line) override
    {
        if (done_ || line.find("notification id 5 not acted on") == std::string::npos)
            return;
        done_ = true;
        // The deadline began before this line: a wait of the whole time-out
        // from here passes it, however slow the machine.
        std::this_thread::sleep_for(timeout_ + std::chrono::milliseconds(50));
        release_.open();
        front_.wait([](const std::vector<std::string>& transcript) {
            for (const auto& l : transcript) {
                if (l.rfind("D0 F ", 0) == 0)
                    return true;
            }
            return false;
        });
    }

private:
    std::chrono::milliseconds timeout_;
    latch& release_;
    emulator::tcp_front_end& front_;
    bool done_ = false;
};

// Notifications that come while the answer does not never extend the
// exchange's wait: it ends at its time-out while they still flow, and a
// notification that ends after the deadline ends the wait even when the
// answer is right behind it. With notifications only flowing, the socket's
// own wait (bounded by the time left) always ended the exchange first, so
// the deadline check after a notification was never what ended it.
enum class notifications_come { flowing, ending_past_the_deadline };

class ZftpClientNotifications : public ZftpClient,
                                public ::testing::WithParamInterface<notifications_come> {};

TEST_P(ZftpClientNotifications, NeverExtendAnExchangesWait)
{
    constexpr int timeout_ms = 300;
    net_rig rig;
    rig.connect(0, timeout_ms);
    rig.model.put_file("/ONE.BIN", "first file");
    first_answer_stall stall(rig.front);
    late_notification_logger late(std::chrono::milliseconds(timeout_ms), stall.release(),
                                  rig.front);
    if (GetParam() == notifications_come::ending_past_the_deadline)
        zarvo::add_trace_logger(&late);
    std::atomic<bool> read_ended{false};
    std::atomic<bool> notifier_gave_up{false};
    std::thread notifier([&] {
        stall.stalled().wait();
        if (GetParam() == notifications_come::ending_past_the_deadline) {
            rig.front.notify(5, "n");
            return;
        }
        // One every 50 ms, far inside the exchange's 300 ms, for far longer
        // than it may wait.
        const auto limit = std::chrono::steady_clock::now() + latch::default_limit;
        while (!read_ended) {
            if (std::chrono::steady_clock::now() > limit) {
                notifier_gave_up = true;
                return;
            }
            rig.front.notify(5, "n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::ostringstream out;
    EXPECT_THROW(rig.client->read("/ONE.BIN", out), operation_timed_out);
    EXPECT_EQ(out.str(), "");
    read_ended = true;
    notifier.join();
    stall.release().open();
    zarvo::remove_trace_logger(&late);
    EXPECT_FALSE(notifier_gave_up);
    EXPECT_GE(count_lines(log, notification_seen), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ZftpClientNotifications,
                         ::testing::Values(notifications_come::flowing,
                                           notifications_come::ending_past_the_deadline),
                         [](const auto& info) {
                             return std::string(info.param == notifications_come::flowing
                                                    ? "flowing"
                                                    : "ending_past_the_deadline");
                         });

// The host gave an exchange up and ended the link: the operations after it
// say why (the host's time-out or cancel), not that the device reset it.
TEST_F(ZftpClient, AfterTheHostEndedTheLinkTheNextOperationsSayWhy)
{
    struct row {
        const char* name;
        bool cancel;
        const std::type_info* type;
    };
    for (const row& r : {row{"time-out", false, &typeid(operation_timed_out)},
                         row{"cancel", true, &typeid(operation_canceled)}}) {
        SCOPED_TRACE(r.name);
        log.clear();
        net_rig rig;
        rig.connect(0, r.cancel ? 60000 : 200);
        rig.model.put_file("/ONE.BIN", "first file");
        first_answer_stall stall(rig.front);
        std::thread canceller([&] {
            stall.stalled().wait();
            if (r.cancel)
                rig.client->cancel();
        });
        std::ostringstream out;
        try {
            rig.client->read("/ONE.BIN", out);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(typeid(e) == *r.type) << boost::core::demangle(typeid(e).name());
        }
        canceller.join();
        stall.release().open();
        rig.client->reset_cancel();
        for (int i = 0; i < 2; ++i) {
            try {
                std::istringstream in("x");
                if (i == 0)
                    rig.client->read("/ONE.BIN", out);
                else
                    rig.client->write("/W.BIN", in);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_TRUE(typeid(e) == *r.type)
                    << boost::core::demangle(typeid(e).name()) << ": " << e.what();
            }
        }
        EXPECT_EQ(count_lines(log, "10054"), 0u);
        EXPECT_EQ(count_lines(log, "link ended by the host"), 2u);
        EXPECT_EQ(rig.observer.calls(), 1);
    }
}

TEST_F(ZftpClient, ACancelAfterTheRequestNeverLeaksIntoTheNextRead)
{
    net_rig rig;
    rig.connect();
    rig.model.put_file("/ONE.BIN", "first file");
    rig.model.put_file("/TWO.BIN", "second file");
    first_answer_stall stall(rig.front);
    std::thread canceller([&] {
        stall.stalled().wait();
        rig.client->cancel();
    });
    std::ostringstream out;
    EXPECT_THROW(rig.client->read("/ONE.BIN", out), operation_canceled);
    canceller.join();
    stall.release().open();
    rig.client->reset_cancel();
    std::ostringstream next;
    try {
        rig.client->read("/TWO.BIN", next);
        EXPECT_EQ(next.str(), "second file");
    } catch (const zarvo::exception&) {
        EXPECT_EQ(next.str().find("first"), std::string::npos);
    }
}

TEST_F(ZftpClient, CancelDuringLargeTransfers)
{
    for (const char* version : {"2.0.5", "1.4"}) {
        for (bool upload : {false, true}) {
            SCOPED_TRACE(std::string(version) + (upload ? " write" : " read"));
            net_rig rig(version);
            rig.connect();
            const std::string content = pattern(8u << 20);
            rig.model.put_file("/BIG.BIN", content);
            // Mid-transfer, at the fifth frame of the transfer's direction.
            const char way = upload ? 'H' : 'D';
            rig.front.set_frame_hook([&, way](char who, unsigned long index) {
                if (who == way && index == 5)
                    rig.client->cancel();
            });
            try {
                if (upload) {
                    std::istringstream in(content);
                    rig.client->write("/BIG.BIN", in);
                } else {
                    std::ostringstream out;
                    rig.client->read("/BIG.BIN", out);
                }
                ADD_FAILURE() << "not cancelled";
            } catch (const operation_canceled&) {
            }
            // The cancel stays until a file operation has seen it.
            std::ostringstream out;
            EXPECT_THROW(rig.client->read("/BIG.BIN", out), bad_response);
            // Whole frames only: the front end saw no violation (checked
            // by the rig), and the link is either clean or ended once.
            EXPECT_LE(rig.observer.calls(), 1);
            if (rig.observer.calls() == 0) {
                std::ostringstream again;
                rig.client->read("/BIG.BIN", again);
                EXPECT_TRUE(again.str() == content);
            }
        }
    }
}

TEST_F(ZftpClient, DestructionWhileTheThreadWaitsOrNotificationsFlow)
{
    {
        net_rig rig;
        rig.connect();
        rig.client.reset();
    }
    net_rig rig;
    rig.connect();
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop)
            rig.front.notify(2, "");
    });
    eventually([&] { return count_lines(log, notification_seen) >= 3; });
    rig.client.reset();
    stop = true;
    notifier.join();
    EXPECT_EQ(rig.observer.calls(), 0);
}

} // namespace
} // namespace zarvo::test
