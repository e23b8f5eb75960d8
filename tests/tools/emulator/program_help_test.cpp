// The emulator program's help: it names every mode its network peers play.
#include "tools/emulator/hostile.h"

#include "tests/support/child_program.h"
#include "tests/support/tree_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo::emulator {
namespace {

TEST(emulator_program, HelpNamesEveryMode)
{
    zarvo::test::child_program program(zarvo::test::tree_path(ZARVO_HID_EMULATOR_PATH), {"--help"});
    // Blank lines and the end read alike: the whole text is far shorter.
    std::string help;
    for (int i = 0; i < 200; ++i)
        help += program.read_line() + "\n";
    EXPECT_EQ(program.wait_exit(), 0);
    for (const hostile_mode mode : hostile_modes())
        EXPECT_NE(help.find("\n  " + hostile_name(mode) + ": "), std::string::npos)
            << hostile_name(mode);
    EXPECT_NE(help.find("--network-device"), std::string::npos);
    EXPECT_NE(help.find("--claim"), std::string::npos);
}

} // namespace
} // namespace zarvo::emulator
