/*
 * Drives a device's ZFTP link over a TCP socket: file operations and queries build a request,
 * pause the listening thread with listening_lock, and hand the request to zftp_tcpip_controller,
 * which moves frames through read_ack_cb, read_frame_cb and write_cb. read_answer reads device
 * frames under exchange_clock and dispatches any notifications that come before the answer.
 * Between exchanges, a thread started by read_greeting reads notifications and parks whenever an
 * exchange takes the handshake. When a callback fails with device bytes possibly still in flight,
 * out_of_step_ makes settle_stream shut the socket down at the exchange's end. host_end_code_ then
 * makes every later callback fail at once.
 */
#include "devicelib/dorvane/zftp_client.h"

#include "devicelib/core/answer_limits.h"
#include "devicelib/core/listing.h"
#include "devicelib/core/notification_rate.h"
#include "devicelib/core/posting.h"
#include "devicelib/dorvane/zftp_answers.h"
#include "devicelib/errors/errors.h"
#include "devicelib/platform/socket_errors.h"
#include "devicelib/proto/message_io.h"
#include "devicelib/proto/zftp_request.pb.h"
#include "devicelib/proto/zftp_response.pb.h"
#include "devicelib/trace/trace.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>
#include <sys/socket.h>

namespace zarvo::dorvane {
namespace {

using operation = protocol::PbZFtpOperation;
using platform::stream_status;

// Value of the first body byte that dispatch_notification treats as an idle report.
constexpr int idling = 2;
// Header bit 1: a device frame that is a notification, never an answer.
constexpr std::uint16_t notification_bit = 2;
// Most bytes read_greeting takes for the greeting line, and the size of its peek buffer.
constexpr std::size_t greeting_limit = 255;

// Little-endian: the bytes {0x09, 0x00} give 9. The caller must supply two readable bytes.
std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Body bytes behind a device frame's header: L, or the result code behind a
// response's end (L = 0). A notification's body is always L bytes.
std::size_t device_body(std::uint16_t header)
{
    // The low two bits are flags. Header 0x0013 (19) has length 4 and the notification bit set, so
    // 4 body bytes follow.
    const std::size_t length = header >> 2;
    if (header & notification_bit)
        return length;
    // A response header 0x0000 has no length, so its 2-byte result code follows. Header 0x0010
    // gives 4 bytes.
    return length == 0 ? 2 : length;
}

// A line ending in "\r\n" is the same line.
std::string without_carriage_return(const std::string& line)
{
    // Only one trailing '\r' is removed; an empty line comes back unchanged.
    if (!line.empty() && line.back() == '\r')
        return line.substr(0, line.size() - 1);
    return line;
}

std::string directory_path(const std::string& path)
{
    // "/a" becomes "/a/"; the root "/" is not doubled to "//".
    return path == "/" ? path : path + "/";
}

void check_id(int id)
{
    // Ids are sent in one byte, so only 0 to 255 pass; anything else throws invalid_parameter
    // naming "id" before any exchange starts.
    if (id < 0 || id > 255)
        throw invalid_parameter("id");
}

} // namespace

const boost::regex& greeting_regex()
{
    // Built once on first use and then shared. It must match the whole line without its line end,
    // capturing a dotted version with an optional suffix after a dash, followed by eight hex
    // digits.
    static const boost::regex expression(
        "^Zarvo FTP server version ([0-9.]+(-.+)?) at ([0-9a-fA-F]{8})\\.$", boost::regex::perl);
    return expression;
}

// Pauses the listening thread for one exchange. An exchange that left the
// stream out of step ends the link before the pause is let go.
class zftp_client::listening_lock {
public:
    // Records the answer count before the exchange, so the destructor can tell whether the device
    // answered at all. The clock starts with a fresh copy of the bounds and is told whether no
    // exchange has completed yet.
    explicit listening_lock(zftp_client& client)
        : client_(client)
    {
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listening_lock", "pausing listening");
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listening_lock", "waiting pause listening");
        client_.handshake_.acquire();
        answers_before_ = client_.answers_;
        client_.clock_.begin(client_.exchange_bounds_now(), !client_.completed_);
    }
    // The order matters. Completion is judged first, then settle_stream may shut the link, and
    // only then is the listening thread let go, so it never reads a stream left out of step.
    ~listening_lock()
    {
        // The device answered and the stream is in step: the link works.
        if (!client_.out_of_step_ && client_.answers_ != answers_before_) {
            client_.completed_ = true;
            client_.mark_answered();
        }
        client_.settle_stream();
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listening_lock", "about to continue listening");
        client_.handshake_.release();
    }
    listening_lock(const listening_lock&) = delete;
    listening_lock& operator=(const listening_lock&) = delete;

private:
    zftp_client& client_;
    unsigned long answers_before_ = 0;
};

// The controller owned here reaches the socket through these three lambdas, which capture this.
zftp_client::zftp_client(int socket, std::uint64_t device_id, std::uint64_t unique_id,
                         observer_type* observer)
    : socket_(socket)
    , observer_(observer)
    , unique_id_(unique_id)
    , device_id_(device_id)
{
    platform::set_no_delay(socket_.fd());
    zftp_tcpip_callbacks callbacks;
    callbacks.read_ack = [this](unsigned char* status) { return read_ack_cb(status); };
    callbacks.read_frame = [this](unsigned char* frame) { return read_frame_cb(frame); };
    callbacks.write = [this](const unsigned char* bytes, std::size_t length) {
        return write_cb(bytes, length);
    };
    controller_ = std::make_unique<zftp_tcpip_controller>(std::move(callbacks));
}

zftp_client::~zftp_client()
{
    // The socket is closed only once the thread that polls it has ended: a
    // close does not wake a poll elsewhere, and the number may be reused.
    abort_.set();
    // abort_ wakes a pending exchange read or an unstarted send, and stop_ wakes the listening
    // thread's waits, so the join below can return.
    stop_.set();
    // If the last owner drops the client on the listening thread itself, joining would wait on the
    // current thread, so that thread is detached instead.
    if (listening_.joinable()) {
        if (std::this_thread::get_id() == listening_.get_id())
            listening_.detach();
        else
            listening_.join();
    }
    socket_.close();
    // The observer learns of the release last, after the socket is closed.
    if (observer_)
        observer_->released(this);
}

void zftp_client::set_exchange_bounds(const exchange_bounds& bounds)
{
    // All bound fields sit under bounds_mutex_, so exchange_bounds_now hands each exchange one
    // consistent copy.
    std::lock_guard<std::mutex> guard(bounds_mutex_);
    bounds_ = bounds;
}

void zftp_client::set_callback_timeout(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> guard(bounds_mutex_);
    // The idle bound also times each wait in listen_frame between exchanges.
    bounds_.idle = wait;
}

void zftp_client::set_first_exchange_timeout(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> guard(bounds_mutex_);
    bounds_.first_exchange = wait;
}

exchange_bounds zftp_client::exchange_bounds_now() const
{
    std::lock_guard<std::mutex> guard(bounds_mutex_);
    return bounds_;
}

// An idle notification that came before any id was known is posted now, outside the lock; id 0
// keeps it held. Because holding and posting are decided under idle_mutex_, an idle that arrives
// at the same time is either held here or posted by dispatch_notification, not dropped.
void zftp_client::set_device_id(std::uint64_t id)
{
    bool held;
    {
        std::lock_guard<std::mutex> guard(idle_mutex_);
        device_id_ = id;
        held = id != 0 && idle_held_;
        if (held)
            idle_held_ = false;
    }
    if (held)
        core::post_device_idle(id);
}

void zftp_client::set_server_version(std::uint8_t major)
{
    // Major version 2 or higher switches the controller to its second framing; 0 and 1 keep the
    // first.
    controller_->set_framing_v2(major >= 2);
}

void zftp_client::tell_observer()
{
    // The atomic exchange makes disconnected fire at most once, whichever path ends the link
    // first. withdrawn sets the flag beforehand, so it never fires after a withdrawal.
    if (!observer_told_.exchange(true) && observer_)
        observer_->disconnected(this);
}

// Called by the listening_lock destructor after each exchange. It does nothing unless a callback
// marked the stream out of step.
void zftp_client::settle_stream()
{
    if (!out_of_step_)
        return;
    out_of_step_ = false;
    // The device may still send its answer to the abandoned exchange; the
    // next exchange would take it for its own. Ending the link is the only
    // proof that it never will.
    ZARVO_TRACE("zarvo::dorvane::zftp_client::settle_stream",
                "exchange abandoned with device bytes possibly in flight, closing the link");
    // A link the device already broke keeps reporting that.
    if (!observer_told_) {
        // The failing code is kept and becomes the code every later callback returns at once
        // through host_end_code.
        host_end_code_ = out_of_step_code_;
        ended_by_host_ = true;
    }
    ::shutdown(socket_.fd(), SHUT_RDWR);
    tell_observer();
}

// Ends the link the same way settle_stream does, but records the cancel code. It returns true for
// its caller.
bool zftp_client::end_unregistered()
{
    ZARVO_TRACE("zarvo::dorvane::zftp_client::end_unregistered",
                "device not registered, closing the link");
    if (!observer_told_) {
        host_end_code_ = zftp_tcpip_controller::aborted;
        ended_by_host_ = true;
    }
    ::shutdown(socket_.fd(), SHUT_RDWR);
    tell_observer();
    return true;
}

// Non-zero once the host has ended the link. Each callback checks it first and returns it without
// touching the socket, so later exchanges fail fast with the recorded reason. where only labels
// the trace.
int zftp_client::host_end_code(const char* where) const
{
    const int code = host_end_code_;
    if (code == zftp_tcpip_controller::timed_out)
        ZARVO_TRACE(where, "link ended by the host after its time-out (220), not by the device");
    else if (code == zftp_tcpip_controller::aborted)
        ZARVO_TRACE(where, "link ended by the host after a cancel (440), not by the device");
    else if (code != 0)
        ZARVO_TRACE(where, "link ended by the host after a failed transfer (%d)", code);
    return code;
}

int zftp_client::receive_code(const platform::stream_result& r)
{
    // Maps to the controller's codes: 0 on success, the aborted or timed_out codes, the connection
    // reset code for a closed stream, or the socket error. Any other status gives -100.
    switch (r.status) {
    case stream_status::done:
        return 0;
    case stream_status::aborted:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::receive_code",
                    "zftp client read operation cancelled from user");
        // The abort is used up, so the next exchange starts without it. cancelled_ stays set for
        // begin_file_operation to see.
        abort_.reset();
        return zftp_tcpip_controller::aborted;
    case stream_status::timed_out:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::receive_code",
                    "zftp client read operation cancelled TIMEOUT");
        return zftp_tcpip_controller::timed_out;
    case stream_status::closed:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::receive_code",
                    "Connection reseted during read killing zftp client");
        tell_observer();
        return platform::connection_reset_code;
    case stream_status::failed: {
        const int code = platform::socket_error_code(r.error);
        if (platform::is_connection_loss(code)) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::receive_code",
                        "Connection reseted killing zftp client");
            tell_observer();
        } else {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::receive_code",
                        "Listening failed due to error: %d.", code);
        }
        return code;
    }
    default:
        return -100;
    }
}

