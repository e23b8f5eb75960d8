/*
 * Keeps the process-wide hold observer in an atomic function pointer and forwards each hold moment
 * to it, doing nothing while none is set.
 */
#include "devicelib/core/hold_observer.h"

#include <atomic>

namespace zarvo::core {
namespace {

std::atomic<hold_observer> current_observer{nullptr};

} // namespace

void set_hold_observer(hold_observer observer) noexcept
{
    current_observer.store(observer);
}

void observe_hold(std::uintptr_t session, const char* holder, hold_moment moment) noexcept
{
    // Loaded once, so a concurrent replacement cannot change the pointer between the test and the
    // call.
    if (const hold_observer observer = current_observer.load())
        observer(session, holder, moment);
}

} // namespace zarvo::core
