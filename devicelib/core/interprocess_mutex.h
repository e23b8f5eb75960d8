#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zarvo::platform {
class shm_object;
}

namespace zarvo::core {

// The cross-process lock of one device, recursive per thread.
//
// Exclusion between processes (and between two lock objects of one device in
// the same process) is the kernel's lock on the shared-memory object, taken by
// a thread's outermost level and dropped by its last one; the kernel also
// drops it when the holding process dies. Owner and recursion count live in
// this process under a small mutex. The object's fields only show who holds
// the device; they are written, never trusted: any user may write them, so an
// object whose state is not one of the known ones, or that is shorter than
// its layout, is initialised again under the kernel's lock, with one trace
// line saying its lock was repaired.
//
// The object goes with the lock: destroying it (the core retires a session
// when its last connection is withdrawn, whether or not the device was ever
// shown) removes the name, but only under the object's kernel lock and only
// when the name still names the object locked. An object another process
// holds stays, and so does whatever was put in its place. A process may
// still have a removed object open; so each outermost level, once the kernel
// granted it, checks that the name still names the object locked, and when
// it does not lets go and opens the name afresh. Two processes therefore
// never hold two objects of one device, and ids that come and go leave
// nothing behind. The kernel's lock a retiring object of this process takes
// to remove its name is no other holder: an attempt it turned away waits
// for that retirement to end and tries again.
class interprocess_mutex {
public:
    // What one attempt found.
    enum class attempt { taken, held_here, held_elsewhere };

    // The lock of the object `name` ("/libzarvo2-session-<id>"), opened
    // already, or, when object is null (another user's object closed to us,
    // or one whose first initialisation another program holds up), opened at
    // each attempt, which counts as held elsewhere while that fails.
    interprocess_mutex(std::string name, std::unique_ptr<platform::shm_object> object);
    // Removes the name as said above; a lock this process holds or waits for
    // is left alone.
    ~interprocess_mutex();

    interprocess_mutex(const interprocess_mutex&) = delete;
    interprocess_mutex& operator=(const interprocess_mutex&) = delete;

    // One attempt; true when the calling thread now holds one more level.
    // Fails while another thread of this process holds the lock or waits for
    // another process's hold. A count that would pass 0xFFFFFFFF raises
    // boost::interprocess::interprocess_exception and takes nothing. A kernel
    // refusal other than another holder raises zarvo::insufficient_permissions
    // with the system's reason (traced).
    bool try_lock() { return try_take() == attempt::taken; }
    // try_lock, telling a hold of this process (another thread's, or one
    // waiting for another process) from one of another process or user.
    attempt try_take();
    // Waits until the calling thread holds one more level. Fails as try_lock;
    // an object that still cannot be opened raises zarvo::system_busy with
    // held_elsewhere_text instead of waiting.
    void lock();
    // Releases one level. A thread that holds no level changes nothing; the
    // call is traced.
    void unlock() noexcept;

    bool held_by_this_thread() const;

    // Tests' seams, set before the object is shared. The retiring hook runs
    // in the destructor while the object holds the kernel's lock to remove
    // its name; the turned-away hook runs when the kernel refused an attempt,
    // before the attempt looks for a retirement to wait out (under the small
    // mutex: it must not call this object).
    void set_retiring_hook(std::function<void()> hook) { retiring_hook_ = std::move(hook); }
    void set_turned_away_hook(std::function<void()> hook) { turned_away_hook_ = std::move(hook); }

private:
    bool add_level(std::uint32_t self);
    // Under mutex_: whether the object is open, opening it when it is not.
    bool opened();
    // Under mutex_, with the kernel's lock granted: the calling thread holds
    // the first level.
    void hold(std::uint32_t self);
    void publish(std::uint32_t lock_word, std::uint32_t count, std::uint32_t owner) noexcept;

    const std::string name_;
    std::unique_ptr<platform::shm_object> object_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t owner_ = 0; // thread id of the holder in this process, 0 for none
    std::uint32_t count_ = 0;
    bool acquiring_ = false; // a thread of this process waits for the kernel lock
    std::function<void()> retiring_hook_;
    std::function<void()> turned_away_hook_;
};

// The text of zarvo::system_busy when another program or user holds the
// device, or keeps its lock object from us.
inline constexpr char held_elsewhere_text[] = "Another program or user holds the device.";

// "libzarvo2-session-" followed by the device id in decimal.
std::string interprocess_mutex_name(std::uint64_t device_id);

// Opens (or creates) the lock object of a device, repairing it when it
// needs it. An object another user created closed to us (EACCES), or whose
// first initialisation does not end in time because another program holds
// it, gives a lock that opens it later (see the constructor). Returns null
// when opening fails otherwise (something not a shared-memory object under
// the name, say). Each failure is one trace line with the reason.
std::unique_ptr<interprocess_mutex> create_interprocess_mutex(std::uint64_t device_id);

} // namespace zarvo::core