// Only adds a trace that tells an overall bound apart from an idle wait; the returned code is
// receive_code's either way.
int zftp_client::bounded_code(const platform::stream_result& r, const exchange_wait& wait)
{
    if (r.status == stream_status::timed_out && exchange_clock::bound_passed(wait))
        ZARVO_TRACE("zarvo::dorvane::zftp_client::bounded_code",
                    "device answer stalled past its bound, however it trickled");
    return receive_code(r);
}

// A status answer is always 4 bytes: a header and a 2-byte code. Any failure marks the stream out
// of step, so the exchange's end shuts the link.
int zftp_client::read_ack_cb(unsigned char* status)
{
    if (!socket_.is_open()) {
        ZARVO_TRACE("zarvo::dorvane::zftp_client::read_ack_cb",
                    "Cannot read ack socket is invalid");
        return -1;
    }
    if (const int ended = host_end_code("zarvo::dorvane::zftp_client::read_ack_cb"))
        return ended;
    unsigned char frame[zftp_tcpip_controller::frame_capacity];
    const int code = read_answer(frame, true);
    if (code != 0) {
        out_of_step_ = true;
        out_of_step_code_ = code;
        return code;
    }
    // The full-size buffer is needed because notifications read before the status may be longer.
    // Only the status's 4 bytes go to the controller.
    std::copy(frame, frame + 4, status);
    return 0;
}

