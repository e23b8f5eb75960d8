/*
 * Emulates a USB HID device over Unix seqpacket sockets. One serving thread (run) takes 64-byte
 * host reports from every connection, reassembles them into a host_message, hands it to the
 * message handler and frames the answer back as device reports, with acknowledgements report by
 * report in both directions. Connections come from connect_pair or from the listener made by
 * serve_in. Other threads change shared state only under mutex_ and wake the serving thread
 * through the eventfd control_; descriptors they drop are queued in closing_ and closed by the
 * serving thread before its next poll. Every device write goes through send_mutex_ to all
 * connections, and scripted acks, counted closes, injections at numbered points, hostile modes and
 * silence, with a hex transcript, violations and messages, let a test drive and check the host's
 * side.
 */
#include "tools/emulator/usb_front_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace zarvo::emulator {
namespace {

// The front end whose serving thread this is, if any.
thread_local const usb_front_end* serving_now = nullptr;

// Every report is exactly 64 bytes: report id, header, ring, then content. The header's length
// field (bits 7..2) counts ring, content and footer, so it is at most 62.
constexpr std::size_t size = 64;
constexpr std::size_t max_content = 62;
// How long the device waits for the host within one message or response.
constexpr std::chrono::milliseconds host_limit{10000};

// Reads byte i as unsigned, so the shifts and comparisons below are not sign-extended.
std::uint8_t byte(const std::string& r, std::size_t i)
{
    return static_cast<std::uint8_t>(r[i]);
}

// Hex text for the transcript. A 64-byte report loses its trailing zero padding; any other size is
// prefixed by its length. For example, bytes 01 02 03 give "[3] 010203", and an all-zero report
// gives empty text.
std::string hex_of(const std::string& packet)
{
    std::size_t end = packet.size();
    std::string text;
    if (packet.size() == size) {
        while (end > 0 && packet[end - 1] == 0)
            --end;
    } else {
        text = "[" + std::to_string(packet.size()) + "] ";
    }
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < end; ++i) {
        text += digits[byte(packet, i) >> 4];
        text += digits[byte(packet, i) & 15];
    }
    return text;
}

// Frames message bytes into device reports: full reports of ring and 61
// bytes while more remain, then ring, the rest and the footer.
std::vector<std::string> frame(const std::string& bytes, bool notification)
{
    std::vector<std::string> reports;
    std::size_t at = 0;
    std::uint8_t ring = 0;
    for (;;) {
        std::string r(size, '\0');
        // The ring counts the reports of one message from 0 and wraps after 255.
        r[2] = static_cast<char>(ring++);
        const std::size_t left = bytes.size() - at;
        // While at least 61 bytes remain, a full report goes out with length 62 and the more bit.
        // Exactly 61 left still takes a full report, followed by a last one of length 2 holding
        // only ring and footer. Example: 100 bytes give a 0xF9 report with 61 bytes, then a 0xA4
        // report (length 41) with 39 bytes and the zero footer at byte 42.
        if (left >= max_content - 1) {
            r[1] = static_cast<char>(max_content << 2 | (notification ? 2 : 0) | 1);
            bytes.copy(&r[3], max_content - 1, at);
            at += max_content - 1;
            reports.push_back(r);
            continue;
        }
        r[1] = static_cast<char>((left + 2) << 2 | (notification ? 2 : 0));
        bytes.copy(&r[3], left, at);
        r[3 + left] = 0;
        reports.push_back(r);
        return reports;
    }
}

} // namespace

// The status goes first, low byte then high, ahead of the payload. Status 0x0102 with payload "ab"
// frames 02 01 61 62 into one report with header 0x18.
std::vector<std::string> response_reports(std::uint16_t status, const std::string& payload)
{
    std::string bytes;
    bytes += static_cast<char>(status & 0xFF);
    bytes += static_cast<char>(status >> 8);
    return frame(bytes + payload, false);
}

// One id byte, then the parameters, with header bit 1 set on every report. notify(2, "") gives a
// single report with header 0x0E.
std::vector<std::string> notification_reports(std::uint8_t id, const std::string& parameters)
{
    return frame(std::string(1, static_cast<char>(id)) + parameters, true);
}

