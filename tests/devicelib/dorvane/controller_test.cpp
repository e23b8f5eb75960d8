// The frame controller over in-memory callbacks: every host write byte for
// byte, and the abort table row by row.

#include "devicelib/dorvane/zftp_tcpip_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Encodes the low 16 bits of v low byte first; for example le16(0x8001) yields the bytes 0x01 then
// 0x80.
std::string le16(unsigned v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Builds the four bytes that read_ack consumes, with the flags word first and the code word
// second; status(1, 205) is the error flag followed by code 205.
std::string status(unsigned flags, unsigned code)
{
    return le16(flags) + le16(code);
}
// Builds a device frame whose header holds the body length above the two flag bits; frame("ds")
// has header 2 << 2 = 0x0008, and frame("abcde", 1) has header 0x0015.
std::string frame(const std::string& body, unsigned flags = 0)
{
    // The shift discards the body length's top two bits, so a body longer than 16383 bytes would
    // not round-trip through read_frame.
    return le16(static_cast<unsigned>(body.size() << 2) | flags) + body;
}
// A header of zero means length zero, and read_frame then takes two more bytes as the code, so
// code_frame(103) is the four bytes 00 00 67 00.
std::string code_frame(unsigned code)
{
    return le16(0) + le16(code);
}
// Filler content; the rows only compare sizes and exact bytes, so the fill character matters only
// where two fills must differ, as with 't' against 'p'.
std::string bytes(std::size_t n, char c = 'p')
{
    return std::string(n, c);
}

// The device's bytes in order, and the host's writes. A call whose index is
// in a fail map returns that code instead.
struct wire {
    // The device's script. Reads consume it from the front, so every row must list the device's
    // bytes in the order in which the controller reads them.
    std::string device;
    // One entry per successful write call; writes whose index is in write_fails are not recorded.
    std::vector<std::string> writes;
    // Keyed by the zero-based index of each call of that kind, counted separately for acks, frames
    // and writes.
    std::map<int, int> write_fails, ack_fails, frame_fails;
    // The counters advance on every call, including failed ones, so the index in a fail map counts
    // attempts rather than successes.
    int write_calls = 0, ack_calls = 0, frame_calls = 0;

    // The lambdas capture this, so the wire must outlive any controller built from these
    // callbacks.
    zftp_tcpip_callbacks callbacks()
    {
        zftp_tcpip_callbacks c;
        c.read_ack = [this](unsigned char* out) {
            const auto fail = ack_fails.find(ack_calls++);
            if (fail != ack_fails.end())
                return fail->second;
            // When fewer than four script bytes remain, the read returns 220, which is the code
            // the time-out row expects.
            return take(out, 4) ? 0 : 220;
        };
        c.read_frame = [this](unsigned char* out) {
            const auto fail = frame_fails.find(frame_calls++);
            if (fail != frame_fails.end())
                return fail->second;
            if (!take(out, 2))
                return 220;
            // Recovers the body length from the two header bytes; header 0xFFFC gives 16383, and
            // header 0x0008 gives 2.
            const std::size_t length = (out[0] | (out[1] << 8)) >> 2;
            // A zero length marks a code frame, so two code bytes are read instead of an empty
            // body. Either way, a frame that runs past the end of the script returns 220.
            return take(out + 2, length ? length : 2) ? 0 : 220;
        };
        c.write = [this](const unsigned char* in, std::size_t n) {
            // Every host write must fit in the controller's frame buffer, even in rows where the
            // write is then made to fail.
            EXPECT_LE(n, zftp_tcpip_controller::frame_capacity);
            const auto fail = write_fails.find(write_calls++);
            if (fail != write_fails.end())
                return fail->second;
            // Records the exact bytes of the write; the test compares them whole against the row's
            // expected writes.
            writes.emplace_back(reinterpret_cast<const char*>(in), n);
            return 0;
        };
        return c;
    }

    // Consumes nothing when too few bytes remain, so a short read leaves the remaining script
    // bytes to fail the check that the script was fully read.
    bool take(unsigned char* out, std::size_t n)
    {
        if (device.size() < n)
            return false;
        std::memcpy(out, device.data(), n);
        device.erase(0, n);
        return true;
    }
};

// With the request's two-byte length field, a 20-byte request leaves 16361 payload bytes before a
// first upload frame reaches a length of 16383.
const std::string request20 = bytes(20, 'r');

struct row {
    const char* name;
    // Chooses the framing passed to set_framing_v2; rows marked false expect the older layout,
    // where the upload's payload goes in separate frames.
    bool newer;
    std::string device;
    // Runs one exchange on the controller and may fill output with the response bytes that the
    // exchange wrote.
    std::function<int(zftp_tcpip_controller&, std::string& output)> run;
    // The expected return code: 0 for success, a device code, or a transport code passed through.
    int result;
    std::vector<std::string> writes;
    // These are copied into the wire, and each maps a call index to the code that call returns.
    std::map<int, int> write_fails = {}, ack_fails = {}, frame_fails = {};
    std::string output = {};
};

// Passes the request's size explicitly, since the controller takes the length separately from the
// stream.
int request(zftp_tcpip_controller& c, const std::string& r, std::string& output)
{
    std::istringstream in(r);
    std::ostringstream out;
    // Runs the request exchange and captures its return code.
    const int rc = c.send_request(in, r.size(), out);
    output = out.str();
    return rc;
}

int query(zftp_tcpip_controller& c, unsigned id, const std::string& p, std::string& output)
{
    std::istringstream in(p);
    std::ostringstream out;
    const int rc = c.send_query(id, in, out);
    output = out.str();
    return rc;
}

int upload(zftp_tcpip_controller& c, const std::string& r, const std::string& payload)
{
    std::istringstream in(r);
    std::istringstream data(payload);
    return c.send_request_with_payload(in, r.size(), data);
}

int notification(zftp_tcpip_controller& c, unsigned id, const std::string& p)
{
    std::istringstream in(p);
    return c.send_notification(id, in);
}

std::vector<row> rows()
{
    const std::string r30 = bytes(30, 'q');
    // 16383 is the largest length the 14 bits above the flags can hold, so this body fills one
    // device frame exactly.
    const std::string full = bytes(16383, 'f');
    // Host headers use the same layout as device frames: le16(0x0080) is 32 << 2, which covers the
    // two-byte length field plus r30's 30 bytes. A query's second word is 0x8000 plus one plus the
    // parameter length, so 0x8001 covers the id byte alone.
    std::vector<row> out = {
        {"request of 30 bytes",
         true,
         code_frame(0),
         [=](auto& c, auto& o) { return request(c, r30, o); },
         0,
         {le16(0x0080) + le16(30) + r30}},
        {"request of 16380 bytes",
         true,
         code_frame(0),
         [=](auto& c, auto& o) { return request(c, bytes(16380), o); },
         0,
         {le16(0xFFF8) + le16(16380) + bytes(16380)}},
        {"query 5 without parameters",
         true,
         frame("ds"),
         [](auto& c, auto& o) { return query(c, 5, "", o); },
         0,
         {le16(0x000C) + le16(0x8001) + "\x05"},
         {},
         {},
         {},
         "ds"},
        {"notification 4 with 3 bytes",
         true,
         "",
         [](auto& c, auto&) { return notification(c, 4, "abc"); },
         0,
         {le16(0x0012) + "\x04"
                         "abc"}},
        {"notification parameters cut at 16382",
         true,
         "",
         [](auto& c, auto&) { return notification(c, 9, bytes(16390)); },
         0,
         {le16(0xFFFE) + "\x09" + bytes(16382)}},
        {"code frame 67 00",
         true,
         code_frame(103),
         [](auto& c, auto& o) { return request(c, "g", o); },
         103,
         {le16(0x000C) + le16(1) + "g"}},
        {"response of 16383 + 10 bytes",
         true,
         frame(full) + frame(bytes(10, 't')),
         [](auto& c, auto& o) { return request(c, "g", o); },
         0,
         {le16(0x000C) + le16(1) + "g", status(0, 0)},
         {},
         {},
         {},
         full + bytes(10, 't')},
        {"16383 bytes then code 0",
         true,
         frame(full) + code_frame(0),
         [](auto& c, auto& o) { return request(c, "g", o); },
         0,
         {le16(0x000C) + le16(1) + "g", status(0, 0)},
         {},
         {},
         {},
         full},
        {"refused response frame",
         true,
         frame("abcde", 1),
         [](auto& c, auto& o) { return request(c, "g", o); },
         204,
         {le16(0x000C) + le16(1) + "g", status(0, 204)}},
        {"older upload 20 + 5",
         false,
         status(0, 0) + code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, "12345"); },
         0,
         {le16(0xFFFC) + le16(20) + request20, le16(0x0015) + "12345"}},
        {"older upload, empty payload",
         false,
         status(0, 0) + code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, ""); },
         0,
         {le16(0xFFFC) + le16(20) + request20, le16(0x0001)}},
        {"newer upload 20 + 5",
         true,
         code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, "12345"); },
         0,
         {le16(0x006C) + le16(20) + request20 + "12345"}},
        {"newer upload filling the first frame",
         true,
         status(0, 0) + code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, bytes(16361)); },
         0,
         {le16(0xFFFC) + le16(20) + request20 + bytes(16361), le16(0x0001)}},
        {"newer upload of 2 x 16383",
         true,
         status(0, 0) + status(0, 0) + code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, bytes(2 * 16383)); },
         0,
         {le16(0xFFFC) + le16(20) + request20 + bytes(16361), le16(0xFFFD) + bytes(16383),
          le16((22 << 2) | 1) + bytes(22)}},
        {"older upload of 2 x 16383",
         false,
         status(0, 0) + status(0, 0) + status(0, 0) + code_frame(0),
         [](auto& c, auto&) { return upload(c, request20, bytes(2 * 16383)); },
         0,
         {le16(0xFFFC) + le16(20) + request20, le16(0xFFFD) + bytes(16383),
          le16(0xFFFD) + bytes(16383), le16(0x0001)}},
        {"query parameters of 16380",
         true,
         status(0, 0) + status(0, 0) + code_frame(0),
         [](auto& c, auto& o) { return query(c, 7, bytes(16380), o); },
         0,
         {le16(0xFFFC) + le16(0x8000 | 16381) + "\x07" + bytes(16380), le16(0x0001)}},
        {"query parameters of 16381",
         true,
         status(0, 0) + status(0, 0) + code_frame(0),
         [](auto& c, auto& o) { return query(c, 7, bytes(16381), o); },
         0,
         {le16(0xFFFC) + le16(0x8000 | 16381) + "\x07" + bytes(16380), le16(0x0005) + "p"}},
        // Device statuses with the error flag end the exchange.
        {"202 after a query's first frame",
         true,
         status(1, 202),
         [](auto& c, auto& o) { return query(c, 7, bytes(16381), o); },
         202,
         {le16(0xFFFC) + le16(0x8000 | 16381) + "\x07" + bytes(16380)}},
        {"error flag with code 0 goes on in a query",
         true,
         status(1, 0) + status(0, 0) + code_frame(0),
         [](auto& c, auto& o) { return query(c, 7, bytes(16380), o); },
         0,
         {le16(0xFFFC) + le16(0x8000 | 16381) + "\x07" + bytes(16380), le16(0x0001)}},
        {"205 mid-upload",
         true,
         status(1, 205),
         [](auto& c, auto&) { return upload(c, request20, bytes(2 * 16383)); },
         205,
         {le16(0xFFFC) + le16(20) + request20 + bytes(16361)}},
        {"205 to the older first frame",
         false,
         status(1, 205),
         [](auto& c, auto&) { return upload(c, request20, "x"); },
         205,
         {le16(0xFFFC) + le16(20) + request20}},
        // The abort table.
        {"abort: request frame",
         true,
         "",
         [](auto& c, auto& o) { return request(c, "g", o); },
         440,
         {},
         {{0, 440}}},
        {"abort: complete query frame",
         true,
         "",
         [](auto& c, auto& o) { return query(c, 1, "", o); },
         440,
         {},
         {{0, 440}}},
        {"abort: first of several query frames",
         true,
         "",
         [](auto& c, auto& o) { return query(c, 1, bytes(16380), o); },
         440,
         {},
         {{0, 440}}},
        {"abort: query continuation",
         true,
         status(0, 0),
         [](auto& c, auto& o) { return query(c, 1, bytes(16380), o); },
         440,
         {le16(0xFFFC) + le16(0x8000 | 16381) + "\x01" + bytes(16380), status(0, 220)},
         {{1, 440}}},
        {"abort: single upload frame",
         true,
         "",
         [](auto& c, auto&) { return upload(c, request20, "x"); },
         440,
         {},
         {{0, 440}}},
        {"abort: upload frame awaiting a status",
         true,
         "",
         [](auto& c, auto&) { return upload(c, request20, bytes(16361)); },
         440,
         {status(0, 220)},
         {{0, 440}}},
        {"abort: last upload frame",
         true,
         status(0, 0),
         [](auto& c, auto&) { return upload(c, request20, bytes(16361)); },
         440,
         {le16(0xFFFC) + le16(20) + request20 + bytes(16361)},
         {{1, 440}}},
        {"abort: older first upload frame",
         false,
         "",
         [](auto& c, auto&) { return upload(c, request20, "x"); },
         440,
         {},
         {{0, 440}}},
        {"abort: notification frame",
         true,
         "",
         [](auto& c, auto&) { return notification(c, 1, "x"); },
         440,
         {},
         {{0, 440}}},
        {"abort: read of a device status",
         false,
         "",
         [](auto& c, auto&) { return upload(c, request20, "x"); },
         440,
         {le16(0xFFFC) + le16(20) + request20},
         {},
         {{0, 440}}},
        {"abort: read of the first response frame",
         true,
         "",
         [](auto& c, auto& o) { return request(c, "g", o); },
         440,
         {le16(0x000C) + le16(1) + "g", status(0, 220)},
         {},
         {},
         {{0, 440}}},
        {"abort: status 0, 0 after a full frame",
         true,
         frame(full),
         [](auto& c, auto& o) { return request(c, "g", o); },
         440,
         {le16(0x000C) + le16(1) + "g", status(0, 220)},
         {{1, 440}},
         {},
         {},
         full},
        {"abort: read of a later response frame",
         true,
         frame(full),
         [](auto& c, auto& o) { return request(c, "g", o); },
         440,
         {le16(0x000C) + le16(1) + "g", status(0, 0)},
         {},
         {},
         {{1, 440}},
         full},
        // Other transport codes pass through without a status.
        {"time-out of the first response frame",
         true,
         "",
         [](auto& c, auto& o) { return request(c, "g", o); },
         220,
         {le16(0x000C) + le16(1) + "g"}},
        {"reset during the request",
         true,
         "",
         [](auto& c, auto& o) { return request(c, "g", o); },
         10054,
         {},
         {{0, 10054}}},
    };
    // The list is rebuilt on each call, so the test gets fresh copies of every lambda and string.
    return out;
}

