#pragma once

// Identifying a network device once connected, from its server's greeting
// line. Pure functions of the text, so that they can be fuzzed apart from
// any socket.

#include "devicelib/values/version.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zarvo::dorvane {

struct greeting_identity {
    std::uint64_t device_id = 0;
    version server_version;
};

// The greeting matched whole against greeting_regex(): the id from its eight
// hex digits (never 0) and the server version (never uninitialised).
std::optional<greeting_identity> identify_from_greeting(const std::string& greeting);

// The client's framing takes an 8-bit major number; a larger one is a newer
// server still, so it is clamped rather than narrowed (256 would become 0).
std::uint8_t framing_major(const version& server_version);

} // namespace zarvo::dorvane
