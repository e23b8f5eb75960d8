/*
 * Serves a device's side of a framed TCP protocol to a host under test. The constructor binds a
 * listener and starts an accept thread, and that thread gives each connection its own serving
 * thread. A serving thread sends the greeting, then reads host frames and parses them into
 * host_message. Each frame has a little-endian 16-bit header whose upper 14 bits give the body
 * length, with bit 0 marking a continuation and bit 1 a notification; a header of 0 is a status.
 * The serving thread passes each message to the handler and frames its device_answer back. The
 * threads copy the test's settings from under mutex_ before use, and every frame and status goes
 * to a transcript and every protocol breach to violations, both waited on through changed_.
 */
#include "tools/emulator/tcp_front_end.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zarvo::emulator {
namespace {

// The largest body a 14-bit length holds (0x3FFF). A frame this long means more frames follow, and
// any shorter frame is the last of its message.
constexpr std::size_t full_body = 16383;

// Little-endian: 0x0191 becomes the bytes 0x91, 0x01.
std::string le16(std::uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::string hex4(std::uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

int major_of(const std::string& version)
{
    // Only leading digits count: "2.1" gives 2, and text with no leading number gives 0, which
    // selects the older framing.
    return std::atoi(version.c_str());
}

} // namespace

std::string greeting_line(const std::string& version, const std::string& id)
{
    return "Zarvo FTP server version " + version + " at " + id + ".\n";
}

std::string device_frame(const std::string& body, std::uint16_t flags)
{
    // The length sits above the two flag bits: a 100-byte body with flags 1 gives (100 << 2) | 1 =
    // 0x191. The body must stay within full_body to fit 16 bits.
    return le16(static_cast<std::uint16_t>((body.size() << 2) | flags)) + body;
}

std::string notification_frame(std::uint8_t id, const std::string& parameters)
{
    // Flag 2 marks a notification, whose body is the id byte followed by the parameters.
    return device_frame(std::string(1, static_cast<char>(id)) + parameters, 2);
}

std::string code_frame(std::uint16_t code)
{
    // A zero header with no body, followed by the code: the same shape as a status.
    return le16(0) + le16(code);
}

struct tcp_front_end::connection {
    // Atomic because the serving thread sets it to -1 on close while inject and close_connections
    // read it from other threads.
    std::atomic<int> fd{-1};
    unsigned number = 0;
    bool newer_framing = true;
    // Held for each whole write and for the close, so bytes from inject never land inside another
    // frame and no send follows a reset close.
    std::mutex write_mutex;
    // The answer being sent is trickled. Serving thread only: another
    // thread's writes (injected bytes) are never trickled.
    bool trickling = false;
    // Its device information file was answered. Serving thread only.
    bool informed = false;
};

namespace {

// The pause until a trickled piece is due (none when it is late already);
// false once the host has gone.
bool trickle_pause_until(int fd, std::chrono::steady_clock::time_point due)
{
    // POLLRDHUP asks only for the peer's hang-up. Hang-up and error are reported without being
    // asked for, so any event means the host has gone.
    pollfd p{fd, POLLRDHUP, 0};
    int n;
    do {
        // Recomputed on each retry so an interrupted poll still ends at due. A due time already
        // past polls with timeout 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    } while (n < 0 && errno == EINTR);
    // Only a timeout (0) means the pause ran out with the host still connected.
    return n == 0;
}

} // namespace

tcp_front_end::tcp_front_end(std::string serial, message_handler& handler,
                             const std::string& address)
    : serial_(std::move(serial))
    , handler_(handler)
{
    // The address text must parse as IPv6, since the listener is IPv6.
    listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("tcp front end: no socket");
    address_.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, address.c_str(), &address_.sin6_addr) != 1 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
        ::listen(listener_, 16) != 0) {
        ::close(listener_);
        throw std::runtime_error("tcp front end: cannot listen on " + address);
    }
    // Reads back the bound address so that address() and connect_host use the port the kernel
    // actually bound.
    socklen_t len = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &len);
    // Started last, once address_ is final.
    acceptor_ = std::thread([this] { accept_loop(); });
}

