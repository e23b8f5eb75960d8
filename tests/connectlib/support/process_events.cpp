/*
 * Pumps the calling thread's Qt events in short rounds, each up to 5 ms of events followed by a 1
 * ms sleep. It runs until a condition holds, for a fixed time, or inside the shared quiet-window
 * check.
 */
#include "tests/connectlib/support/process_events.h"

#include "tests/support/quiet_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace ConnectLib::Test {

bool processUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // done() is checked before the first round, so a condition that already holds returns at once
    // without processing any events.
    while (!done()) {
        if (elapsed.elapsed() > limitMs) {
            ADD_FAILURE() << "condition not reached within " << limitMs << " ms";
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void processFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool staysQuietFor(int ms, const std::function<bool()>& happened, const char* what)
{
    return zarvo::test::stays_quiet_for(std::chrono::milliseconds(ms), happened, what, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
}

} // namespace ConnectLib::Test