// A 64-byte report whose first bytes are head and the rest zero; head holds at most 64 bytes.
std::string device_report(std::initializer_list<std::uint8_t> head)
{
    std::string r(size, '\0');
    std::size_t i = 0;
    for (const auto b : head)
        r[i++] = static_cast<char>(b);
    return r;
}

// The eventfd wakes the serving thread: each change to the listener, the connections or the stop
// flag writes 1 to it. Being non-blocking, its read never stalls. The serving thread starts in the
// body, after every member is set.
usb_front_end::usb_front_end(std::uint16_t vendor, std::uint16_t product, std::string serial,
                             message_handler& handler)
    : vendor_(vendor)
    , product_(product)
    , serial_(std::move(serial))
    , handler_(handler)
    , control_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (control_ < 0)
        throw std::runtime_error("eventfd failed");
    thread_ = std::thread(&usb_front_end::run, this);
}

// Order matters. stopping_ is set under the lock and the eventfd is written so a blocked poll
// returns, and the flood thread sees stopping_ within its 10 ms wait. Only after both threads are
// joined are the listener, the connections and the queued descriptors closed here, since nothing
// polls them any more.
usb_front_end::~usb_front_end()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(control_, &one, sizeof one);
    thread_.join();
    if (flood_.joinable())
        flood_.join();
    remove();
    for (const int fd : closing_)
        ::close(fd);
    ::close(control_);
}

// The host gets fds[0] and owns it. The device end is registered under the next connection number,
// and the serving thread is woken so its next poll includes it.
int usb_front_end::connect_pair()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) < 0)
        throw std::runtime_error("socketpair failed");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back({fds[1], next_connection_++});
    }
    const std::uint64_t one = 1;
    (void)!::write(control_, &one, sizeof one);
    return fds[0];
}

// Listens at dir/<vendor>-<product>-<serial>.hid, with four lower-case hex digits each: vendor
// 0x1a2b, product 0x0003 and serial "X" give "1a2b-0003-X.hid". Throws when the path does not fit
// sun_path with its terminating zero, or when socket, bind or listen fail.
std::filesystem::path usb_front_end::serve_in(const std::filesystem::path& dir)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x-", vendor_, product_);
    const auto path = dir / (ids + serial_ + ".hid");
    // A connect between bind and listen would be refused, so the socket
    // appears under its own name only once it listens.
    const auto temporary = dir / (ids + serial_ + ".binding");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = temporary.string();
    if (text.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // Non-blocking: connections are accepted only when they are there.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(fd, 16) < 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot serve " + path.string());
    }
    std::filesystem::rename(temporary, path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handing over the listener under the lock and then waking the serving thread adds it to
        // the next poll.
        listener_ = fd;
        socket_path_ = path;
    }
    const std::uint64_t one = 1;
    (void)!::write(control_, &one, sizeof one);
    return path;
}

// Withdraws the device: the socket file and the listener first, so no new host arrives, then every
// open connection.
void usb_front_end::remove()
{
    remove_file();
    close_connections();
}

// The listener is queued rather than closed, because the serving thread may be polling it.
// Clearing socket_path_ makes a second call do nothing beyond the wake-up.
void usb_front_end::remove_file()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!socket_path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(socket_path_, ignored);
        socket_path_.clear();
    }
    if (listener_ >= 0) {
        closing_.push_back(listener_);
        listener_ = -1;
    }
    const std::uint64_t one = 1;
    (void)!::write(control_, &one, sizeof one);
}

void usb_front_end::close_connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_connections_locked();
}

// The caller holds mutex_. Used by close_connections and by the scripted closes in
// next_host_report and send_locked, which already hold it.
void usb_front_end::close_connections_locked()
{
    // Shut down now, so the host sees the hang-up at once; the descriptors
    // are closed by the serving thread, which may be polling them. A host
    // that connected but was not accepted yet is hung up on as well.
    if (listener_ >= 0) {
        // Drains every waiting host from the non-blocking listener until accept4 fails, numbering
        // each one so it is hung up on below.
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            connections_.push_back({fd, next_connection_++});
    }
    for (const auto& c : connections_) {
        ::shutdown(c.fd, SHUT_RDWR);
        closing_.push_back(c.fd);
    }
    connections_.clear();
    const std::uint64_t one = 1;
    (void)!::write(control_, &one, sizeof one);
}

