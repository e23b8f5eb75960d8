/*
 * Takes and gives back one session's interprocess device lock and tells an observer each step. A
 * per-session lock level is counted up and down, so only the release that reaches level 0 clears a
 * pending cancel. The constructor tells failed and rethrows, leaving nothing held; the destructor
 * traces whatever an observer or connection throws and carries on.
 */
#include "devicelib/core/session_lock.h"

#include "devicelib/core/connection.h"
#include "devicelib/core/core_session.h"
#include "devicelib/core/interprocess_mutex.h"
#include "devicelib/errors/errors.h"
#include "devicelib/trace/trace.h"

#include <exception>

namespace zarvo {

namespace {

session_lock::observer& empty_observer()
{
    // Never destroyed: locks may still be released during process exit.
    static session_lock::observer* const instance = new session_lock::observer;
    return *instance;
}

core::session& implementation(session& s)
{
    // Only this library's sessions carry a device lock and a lock level; any other type is refused
    // before anything is taken.
    auto* found = dynamic_cast<core::session*>(&s);
    if (!found)
        throw invalid_function("session lock needs a session of this library");
    return *found;
}

// The release must complete whatever an observer or connection throws.
template <typename Call>
void guarded(const char* step, Call&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& e) {
        ZARVO_TRACE("zarvo::session_lock::~session_lock", "%s failed: %s", step, e.what());
    } catch (...) {
        ZARVO_TRACE("zarvo::session_lock::~session_lock", "%s failed.", step);
    }
}

} // namespace

session_lock::observer::~observer() = default;
void session_lock::observer::acquiring(session&, std::uint32_t) {}
void session_lock::observer::acquired(session&, std::uint32_t) {}
void session_lock::observer::failed(session&, std::uint32_t) {}
void session_lock::observer::releasing(session&, std::uint32_t) {}
void session_lock::observer::released(session&, std::uint32_t) {}

session_lock::session_lock(session& session, std::uint32_t flags)
    : session_lock(session, empty_observer(), flags)
{
}

session_lock::session_lock(session& s, observer& o, std::uint32_t flags)
    : hold_(s)
    , session_(&s)
    , observer_(&o)
    , flags_(flags)
{
    core::session& impl = implementation(s);
    observer_->acquiring(s, impl.lock_level().load());
    core::interprocess_mutex* lock = impl.device_lock();
    if (!lock) {
        observer_->failed(s, flags_);
        throw insufficient_permissions();
    }
    // Starts as taken so that the waiting path, which yields no result, passes the check below;
    // try_take overwrites it.
    auto taken = core::interprocess_mutex::attempt::taken;
    try {
        if (flags_ & wait)
            lock->lock();
        else
            taken = lock->try_take();
    } catch (const insufficient_permissions&) {
        observer_->failed(s, flags_);
        throw;
    } catch (const system_busy&) {
        observer_->failed(s, flags_);
        throw;
    }
    // held_elsewhere gets the text naming another program or user; any other refusal is a plain
    // system_busy.
    if (taken != core::interprocess_mutex::attempt::taken) {
        observer_->failed(s, flags_);
        if (taken == core::interprocess_mutex::attempt::held_elsewhere)
            throw system_busy(core::held_elsewhere_text);
        throw system_busy();
    }
    // fetch_add returns the old value, so the first lock, from 0, reports level 1.
    const std::uint32_t level = impl.lock_level().fetch_add(1) + 1;
    try {
        observer_->acquired(s, level);
    } catch (...) {
        impl.lock_level().fetch_sub(1);
        lock->unlock();
        throw;
    }
}

session_lock::~session_lock()
{
    core::session& impl = static_cast<core::session&>(*session_);
    core::interprocess_mutex& lock = *impl.device_lock();
    // Returning here skips every later step, so the observer is not told and the level is not
    // changed.
    if (!lock.held_by_this_thread()) {
        // Made on another thread: releasing here would free nothing of ours.
        ZARVO_TRACE("zarvo::session_lock::~session_lock",
                    "Released on a thread that does not hold the session lock; nothing released.");
        return;
    }
    guarded("releasing", [&] { observer_->releasing(*session_, impl.lock_level().load()); });
    // fetch_sub returns the old value, so releasing from level 1 gives 0, the last release.
    const std::uint32_t level = impl.lock_level().fetch_sub(1) - 1;
    // This is the mutex a cancel takes, so no cancel runs between reading the current connection
    // and resetting it.
    boost::lock_guard<boost::mutex> guard(impl.cancel_mutex());
    core::connection* current = impl.current_for_cancel();
    if (current && level == 0 && !(flags_ & keep_cancel))
        guarded("reset_cancel", [&] { current->reset_cancel(); });
    // The guard lives to the end of the destructor, so released is told after the device lock is
    // freed but still under the cancel mutex.
    lock.unlock();
    guarded("released", [&] { observer_->released(*session_, level); });
}

} // namespace zarvo
