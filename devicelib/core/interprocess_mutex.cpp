#include "devicelib/core/interprocess_mutex.h"

#include "devicelib/errors/system_errors.h"
#include "devicelib/platform/shm_object.h"
#include "devicelib/platform/thread_id.h"
#include "devicelib/trace/trace.h"

#include <boost/interprocess/exceptions.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace zarvo::core {

namespace {

// Layout of the 24-byte object, little-endian.
constexpr std::uint64_t state_offset = 0;
constexpr std::uint64_t lock_word_offset = 8;
constexpr std::uint64_t object_size = 24;

constexpr std::uint32_t state_uninitialised = 0;
constexpr std::uint32_t state_initialising = 1;
constexpr std::uint32_t state_initialised = 2;
constexpr std::uint32_t no_owner = 0xFFFFFFFF;

// How long an opener waits for someone else's initialisation to finish.
constexpr std::chrono::milliseconds initialisation_timeout(1000);

// How often one attempt opens the name again when the object it locked is no
// longer the one named; only someone replacing the object over and over
// needs more, and then the device counts as held elsewhere.
constexpr int reopen_limit = 8;

void encode(std::uint32_t value, unsigned char* out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool write_u32(platform::shm_object& object, std::uint64_t offset, std::uint32_t value)
{
    unsigned char bytes[4];
    encode(value, bytes);
    return object.write(offset, bytes, sizeof bytes);
}

// Lock word, count and owner, written in one call.
bool write_holder(platform::shm_object& object, std::uint32_t lock_word, std::uint32_t count,
                  std::uint32_t owner)
{
    unsigned char bytes[12];
    encode(lock_word, bytes);
    encode(count, bytes + 4);
    encode(owner, bytes + 8);
    return object.write(lock_word_offset, bytes, sizeof bytes);
}

// What an object's bytes say about its initialisation. Nothing in them is
// trusted: whatever is not a finished one is initialised again.
struct inspection {
    bool ready = false;
    // Why it needs a repair; empty for a new or half-initialised object.
    std::string damage;
};

inspection inspect(const platform::shm_object& object)
{
    const std::uint64_t size = object.size();
    if (size == 0)
        return {};
    if (size < object_size)
        return {false, "shorter than its layout, " + std::to_string(size) + " bytes"};
    unsigned char bytes[4] = {};
    if (object.read(state_offset, bytes, sizeof bytes) != sizeof bytes)
        return {false, "state unreadable"};
    std::uint32_t state = 0;
    for (int i = 3; i >= 0; --i)
        state = (state << 8) | bytes[i];
    if (state == state_initialised)
        return {true, {}};
    if (state == state_uninitialised || state == state_initialising)
        return {};
    return {false, "unknown state " + std::to_string(state)};
}

// Runs under the object's kernel lock, so it never overlaps another
// initialisation, and may be repeated after a creator died half-way. A
// damaged object is brought back to the layout's size as well.
void initialise(platform::shm_object& object, bool damaged)
{
    if (damaged || object.size() < object_size)
        object.resize(object_size);
    if (!write_u32(object, state_offset, state_initialising) ||
        !write_holder(object, 0, 0, no_owner) ||
        !write_u32(object, state_offset, state_initialised))
        throw std::runtime_error("Failed to initialise the session lock object.");
}

bool try_lock_for(platform::shm_object& object, std::chrono::milliseconds timeout)
{
    // Bounded polling: only openers of an uninitialised object get here, and
    // the kernel offers no timed wait for this lock.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (object.try_lock())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

// The kernel refused the lock for a reason other than another holder (no
// lock records left, say): the caller gets the library's error, with the
// system's reason, instead of a foreign one.
[[noreturn]] void refused(const char* function, const std::system_error& e)
{
    ZARVO_TRACE(function, "The device lock failed: %s", e.what());
    throw insufficient_permissions(std::string(e.what()));
}

struct opening {
    std::unique_ptr<platform::shm_object> object;
    // Another user's object closed to us, or another program holds up its
    // initialisation: the device is held elsewhere, not refused to us.
    bool held_elsewhere = false;
    std::string reason;
};

// function names the caller in the repair's trace line.
opening open_object(const std::string& name, std::chrono::milliseconds wait, const char* function)
{
    opening result;
    try {
        auto object = std::make_unique<platform::shm_object>(name);
        if (!inspect(*object).ready) {
            if (!try_lock_for(*object, wait)) {
                result.held_elsewhere = true;
                result.reason = "Timed out waiting for the session lock object to be initialised.";
                return result;
            }
            struct unlock_on_exit {
                platform::shm_object& object;
                ~unlock_on_exit() { object.unlock(); }
            } unlock{*object};
            // Looked at again under the lock: another opener may have
            // initialised or repaired it meanwhile.
            const inspection found = inspect(*object);
            if (!found.ready) {
                initialise(*object, !found.damage.empty());
                if (!found.damage.empty())
                    ZARVO_TRACE(function, "Repaired the lock object %s (%s).", name.c_str(),
                                found.damage.c_str());
            }
        }
        result.object = std::move(object);
    } catch (const std::system_error& e) {
        result.held_elsewhere = e.code() == std::errc::permission_denied;
        result.reason = e.what();
    } catch (const std::exception& e) {
        result.reason = e.what();
    }
    return result;
}

// Names whose lock object a mutex of this process is retiring: it holds the
// kernel's lock for a moment to remove the name, and an attempt of another
// lock object of the same device waits that out rather than take this
// process letting go for another program's hold.
class retiring_names {
public:
    void begin(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        names_.insert(name);
    }
    void end(const std::string& name)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            names_.erase(names_.find(name));
            ++ended_;
        }
        changed_.notify_all();
    }
    // Retirements ended so far, taken before an attempt.
    std::uint64_t ended() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return ended_;
    }
    // After an attempt the kernel turned away: true when a retirement of
    // name was under way or one ended since `before`, once it has ended
    // (bounded, though a retirement is only a few system calls).
    bool waited_out(const std::string& name, std::uint64_t before)
    {
        std::unique_lock<std::mutex> guard(mutex_);
        if (names_.count(name) == 0)
            return ended_ != before;
        return changed_.wait_for(guard, std::chrono::seconds(1),
                                 [&] { return names_.count(name) == 0; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<std::string> names_;
    std::uint64_t ended_ = 0;
};

retiring_names& retiring()
{
    static retiring_names names;
    return names;
}

} // namespace

interprocess_mutex::interprocess_mutex(std::string name,
                                       std::unique_ptr<platform::shm_object> object)
    : name_(std::move(name))
    , object_(std::move(object))
{
}

interprocess_mutex::~interprocess_mutex()
{
    if (!object_ || owner_ != 0 || acquiring_)
        return;
    retiring().begin(name_);
    try {
        // Under the kernel's lock no other process is using the object, and
        // any that opened it meanwhile checks the name once it gets the lock.
        if (object_->try_lock()) {
            if (retiring_hook_)
                retiring_hook_();
            if (object_->named())
                object_->remove_name();
        }
    } catch (const std::system_error&) {
        // The kernel refused the lock: the name stays.
    }
    // Closing the descriptor drops the kernel's lock.
    object_.reset();
    retiring().end(name_);
}

bool interprocess_mutex::opened()
{
    if (object_)
        return true;
    // One attempt, no wait: device operations never wait for the lock.
    opening result =
        open_object(name_, std::chrono::milliseconds(0), "zarvo::core::interprocess_mutex::opened");
    object_ = std::move(result.object);
    return object_ != nullptr;
}

bool interprocess_mutex::add_level(std::uint32_t self)
{
    if (owner_ != self)
        return false;
    if (count_ == std::numeric_limits<std::uint32_t>::max())
        throw boost::interprocess::interprocess_exception(
            boost::interprocess::error_info(boost::interprocess::lock_error),
            "Recursion count of the session lock would wrap around.");
    ++count_;
    return true;
}

void interprocess_mutex::hold(std::uint32_t self)
{
    owner_ = self;
    count_ = 1;
    publish(1, 1, self);
}

interprocess_mutex::attempt interprocess_mutex::try_take()
{
    const std::uint32_t self = platform::current_thread_id();
    std::lock_guard<std::mutex> guard(mutex_);
    if (add_level(self))
        return attempt::taken;
    if (owner_ != 0 || acquiring_)
        return attempt::held_here;
    for (int round = 0; round < reopen_limit; ++round) {
        if (!opened())
            return attempt::held_elsewhere;
        const std::uint64_t retired_before = retiring().ended();
        bool taken = false;
        try {
            taken = object_->try_lock();
        } catch (const std::system_error& e) {
            refused("zarvo::core::interprocess_mutex::try_lock", e);
        }
        if (!taken) {
            if (turned_away_hook_)
                turned_away_hook_();
            // A lock object of this process letting go of the device is no
            // other holder: try again once it is gone.
            if (retiring().waited_out(name_, retired_before))
                continue;
            return attempt::held_elsewhere;
        }
        if (object_->named()) {
            hold(self);
            return attempt::taken;
        }
        // Removed, or replaced, since it was opened: the device's lock is
        // whatever the name names now.
        object_.reset();
    }
    return attempt::held_elsewhere;
}

void interprocess_mutex::lock()
{
    const std::uint32_t self = platform::current_thread_id();
    std::unique_lock<std::mutex> guard(mutex_);
    if (add_level(self))
        return;
    for (int round = 0;; ++round) {
        changed_.wait(guard, [this] { return owner_ == 0 && !acquiring_; });
        if (round == reopen_limit || !opened())
            throw system_busy(held_elsewhere_text);
        // This thread waits in the kernel for the whole process; the others
        // wait here, or fail their try-lock as if the lock were held.
        acquiring_ = true;
        guard.unlock();
        bool named = false;
        std::exception_ptr failure;
        try {
            object_->lock();
            named = object_->named();
        } catch (...) {
            failure = std::current_exception();
        }
        guard.lock();
        acquiring_ = false;
        if (!failure && named) {
            hold(self);
            return;
        }
        // As in try_take: the name names another object now, or none.
        object_.reset();
        changed_.notify_all();
        if (failure) {
            guard.unlock();
            try {
                std::rethrow_exception(failure);
            } catch (const std::system_error& e) {
                refused("zarvo::core::interprocess_mutex::lock", e);
            }
        }
    }
}

void interprocess_mutex::unlock() noexcept
{
    const std::uint32_t self = platform::current_thread_id();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (owner_ == self && count_ > 0) {
            if (--count_ == 0) {
                owner_ = 0;
                publish(0, 0, no_owner);
                object_->unlock();
                changed_.notify_all();
            }
            return;
        }
    }
    ZARVO_TRACE("zarvo::core::interprocess_mutex::unlock",
                "Thread %u does not hold the session lock; nothing released.",
                static_cast<unsigned>(self));
}

bool interprocess_mutex::held_by_this_thread() const
{
    const std::uint32_t self = platform::current_thread_id();
    std::lock_guard<std::mutex> guard(mutex_);
    return owner_ == self;
}

void interprocess_mutex::publish(std::uint32_t lock_word, std::uint32_t count,
                                 std::uint32_t owner) noexcept
{
    // Informational only: a failed write changes nothing about who holds it.
    write_holder(*object_, lock_word, count, owner);
}

std::string interprocess_mutex_name(std::uint64_t device_id)
{
    return "libzarvo2-session-" + std::to_string(device_id);
}

std::unique_ptr<interprocess_mutex> create_interprocess_mutex(std::uint64_t device_id)
{
    const std::string name = "/" + interprocess_mutex_name(device_id);
    opening result = open_object(name, initialisation_timeout, "create_interprocess_mutex");
    if (result.object)
        return std::make_unique<interprocess_mutex>(name, std::move(result.object));
    ZARVO_TRACE("create_interprocess_mutex", "%s", result.reason.c_str());
    if (result.held_elsewhere)
        return std::make_unique<interprocess_mutex>(name, nullptr);
    return nullptr;
}

} // namespace zarvo::core