void tcp_front_end::set_hostile(hostile_mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hostile_ = mode;
    if (mode == hostile_mode::trickled_user_database) {
        // Within what the host takes of a user's file, in several frames.
        trickle_path_ = "/U/UDB.BPB";
        trickle_padded_to_ = 60000;
    }
}

tcp_front_end::~tcp_front_end()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Order matters. Setting stopping_ first makes the accept loop return once the listener
        // shutdown wakes accept4. The acceptor is joined before servers_ is walked, since the
        // acceptor is what adds to servers_. Connections are then shut down so that blocked recv
        // calls end and the serving threads can be joined.
        stopping_ = true;
    }
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close_connections();
    for (auto& t : servers_)
        t.join();
    ::close(listener_);
}

sockaddr_in6 tcp_front_end::address() const
{
    return address_;
}

int tcp_front_end::connect_host() const
{
    // The caller owns the returned descriptor, a plain client socket to this front end's listener.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0)
        throw std::runtime_error("tcp front end: cannot connect");
    return fd;
}

void tcp_front_end::set_version(std::string version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = std::move(version);
    // Dropping an explicit greeting makes serve build the greeting again from the version and
    // serial.
    greeting_.reset();
}

void tcp_front_end::set_greeting(std::string bytes, bool newer_framing)
{
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_ = std::move(bytes);
    // This flag applies only while an explicit greeting is set; otherwise the framing follows the
    // version's major number.
    greeting_v2_ = newer_framing;
}

void tcp_front_end::set_greeting_tail(std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    greeting_tail_ = std::move(bytes);
}

void tcp_front_end::set_greeting_split(std::size_t first, std::function<void()> between)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A split of 0, or one at or past the greeting's end, sends the greeting in one write.
    greeting_split_ = first;
    greeting_between_ = std::move(between);
}

void tcp_front_end::close_after_greeting(closing how)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_after_greeting_ = how;
}

void tcp_front_end::set_trickle(std::string path, std::size_t padded_to)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_path_ = std::move(path);
    trickle_padded_to_ = padded_to;
}

void tcp_front_end::set_trickle_pace(std::size_t bytes, std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A piece of 0 would make send return 0, which write_bytes takes for a closed connection, so
    // it becomes 1.
    trickle_bytes_ = bytes == 0 ? 1 : bytes;
    trickle_interval_ = interval;
}

void tcp_front_end::set_trickle_gap(unsigned intervals, std::size_t notification_bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_gap_intervals_ = intervals;
    // Capped so the id byte plus the filler is at most full_body and fits the header's length
    // field.
    trickle_gap_notification_bytes_ = std::min(notification_bytes, full_body - 1);
}

void tcp_front_end::set_trickle_started(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    trickle_started_ = std::move(hook);
}

void tcp_front_end::set_byte_by_byte(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    byte_by_byte_ = on;
}

void tcp_front_end::inject(const std::string& bytes)
{
    // Copied under the lock so the writes, which may block or wait on a trickled answer's write
    // lock, run without holding mutex_.
    std::vector<std::shared_ptr<connection>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all = connections_;
    }
    for (auto& c : all) {
        // Not trickled. The write mutex keeps these bytes whole, between two frames of any answer
        // the serving thread is sending.
        write_bytes(*c, bytes);
        record(*c, 'D', "R " + std::to_string(bytes.size()));
    }
}

void tcp_front_end::notify(std::uint8_t id, const std::string& parameters)
{
    inject(notification_frame(id, parameters));
}

void tcp_front_end::append_to_next_response(std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    append_next_ = std::move(bytes);
}

void tcp_front_end::refuse_next_response()
{
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_next_ = true;
}

void tcp_front_end::close_after_host_frame(unsigned index, closing how)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The index counts host frames from 0 across all connections, as frame_done numbers them.
    close_after_host_[index] = how;
}

void tcp_front_end::close_after_device_frame(unsigned index, closing how)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_after_device_[index] = how;
}

void tcp_front_end::script_status(unsigned index, std::uint16_t flags, std::uint16_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The index counts device statuses from 0 across all connections. The scripted pair replaces
    // whatever write_status was asked to send.
    status_scripts_[index] = {flags, code};
}

void tcp_front_end::set_before_response(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    before_response_ = std::move(hook);
}

void tcp_front_end::set_frame_hook(std::function<void(char, unsigned long)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frame_hook_ = std::move(hook);
}