// Holding send_mutex_ across all packets keeps them consecutive on every connection, never
// interleaved with the serving thread's reports.
void usb_front_end::inject(const std::vector<std::string>& packets)
{
    std::lock_guard<std::mutex> lock(send_mutex_);
    for (const auto& p : packets)
        send_locked(p);
}

void usb_front_end::notify(std::uint8_t id, const std::string& parameters)
{
    inject(notification_reports(id, parameters));
}

// Modes that concern a greeting, trickled uploads or link registration throw invalid_argument.
// silent_after_greeting sets silent_, and any other mode clears it.
void usb_front_end::set_hostile(hostile_mode mode)
{
    if (mode == hostile_mode::endless_greeting || mode == hostile_mode::no_greeting ||
        mode == hostile_mode::new_id_each_connection)
        throw std::invalid_argument("a USB device sends no greeting");
    if (mode == hostile_mode::trickled_user_database)
        throw std::invalid_argument("a USB link's reports are never trickled");
    if (mode == hostile_mode::registers_then_silent)
        throw std::invalid_argument("a USB device is registered by its plugging, not its link");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hostile_ = mode;
        silent_ = mode == hostile_mode::silent_after_greeting;
    }
    // notification_flood starts one flood thread. It sends notification 2 with no parameters to
    // every connection while the mode stays and the front end lives, and returns at its next pass
    // once another mode is set.
    if (mode == hostile_mode::notification_flood && !flood_.joinable()) {
        flood_ = std::thread([this] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    // No host to flood yet: wait for one rather than spin.
                    changed_.wait_for(lock, std::chrono::milliseconds(10),
                                      [this] { return stopping_ || !connections_.empty(); });
                    if (stopping_ || hostile_ != hostile_mode::notification_flood)
                        return;
                    if (connections_.empty())
                        continue;
                }
                // Sent outside mutex_, since inject takes send_mutex_ and send_locked then takes
                // mutex_ again.
                notify(2, "");
            }
        });
    }
}

void usb_front_end::set_silent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

// How long send_locked waits for room on a connection with a full queue before its one retry.
void usb_front_end::set_full_queue_wait(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> lock(mutex_);
    full_queue_wait_ms_ = static_cast<int>(wait.count());
}

// Counts from now: with 5 host reports seen, count 2 closes every connection as the 7th arrives;
// that report is recorded but never handled. Counts 0 and 1 both close on the next report.
void usb_front_end::close_after_host_report(unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_after_host_ = host_reports_ + count;
}

// The same for device reports, counted once per packet sent to all connections. The report that
// triggers the close has already gone out.
void usb_front_end::close_after_device_report(unsigned count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_after_device_ = device_reports_ + count;
}

// index is the 0-based position among all acknowledgements sent over the front end's life, matched
// against acks_ in send_ack. A later script for the same index replaces the earlier one.
void usb_front_end::script_ack(unsigned index, ack_script script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ack_scripts_[index] = script;
}

// A non-zero code answers each unscripted acknowledgement of a notification report with
// ack_script::stop(code); 0 turns this off.
void usb_front_end::refuse_notifications(std::uint16_t code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notification_refusal_ = code;
}

// When on, a host's stop in the middle of a response still lets that response's remaining reports
// go out, without waiting for acknowledgements.
void usb_front_end::set_streams_after_stop(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_after_stop_ = on;
}

// The packets go out when where is reached for the index-th time (0-based, counted per point in
// reach).
void usb_front_end::inject_at(point where, unsigned index, std::vector<std::string> packets)
{
    std::lock_guard<std::mutex> lock(mutex_);
    injections_[{where, index}] = std::move(packets);
}

// On the serving thread (from the handler or a hook), the action waits until the current message
// is handled and answered, so it never runs inside an exchange. From any other thread it runs at
// once. Only the serving thread touches after_answer_, hence no lock.
void usb_front_end::after_answer(std::function<void()> action)
{
    if (serving_now == this)
        after_answer_.push_back(std::move(action));
    else
        action();
}

