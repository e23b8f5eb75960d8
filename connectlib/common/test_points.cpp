/*
 * Keeps one process-wide observer in an atomic, so a test can replace it while library threads
 * reach test points.
 */
#include "connectlib/common/test_points.h"

#include <atomic>

namespace ConnectLib {

namespace {
std::atomic<TestPointObserver> testPointObserver{nullptr};
} // namespace

void setTestPointObserver(TestPointObserver observer)
{
    testPointObserver.store(observer);
}

void reachTestPoint(TestPoint point)
{
    if (const TestPointObserver observer = testPointObserver.load())
        observer(point);
}

} // namespace ConnectLib
