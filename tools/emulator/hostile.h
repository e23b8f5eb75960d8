#pragma once

// Peers that do not behave, for the front ends: what any host that announces
// itself as a device could send. Each mode takes a connection over and plays
// until the host goes or the front end closes the connection.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::emulator {

enum class hostile_mode {
    none,
    // After the greeting, idle notifications as fast as the link takes them;
    // nothing is ever answered.
    notification_flood,
    // The first request after the greeting is answered with full frames (or
    // reports) that never end.
    endless_answer,
    // Greeting bytes that never reach a line end.
    endless_greeting,
    // The greeting, then nothing: requests are read and never answered.
    silent_after_greeting,
    // Not even a greeting: the connection is taken and nothing is ever sent.
    no_greeting,
    // A greeting that names another device on every connection, then
    // nothing, as silent_after_greeting.
    new_id_each_connection,
    // The greeting, then the first request answered with a response end
    // carrying an error code (4 bytes), then nothing: a registration that
    // fails, on a link that looks as if it worked.
    error_answer,
    // Served as the device is, its information file included, but a read
    // of the user database (/U/UDB.BPB) is answered with 60,000 bytes that
    // come a few at a time (tcp_front_end::set_trickle_pace: 1,000 bytes
    // every 2 s unless told), each just inside the host's wait. Network
    // only.
    trickled_user_database,
    // Served as the device is until its information file (/DEVICE.BPB) has
    // been read, so the host registers it; then nothing: requests are read
    // and never answered. Network only.
    registers_then_silent,
};

// Every mode but none, for tables of tests.
std::vector<hostile_mode> hostile_modes();
std::string hostile_name(hostile_mode mode);
// The mode of a name ("notification_flood"); none for an unknown one.
std::optional<hostile_mode> hostile_mode_named(const std::string& name);

// The network link's play of a mode on a connected socket, instead of the
// front end's own serving. greeting is the line a device would send.
// Returns when the host closed the link or the socket was shut down. sent
// counts the bytes written.
void play_tcp_hostile(hostile_mode mode, int fd, const std::string& greeting,
                      std::atomic<std::size_t>& sent);

// The device id (eight hex digits) a new_id_each_connection peer whose own
// id is serial greets with on its number-th connection: the low byte
// counts on, so the ids stay within the 256 next to the peer's own.
std::string nth_connection_serial(const std::string& serial, unsigned number);

// The USB link's endless answer: its index-th report (64 bytes), each
// announcing more. The first carries the status 0.
std::string endless_answer_report(unsigned long index);

} // namespace zarvo::emulator
