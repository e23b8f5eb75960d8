/*
 * Frames ZFtp messages for the device link and rebuilds the device's answers, reaching the wire
 * only through the owner's callbacks. Each sender lays its message out in one stack buffer, header
 * first; a message that fills whole frames waits for the device's go-on status before each next
 * frame, and receive_response sends a four-zero-byte go-on after each full answer frame.
 */
#include "devicelib/dorvane/zftp_tcpip_controller.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace {

// Little-endian: 0x1234 is stored as 0x34, 0x12; bits above 16 are dropped.
void put16(unsigned char* at, std::size_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

std::uint16_t get16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// Reads up to n bytes; fewer than n means the stream is exhausted.
std::size_t read_some(std::istream& in, unsigned char* to, std::size_t n)
{
    // An exhausted or failed stream gives 0 without reading.
    if (n == 0 || !in.good())
        return 0;
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount());
}

} // namespace

zftp_tcpip_controller::zftp_tcpip_controller(zftp_tcpip_callbacks callbacks)
    : callbacks_(std::move(callbacks))
{
}

zftp_tcpip_controller::~zftp_tcpip_controller() = default;

int zftp_tcpip_controller::write_status(std::uint16_t flags, std::uint16_t code)
{
    unsigned char status[4];
    put16(status, flags);
    put16(status + 2, code);
    return callbacks_.write(status, sizeof status);
}

int zftp_tcpip_controller::read_status(std::uint16_t& flags, std::uint16_t& code)
{
    unsigned char status[4] = {};
    const int rc = callbacks_.read_ack(status);
    flags = get16(status);
    code = get16(status + 2);
    return rc;
}

int zftp_tcpip_controller::await_go_on()
{
    std::uint16_t flags;
    std::uint16_t code;
    if (const int rc = read_status(flags, code))
        return rc;
    // An error flag with code 0 still means "go on".
    return (flags & 1) ? code : 0;
}

int zftp_tcpip_controller::write_telling_abort(const unsigned char* bytes, std::size_t length)
{
    const int rc = callbacks_.write(bytes, length);
    // Only an abort is told; the status write's own result is dropped.
    if (rc == aborted)
        write_status(0, timed_out);
    return rc;
}

int zftp_tcpip_controller::write_checked(const unsigned char* bytes, std::size_t length, bool final)
{
    const int rc = callbacks_.write(bytes, length);
    if (rc != 0) {
        // An abort of the final frame is not told; a successful write is followed by the device's
        // status.
        if (rc == aborted && !final)
            write_status(0, timed_out);
        return rc;
    }
    return await_go_on();
}

int zftp_tcpip_controller::send_request(std::istream& request, std::size_t length,
                                        std::ostream& response, std::size_t limit)
{
    unsigned char frame[frame_capacity];
    const std::size_t n = read_some(request, frame + 4, std::min(length, max_request + 1));
    // The header's body length counts the two-byte length word plus the request: a 10-byte request
    // gives (12 << 2) = 48.
    put16(frame, (length + 2) << 2);
    put16(frame + 2, length & 0x7FFF);
    if (const int rc = callbacks_.write(frame, 4 + n))
        return rc;
    return receive_response(response, limit);
}

int zftp_tcpip_controller::send_query(unsigned id, std::istream& parameters, std::ostream& result,
                                      std::size_t limit)
{
    unsigned char frame[frame_capacity];
    // The first frame holds the word, the id byte and at most 16380 parameters; its word sets bit
    // 15, which a request's word (masked to 0x7FFF) keeps clear.
    constexpr std::size_t first_capacity = max_body - 3;
    const std::size_t n = read_some(parameters, frame + 5, first_capacity);
    put16(frame + 2, 0x8000 | (n + 1));
    frame[4] = static_cast<unsigned char>(id);
    // All parameters fit one frame: 4 of them give a body of 7 bytes (word, id, parameters),
    // header 28, and 9 bytes written.
    if (n < first_capacity) {
        put16(frame, (n + 3) << 2);
        if (const int rc = callbacks_.write(frame, 5 + n))
            return rc;
        return receive_response(result, limit);
    }
    put16(frame, max_body << 2);
    if (const int rc = callbacks_.write(frame, 2 + max_body))
        return rc;
    if (const int rc = await_go_on())
        return rc;
    for (;;) {
        const std::size_t len = read_some(parameters, frame + 2, max_body);
        // Continuations set bit 0 and each waits for go-on; a frame shorter than max_body ends the
        // message, so parameters filling whole frames end with an empty continuation.
        put16(frame, (len << 2) | 1);
        if (const int rc = write_telling_abort(frame, 2 + len))
            return rc;
        if (const int rc = await_go_on())
            return rc;
        if (len < max_body)
            break;
    }
    return receive_response(result, limit);
}