// The hook runs outside mutex_ on the thread that reaches the point, with that point's 0-based
// count.
void usb_front_end::set_point_hook(std::function<void(point, unsigned)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

// Returns true at once when a report was pushed back. Otherwise it polls only the connections open
// now, without the listener or the wake-up, so true means one became readable or hung up within
// limit. Nothing is read.
bool usb_front_end::wait_host_report(std::chrono::milliseconds limit)
{
    if (pending_)
        return true;
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& c : connections_)
            fds.push_back({c.fd, POLLIN, 0});
    }
    int n;
    while ((n = ::poll(fds.data(), fds.size(), static_cast<int>(limit.count()))) < 0 &&
           errno == EINTR) {
    }
    return n > 0;
}

std::vector<std::string> usb_front_end::transcript() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return transcript_;
}

void usb_front_end::clear_transcript()
{
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.clear();
}

std::vector<std::string> usb_front_end::violations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

std::vector<host_message> usb_front_end::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

// done runs under mutex_ on each wake from record or handle_message, so it must not call back into
// the front end. Returns false when limit passes first.
bool usb_front_end::wait(const std::function<bool(const std::vector<std::string>&)>& done,
                         std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(transcript_); });
}

// message_count_ grows even with recording off, so this works in long runs.
bool usb_front_end::wait_messages(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return message_count_ >= count; });
}

void usb_front_end::set_recording(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

unsigned long usb_front_end::message_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return message_count_;
}

// The total time the serving thread spent in handle_message, answers included.
std::chrono::nanoseconds usb_front_end::busy_time() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

unsigned long usb_front_end::host_report_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return host_reports_;
}

unsigned long usb_front_end::device_report_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_reports_;
}

unsigned long usb_front_end::ack_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return acks_;
}

bool usb_front_end::recording() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recording_;
}

void usb_front_end::record(std::string line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recording_)
        transcript_.push_back(std::move(line));
    changed_.notify_all();
}

void usb_front_end::violation(std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    violations_.push_back(std::move(text));
}

// With no deadline, next_host_report returns nothing only on a stop, a poll error, a scripted
// close, or a wake-up that emptied the connection set. Only the stop ends the loop.
void usb_front_end::run()
{
    serving_now = this;
    for (;;) {
        auto report = next_host_report(std::chrono::milliseconds(-1));
        if (!report) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        handle_message(*report);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ += std::chrono::steady_clock::now() - started;
        }
        // std::exchange empties the list first, so actions that defer further actions run after
        // the next message, not in this pass.
        for (auto& action : std::exchange(after_answer_, {}))
            action();
    }
}

