// The HID emulator program: emulated wrist devices plugged into and pulled
// from a directory of seam socket files, which the HID driver watches when
// ZARVO_HID_DIR names it.
//
//   zarvo_hid_emulator --hid-dir DIR [--hostile-tcp MODE [--peers N]
//                      [--trickle-pace BYTES MS]] [--network-device [--claim SERIAL]]
//   zarvo_hid_emulator --help
//
// --help prints the options, every mode and the commands (help_text.cpp).
// With --hostile-tcp it also plays N (1 by default, at most 255) network
// peers that do not behave (tools/emulator/hostile.h: notification_flood,
// endless_answer, endless_greeting, silent_after_greeting, no_greeting,
// new_id_each_connection, error_answer, trickled_user_database,
// registers_then_silent), each on ::1 with a port and device id of its own,
// and writes, before anything else, one line "tcp PORT SERIAL" for each to
// be announced. The ids are made from the program's process id, so that
// programs run side by side name no device twice (device locks are
// machine-wide). --network-device serves a network device that behaves
// beside them, and writes "net PORT SERIAL" for it after those lines; with
// --claim it greets with the id SERIAL gives instead of its own (a USB
// device's, say: a host on the network claiming the user's device).
// A trickled_user_database peer sends BYTES every MS milliseconds (1000 and
// 2000 unless --trickle-pace says), serves on a second port as well, named
// last on its line ("tcp PORT SERIAL SECOND_PORT"), so that it can be
// announced again elsewhere, and writes "trickling SERIAL" on standard
// output whenever a trickled answer begins.
//
// One command per line on standard input, each answered by one line on
// standard output: "ok" for an action, "ok " and the value for a question,
// or "error: " and the reason. Serials, paths and folders contain no spaces.
//   plug SERIAL [VID PID]   vid and pid in hexadecimal; by default the
//                           devices' vendor id and product 0008. The device
//                           names the id its serial gives (leading zeros
//                           skipped, hexadecimal digits up to the first
//                           other character) in "/DEVICE.BPB".
//   unplug SERIAL
//   unplug SERIAL during PATH [REPORTS]
//                           arms an unplug: the next read of PATH is held,
//                           then goes on, and the device goes after REPORTS
//                           response reports of it (0 by default: before
//                           the first)
//   list                    "ok" and the plugged files' names
//   seed SERIAL DIR         copies the folder's tree into the device's files
//   cat SERIAL PATH         the file's bytes as Base64
//   ls SERIAL PATH          a JSON array of the folder's names, folders
//                           ending in "/"
//   clock SERIAL            the system clock in universal time and
//                           "trusted" or "untrusted", then the local clock
//                           with its offset, in ISO 8601:
//                           "ok 2026-01-01T12:00:00Z trusted 2026-01-01T14:00:00+02:00"
//   version SERIAL          the firmware version, "ok 3.2.18-beta"
//   record SERIAL           from now on the device keeps every change the
//                           host asks of its files (none by default)
//   writes SERIAL           those changes since record, in order and across
//                           restarts, as one JSON array of
//                           "put|merge|remove ANSWER BASE64 PATH" ("-" for
//                           no bytes)
//   link SERIAL             the plugged device's host messages and the
//                           link's time on them in microseconds, from each
//                           message's first report to its answer's last:
//                           "ok 120 83000"
//   quit
// A device's files stay from plug to plug. A device restarts after a factory
// reset and after a complete upload of "/SYSUPDAT.IMG" whose first line is a
// version ("4.0.0"), which it then runs: it goes away once it has answered,
// and comes back half a second later.
// At the end of input, on quit and on SIGTERM or SIGINT every device is
// unplugged (its file removed) and the program exits.

#include "tools/emulator/device_model.h"
#include "tools/emulator/hostile.h"
#include "tools/emulator/program/emulator_program.h"
#include "tools/emulator/program/help_text.h"
#include "tools/emulator/tcp_front_end.h"
#include "tools/emulator/usb_device.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: zarvo_hid_emulator --hid-dir DIR [--hostile-tcp MODE [--peers N] "
                 "[--trickle-pace BYTES MS]] [--network-device [--claim SERIAL]]\n"
                 "       zarvo_hid_emulator --help\n";
    return 2;
}

// The network device's profile under the index-th peer's id: bit 30 keeps
// clear of the tests' own ids (bit 31), the process id (22 bits) of other
// programs', the low byte counts the peers (255: the device that behaves).
zarvo::emulator::device_profile peer_profile(unsigned index, std::uint64_t claimed = 0)
{
    zarvo::emulator::device_profile profile = zarvo::emulator::device_profile::network_device();
    profile.id =
        0x40000000u | (static_cast<std::uint32_t>(::getpid()) & 0x3FFFFFu) << 8 | (index & 0xFFu);
    if (claimed != 0)
        profile.id = claimed;
    return profile;
}

struct trickle_pace {
    std::size_t bytes = 1000;
    std::chrono::milliseconds interval{2000};
};

