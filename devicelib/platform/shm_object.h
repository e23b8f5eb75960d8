#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct flock;

namespace zarvo::platform {

// The system call that takes and drops the object's lock, fcntl(2) by
// default. Tests replace it to make the lock fail; null restores fcntl.
using lock_call = int (*)(int fd, int command, struct flock* lock);
void set_lock_call(lock_call call);

// A named POSIX shared-memory object used as a small record file. It is
// never mapped: the object may be world-writable and can be truncated by
// anyone, so fields are read and written with pread/pwrite only.
//
// The object also carries an exclusive lock that belongs to this object's
// open file description: the kernel drops it when the descriptor is closed
// or the process dies, and it excludes every other descriptor of the same
// object, also within one process.
//
// The name may come to name another object (removed and made again by
// another process, or replaced by its owner): named() tells, comparing the
// entry under /dev/shm, where the C library keeps these objects, with the
// object held.
class shm_object {
public:
    // Opens the object `name` ("/..."), creating it when it does not exist.
    // A new object gets mode 0666 regardless of the umask. The descriptor is
    // close-on-exec. Throws std::system_error.
    explicit shm_object(const std::string& name);
    ~shm_object();

    shm_object(const shm_object&) = delete;
    shm_object& operator=(const shm_object&) = delete;

    // Whether this call created the object.
    bool created() const { return created_; }

    // Whether the name still names this very object (same device and inode;
    // a link or anything else put in its place does not).
    bool named() const noexcept;
    // Removes the name; false when that fails. Removers hold the object's
    // lock and check named() first, so no remover takes away a name that
    // another process's object has been given since.
    bool remove_name() noexcept;

    // Current size in bytes. Throws std::system_error.
    std::uint64_t size() const;
    // Grows or shrinks the object. Throws std::system_error.
    void resize(std::uint64_t size);

    // Reads up to n bytes at offset; returns how many were read (fewer at the
    // end of the object, 0 on error).
    std::size_t read(std::uint64_t offset, void* data, std::size_t n) const noexcept;
    // Writes n bytes at offset; returns whether all of them were written.
    bool write(std::uint64_t offset, const void* data, std::size_t n) noexcept;

    // One attempt at the exclusive lock. Throws std::system_error on failures
    // other than contention.
    bool try_lock();
    // Blocks in the kernel until the exclusive lock is taken.
    void lock();
    void unlock() noexcept;

private:
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

} // namespace zarvo::platform
