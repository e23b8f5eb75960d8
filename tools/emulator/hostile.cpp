/*
 * Implements the misbehaving network peers behind hostile.h. One name table drives the mode list
 * and the lookups both ways. play_tcp_hostile takes over a connected socket and, by mode, sends
 * the greeting or half of it, then floods, answers without end, answers once with an error, or
 * just reads until the host goes. The helpers write every byte while adding it to the caller's
 * counter, drain the host's input without blocking, or wait for the host's first bytes.
 * endless_answer_report builds the USB link's reports, and nth_connection_serial derives the id
 * for each connection.
 */
#include "tools/emulator/hostile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <poll.h>
#include <sys/socket.h>

namespace zarvo::emulator {
namespace {

// The notification id that each flood frame carries after its header.
constexpr std::uint8_t idling = 2;
// The largest length that still fits once shifted left by two into a 16-bit header: 16383 << 2 =
// 65532.
constexpr std::size_t full_body = 16383;

// Table order is the order of hostile_modes and so of the help text; none is absent, so
// hostile_modes leaves it out and hostile_name falls back to "none" for it.
const std::array<std::pair<hostile_mode, const char*>, 9> names{{
    {hostile_mode::notification_flood, "notification_flood"},
    {hostile_mode::endless_answer, "endless_answer"},
    {hostile_mode::endless_greeting, "endless_greeting"},
    {hostile_mode::silent_after_greeting, "silent_after_greeting"},
    {hostile_mode::no_greeting, "no_greeting"},
    {hostile_mode::new_id_each_connection, "new_id_each_connection"},
    {hostile_mode::error_answer, "error_answer"},
    {hostile_mode::trickled_user_database, "trickled_user_database"},
    {hostile_mode::registers_then_silent, "registers_then_silent"},
}};
// The code of error_answer's response end: the device's own unnamed failure.
constexpr std::uint16_t device_failure = 200;

// Low byte first: for example 1 << 2 | 2 = 6 gives the bytes 0x06 0x00; bits above 16 are dropped.
std::string le16(std::size_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// Loops over partial sends, so on failure counted already holds what went out. MSG_NOSIGNAL turns
// a closed peer into an error instead of SIGPIPE, and 0 is treated as failure too.
bool send_all(int fd, const std::string& bytes, std::atomic<std::size_t>& counted)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
        counted += static_cast<std::size_t>(n);
    }
    return true;
}

// Takes whatever the host sent, without waiting; false once it has gone.
bool discard_waiting(int fd)
{
    char buffer[4096];
    for (;;) {
        // Reads until the socket would block; 0 means the host closed and any other error also
        // ends it with false.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Waits until the host sends something; false once it has gone.
bool await_host(int fd)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // An infinite wait, restarted on EINTR.
        const int n = ::poll(&p, 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (p.revents & (POLLERR | POLLNVAL)))
            return false;
        char byte;
        // Peeks, so the first request stays queued for discard_waiting to drain; 0 bytes means an
        // orderly close.
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK);
        return got > 0;
    }
}

void read_until_gone(int fd)
{
    char buffer[4096];
    // Blocks, dropping everything, until the host closes or recv fails.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

} // namespace

std::vector<hostile_mode> hostile_modes()
{
    std::vector<hostile_mode> out;
    for (const auto& [mode, name] : names)
        out.push_back(mode);
    return out;
}

std::string hostile_name(hostile_mode mode)
{
    for (const auto& [m, name] : names) {
        if (m == mode)
            return name;
    }
    return "none";
}

std::optional<hostile_mode> hostile_mode_named(const std::string& name)
{
    // Checked before the table because none has no entry there; a name that is not in the table
    // gives nullopt.
    if (name == "none")
        return hostile_mode::none;
    for (const auto& [mode, n] : names) {
        if (name == n)
            return mode;
    }
    return std::nullopt;
}

std::string endless_answer_report(unsigned long index)
{
    // Report id 0, header 62 content bytes with more following, the ring,
    // then (first report only) the status word; the rest is filler.
    std::string report(64, 'x');
    report[0] = 0;
    // 62 << 2 | 1 = 249, which fits the byte.
    report[1] = static_cast<char>(62 << 2 | 1);
    // Only the low byte of index goes in, so report 256 carries 0 again.
    report[2] = static_cast<char>(index & 0xFF);
    if (index == 0) {
        report[3] = 0;
        report[4] = 0;
    }
    return report;
}

void play_tcp_hostile(hostile_mode mode, int fd, const std::string& greeting,
                      std::atomic<std::size_t>& sent)
{
    switch (mode) {
    case hostile_mode::none:
    case hostile_mode::trickled_user_database:
    case hostile_mode::registers_then_silent:
        // Served by the front end itself.
        return;
    case hostile_mode::notification_flood: {
        // An idle frame: header (L = 1, notification bit), its id.
        std::string burst;
        // 512 frames of three bytes each: 1536 bytes per burst.
        for (int i = 0; i < 512; ++i)
            burst += le16(1 << 2 | 2) + static_cast<char>(idling);
        if (!send_all(fd, greeting, sent))
            return;
        // Each round drains the host's input first, so the host's own sends never back up; it ends
        // when the host goes or a send fails.
        while (discard_waiting(fd) && send_all(fd, burst, sent)) {
        }
        return;
    }
    case hostile_mode::endless_answer: {
        // 2 header bytes plus 16383 filler bytes, header value 65532.
        const std::string frame = le16(full_body << 2) + std::string(full_body, 'x');
        // Nothing is sent until the host's first request arrives.
        if (!send_all(fd, greeting, sent) || !await_host(fd))
            return;
        while (discard_waiting(fd) && send_all(fd, frame, sent)) {
        }
        return;
    }
    case hostile_mode::endless_greeting: {
        const std::string part = greeting.substr(0, greeting.size() / 2);
        const std::string more(4096, 'x');
        if (!send_all(fd, part, sent))
            return;
        while (discard_waiting(fd) && send_all(fd, more, sent)) {
        }
        return;
    }
    case hostile_mode::silent_after_greeting:
    case hostile_mode::new_id_each_connection:
        // The other id comes only through the greeting the caller passes in.
        if (send_all(fd, greeting, sent))
            read_until_gone(fd);
        return;
    case hostile_mode::no_greeting:
        read_until_gone(fd);
        return;
    case hostile_mode::error_answer:
        // A frame header with no body, then the code.
        if (!send_all(fd, greeting, sent) || !await_host(fd) || !discard_waiting(fd))
            return;
        // Four bytes: 0x00 0x00, then 200 as 0xC8 0x00.
        if (send_all(fd, le16(0) + le16(device_failure), sent))
            read_until_gone(fd);
        return;
    }
}

std::string nth_connection_serial(const std::string& serial, unsigned number)
{
    // Hexadecimal; std::stoul throws on text with no leading hex digit. For example "400012FF"
    // with number 3 gives (0xFF + 3) & 0xFF = 0x02, so the result is "40001202".
    const auto id = static_cast<std::uint32_t>(std::stoul(serial, nullptr, 16));
    std::uint32_t next = (id & ~0xFFu) | ((id + number) & 0xFFu);
    // Id 0 names no device; the greeting would be refused for it.
    if (next == 0)
        next = 1;
    // Eight digits plus the terminator; %08X pads, so 1 becomes "00000001".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(next));
    return text;
}

} // namespace zarvo::emulator