int zftp_tcpip_controller::upload_continuations(std::istream& payload, unsigned char* frame)
{
    for (;;) {
        const std::size_t len = read_some(payload, frame + 2, max_body);
        put16(frame, (len << 2) | 1);
        // The short last frame goes out without awaiting a status, as the answer comes next; full
        // frames go through write_checked, which awaits the go-on.
        if (len < max_body)
            return callbacks_.write(frame, 2 + len);
        if (const int rc = write_checked(frame, 2 + len, false))
            return rc;
    }
}

int zftp_tcpip_controller::send_request_with_payload(std::istream& request, std::size_t length,
                                                     std::istream& payload)
{
    unsigned char frame[frame_capacity];
    constexpr std::size_t behind_word = max_body - 2;
    const std::size_t r = read_some(request, frame + 4, std::min(length, behind_word));
    put16(frame + 2, length & 0x7FFF);
    if (framing_v2_) {
        // Version 2 fills the rest of the first frame with payload: a 20-byte request leaves 16361
        // bytes, and a 100-byte payload goes out whole as one 124-byte frame.
        const std::size_t room = behind_word - r;
        const std::size_t p = read_some(payload, frame + 4 + r, room);
        put16(frame, (2 + r + p) << 2);
        if (p < room) {
            if (const int rc = callbacks_.write(frame, 4 + r + p))
                return rc;
        } else {
            if (const int rc = write_checked(frame, 4 + r + p, false))
                return rc;
            if (const int rc = upload_continuations(payload, frame))
                return rc;
        }
    } else {
        // The older framing announces a full frame whatever the request's
        // length; the device reads the word and the request only.
        put16(frame, max_body << 2);
        if (const int rc = callbacks_.write(frame, 4 + r))
            return rc;
        if (const int rc = await_go_on())
            return rc;
        if (const int rc = upload_continuations(payload, frame))
            return rc;
    }
    // An upload's answer carries no body the host keeps.
    std::ostringstream dropped;
    // The limit of one full frame means an answer that runs into a second frame ends with
    // answer_refused.
    return receive_response(dropped, max_body);
}

int zftp_tcpip_controller::send_notification(unsigned id, std::istream& parameters)
{
    unsigned char frame[frame_capacity];
    const std::size_t n = read_some(parameters, frame + 3, max_notification_parameters);
    // Bit 1 marks a notification; 3 parameters give a body of 4 (id and parameters), header (4 <<
    // 2) | 2 = 18. No answer is read.
    put16(frame, ((n + 1) << 2) | 2);
    frame[2] = static_cast<unsigned char>(id);
    return callbacks_.write(frame, 3 + n);
}

int zftp_tcpip_controller::receive_response(std::ostream& out, std::size_t limit)
{
    unsigned char frame[frame_capacity];
    if (const int rc = callbacks_.read_frame(frame)) {
        if (rc == aborted)
            write_status(0, timed_out);
        return rc;
    }
    const std::uint16_t header = get16(frame);
    // A device frame with bit 0 set is refused: the device is told with the status 0, 204.
    if (header & 1) {
        write_status(0, refused);
        return refused;
    }
    std::size_t held = 0;
    for (;;) {
        const std::size_t length = get16(frame) >> 2;
        // L = 0 ends the answer with the device's code in the two bytes behind the header.
        if (length == 0)
            return get16(frame + 2);
        held += length;
        // Not acknowledged: the device gets no go-on, and the owner ends
        // the link rather than read the rest.
        if (held > limit)
            return answer_refused;
        out.write(reinterpret_cast<const char*>(frame + 2), static_cast<std::streamsize>(length));
        if (length < max_body)
            return 0;
        // A failed stream ends the reading; its owner tells the failure.
        if (!out)
            return answer_refused;
        static const unsigned char go_on[4] = {0, 0, 0, 0};
        // A go-on asks the device for the next frame; a failed read of that frame returns its code
        // as is.
        if (const int rc = write_telling_abort(go_on, sizeof go_on))
            return rc;
        if (const int rc = callbacks_.read_frame(frame))
            return rc;
    }
}
