/*
 * Turns a server's greeting line into a device id and server version, and fits a version's major
 * number into the client's 8-bit framing field. Both depend only on their arguments.
 */
#include "devicelib/dorvane/device_identity.h"

#include "devicelib/core/device_id.h"
#include "devicelib/dorvane/zftp_client.h"

#include <boost/regex.hpp>

#include <algorithm>

namespace zarvo::dorvane {

std::optional<greeting_identity> identify_from_greeting(const std::string& greeting)
{
    boost::smatch groups;
    try {
        if (!boost::regex_match(greeting, groups, greeting_regex()))
            return std::nullopt;
    } catch (const std::runtime_error&) {
        return std::nullopt; // the matcher gave up on a pathological text
    }
    greeting_identity found;
    found.device_id = core::device_id_from_serial(groups[3].str());
    found.server_version = version(groups[1].str());
    // A greeting that matches but gives a zero id or an unparsed version is refused, the same as
    // one that does not match.
    if (found.device_id == 0 || found.server_version.is_uninitialized())
        return std::nullopt;
    return found;
}

std::uint8_t framing_major(const version& server_version)
{
    return static_cast<std::uint8_t>(std::min(server_version.major(), 255u));
}

} // namespace zarvo::dorvane
