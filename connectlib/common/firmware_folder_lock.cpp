/*
 * Holds the shared firmware folder mutex for this object's lifetime, waiting for it or, with
 * try_to_lock, taking it only when free.
 */
#include "connectlib/common/firmware_folder_lock.h"

#include "connectlib/common/firmware_lock.h"

namespace ConnectLib {

FirmwareFolderLock::FirmwareFolderLock()
    : m_lock(firmwareFolderMutex())
{
}

FirmwareFolderLock::FirmwareFolderLock(std::try_to_lock_t)
    : m_lock(firmwareFolderMutex(), std::try_to_lock)
{
}

FirmwareFolderLock::~FirmwareFolderLock() = default;

void FirmwareFolderLock::unlock()
{
    // After a failed try or an earlier unlock nothing is owned, and unlocking would throw.
    if (m_lock.owns_lock())
        m_lock.unlock();
}

} // namespace ConnectLib
