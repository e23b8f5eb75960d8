#pragma once

// What "zarvo_hid_emulator --help" prints: the options, every mode of the
// network peers and the commands.

#include <string>

namespace zarvo::emulator {

std::string help_text();

} // namespace zarvo::emulator
