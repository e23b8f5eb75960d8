#pragma once

#include <functional>

namespace ConnectLib::Test {

// Processes the calling thread's events until done() holds; false (and a
// test failure) when it does not within limitMs.
bool processUntil(const std::function<bool()>& done, int limitMs = 20000);
// Processes the calling thread's events for ms milliseconds: a quiet window
// (zarvo::test::stays_quiet_for), only for checking afterwards that
// something did not happen, never to wait for something.
void processFor(int ms);
// The quiet window with this thread's events processed: false (and a test
// failure naming what) as soon as happened() holds within ms milliseconds.
bool staysQuietFor(int ms, const std::function<bool()>& happened, const char* what);

} // namespace ConnectLib::Test
