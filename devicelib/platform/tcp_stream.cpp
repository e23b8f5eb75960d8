/*
 * Carries out exact receives and whole sends on a non-blocking socket by alternating non-blocking
 * recv or send with a poll on the socket and the events of stream_wakes. Each loop keeps two
 * limits: an idle deadline, pushed forward by every byte moved, and the optional until, which
 * nothing moves. remaining_ms folds both limits into one poll time-out. wait_socket turns the poll
 * result either into an outcome or into nothing, after which the caller tries the transfer again.
 * connect_ipv6 uses the same wait for the connect and then reads its result from SO_ERROR.
 */
#include "devicelib/platform/tcp_stream.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo::platform {
namespace {

using clock_type = stream_clock;

// Gives the milliseconds until deadline, rounded up so that poll does not wake just short of it
// and spin: 1500 µs left plus 999 gives 2499 µs, which truncates to 2 ms. A past deadline gives 0,
// so poll only checks once; a far one is capped at INT_MAX.
int left_ms(clock_type::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - clock_type::now() + std::chrono::microseconds(999))
                          .count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// The wait before the next arrival: the idle time-out's rest (none below 0),
// never past until.
int remaining_ms(clock_type::time_point deadline, int timeout_ms, clock_type::time_point until)
{
    // A negative time-out gives -1, which poll takes as no limit.
    const int idle = timeout_ms < 0 ? -1 : left_ms(deadline);
    if (until == no_deadline)
        return idle;
    const int whole = left_ms(until);
    // With both limits the nearer one wins: idle 500 ms and until 200 ms away gives 200. With no
    // idle limit, until alone holds.
    return idle < 0 ? whole : std::min(idle, whole);
}

clock_type::time_point deadline_of(int timeout_ms)
{
    return clock_type::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

// Polls the socket for events beside the wakes. Returns the outcome when a
// wake decided it, or the time-out; nothing when the socket is ready.
std::optional<stream_result> wait_socket(int fd, short events, int timeout_ms,
                                         const stream_wakes& wakes, bool begun)
{
    // Slot 0 is the socket and slots 1 to 3 are stop, abort and pause. poll skips any slot whose
    // fd is -1, so an absent wake is never watched.
    pollfd fds[4] = {{fd, events, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    if (wakes.stop)
        fds[1].fd = wakes.stop->fd();
    if (wakes.abort)
        fds[2].fd = wakes.abort->fd();
    // Once bytes have moved, the pause is no longer watched, so a pause request never splits a
    // transfer.
    if (wakes.pause && !begun)
        fds[3].fd = wakes.pause->fd();
    int n;
    while ((n = ::poll(fds, 4, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return stream_result{stream_status::failed, errno};
    // Wakes are decided before the time-out and before the socket's readiness, so a wake that
    // fires together with arriving data wins.
    if (auto woken = outcome_of_wait(fds[1].revents, fds[2].revents, fds[3].revents, begun))
        return woken;
    if (n == 0)
        return stream_result{stream_status::timed_out, 0};
    // POLLNVAL means fd is not open. POLLERR and POLLHUP fall through to nothing, so the next recv
    // or send reports them.
    if (fds[0].revents & POLLNVAL)
        return stream_result{stream_status::failed, EBADF};
    return std::nullopt;
}

// Returns the socket's pending error, which reading SO_ERROR also clears. When getsockopt itself
// fails, its errno is returned instead.
int pending_error(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

} // namespace

void set_no_delay(int fd)
{
    const int on = 1;
    // Fails with EOPNOTSUPP on sockets that are not TCP; nothing to do then.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

tcp_stream::tcp_stream(int fd)
    : fd_(fd)
{
    if (fd_ >= 0) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
}

tcp_stream::~tcp_stream()
{
    close();
}

void tcp_stream::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

stream_result tcp_stream::recv_exact(void* buffer, std::size_t n, int timeout_ms,
                                     const stream_wakes& wakes, clock_type::time_point until)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    auto deadline = deadline_of(timeout_ms);
    while (got < n) {
        if (fd_ < 0)
            return {stream_status::failed, EBADF};
        // Bytes that keep coming do not carry a receive past its deadline.
        if (until != no_deadline && clock_type::now() >= until)
            return {stream_status::timed_out, 0};
        // Wakes are looked at before each receive, so a cancel is never
        // missed behind a steady stream of bytes.
        if (auto woken =
                wait_socket(fd_, POLLIN, remaining_ms(deadline, timeout_ms, until), wakes, got > 0))
            return *woken;
        const ssize_t r = ::recv(fd_, out + got, n - got, MSG_DONTWAIT);
        if (auto ended = outcome_of_recv(r, r < 0 ? errno : 0)) {
            // An orderly end with no error is checked against SO_ERROR, so a close caused by a
            // socket error reports that error.
            if (ended->status == stream_status::closed && ended->error == 0) {
                const int err = pending_error(fd_);
                if (err != 0)
                    return {stream_status::closed, err};
            }
            return *ended;
        }
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            // Progress restarts the idle time-out, so the time-out measures the time since the
            // last byte.
            deadline = deadline_of(timeout_ms);
        }
    }
    // Reached when all n bytes have arrived. With n of 0 it is reached at once, without testing
    // fd_ or polling.
    return {};
}

stream_result tcp_stream::send_all(const void* bytes, std::size_t n, int timeout_ms,
                                   const event* abort, clock_type::time_point until)
{
    if (fd_ < 0)
        return {stream_status::failed, EBADF};
    if (abort && abort->is_set())
        return {stream_status::aborted, 0};
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::size_t sent = 0;
    auto deadline = deadline_of(timeout_ms);
    while (sent < n) {
        // The send is tried before any poll, so a socket with room sends without waiting.
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        const ssize_t r = ::send(fd_, in + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (auto ended = outcome_of_send(r, r < 0 ? errno : 0))
            return *ended;
        if (r > 0) {
            sent += static_cast<std::size_t>(r);
            deadline = deadline_of(timeout_ms);
            continue;
        }
        // A begun frame is finished whatever the abort says: only the
        // time-out or the deadline ends it.
        if (auto woken = wait_socket(fd_, POLLOUT, remaining_ms(deadline, timeout_ms, until),
                                     stream_wakes{}, true))
            return *woken;
    }
    return {};
}

long tcp_stream::peek(void* buffer, std::size_t n)
{
    // A recv of 0 (an orderly end) and an empty queue both return 0.
    const ssize_t r = ::recv(fd_, buffer, n, MSG_PEEK | MSG_DONTWAIT);
    if (r >= 0)
        return static_cast<long>(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    return -errno;
}

bool tcp_stream::wait_readable(int timeout_ms, const stream_wakes& wakes, stream_result& result)
{
    if (auto woken = wait_socket(fd_, POLLIN, timeout_ms, wakes, false)) {
        result = *woken;
        return false;
    }
    result = {};
    return true;
}

stream_result connect_ipv6(const sockaddr_in6& address, std::chrono::milliseconds timeout,
                           const event& stop, int& fd)
{
    fd = -1;
    const int s = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return {stream_status::failed, errno};
    set_no_delay(s);
    // EINPROGRESS is the usual answer of a non-blocking connect; its outcome comes later.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        const int err = errno;
        ::close(s);
        return {stream_status::failed, err};
    }
    stream_wakes wakes;
    wakes.stop = &stop;
    const int timeout_ms =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
    // Writability marks the end of the connect, whether it succeeded or not. If stop is set, the
    // socket is closed and the wake's outcome is returned.
    if (auto woken = wait_socket(s, POLLOUT, timeout_ms, wakes, false)) {
        ::close(s);
        return *woken;
    }
    const int err = pending_error(s);
    if (err != 0) {
        ::close(s);
        return {stream_status::failed, err};
    }
    // Only here does the caller receive the socket; every failure path closes it first.
    fd = s;
    return {};
}

} // namespace zarvo::platform