// Fills the controller's buffer with one whole answer frame, header included. A failure marks the
// stream out of step, as in read_ack_cb.
int zftp_client::read_frame_cb(unsigned char* frame)
{
    if (!socket_.is_open()) {
        ZARVO_TRACE("zarvo::dorvane::zftp_client::read_frame_cb",
                    "Cannot read frame socket is invalid");
        return -1;
    }
    if (const int ended = host_end_code("zarvo::dorvane::zftp_client::read_frame_cb"))
        return ended;
    const int code = read_answer(frame, false);
    if (code != 0) {
        out_of_step_ = true;
        out_of_step_code_ = code;
    }
    return code;
}

// Loops until a frame without the notification bit arrives. Each header is read under the clock's
// header wait and then its body. Notifications are dispatched and the loop continues; the first
// other frame is the answer.
int zftp_client::read_answer(unsigned char* frame, bool status)
{
    platform::stream_wakes wakes;
    wakes.abort = &abort_;
    // Capped for a registration; notifications never extend it.
    clock_.await_answer();
    for (;;) {
        const exchange_wait head = clock_.header();
        int code =
            bounded_code(socket_.recv_exact(frame, 2, head.idle_ms, wakes, head.until), head);
        if (code != 0)
            return code;
        const auto header_at = platform::stream_clock::now();
        const std::uint16_t header = get16(frame);
        // A status is 4 bytes whatever its flags say; a notification header
        // never reads as one (a status has no notification bit).
        const bool notification = (header & notification_bit) != 0;
        // Example: in a status read, header 0x0000 reads 2 body bytes, while a notification header
        // 0x000E (length 3) still reads 3.
        const std::size_t body = status && !notification ? 2 : device_body(header);
        // A notification is not the answer moving: it counts for no bound.
        if (!notification)
            clock_.moved(2);
        code = read_body(frame + 2, body, header_at, !notification);
        if (code != 0)
            return code;
        if (!notification) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::read_answer", "RX (bytes: %i) -->",
                        static_cast<int>(2 + body));
            answered_ = true;
            // answers_ lets listening_lock tell an exchange that got an answer from one that got
            // none.
            ++answers_;
            return 0;
        }
        // The device told something of its own before answering: the answer
        // still comes, within the wait that began before the notification.
        dispatch_notification(frame);
        // Checked after each notification, so a run of notifications cannot hold the exchange past
        // its answer wait.
        if (clock_.answer_wait_over()) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::read_answer",
                        "zftp client read operation cancelled TIMEOUT");
            return zftp_tcpip_controller::timed_out;
        }
    }
}