// Returns one host report, taking pending_ first. On the way it closes queued descriptors, accepts
// hosts and drops connections the host closed; a negative limit waits without end. Returns nullopt
// on timeout, stop, poll error or a scripted close, or after a wake-up that leaves no connection
// where some were polled.
std::optional<std::string> usb_front_end::next_host_report(std::chrono::milliseconds limit)
{
    if (pending_)
        return std::exchange(pending_, std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<pollfd> fds{{control_, POLLIN, 0}};
        std::vector<connection> polled;
        int listener;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return std::nullopt;
            // Closing here, before the poll set is built, ensures no descriptor is closed while
            // this thread polls it.
            for (const int fd : closing_)
                ::close(fd);
            closing_.clear();
            listener = listener_;
            polled = connections_;
        }
        // fds[1] is the listener even when it is -1, which poll skips, so connection i always sits
        // at fds[i + 2].
        fds.push_back({listener, POLLIN, 0});
        for (const auto& c : polled)
            fds.push_back({c.fd, POLLIN, 0});
        int wait_ms = -1;
        // The time left is recomputed on each pass, so accepts and wake-ups do not extend the
        // deadline.
        if (limit.count() >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            wait_ms = static_cast<int>(left.count());
        }
        if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
            return std::nullopt;
        if (fds[0].revents & POLLIN) {
            // An eventfd read returns and resets the counter, so several wake-ups are consumed at
            // once.
            std::uint64_t value;
            (void)!::read(control_, &value, sizeof value);
            // The connection set changed or the front end stops: poll anew,
            // keeping an exchange alive only while its connections are.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || (connections_.empty() && !polled.empty()))
                return std::nullopt;
            continue;
        }
        if (fds[1].revents & POLLIN) {
            // Under the lock, so that a hang-up never misses a connection
            // that is being accepted.
            std::lock_guard<std::mutex> lock(mutex_);
            // A listener that was replaced or queued for closing since the snapshot is not
            // accepted from.
            if (listener == listener_) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    connections_.push_back({fd, next_connection_++});
            }
            continue;
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short events = fds[i + 2].revents;
            if (!events)
                continue;
            // SOCK_SEQPACKET keeps report boundaries, so each recv takes one packet; 256 bytes
            // leave room to see oversized host packets, which handle_message reports by size.
            char buffer[256];
            const ssize_t n = ::recv(polled[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN)
                continue;
            // An error other than EAGAIN, or end of file with a hang-up, drops the connection. A
            // zero-length packet without a hang-up goes on as an empty report.
            if (n <= 0 && (n < 0 || (events & POLLHUP))) {
                // The host closed this connection.
                std::lock_guard<std::mutex> lock(mutex_);
                for (auto it = connections_.begin(); it != connections_.end(); ++it) {
                    if (it->fd == polled[i].fd) {
                        closing_.push_back(it->fd);
                        connections_.erase(it);
                        break;
                    }
                }
                continue;
            }
            std::string packet(buffer, static_cast<std::size_t>(n));
            if (recording())
                record("H" + std::to_string(polled[i].number) + " " + hex_of(packet));
            bool close_now = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Every report counts, including one dropped by the scripted close just below.
                ++host_reports_;
                close_now = close_after_host_ && host_reports_ >= *close_after_host_;
                if (close_now) {
                    close_after_host_.reset();
                    close_connections_locked();
                }
            }
            if (close_now)
                return std::nullopt;
            // One report per call: other readable connections stay readable for the next call.
            return packet;
        }
    }
}