TEST(zftp_tcpip_controller, frames_byte_for_byte)
{
    // Each row runs against a fresh wire and controller, so no counters or leftover bytes carry
    // over between rows.
    for (const auto& r : rows()) {
        // Tags every failure inside the loop with the row's name.
        SCOPED_TRACE(r.name);
        wire w;
        w.device = r.device;
        w.write_fails = r.write_fails;
        w.ack_fails = r.ack_fails;
        w.frame_fails = r.frame_fails;
        // Declared after w so that it is destroyed first, while the callbacks still point at a
        // live wire.
        zftp_tcpip_controller c(w.callbacks());
        // Must be set before the exchange, since it decides how upload payloads are split.
        c.set_framing_v2(r.newer);
        std::string output;
        EXPECT_EQ(r.run(c, output), r.result);
        // A count mismatch ends the whole test here, so the loop below never indexes past either
        // vector.
        ASSERT_EQ(w.writes.size(), r.writes.size());
        // On a mismatch, the message shows the write's size and its header word in hex, such as c
        // for a one-byte request.
        for (std::size_t i = 0; i < r.writes.size(); ++i)
            EXPECT_TRUE(w.writes[i] == r.writes[i])
                << "write " << i << ": " << w.writes[i].size() << " bytes, header " << std::hex
                << (static_cast<unsigned char>(w.writes[i][0]) |
                    (static_cast<unsigned char>(w.writes[i][1]) << 8));
        // Rows with no response expect empty output, so any stray bytes written to the stream fail
        // the row.
        EXPECT_TRUE(output == r.output) << output.size() << " bytes of output";
        // A row fails when any script bytes are left unread, so each script holds exactly the
        // statuses and frames that the exchange consumes.
        EXPECT_TRUE(w.device.empty()) << w.device.size() << " device bytes left unread";
    }
}