// Reads in chunks of at most clock_.step() bytes and renews the wait before each one, so a slow
// answer that keeps moving is judged chunk by chunk. Only the exchange's own bytes advance the
// clock. A length of 0 returns 0 at once.
int zftp_client::read_body(unsigned char* body, std::size_t length,
                           platform::stream_clock::time_point header_at, bool own)
{
    platform::stream_wakes wakes;
    wakes.abort = &abort_;
    for (std::size_t got = 0; got < length;) {
        const std::size_t step = std::min(length - got, clock_.step());
        const exchange_wait wait = clock_.body(own, header_at);
        const int code = bounded_code(
            socket_.recv_exact(body + got, step, wait.idle_ms, wakes, wait.until), wait);
        if (code != 0)
            return code;
        if (own)
            clock_.moved(step);
        got += step;
    }
    return 0;
}

void zftp_client::end_flooded_link()
{
    // Runs once no matter how many notifications are refused: later calls see flooded_ already set
    // and return.
    if (flooded_.exchange(true))
        return;
    ZARVO_TRACE("zarvo::dorvane::zftp_client::end_flooded_link",
                "device sent notifications over %.0f at once or %.0f a second, ending the link",
                core::notification_rate::burst, core::notification_rate::per_second);
    if (!observer_told_) {
        host_end_code_ = zftp_tcpip_controller::answer_refused;
        ended_by_host_ = true;
    }
    ::shutdown(socket_.fd(), SHUT_RDWR);
    tell_observer();
}

void zftp_client::dispatch_notification(const unsigned char* frame)
{
    // The rate limiter is asked before anything else, so a refused notification is never acted on.
    if (!notifications_.admit()) {
        end_flooded_link();
        return;
    }
    ZARVO_TRACE("zarvo::dorvane::zftp_client::dispatch_notification",
                "Device to host notification received");
    const std::size_t length = get16(frame) >> 2;
    // Only the first body byte is examined, and a notification with an empty body is never taken
    // as idle.
    if (length > 0 && frame[2] == idling) {
        std::uint64_t id;
        {
            std::lock_guard<std::mutex> guard(idle_mutex_);
            id = device_id_;
            if (id == 0) {
                // Not published yet: the core would drop an idle of a
                // device it does not know.
                idle_held_ = true;
                ZARVO_TRACE("zarvo::dorvane::zftp_client::dispatch_notification",
                            "idle before the device is published, held until then");
                return;
            }
        }
        // The id was copied under idle_mutex_, so the post happens without holding the lock.
        core::post_device_idle(id);
        return;
    }
    // Battery, file system and other notifications are not acted on here.
    ZARVO_TRACE("zarvo::dorvane::zftp_client::dispatch_notification",
                "notification id %d not acted on", length > 0 ? static_cast<int>(frame[2]) : -1);
}

