#pragma once

#include "connectlib/export.h"

#include <mutex>

namespace ConnectLib {

// The firmware folder lock (firmware_lock.h) for code outside the library:
// the program stores a downloaded firmware archive in the folder every
// device shares, which an update empties and a copy reads. Held while the
// object lives (or until unlock). Taking it waits for a running update, copy
// or staging, which may take minutes: never on the user interface's thread
// (try_to_lock never waits).
class KTLIB_EXPORT FirmwareFolderLock {
public:
    FirmwareFolderLock();
    explicit FirmwareFolderLock(std::try_to_lock_t);
    ~FirmwareFolderLock();
    FirmwareFolderLock(const FirmwareFolderLock&) = delete;
    FirmwareFolderLock& operator=(const FirmwareFolderLock&) = delete;

    bool ownsLock() const { return m_lock.owns_lock(); }
    void unlock();

private:
    std::unique_lock<std::mutex> m_lock;
};

} // namespace ConnectLib
