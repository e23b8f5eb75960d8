// Entry point of the ktlib tests. Each test runs in its own process (with
// folders of its own from its start: tests/support/own_folders.cpp), under a
// QCoreApplication, which, under ThreadSanitizer, shows the checker how Qt
// hands data between threads.
#include "tests/connectlib/support/qt_handover.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        ConnectLib::Test::TestApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