int zftp_client::write_cb(const unsigned char* bytes, std::size_t length)
{
    ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb", "total s: %i ( 0x%x ) ",
                static_cast<int>(length), static_cast<unsigned>(length));
    if (!socket_.is_open()) {
        ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb",
                    "cannot send payload to socket, connection closed");
        return -1;
    }
    if (const int ended = host_end_code("zarvo::dorvane::zftp_client::write_cb"))
        return ended;
    // A frame goes out whole, in one send: split, its last bytes would go
    // as a segment of their own. The abort counts only before its first
    // byte.
    const exchange_wait wait = clock_.send();
    const platform::stream_result r =
        socket_.send_all(bytes, length, wait.idle_ms, &abort_, wait.until);
    // Only a complete send advances the clock.
    if (r.ok())
        clock_.moved(length);
    switch (r.status) {
    case stream_status::done:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb", "TX -->");
        return 0;
    case stream_status::aborted:
        // Nothing of this frame went out.
        ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb", "aborting payload sending");
        abort_.reset();
        return zftp_tcpip_controller::aborted;
    case stream_status::timed_out:
        if (exchange_clock::bound_passed(wait))
            ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb",
                        "device took the request too slowly, past its bound");
        ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb", "Wait failed error: %i", 220);
        // After a time-out, part of the frame may already be out, so the exchange's end must close
        // the link.
        out_of_step_ = true;
        out_of_step_code_ = zftp_tcpip_controller::timed_out;
        return zftp_tcpip_controller::timed_out;
    default: {
        const int code = r.status == stream_status::closed ? platform::connection_reset_code
                                                           : platform::socket_error_code(r.error);
        ZARVO_TRACE("zarvo::dorvane::zftp_client::write_cb", "Failed to send payload! aborting %i",
                    code);
        if (platform::is_connection_loss(code))
            tell_observer();
        out_of_step_ = true;
        out_of_step_code_ = code;
        return code;
    }
    }
}

// Reads one line within greeting_, peeking and then taking bytes up to and including the first
// '\n', at most greeting_limit bytes in all. A time-out or close after some bytes still returns 0
// with the partial text; only a read that got nothing counts as a failure.
int zftp_client::read_greeting(std::string& text)
{
    text.clear();
    const auto deadline = std::chrono::steady_clock::now() + greeting_;
    int code = 0;
    std::string got;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        platform::stream_wakes wakes;
        wakes.abort = &abort_;
        wakes.stop = &stop_;
        platform::stream_result r;
        // A negative remaining time becomes 0, which turns the last wait into a poll.
        if (!socket_.wait_readable(static_cast<int>(std::max<long long>(left, 0)), wakes, r)) {
            if (r.status == stream_status::timed_out) {
                if (got.empty()) {
                    ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                                "zftp client read operation cancelled TIMEOUT");
                    code = zftp_tcpip_controller::timed_out;
                }
            } else if (r.status == stream_status::aborted || r.status == stream_status::stopped) {
                ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                            "greeting read cancelled");
                abort_.reset();
                code = zftp_tcpip_controller::aborted;
            } else {
                code = platform::socket_error_code(r.error);
                ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                            "Listening failed due to error: %d.", code);
            }
            break;
        }
        // Peek first, so that nothing behind the line end is taken: a
        // notification in the same segment stays for the listening thread.
        char buffer[greeting_limit];
        // The peek size shrinks as bytes pile up, so got can never exceed greeting_limit.
        const long n = socket_.peek(buffer, greeting_limit - got.size());
        if (n < 0) {
            code = platform::socket_error_code(static_cast<int>(-n));
            ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                        "Connection reseted during greeting zftp client");
            break;
        }
        if (n == 0) {
            if (got.empty()) {
                ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                            "connection closed during greeting reading");
                code = platform::connection_reset_code;
            }
            break;
        }
        const char* end = std::find(buffer, buffer + n, '\n');
        const std::size_t take = end == buffer + n ? static_cast<std::size_t>(n)
                                                   : static_cast<std::size_t>(end - buffer) + 1;
        // Takes exactly the bytes the peek showed, up to the line end. The zero wait is enough
        // because they are already there.
        platform::stream_result taken = socket_.recv_exact(buffer, take, 0, {});
        if (!taken.ok()) {
            code = platform::connection_reset_code;
            break;
        }
        got.append(buffer, take);
        // Stops at a line end or at the size cap. A full cap without a line end keeps what was
        // read as the greeting.
        if (end != buffer + n || got.size() >= greeting_limit)
            break;
        // With no line end yet, a full match is accepted early, so a delayed '\n' does not keep
        // the greeting waiting.
        if (boost::regex_match(without_carriage_return(got), greeting_regex())) {
            // A whole greeting before its line end: the "\n" (or "\r\n") is
            // on its way and belongs to the greeting, not to the first frame.
            take_line_end(!got.empty() && got.back() == '\r');
            break;
        }
    }
    if (code == 0) {
        // Removes every '\n' and then one trailing '\r': "abc\r\n" becomes "abc".
        got.erase(std::remove(got.begin(), got.end(), '\n'), got.end());
        text = without_carriage_return(got);
        ZARVO_TRACE("zarvo::dorvane::zftp_client::read_greeting",
                    "greeting (bytes: %i) string: %s -->", static_cast<int>(text.size()),
                    text.c_str());
    }
    // Runs whether or not the greeting was read, so the listening thread starts either way.
    start_listening();
    return code;
}