bool tcp_front_end::frame_done(connection& c, char who)
{
    std::optional<closing> how;
    std::function<void(char, unsigned long)> hook;
    unsigned long index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counters are shared by all connections, not kept per connection.
        auto& counter = who == 'H' ? host_frames_ : device_frames_;
        auto& closes = who == 'H' ? close_after_host_ : close_after_device_;
        index = counter++;
        const auto k = closes.find(index);
        if (k != closes.end())
            how = k->second;
        hook = frame_hook_;
    }
    // The hook and the close run outside mutex_, because close_connection records and so locks
    // mutex_ again.
    if (hook)
        hook(who, index);
    if (how) {
        close_connection(c, *how);
        // False tells the caller to stop serving this connection.
        return false;
    }
    return true;
}

void tcp_front_end::close_connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutdown, not close: the fd stays valid for the serving thread, whose blocked recv then
    // fails or returns 0, after which that thread closes it.
    for (auto& c : connections_)
        ::shutdown(c->fd, SHUT_RDWR);
}

std::vector<std::string> tcp_front_end::transcript() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

void tcp_front_end::clear_transcript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

void tcp_front_end::set_recording(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

std::vector<std::string> tcp_front_end::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::vector<host_message> tcp_front_end::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

unsigned long tcp_front_end::host_frame_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return host_frames_;
}

bool tcp_front_end::wait(const std::function<bool(const std::vector<std::string>&)>& done,
                         std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // changed_ is notified by record, violation and message counting, so done is checked again
    // after each of them.
    return changed_.wait_for(lock, limit, [&] { return done(transcript_); });
}

bool tcp_front_end::wait_messages(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return message_count_ >= count; });
}

void tcp_front_end::record(const connection& c, char who, std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines read like "D0 G 42": side, connection number, then the event. changed_ is notified
    // even when recording is off.
    if (recording_)
        transcript_.push_back(who + std::to_string(c.number) + " " + line);
    changed_.notify_all();
}

void tcp_front_end::violation(std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::move(text));
    changed_.notify_all();
}

