/*
 * Checks that identify_from_greeting reads a device id and server version out of a server
 * greeting, or refuses it. Each greeting_case row is built with greeting() and run through one
 * parameterised test. A row whose id is 0 expects no value, and its version and framing are then
 * ignored. Rows cover a lower-case hex id, a pre-release suffix, an all-ones id, and refusals for
 * id zero, a short id, a kept line end and other servers.
 */
#include "devicelib/dorvane/device_identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zarvo::dorvane {
namespace {

struct greeting_case {
    const char* label;
    std::string greeting;
    std::uint64_t id; // 0: refused
    const char* version;
    unsigned framing;
};

class greeting_identity_test : public ::testing::TestWithParam<greeting_case> {};

TEST_P(greeting_identity_test, gives_id_and_version_or_refuses)
{
    const greeting_case& row = GetParam();
    auto found = identify_from_greeting(row.greeting);
    // An id of 0 can never be a valid expectation, since the id_zero row itself must be refused.
    if (row.id == 0) {
        EXPECT_FALSE(found.has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->device_id, row.id);
    EXPECT_EQ(found->server_version.string(), row.version);
    // The 256.0 row expects 255, so the framing major saturates at the eight-bit maximum instead
    // of wrapping to 0.
    EXPECT_EQ(framing_major(found->server_version), row.framing);
}

std::string greeting(const std::string& version, const std::string& id)
{
    return "Zarvo FTP server version " + version + " at " + id + ".";
}

INSTANTIATE_TEST_SUITE_P(
    greetings, greeting_identity_test,
    ::testing::Values(
        greeting_case{"newer", greeting("2.0.5", "0000012A"), 0x12A, "2.0.5", 2},
        greeting_case{"specifier", greeting("2.0.5-beta", "0000012a"), 0x12A, "2.0.5-beta", 2},
        greeting_case{"older", greeting("1.4", "C0FFEE01"), 0xC0FFEE01, "1.4", 1},
        greeting_case{"major_above_8_bits", greeting("256.0", "00000001"), 1, "256.0", 255},
        greeting_case{"all_ones", greeting("3.1.0", "FFFFFFFF"), 0xFFFFFFFF, "3.1.0", 3},
        greeting_case{"id_zero", greeting("2.0.5", "00000000"), 0, "", 0},
        greeting_case{"version_without_number", greeting("..", "0000012A"), 0, "", 0},
        greeting_case{"short_id", greeting("2.0.5", "12A"), 0, "", 0},
        greeting_case{"line_end_kept", greeting("2.0.5", "0000012A") + "\r\n", 0, "", 0},
        greeting_case{"line_end_only", "\r\n", 0, "", 0},
        greeting_case{"other_server", "FTP server ready.", 0, "", 0},
        greeting_case{"empty", "", 0, "", 0}),
    [](const auto& info) { return info.param.label; });

} // namespace
} // namespace zarvo::dorvane