// Waits up to the greeting_line_end bound for an optional '\r' and then an optional '\n', taking
// only those. After "…" a following "\r\n" takes both bytes; any other byte, a time-out or a
// failed peek leaves the stream as it is.
void zftp_client::take_line_end(bool after_carriage_return)
{
    ZARVO_TRACE("zarvo::dorvane::zftp_client::take_line_end",
                "greeting matched before its line end, taking the line end");
    const auto deadline = std::chrono::steady_clock::now() + sd_bounds{}.greeting_line_end;
    bool carriage_return = after_carriage_return;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        platform::stream_result ignored;
        char next = 0;
        if (left <= 0 ||
            !socket_.wait_readable(static_cast<int>(left), platform::stream_wakes{}, ignored) ||
            socket_.peek(&next, 1) != 1)
            return;
        if (next == '\r' && !carriage_return) {
            socket_.recv_exact(&next, 1, 0, {});
            carriage_return = true;
            continue;
        }
        if (next == '\n')
            socket_.recv_exact(&next, 1, 0, {});
        return;
    }
}

// Starts the thread at most once; later calls return at once. It waits until the thread has bound
// itself as the handshake's reader, so a listening_lock taken right afterwards finds the reader in
// place.
void zftp_client::start_listening()
{
    if (listening_.joinable())
        return;
    handshake_.start();
    std::promise<void> started;
    auto running = started.get_future();
    listening_ = std::thread([this, &started] {
        handshake_.bind_reader();
        started.set_value();
        socket_receive();
        // Every ending lets a pause handshake pass at once.
        handshake_.end();
    });
    running.wait();
}

// Reads one whole frame between exchanges: the header within the idle bound, then the body within
// the frame bound. It returns false when listening must end.
bool zftp_client::listen_frame()
{
    unsigned char frame[zftp_tcpip_controller::frame_capacity];
    platform::stream_wakes wakes;
    wakes.stop = &stop_;
    const exchange_bounds bounds = exchange_bounds_now();
    const int timeout = static_cast<int>(bounds.idle.count());
    auto r = socket_.recv_exact(frame, 2, timeout, wakes);
    // A notification that trickles holds up the next exchange: it gets
    // the frame's bound as a whole.
    if (r.ok())
        r = socket_.recv_exact(frame + 2, device_body(get16(frame)), timeout, wakes,
                               platform::stream_clock::now() + bounds.frame);
    switch (r.status) {
    case stream_status::done:
        break;
    case stream_status::stopped:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame", "aborting listening");
        return false;
    case stream_status::closed:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame",
                    "Connection reseted killing zftp client");
        tell_observer();
        return false;
    case stream_status::timed_out:
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame",
                    "device frame unfinished in time, the stream is out of step");
        // Its rest may still come and would be read as an answer.
        host_end_code_ = zftp_tcpip_controller::timed_out;
        ended_by_host_ = true;
        ::shutdown(socket_.fd(), SHUT_RDWR);
        tell_observer();
        return false;
    default: {
        const int code = platform::socket_error_code(r.error);
        ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame",
                    "Listening aborting due to error: %i", code);
        if (platform::is_connection_loss(code))
            tell_observer();
        return false;
    }
    }
    // An answer frame here belongs to no exchange, so it is dropped and listening goes on.
    const std::uint16_t header = get16(frame);
    if ((header & notification_bit) == 0) {
        if ((header >> 2) == 0)
            ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame",
                        "stray end of a response (code %u) between exchanges ignored",
                        static_cast<unsigned>(get16(frame + 2)));
        else
            ZARVO_TRACE("zarvo::dorvane::zftp_client::listen_frame",
                        "stray response frame (%u bytes) between exchanges ignored",
                        static_cast<unsigned>(header >> 2));
        return true;
    }
    dispatch_notification(frame);
    return true;
}