TEST(zftp_tcpip_controller, write_checked_status_rows)
{
    // Each device entry is a single status. Only the error flag together with a nonzero code is
    // returned, so status(0, 205) and status(1, 0) both give 0.
    const struct {
        std::string device;
        int result;
    } rows[] = {
        {status(0, 0), 0},   {status(1, 0), 0}, {status(1, 205), 205},
        {status(0, 205), 0}, {status(1, 2), 2},
    };
    // No write fails here, so each row checks only how the status that was read maps to a return
    // code.
    for (const auto& r : rows) {
        wire w;
        w.device = r.device;
        zftp_tcpip_controller c(w.callbacks());
        // A header with length 0 and flag bit 1; the controller does not inspect the frame's
        // contents.
        const unsigned char frame[2] = {1, 0};
        // With final false, write_checked reads a status after the write, which consumes the row's
        // four script bytes.
        EXPECT_EQ(c.write_checked(frame, 2, false), r.result);
    }
    // An aborted write tells the device unless it was the final one.
    for (bool final : {false, true}) {
        // The write at index 0 returns 440, the abort code used throughout the abort table.
        wire w;
        w.write_fails = {{0, 440}};
        zftp_tcpip_controller c(w.callbacks());
        const unsigned char frame[2] = {1, 0};
        // The abort code is returned unchanged, whether or not the write was the final one.
        EXPECT_EQ(c.write_checked(frame, 2, final), 440);
        // The failed write is never recorded, so the one write in the non-final case is the
        // controller's own message to the device after the abort.
        EXPECT_EQ(w.writes.size(), final ? 0u : 1u);
    }
}

} // namespace
