// The network peers' hostile modes played on one end of a socket pair, the
// test as the host on the other.
#include "tools/emulator/hostile.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zarvo::emulator {
namespace {

// What the peer sent until it fell silent for a while.
std::string read_while_sending(int fd)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 500) > 0) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(hostile_tcp, ErrorAnswerAnswersTheFirstRequestWithAnErrorEndThenNothing)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string greeting = "Zarvo FTP server version 2.0.5 at 0000012A.\n";
    std::atomic<std::size_t> sent{0};
    std::thread peer([&] { play_tcp_hostile(hostile_mode::error_answer, fds[1], greeting, sent); });

    EXPECT_EQ(read_while_sending(fds[0]), greeting);
    // A request frame: header (L = 4), the request's length word, its bytes.
    const std::string request("\x10\x00\x02\x00ab", 6);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::send(fds[0], request.data(), request.size(), 0),
                  static_cast<ssize_t>(request.size()));
        // The first: a frame header with no body and the code 200; the second
        // nothing.
        EXPECT_EQ(read_while_sending(fds[0]), i == 0 ? std::string("\0\0\xC8\0", 4) : "");
    }
    ::close(fds[0]);
    peer.join();
    ::close(fds[1]);
    EXPECT_EQ(sent, greeting.size() + 4);
    EXPECT_EQ(hostile_mode_named("error_answer"), hostile_mode::error_answer);
}

} // namespace
} // namespace zarvo::emulator
