#pragma once

#include <chrono>
#include <functional>

namespace zarvo::test {

// The one fixed wait a test may make: a window that shows something does
// NOT happen (a request never sent, a thread that stays blocked, a state
// that stays). Never to wait FOR something: that is a bounded wait on its
// condition (latch, eventually, a harness's waitFor).
//
// Checks happened() all through the window and once at its end, calling pump
// between the checks when given (a Qt test processes its events there).
// False, with a test failure naming what, as soon as happened() holds; true
// when the window stayed quiet.
bool stays_quiet_for(std::chrono::milliseconds window, const std::function<bool()>& happened,
                     const char* what, const std::function<void()>& pump = {});

} // namespace zarvo::test