// One line on standard output from a serving thread, in one write, so it
// never splits an answer line of the command loop (which flushes each).
void write_line(const std::string& text)
{
    const std::string line = text + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0)
        std::perror("write");
}

// A network peer that plays mode on every connection (none: the device).
struct hostile_peer {
    hostile_peer(zarvo::emulator::hostile_mode mode, unsigned index, const trickle_pace& pace = {},
                 std::uint64_t claimed = 0)
        : model(peer_profile(index, claimed))
        , handler(model)
        , front(model.profile().serial(), handler)
    {
        set_up(front, mode, pace);
        if (mode == zarvo::emulator::hostile_mode::trickled_user_database) {
            second =
                std::make_unique<zarvo::emulator::tcp_front_end>(model.profile().serial(), handler);
            set_up(*second, mode, pace);
        }
    }
    void set_up(zarvo::emulator::tcp_front_end& f, zarvo::emulator::hostile_mode mode,
                const trickle_pace& pace)
    {
        f.set_recording(false);
        f.set_hostile(mode);
        f.set_trickle_pace(pace.bytes, pace.interval);
        f.set_trickle_started(
            [serial = model.profile().serial()] { write_line("trickling " + serial); });
    }
    std::string line(const char* kind) const
    {
        std::string text = std::string(kind) + " " +
                           std::to_string(ntohs(front.address().sin6_port)) + " " +
                           model.profile().serial();
        if (second)
            text += " " + std::to_string(ntohs(second->address().sin6_port));
        return text;
    }
    zarvo::emulator::device_model model;
    zarvo::emulator::model_handler handler;
    zarvo::emulator::tcp_front_end front;
    std::unique_ptr<zarvo::emulator::tcp_front_end> second;
};

} // namespace

int main(int argc, char** argv)
{
    std::string hid_dir;
    std::optional<zarvo::emulator::hostile_mode> mode;
    unsigned long peers = 1;
    trickle_pace pace;
    bool network_device = false;
    std::uint64_t claimed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool valued = i + 1 < argc;
        if (option == "--help") {
            std::cout << zarvo::emulator::help_text();
            return 0;
        }
        if (option == "--hid-dir" && valued) {
            hid_dir = argv[++i];
        } else if (option == "--hostile-tcp" && valued) {
            mode = zarvo::emulator::hostile_mode_named(argv[++i]);
            if (!mode || *mode == zarvo::emulator::hostile_mode::none)
                return usage();
        } else if (option == "--peers" && valued) {
            char* end = nullptr;
            peers = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || peers < 1 || peers > 255)
                return usage();
        } else if (option == "--trickle-pace" && i + 2 < argc) {
            char* end = nullptr;
            pace.bytes = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || pace.bytes < 1)
                return usage();
            pace.interval = std::chrono::milliseconds(std::strtoul(argv[++i], &end, 10));
            if (*end != '\0')
                return usage();
        } else if (option == "--network-device") {
            network_device = true;
        } else if (option == "--claim" && valued) {
            char* end = nullptr;
            claimed = std::strtoull(argv[++i], &end, 16);
            if (*end != '\0' || claimed == 0 || claimed > 0xFFFFFFFFull)
                return usage();
        } else {
            return usage();
        }
    }
    if (hid_dir.empty() || (peers != 1 && !mode) || (claimed != 0 && !network_device))
        return usage();
    std::vector<std::unique_ptr<hostile_peer>> hostile;
    for (unsigned i = 0; mode && i < peers; ++i) {
        hostile.push_back(std::make_unique<hostile_peer>(*mode, i, pace));
        std::cout << hostile.back()->line("tcp") << std::endl;
    }
    std::unique_ptr<hostile_peer> device;
    if (network_device) {
        device = std::make_unique<hostile_peer>(zarvo::emulator::hostile_mode::none, 255,
                                                trickle_pace{}, claimed);
        std::cout << device->line("net") << std::endl;
    }

    // A reader that went away must not end the program before it unplugs.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals arrive as readable data beside standard input.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signal_fd < 0) {
        std::perror("signalfd");
        return 1;
    }

    zarvo::emulator::emulator_program program(hid_dir);
    std::string pending;
    for (bool done = false; !done;) {
        // The devices' own doings (restarts, held reads) between commands.
        const int wait_ms = program.run_pending();
        pollfd fds[3] = {
            {STDIN_FILENO, POLLIN, 0}, {signal_fd, POLLIN, 0}, {program.wake_fd(), POLLIN, 0}};
        if (::poll(fds, 3, wait_ms) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        if (!fds[0].revents)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; !done && (end = pending.find('\n')) != std::string::npos;) {
            const std::string answer = program.run(pending.substr(0, end), done);
            pending.erase(0, end + 1);
            if (!answer.empty())
                std::cout << answer << std::endl;
        }
    }
    ::close(signal_fd);
    // The program's destruction unplugs every device.
    return 0;
}