// The listening thread's loop waits until data arrives, stop_ is set, or an exchange asks for a
// pause. On data it reads a frame; on a pause it drains the frames already waiting and parks until
// the exchange releases the handshake.
void zftp_client::socket_receive()
{
    platform::stream_wakes wakes;
    wakes.stop = &stop_;
    wakes.pause = &handshake_.wake();
    platform::stream_wakes stop_only;
    stop_only.stop = &stop_;
    for (;;) {
        platform::stream_result r;
        if (socket_.wait_readable(-1, wakes, r)) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::socket_receive",
                        "listening incoming traffic detected, device has started notification "
                        "or connection closed");
            if (!listen_frame())
                return;
            continue;
        }
        if (r.status == stream_status::stopped) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::socket_receive", "listening aborted");
            return;
        }
        if (r.status != stream_status::paused) {
            ZARVO_TRACE("zarvo::dorvane::zftp_client::socket_receive",
                        "Listening failed due to error: %d.", r.error);
            return;
        }
        // Every frame already here came before the exchange's request, so
        // none is its answer: handle them (and finish a begun one) first.
        platform::stream_result ready;
        // A zero wait makes this a poll that ends as soon as no byte is waiting.
        while (socket_.wait_readable(0, stop_only, ready)) {
            if (!listen_frame())
                return;
        }
        if (ready.status == stream_status::stopped)
            return;
        ZARVO_TRACE("zarvo::dorvane::zftp_client::socket_receive", "listening paused");
        handshake_.park();
        ZARVO_TRACE("zarvo::dorvane::zftp_client::socket_receive", "continued signaled");
    }
}

bool zftp_client::transport(std::string& name)
{
    name = "TCP";
    return true;
}

bool zftp_client::family(std::string& name)
{
    name = "Dorvane";
    return true;
}

void zftp_client::begin_file_operation()
{
    // A cancel still pending from before this operation throws here once. Both cancelled_ and
    // abort_ are cleared, so the following operation runs.
    if (cancelled_.exchange(false)) {
        abort_.reset();
        throw bad_response("cancelled!");
    }
}

// Serializes the command and path and rejects a request too long for one frame before pausing the
// listener. A non-null download receives the answer up to limit; otherwise upload must be non-null
// and is sent as the payload.
int zftp_client::exchange_request(int command, const std::string& path, std::ostream* download,
                                  std::istream* upload, std::size_t limit)
{
    operation message;
    message.set_command(static_cast<operation::Command>(command));
    message.set_path(path);
    std::stringstream request;
    if (!write_message(message, request))
        throw stream_failure();
    const std::size_t length = request.str().size();
    // One frame carries the request; a longer one would be cut or read as
    // announcing more.
    if (length > zftp_tcpip_controller::max_request)
        throw invalid_parameter("path");
    // The lock lives until return, so settle_stream and the listener's release come after the
    // controller is done.
    listening_lock lock(*this);
    if (download)
        return refusing(controller_->send_request(request, length, *download, limit));
    return refusing(controller_->send_request_with_payload(request, length, *upload));
}

// The device may still be sending the rest of a refused answer, so the stream is marked out of
// step. The code itself passes through unchanged.
int zftp_client::refusing(int code)
{
    if (code == zftp_tcpip_controller::answer_refused) {
        ZARVO_TRACE("zarvo::dorvane::zftp_client::refusing",
                    "answer longer than its operation allows or not taken, ending the link");
        out_of_step_ = true;
        out_of_step_code_ = code;
    }
    return code;
}

bool zftp_client::fetch(const boost::filesystem::path& directory, std::set<zarvo::entry>& entries)
{
    begin_file_operation();
    const std::string path = directory.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::fetch", "fetch from: %s", path.c_str());
    std::ostringstream listing;
    const int code = exchange_request(operation::GET, directory_path(path), &listing, nullptr,
                                      core::listing_answer_limit);
    // zftp_error_to_exception throws for every code except 1; with 1, fetch returns true and
    // leaves entries untouched.
    if (code != 0) {
        zftp_error_to_exception(code, path);
        return true;
    }
    std::istringstream in(listing.str());
    if (!core::insert_listing(in, entries))
        throw invalid_parameter();
    return true;
}

bool zftp_client::create(const boost::filesystem::path& directory)
{
    begin_file_operation();
    const std::string path = directory.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::create", "create to: %s", path.c_str());
    std::istringstream empty;
    const int code = exchange_request(operation::PUT, directory_path(path), nullptr, &empty, 0);
    // 205 is reported as disk_full here, before the general mapping would hand it to
    // raise_device_error.
    if (code == 205)
        throw disk_full();
    if (code != 0)
        zftp_error_to_exception(code, path);
    return true;
}

void zftp_client::read(const boost::filesystem::path& file, std::ostream& content)
{
    begin_file_operation();
    const std::string path = file.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::read", "read from: %s", path.c_str());
    if (!content)
        throw stream_failure();
    const int code =
        exchange_request(operation::GET, path, &content, nullptr, core::answer_ceiling);
    // The caller's stream stopped taking the answer.
    if (code == zftp_tcpip_controller::answer_refused && !content)
        throw stream_failure();
    if (code != 0)
        zftp_error_to_exception(code, path);
    // Checked again after success, because the stream may have failed while taking the answer
    // without the controller refusing it.
    if (!content)
        throw stream_failure();
}

