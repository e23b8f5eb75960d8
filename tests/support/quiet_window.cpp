/*
 * Polls happened() until a fixed window ends, reporting a test failure naming what as soon as it
 * holds; it returns true only if the whole window stays quiet.
 */
#include "tests/support/quiet_window.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarvo::test {

bool stays_quiet_for(std::chrono::milliseconds window, const std::function<bool()>& happened,
                     const char* what, const std::function<void()>& pump)
{
    const auto end = std::chrono::steady_clock::now() + window;
    for (;;) {
        if (happened()) {
            ADD_FAILURE() << what << " happened within the quiet window of " << window.count()
                          << " ms";
            return false;
        }
        // The deadline is checked after happened(), so the window's end still gets one last check
        // before returning true.
        if (std::chrono::steady_clock::now() >= end)
            return true;
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace zarvo::test