// Reassembles one host message from r and the reports that follow, acknowledging each report that
// announces more. It then parses, records and hands the message to the handler and sends the
// answer. A wrong size, header, footer or out-of-turn ack ends the message; a wrong report id,
// ring, padding or short more-report is only noted.
void usb_front_end::handle_message(std::string r)
{
    std::string bytes;
    std::uint8_t ring = 0;
    bool notification = false;
    for (bool first = true;; first = false, ++ring) {
        if (r.size() != size) {
            violation("host packet of " + std::to_string(r.size()) + " bytes");
            return;
        }
        // n is the header's length field: ring plus content plus footer.
        const unsigned n = byte(r, 1) >> 2;
        if (byte(r, 0) != 1)
            violation("report id " + std::to_string(byte(r, 0)));
        if (first)
            notification = byte(r, 1) & 2;
        // Headers 0x04 and 0x05 are the host's stop and continue acknowledgements (as send_answer
        // reads them), so neither can start a message.
        if (first && (byte(r, 1) == 0x04 || byte(r, 1) == 0x05)) {
            violation("acknowledgement out of turn: " + hex_of(r));
            return;
        }
        // Every report of a message must carry the first one's notification bit.
        if (n < 2 || n > max_content || bool(byte(r, 1) & 2) != notification) {
            violation("header " + hex_of(r.substr(1, 1)) + " in " + hex_of(r));
            return;
        }
        if (byte(r, 2) != ring)
            violation("ring " + std::to_string(byte(r, 2)) + ", expected " + std::to_string(ring));
        // Bytes after the ring and the n counted ones must be zero; only the first fault per
        // report is noted.
        for (std::size_t i = n + 2; i < size; ++i) {
            if (r[i] != 0) {
                violation("padding in " + hex_of(r));
                break;
            }
        }
        if (byte(r, 1) & 1) {
            if (n != max_content)
                violation("short report announcing more: " + hex_of(r));
            // A more-report carries n - 1 = 61 content bytes after the ring.
            bytes.append(r, 3, n - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A silent device takes the report but never acknowledges it, leaving the host to
                // its own wait.
                if (silent_)
                    return;
            }
            send_ack(r, notification);
            // Waits up to host_limit for the message's next report; a timeout or close abandons
            // the partial message.
            const auto next = next_host_report(host_limit);
            if (!next)
                return;
            // A stopped message is over; whatever the host sends next starts
            // a new one.
            if (stopped_) {
                stopped_ = false;
                pending_ = next;
                return;
            }
            r = *next;
            continue;
        }
        // The footer is the last counted byte, at r[n + 1]; a last report with n = 2 carries only
        // ring and footer.
        const std::uint8_t footer = byte(r, n + 1);
        if (footer == 1)
            return; // cancelled by the host: no response
        if (footer != 0) {
            violation("footer " + std::to_string(footer));
            return;
        }
        // The content is n - 2 bytes: n less the ring and the footer.
        bytes.append(r, 3, n - 2);
        break;
    }

    host_message message;
    if (notification) {
        message.type = host_message::kind::notification;
        message.id = byte(bytes, 0);
        message.payload = bytes.substr(1);
    } else {
        if (bytes.size() < 2) {
            violation("message without its word");
            return;
        }
        // The first two bytes, low byte first, either name a query (bit 15 set, id in the low 15
        // bits) or give the request's length. Example: 05 00 "helloXY" yields request "hello" and
        // payload "XY"; 03 80 "ab" yields query id 3 with payload "ab".
        const unsigned word = byte(bytes, 0) | byte(bytes, 1) << 8;
        if (word & 0x8000) {
            message.type = host_message::kind::query;
            message.id = word & 0x7FFF;
            message.payload = bytes.substr(2);
        } else {
            // A short request is only noted; substr then takes what there is.
            if (bytes.size() - 2 < word)
                violation("request shorter than its length word");
            message.request = bytes.substr(2, word);
            message.payload = bytes.size() - 2 > word ? bytes.substr(2 + word) : std::string();
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++message_count_;
        if (recording_)
            messages_.push_back(message);
        changed_.notify_all();
    }
    // The handler runs outside mutex_, so it may call into the front end.
    const device_answer answer = handler_.handle(message);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Silence set while handling also suppresses the answer.
        if (silent_)
            return;
    }
    // A notification gets its acknowledgements but no answer.
    if (!notification)
        send_answer(answer);
}

// Reaches before_ack first, so a hook or injection there lands ahead of the ack. The script is
// chosen by the ack's lifetime index, then the notification refusal, then a default ack_script.
// The ack echoes the host's ring plus ring_delta, followed by any code, low byte first.
void usb_front_end::send_ack(const std::string& host_report, bool notification)
{
    reach(point::before_ack);
    ack_script script;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = ack_scripts_.find(acks_++);
        if (found != ack_scripts_.end())
            script = found->second;
        else if (notification && notification_refusal_)
            script = ack_script::stop(notification_refusal_);
    }
    std::string ack(size, '\0');
    ack[1] = static_cast<char>(script.header);
    ack[2] = static_cast<char>(byte(host_report, 2) + script.ring_delta);
    if (script.code) {
        ack[3] = static_cast<char>(*script.code & 0xFF);
        ack[4] = static_cast<char>(*script.code >> 8);
    }
    // A 0x0C header with a non-zero code is a stop: handle_message then drops the message and
    // treats the next report as a new one.
    stopped_ = script.header == 0x0C && script.code && *script.code != 0;
    send_to_all(ack);
}

// Sends endless_answer_report(0), (1) and so on, each only after the host continued (header 0x05)
// the one before. Any other report is consumed and ends the answer.
void usb_front_end::send_endless_answer()
{
    for (unsigned long i = 0;; ++i) {
        send_to_all(endless_answer_report(i));
        const auto ack = next_host_report(host_limit);
        // Only a continue gets more; a stop, silence or a hang-up ends it.
        if (!ack || ack->size() != size || byte(*ack, 1) != 0x05)
            return;
    }
}

