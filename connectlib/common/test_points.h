#pragma once

// Places where a test may stop a library thread, standing for its preemption
// there (library-internal; exported for the tests, not for clients). With no
// observer set, reaching a place does nothing.

#include "connectlib/export.h"

namespace ConnectLib {

enum class TestPoint {
    // A worker's device call has released the device lock and still holds
    // its session pointer.
    DeviceLockReleased,
    // A session guard is about to be emptied (it waits for the use in
    // progress first).
    GuardEmptying,
    // The listener adapter's disconnected is entered.
    SessionDisconnecting,
};

using TestPointObserver = void (*)(TestPoint point);

// Replaces the observer; null (the default) observes nothing.
KTLIB_EXPORT void setTestPointObserver(TestPointObserver observer);
void reachTestPoint(TestPoint point);

} // namespace ConnectLib