void tcp_front_end::accept_loop()
{
    for (;;) {
        // Blocks without mutex_; the destructor's listener shutdown wakes it.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked first, so a connection accepted during shutdown is closed rather than served.
        if (stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // Interrupted calls and connections aborted before acceptance retry. Any other error,
            // such as the one the shut-down listener gives, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Turning off Nagle's coalescing makes trickled pieces, split greetings and single bytes
        // leave as they are written.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_shared<connection>();
        c->fd = fd;
        c->number = next_connection_++;
        connections_.push_back(c);
        // Started while mutex_ is held, so serve's first lock waits until this iteration releases
        // it.
        servers_.emplace_back([this, c] { serve(c); });
    }
}

bool tcp_front_end::read_exact(connection& c, void* to, std::size_t n)
{
    auto* out = static_cast<char*>(to);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(c.fd, out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero from recv means the host closed; either way the read has failed.
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool tcp_front_end::write_bytes(connection& c, const std::string& bytes, bool trickled)
{
    bool single;
    std::size_t piece;
    std::chrono::milliseconds interval;
    {
        // The pace is read once per call, so a change applies from the next write.
        std::lock_guard<std::mutex> lock(mutex_);
        single = byte_by_byte_;
        piece = trickle_bytes_;
        interval = trickle_interval_;
    }
    // Held until every piece is out, so a trickled answer's pauses also hold back injected bytes
    // on this connection.
    std::lock_guard<std::mutex> lock(c.write_mutex);
    // A trickled answer goes in pieces of the pace's size, each due an
    // interval after the one before was due: a pause that ends late on a
    // busy machine does not slow every later piece, so the pace holds.
    const std::size_t step = trickled ? piece : single ? 1 : bytes.size();
    auto due = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // Example: with an interval of 10 ms, pieces are due at +10, +20 and +30, and a pause that
        // ends at +15 still leaves the next due at +20. A short send counts as a piece, so its
        // rest waits a further interval.
        if (trickled && sent > 0) {
            due += interval;
            if (!trickle_pause_until(c.fd, due))
                return false;
        }
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t r =
            ::send(c.fd, bytes.data() + sent, std::min(step, bytes.size() - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

void tcp_front_end::close_connection(connection& c, closing how)
{
    // Recorded before closing, so the transcript shows the close even if the writes after it fail.
    record(c, 'C', how == closing::fin ? "fin" : "reset");
    if (how == closing::reset) {
        const linger hard{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    std::lock_guard<std::mutex> lock(c.write_mutex);
    if (how == closing::reset) {
        // A close with a zero linger resets the connection.
        ::close(c.fd);
        // -1 makes later writes fail and tells serve's final close not to close the descriptor
        // again.
        c.fd = -1;
    } else {
        ::shutdown(c.fd, SHUT_RDWR);
    }
}

void tcp_front_end::serve(std::shared_ptr<connection> c)
{
    std::string greeting;
    std::string tail;
    std::size_t split;
    std::function<void()> between;
    std::optional<closing> close_after;
    hostile_mode hostile;
    {
        // Settings are copied once per connection, so later changes affect only new connections.
        std::lock_guard<std::mutex> lock(mutex_);
        hostile = hostile_;
        greeting = greeting_ ? *greeting_ : greeting_line(version_, serial_);
        if (hostile == hostile_mode::new_id_each_connection)
            greeting = greeting_line(version_, nth_connection_serial(serial_, c->number));
        // An explicit greeting carries its own framing flag. Otherwise version "1.9" gives the
        // older framing and "2.0" the newer.
        c->newer_framing = greeting_ ? greeting_v2_ : major_of(version_) >= 2;
        tail = greeting_tail_;
        split = greeting_split_;
        between = greeting_between_;
        close_after = close_after_greeting_;
    }
    // Any other hostile mode never reaches the frame loop: the connection is handed to
    // play_tcp_hostile and closed after it.
    const bool served = hostile == hostile_mode::none ||
                        hostile == hostile_mode::trickled_user_database ||
                        hostile == hostile_mode::registers_then_silent;
    if (!served) {
        record(*c, 'D', "hostile " + hostile_name(hostile));
        play_tcp_hostile(hostile, c->fd, greeting, hostile_bytes_);
        ++hostile_ended_;
        std::lock_guard<std::mutex> lock(c->write_mutex);
        if (c->fd >= 0)
            ::close(c->fd);
        c->fd = -1;
        return;
    }
    bool alive = true;
    // Example: a 40-byte greeting split at 10 sends 10 bytes, runs between, then sends the other
    // 30 with the tail. The hook is skipped if the first write failed.
    if (split > 0 && split < greeting.size()) {
        alive = write_bytes(*c, greeting.substr(0, split));
        if (alive && between)
            between();
        alive = alive && write_bytes(*c, greeting.substr(split) + tail);
    } else if (!greeting.empty() || !tail.empty()) {
        alive = write_bytes(*c, greeting + tail);
    }
    // Only the greeting's size is recorded, not the tail's, and the line is written whatever the
    // writes returned.
    record(*c, 'D', "G " + std::to_string(greeting.size()));
    if (close_after) {
        close_connection(*c, *close_after);
        alive = false;
    }
    // Each pass reads a two-byte header and serves one host message, with its continuations and
    // its answer.
    while (alive) {
        unsigned char header[2];
        if (!read_exact(*c, header, 2))
            break;
        alive = serve_message(*c, get16(header));
        // informed is set once a request naming /DEVICE.BPB has been served.
        if (alive && c->informed && hostile == hostile_mode::registers_then_silent) {
            // Registered: from now on requests are read and never answered.
            record(*c, 'D', "hostile " + hostile_name(hostile));
            char buffer[4096];
            // Drains until the host closes or an error occurs, so the host's bytes are taken but
            // never answered.
            while (::recv(c->fd, buffer, sizeof buffer, 0) > 0) {
            }
            ++hostile_ended_;
            alive = false;
        }
    }
    // Taken under the write lock so no inject is mid-send when the fd is closed. A reset close may
    // already have set the fd to -1.
    std::lock_guard<std::mutex> lock(c->write_mutex);
    if (c->fd >= 0)
        ::close(c->fd);
    c->fd = -1;
}

bool tcp_front_end::write_status(connection& c, std::uint16_t flags, std::uint16_t code,
                                 bool& ended)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbered by every device status sent, across connections, from 0.
        const auto scripted = status_scripts_.find(device_statuses_++);
        if (scripted != status_scripts_.end()) {
            flags = scripted->second.first;
            code = scripted->second.second;
        }
    }
    // A status with bit 0 set and a non-zero code ends the exchange; the plain acknowledgement 0,
    // 0 never does.
    ended = (flags & 1) && code != 0;
    record(c, 'D', "S " + std::to_string(flags) + " " + std::to_string(code));
    return write_bytes(c, le16(flags) + le16(code));
}

bool tcp_front_end::read_host_status(connection& c, std::uint16_t& flags, std::uint16_t& code)
{
    unsigned char status[4];
    if (!read_exact(c, status, 4))
        return false;
    // Flags, then code, each little-endian.
    flags = get16(status);
    code = get16(status + 2);
    record(c, 'H', "S " + std::to_string(flags) + " " + std::to_string(code));
    return true;
}

// Continuation frames of a multi-frame host message; a status 0, 220 in
// their place ends the exchange.
bool tcp_front_end::read_continuations(connection& c, std::string& into, bool status_after_last,
                                       bool& ended)
{
    for (;;) {
        unsigned char head[2];
        if (!read_exact(c, head, 2))
            return false;
        const std::uint16_t header = get16(head);
        // Any status here ends the exchange; only 220 is expected.
        if (header == 0) {
            unsigned char code[2];
            if (!read_exact(c, code, 2))
                return false;
            record(c, 'H', "S 0 " + std::to_string(get16(code)));
            if (get16(code) != 220)
                violation("status " + std::to_string(get16(code)) + " instead of a continuation");
            ended = true;
            return true;
        }
        // Flagged, but still read as a continuation so the stream stays in step.
        if (!(header & 1))
            violation("frame " + hex4(header) + " where a continuation was due");
        const std::size_t length = header >> 2;
        std::string body(length, '\0');
        if (length && !read_exact(c, &body[0], length))
            return false;
        into += body;
        record(c, 'H', "F " + hex4(header) + " " + std::to_string(length));
        if (!frame_done(c, 'H'))
            return false;
        // Example: a 16383-byte continuation is acknowledged and the loop reads on, while a
        // 500-byte one ends the message.
        const bool last = length < full_body;
        // Full frames are always acknowledged to ask for the next. The last frame is acknowledged
        // only with status_after_last, which serve_message passes for queries and not for
        // operations.
        if (!last || status_after_last) {
            if (!write_status(c, 0, 0, ended))
                return false;
            if (ended)
                return true;
        }
        if (last)
            return true;
    }
}

bool tcp_front_end::serve_message(connection& c, std::uint16_t header)
{
    const std::size_t length = header >> 2;
    if (header == 0) {
        // A status outside an exchange: the host's late cancel.
        unsigned char code[2];
        if (!read_exact(c, code, 2))
            return false;
        record(c, 'H', "S 0 " + std::to_string(get16(code)));
        if (get16(code) != 220)
            violation("status " + std::to_string(get16(code)) + " outside an exchange");
        return true;
    }
    // The older framing sends uploads with header 0xFFFC (length 16383, no flags). There the
    // length word after the header, not the header itself, sets how much is read.
    const bool older_upload = !c.newer_framing && header == 0xFFFC;
    std::string body;
    if (older_upload) {
        unsigned char word[2];
        if (!read_exact(c, word, 2))
            return false;
        body.assign(reinterpret_cast<char*>(word), 2);
        // Bit 15 is masked off, so word 0x0010 reads 16 request bytes. The word stays at the front
        // of body so the parsing below is shared.
        std::string request(get16(word) & 0x7FFF, '\0');
        if (!request.empty() && !read_exact(c, &request[0], request.size()))
            return false;
        body += request;
    } else {
        body.assign(length, '\0');
        if (length && !read_exact(c, &body[0], length))
            return false;
    }
    record(c, 'H', "F " + hex4(header) + " " + std::to_string(body.size()));
    if (!frame_done(c, 'H'))
        return false;
    host_message message;
    bool ended = false;
    // Bit 1 marks a notification: an id byte, then its parameters.
    if (header & 2) {
        message.type = host_message::kind::notification;
        if (body.empty()) {
            violation("empty notification frame");
            // A violation returns true: the connection stays up and the frame gets no answer.
            return true;
        }
        message.id = static_cast<unsigned char>(body[0]);
        message.payload = body.substr(1);
    } else if (header & 1) {
        violation("continuation " + hex4(header) + " outside a message");
        return true;
    } else if (body.size() < 2) {
        violation("frame " + hex4(header) + " too short");
        return true;
    } else {
        const std::uint16_t word = get16(reinterpret_cast<const unsigned char*>(body.data()));
        // Bit 15 of the leading word marks a query, whose low 15 bits must equal the rest of the
        // body; a 10-byte body needs word 0x8008.
        if (word & 0x8000) {
            message.type = host_message::kind::query;
            if (body.size() < 3 || (word & 0x7FFF) != body.size() - 2) {
                violation("query length word " + hex4(word) + " in a body of " +
                          std::to_string(body.size()));
                return true;
            }
            message.id = static_cast<unsigned char>(body[2]);
            message.payload = body.substr(3);
            // A full first frame is acknowledged and continuations follow, each of them
            // acknowledged, the last one included.
            if (length == full_body) {
                if (!write_status(c, 0, 0, ended))
                    return false;
                if (!ended && !read_continuations(c, message.payload, true, ended))
                    return false;
            }
        } else {
            message.type = host_message::kind::operation;
            // Otherwise the word is the request's length, and whatever follows the request is the
            // payload.
            const std::size_t request = word;
            if (request > body.size() - 2) {
                violation("request length " + std::to_string(request) + " beyond its frame");
                return true;
            }
            message.request = body.substr(2, request);
            message.payload = body.substr(2 + request);
            // An older upload always expects continuations, whatever its header's length, and the
            // last one gets no status.
            if (older_upload || length == full_body) {
                if (!write_status(c, 0, 0, ended))
                    return false;
                if (!ended && !read_continuations(c, message.payload, false, ended))
                    return false;
            }
        }
    }
    {
        // Counted for wait_messages whether or not recording is on, but stored only while
        // recording.
        std::lock_guard<std::mutex> lock(mutex_);
        ++message_count_;
        if (recording_)
            messages_.push_back(message);
        changed_.notify_all();
    }
    // An exchange already ended by a status gets no answer.
    if (ended)
        return true;
    // Notifications reach the handler too, but whatever it returns is dropped.
    device_answer answer = handler_.handle(message);
    if (message.type == host_message::kind::notification)
        return true;
    std::function<void()> trickle_started;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Trickling applies to operations whose request contains trickle_path_. Example: with
        // padding 60000, a shorter response with status 0 grows to 60000 bytes and goes as three
        // full frames and a 10851-byte last frame.
        c.trickling = message.type == host_message::kind::operation && !trickle_path_.empty() &&
                      message.request.find(trickle_path_) != std::string::npos;
        if (c.trickling) {
            trickle_started = trickle_started_;
            if (answer.type == device_answer::kind::response &&
                answer.payload.size() < trickle_padded_to_)
                answer.payload.resize(trickle_padded_to_, 'x');
        }
    }
    // Hooks run outside mutex_ so they can call the front end's setters.
    if (trickle_started)
        trickle_started();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = before_response_;
    }
    if (hook)
        hook();
    // A host that gave up while the answer was being made has said so with
    // a status 0, 220: the answer is dropped.
    unsigned char pending[4];
    // Peeked without blocking, so only a status already waiting counts. A zero header with any
    // code drops the answer, and the code is recorded.
    if (::recv(c.fd, pending, 4, MSG_PEEK | MSG_DONTWAIT) == 4 && get16(pending) == 0) {
        read_exact(c, pending, 4);
        record(c, 'H', "S 0 " + std::to_string(get16(pending + 2)));
        record(c, 'D', "X");
        return true;
    }
    const bool sent = send_answer(c, answer);
    // Reset so the next message goes untrickled unless it matches again.
    c.trickling = false;
    // Set whatever send_answer returned.
    if (message.type == host_message::kind::operation &&
        message.request.find("/DEVICE.BPB") != std::string::npos)
        c.informed = true;
    return sent;
}

bool tcp_front_end::send_device_frame(connection& c, const std::string& frame, bool last_of_answer)
{
    std::string bytes = frame;
    // append_next_ goes out once, in the same write as the last frame of the next framed answer.
    if (last_of_answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes += append_next_;
        append_next_.clear();
    }
    // The header is taken from the frame alone, so the recorded length leaves out any appended
    // bytes.
    const std::uint16_t header = get16(reinterpret_cast<const unsigned char*>(frame.data()));
    record(c, 'D', "F " + hex4(header) + " " + std::to_string(header >> 2));
    if (!write_bytes(c, bytes, c.trickling))
        return false;
    // May close the connection if a close was set for this device frame's index.
    return frame_done(c, 'D');
}

bool tcp_front_end::trickle_gap(connection& c)
{
    unsigned intervals;
    std::size_t notification_bytes;
    std::chrono::milliseconds interval;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        intervals = trickle_gap_intervals_;
        notification_bytes = trickle_gap_notification_bytes_;
        interval = trickle_interval_;
    }
    // Id 5 is one the host does not act on.
    const std::string note = notification_frame(5, std::string(notification_bytes, 'n'));
    // Due times accumulate as in write_bytes: with three intervals of 10 ms the notes are due at
    // +10, +20 and +30, however late each pause ended.
    auto due = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < intervals; ++i) {
        due += interval;
        if (!trickle_pause_until(c.fd, due))
            return false;
        // With no filler bytes the gap is silent. Otherwise each interval ends with one filler
        // notification, written without trickling.
        if (notification_bytes == 0)
            continue;
        const std::uint16_t header = get16(reinterpret_cast<const unsigned char*>(note.data()));
        record(c, 'D', "F " + hex4(header) + " " + std::to_string(header >> 2));
        if (!write_bytes(c, note))
            return false;
    }
    return true;
}

bool tcp_front_end::send_answer(connection& c, const device_answer& answer)
{
    if (answer.type == device_answer::kind::none)
        return true;
    // Raw reports are joined and written unframed. No frame is counted, so no close after a frame
    // and no frame hook applies.
    if (answer.type == device_answer::kind::raw) {
        std::string bytes;
        for (const auto& r : answer.reports)
            bytes += r;
        record(c, 'D', "R " + std::to_string(bytes.size()));
        return write_bytes(c, bytes, c.trickling);
    }
    bool refuse;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Consumed by one answer only.
        refuse = refuse_next_;
        refuse_next_ = false;
    }
    if (refuse) {
        // At most the first 100 bytes, flagged 1, after which the host must answer with status 0,
        // 204.
        if (!send_device_frame(c, device_frame(answer.payload.substr(0, 100), 1), true))
            return false;
        std::uint16_t flags;
        std::uint16_t code;
        if (!read_host_status(c, flags, code))
            return false;
        if (flags != 0 || code != 204)
            violation("status " + std::to_string(code) + " to a refused frame");
        return true;
    }
    // A response ends with its status, and any other kind with its code.
    const std::uint16_t code =
        answer.type == device_answer::kind::response ? answer.status : answer.code;
    const std::string& payload = answer.payload;
    std::size_t at = 0;
    // Example: 20000 bytes with code 0 go as a 16383-byte frame, the host's 0, 0, and then a
    // 3617-byte last frame. Exactly 16383 bytes go as one full frame followed by code_frame(0).
    while (payload.size() - at >= full_body) {
        if (!send_device_frame(c, device_frame(payload.substr(at, full_body)), false))
            return false;
        at += full_body;
        std::uint16_t flags;
        std::uint16_t status;
        if (!read_host_status(c, flags, status))
            return false;
        // 0, 220 is the host's cancel, so the rest is not sent.
        if (flags == 0 && status == 220)
            return true;
        if (flags != 0 || status != 0) {
            violation("status " + std::to_string(status) + " after a full response frame");
            return true;
        }
        // While trickling, a gap follows each acknowledged full frame.
        if (c.trickling && !trickle_gap(c))
            return false;
    }
    if (code == 0 && at < payload.size())
        return send_device_frame(c, device_frame(payload.substr(at)), true);
    // A code, or the end after an exact multiple of full frames. A code's
    // payload travels only in full frames; a shorter rest would end the
    // response with 0.
    return send_device_frame(c, code_frame(code), true);
}

} // namespace zarvo::emulator