// Only a full report with the more bit and no notification bit waits for the host's
// acknowledgement. The last report and notification reports go out without waiting.
void usb_front_end::send_answer(const device_answer& answer)
{
    bool endless;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        endless = hostile_ == hostile_mode::endless_answer;
    }
    if (endless && answer.type != device_answer::kind::none) {
        send_endless_answer();
        return;
    }
    std::vector<std::string> reports;
    switch (answer.type) {
    case device_answer::kind::none:
        return;
    case device_answer::kind::response:
        reports = response_reports(answer.status, answer.payload);
        break;
    case device_answer::kind::cancelled:
        // A single report of length 6: ring 0, two zero bytes, the code low byte first, and footer
        // 1, the same footer by which a host cancels.
        reports = {device_report({0, 6 << 2, 0, 0, 0, static_cast<std::uint8_t>(answer.code & 0xFF),
                                  static_cast<std::uint8_t>(answer.code >> 8), 1})};
        break;
    case device_answer::kind::raw:
        reports = answer.reports;
        break;
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::string& report = reports[i];
        reach(point::before_response_report);
        send_to_all(report);
        if (report.size() != size || !(byte(report, 1) & 1) || (byte(report, 1) & 2))
            continue;
        const auto ack = next_host_report(host_limit);
        if (!ack)
            return;
        // A packet of the wrong size counts as header 0, so it is never taken as an
        // acknowledgement.
        const std::uint8_t header = ack->size() == size ? byte(*ack, 1) : 0;
        if (header != 0x05 && header != 0x04) {
            violation("expected acknowledgement, got " + hex_of(*ack));
            // The unexpected report is kept in pending_, so run handles it as the start of the
            // next message.
            pending_ = ack;
            return;
        }
        if (byte(*ack, 0) != 1)
            violation("report id " + std::to_string(byte(*ack, 0)));
        // The acknowledgement must echo the ring of the report it answers.
        if (byte(*ack, 2) != byte(report, 2))
            violation("acknowledgement ring " + std::to_string(byte(*ack, 2)) + ", expected " +
                      std::to_string(byte(report, 2)));
        if (ack->find_first_not_of('\0', 3) != std::string::npos)
            violation("padding in " + hex_of(*ack));
        if (header == 0x04) {
            bool streams;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                streams = streams_after_stop_;
            }
            // Each report leaves as soon as the one before it is out.
            for (std::size_t j = i + 1; streams && j < reports.size(); ++j) {
                reach(point::before_response_report);
                send_to_all(reports[j]);
            }
            return;
        }
    }
}

// The per-point count, the hook and any injected packets are read under mutex_. The hook and the
// packets then run without it, since inject takes send_mutex_ and then mutex_; reach is never
// called while send_mutex_ is held.
void usb_front_end::reach(point where)
{
    std::vector<std::string> packets;
    std::function<void(point, unsigned)> hook;
    unsigned index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index = reached_[where]++;
        hook = hook_;
        const auto found = injections_.find({where, index});
        if (found != injections_.end())
            packets = found->second;
    }
    if (hook)
        hook(where, index);
    if (!packets.empty())
        inject(packets);
}

void usb_front_end::send_to_all(const std::string& packet)
{
    std::lock_guard<std::mutex> lock(send_mutex_);
    send_locked(packet);
}

// Sends one packet, non-blocking, to a snapshot of the connections. A full queue gets one wait of
// full_queue_wait_ms for room and one retry. The transcript marks a wholly sent packet D and any
// other outcome L, with the connection number.
void usb_front_end::send_locked(const std::string& packet)
{
    std::vector<connection> targets;
    int full_queue_wait_ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        targets = connections_;
        full_queue_wait_ms = full_queue_wait_ms_;
    }
    for (const auto& c : targets) {
        ssize_t n = ::send(c.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{c.fd, POLLOUT, 0};
            if (::poll(&p, 1, full_queue_wait_ms) > 0)
                n = ::send(c.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        if (recording())
            record((n == static_cast<ssize_t>(packet.size()) ? "D" : "L") +
                   std::to_string(c.number) + " " + hex_of(packet));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted once per packet, whatever the number of connections, even none. The scripted close
    // then shuts every connection after the packet has gone out.
    ++device_reports_;
    if (close_after_device_ && device_reports_ >= *close_after_device_) {
        close_after_device_.reset();
        close_connections_locked();
    }
}

} // namespace zarvo::emulator