void zftp_client::write(const boost::filesystem::path& file, std::istream& content)
{
    begin_file_operation();
    const std::string path = file.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::write", "write to: %s", path.c_str());
    // An input stream that has already failed is rejected before any request goes out.
    if (content.bad() || content.fail())
        throw stream_failure();
    const int code = exchange_request(operation::PUT, path, nullptr, &content, 0);
    if (code != 0)
        zftp_error_to_exception(code, path);
}

void zftp_client::merge(const boost::filesystem::path& file, std::istream& content)
{
    begin_file_operation();
    const std::string path = file.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::merge", "merge to: %s", path.c_str());
    if (content.bad() || content.fail())
        throw stream_failure();
    const int code = exchange_request(operation::MERGE, path, nullptr, &content, 0);
    if (code != 0)
        zftp_error_to_exception(code, path);
}

bool zftp_client::remove(const boost::filesystem::path& p)
{
    begin_file_operation();
    const std::string path = p.string();
    ZARVO_TRACE("zarvo::dorvane::zftp_client::remove", "remove from: %s", path.c_str());
    std::ostringstream dropped;
    // The answer body is read up to small_answer_limit and thrown away.
    const int code =
        exchange_request(operation::REMOVE, path, &dropped, nullptr, core::small_answer_limit);
    if (code != 0)
        zftp_error_to_exception(code, path);
    return true;
}

// Unlike the file operations, this never calls begin_file_operation, so a pending cancel is not
// checked here.
zarvo::disk_space zftp_client::disk_space()
{
    std::istringstream none;
    std::ostringstream result;
    int code;
    {
        listening_lock lock(*this);
        code = refusing(controller_->send_query(protocol::GET_DISK_SPACE, none, result,
                                                core::small_answer_limit));
    }
    if (code != 0) {
        zftp_error_to_exception(code, "GET_DISK_SPACE");
        // Reached only when the mapping returns (code 1), so no result is parsed after any
        // non-zero code.
        throw invalid_function();
    }
    protocol::PbZFtpDiskSpaceResult space;
    std::istringstream in(result.str());
    if (!read_message(in, space))
        throw bad_response("Failed to parse disk space information.");
    return zarvo::disk_space(space.fragment_size(), space.total_fragments(),
                             space.free_fragments());
}

void zftp_client::cancel()
{
    bool clear = false;
    // Only the first cancel sets abort_; repeats while cancelled_ is still set do nothing.
    if (cancelled_.compare_exchange_strong(clear, true))
        abort_.set();
}

void zftp_client::reset_cancel()
{
    cancelled_ = false;
    abort_.reset();
}

// Returns the controller's code, 0 on success. answer_refused becomes stream_failure when the
// result stream has failed, and bad_data otherwise.
int zftp_client::query(int id, std::istream& parameters, std::ostream& result)
{
    check_id(id);
    int code;
    {
        listening_lock lock(*this);
        code = refusing(controller_->send_query(static_cast<unsigned>(id), parameters, result,
                                                core::small_answer_limit));
    }
    if (code == zftp_tcpip_controller::answer_refused) {
        if (!result)
            throw stream_failure();
        throw bad_data();
    }
    return code;
}

int zftp_client::notify(int id, std::istream& parameters)
{
    check_id(id);
    // The whole parameter text first: one frame carries it, and a longer
    // one would be cut under a success.
    std::string bytes(zftp_tcpip_controller::max_notification_parameters + 1, '\0');
    // Reading one byte past the cap tells an over-long text from one exactly at the cap: with a
    // cap of N, N bytes pass and N+1 throw.
    parameters.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(parameters.gcount()));
    if (bytes.size() > zftp_tcpip_controller::max_notification_parameters)
        throw invalid_parameter("parameters");
    std::istringstream in(bytes);
    listening_lock lock(*this);
    // The code is returned as is, with no refusing step.
    return controller_->send_notification(static_cast<unsigned>(id), in);
}

int zftp_client::readiness()
{
    return 0;
}

void zftp_client::withdrawn()
{
    // The core lets the link go and then waits for what runs on it: that
    // must end now, not at its time-out, since the thread that withdraws
    // devices waits meanwhile. The driver has let the link go already.
    observer_told_ = true;
    int none = 0;
    // An earlier end code, such as a time-out, is kept; only a link not yet ended records the
    // cancel code.
    if (host_end_code_.compare_exchange_strong(none, zftp_tcpip_controller::aborted))
        ended_by_host_ = true;
    ZARVO_TRACE("zarvo::dorvane::zftp_client::withdrawn", "link withdrawn, ending what runs on it");
    abort_.set();
    ::shutdown(socket_.fd(), SHUT_RDWR);
}

} // namespace zarvo::dorvane
