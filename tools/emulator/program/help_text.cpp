/*
 * Builds the text that --help prints: a fixed block of usage and options, then one line per mode
 * in the table order of hostile_modes, with its name and the summary from the switch here, then
 * the standard-input commands.
 */
#include "tools/emulator/program/help_text.h"

#include "tools/emulator/hostile.h"

#include <sstream>

namespace zarvo::emulator {
namespace {

// One line each; a mode without one does not compile.
const char* summary(hostile_mode mode)
{
    switch (mode) {
    case hostile_mode::none:
        // Never printed, because hostile_modes leaves none out.
        return "";
    case hostile_mode::notification_flood:
        return "greets, then sends idle notifications as fast as the link takes them";
    case hostile_mode::endless_answer:
        return "answers the first request with an answer that never ends";
    case hostile_mode::endless_greeting:
        return "greets with a line that never ends";
    case hostile_mode::silent_after_greeting:
        return "greets, then never answers";
    case hostile_mode::no_greeting:
        return "takes the connection and never sends anything";
    case hostile_mode::new_id_each_connection:
        return "greets with another device id on every connection, then never answers";
    case hostile_mode::error_answer:
        return "greets, answers the first request with an error, then nothing";
    case hostile_mode::trickled_user_database:
        return "serves as a device, but its user database comes a few bytes at a time";
    case hostile_mode::registers_then_silent:
        return "serves until its device information was read, then never answers";
    }
    // Reached only for a value outside the enum's named ones.
    return "";
}

} // namespace

std::string help_text()
{
    std::ostringstream out;
    // The defaults named here (one peer, 1000 bytes every 2000 ms) match the ones main's option
    // parsing starts from, so a change to either needs the other.
    out << "usage: zarvo_hid_emulator --hid-dir DIR [--hostile-tcp MODE [--peers N]\n"
           "                          [--trickle-pace BYTES MS]]\n"
           "                          [--network-device [--claim SERIAL]]\n"
           "\n"
           "Plugs emulated USB devices into DIR, a folder of seam sockets (the program\n"
           "finds them when ZARVO_HID_DIR names it), and plays devices on the local\n"
           "network on ::1, each announced through a line on standard output.\n"
           "\n"
           "  --hid-dir DIR           the seam folder\n"
           "  --hostile-tcp MODE      N network peers that do not behave (\"tcp PORT SERIAL\")\n"
           "  --peers N               how many (1 to 255, 1 by default)\n"
           "  --trickle-pace BYTES MS a trickled answer's pace (1000 every 2000 ms)\n"
           "  --network-device        a network device that behaves (\"net PORT SERIAL\")\n"
           "  --claim SERIAL          that device greets with the id of SERIAL (a USB one's)\n"
           "  --help                  this text\n"
           "\n"
           "Modes of --hostile-tcp:\n";
    // For example: "  error_answer: greets, answers the first request with an error, then
    // nothing".
    for (const hostile_mode mode : hostile_modes())
        out << "  " << hostile_name(mode) << ": " << summary(mode) << "\n";
    // These commands match the list at the top of main.cpp.
    out << "\n"
           "Commands, one a line on standard input, each answered with one line:\n"
           "  plug SERIAL [VID PID], unplug SERIAL [during PATH [REPORTS]], list,\n"
           "  seed SERIAL DIR, cat SERIAL PATH, ls SERIAL PATH, clock SERIAL,\n"
           "  version SERIAL, record SERIAL, writes SERIAL, link SERIAL, quit.\n";
    return out.str();
}

} // namespace zarvo::emulator
