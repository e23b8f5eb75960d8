// Results and device events of the provider: filtered by device, turned
// into the forms the pages take, handed to the bridge. The flags pass
// unjudged; the bridge decides.
#include "app/bridge/jsobject.h"
#include "app/synchronizer/data_synchronizer.h"
#include "connectlib/common/common.h"

using ConnectLib::CPStateFlags;
using ConnectLib::TCData;

// Results pass on only when passesResult accepts their tcData; the file's bytes reach the page as
// Base64 text, which is plain ASCII and so loses nothing through fromLatin1.
void DataSynchronizer::SLOT_fileRead(TCData tcData, QByteArray fileData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_fileRead(status, QString::fromLatin1(fileData.toBase64()));
}

void DataSynchronizer::SLOT_offlineFileRead(QByteArray content, CPStateFlags status)
{
    // A read result with no offline read pending is dropped, so the counter never goes below zero
    // and an extra answer reaches no page.
    if (m_pendingOfflineReads == 0)
        return;
    --m_pendingOfflineReads;
    // The content ends at its first NUL byte: "ab\0cd" is handed on as "ab", and content without a
    // NUL is handed on whole, decoded as UTF-8.
    const int end = content.indexOf('\0');
    m_bridge->SLOT_readFromLocalDone(status,
                                     QString::fromUtf8(end < 0 ? content : content.left(end)));
}

void DataSynchronizer::SLOT_fileWrote(TCData tcData, qlonglong, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_fileWritten(status);
}

void DataSynchronizer::SLOT_offlineFileWrote(CPStateFlags status)
{
    if (m_pendingOfflineWrites == 0)
        return;
    --m_pendingOfflineWrites;
    // The offline write is reported as a device write for m_tcData, so it passes the same
    // passesResult check; SLOT_fileWrote ignores the byte count, so the 1 carries nothing.
    SLOT_fileWrote(m_tcData, 1, status);
}

void DataSynchronizer::SLOT_fileMerged(TCData tcData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_fileMerged(status);
}

// The subdirectory list goes to the bridge directly, not through a signal.
void DataSynchronizer::SLOT_subdirsReceived(TCData tcData, QStringList subdirs, CPStateFlags status)
{
    if (passesResult(tcData))
        m_bridge->SLOT_returnSubdirs(status, subdirs);
}

void DataSynchronizer::SLOT_getDailyEntriesReceived(TCData tcData, QStringList entries,
                                                    CPStateFlags status)
{
    if (passesResult(tcData))
        m_bridge->SLOT_returnDailyEntries(status, entries);
}

void DataSynchronizer::SLOT_entriesReceived(TCData tcData, ConnectLib::TCEntryItem entries,
                                            CPStateFlags flags)
{
    if (!passesResult(tcData))
        return;
    QStringList paths;
    // Only children with a size above zero are listed; an entry with no such child still emits,
    // with an empty list.
    for (int row = 0; row < entries.childCount(); ++row) {
        const ConnectLib::TCEntryItem* child = entries.child(row);
        if (child->size() > 0)
            paths.append(child->absolutePath());
    }
    emit SIGNAL_entriesReceived(paths, flags);
}

void DataSynchronizer::SLOT_entriesRemoved(TCData tcData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_entriesRemoved(status);
}

void DataSynchronizer::SLOT_dirCreated(TCData tcData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_dirCreated(status);
}

void DataSynchronizer::SLOT_freeSpaceReceived(TCData tcData, qulonglong freeSpace,
                                              CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_freeSpaceReceived(freeSpace, status);
}

void DataSynchronizer::SLOT_cleanupDone(TCData tcData, qulonglong freeSpace, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_cleanupDone(freeSpace, status);
}

void DataSynchronizer::SLOT_batteryStatusReceived(TCData tcData, int charge, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_batteryStatusReceived(charge, status);
}

void DataSynchronizer::SLOT_tcTimesSet(TCData tcData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_tcTimesSet(status);
}

void DataSynchronizer::SLOT_tcTimesGet(TCData tcData, QDateTime system, QDateTime local,
                                       CPStateFlags status)
{
    // Both times go out as ISO 8601 text; an invalid QDateTime becomes an empty string.
    if (passesResult(tcData))
        emit SIGNAL_tcTimesGet(system.toString(Qt::ISODate), local.toString(Qt::ISODate), status);
}

// The flags are dropped: only the token reaches the signal.
void DataSynchronizer::SLOT_challengeTokenReceived(TCData tcData, QString challengeToken,
                                                   CPStateFlags)
{
    if (passesResult(tcData))
        emit SIGNAL_challengeTokenReceived(challengeToken);
}

void DataSynchronizer::SLOT_backupDone(TCData tcData, QString backupDir, CPStateFlags flags)
{
    if (passesResult(tcData))
        emit SIGNAL_backupDone(backupDir, flags);
}

void DataSynchronizer::SLOT_backupRevertDone(TCData tcData, CPStateFlags flags)
{
    if (passesResult(tcData))
        emit SIGNAL_backupRevertDone(flags);
}

void DataSynchronizer::SLOT_firmwareDataCopied(TCData tcData, CPStateFlags status)
{
    if (passesResult(tcData))
        emit SIGNAL_firmwareDataCopied(status);
}

// Progress carries no tcData, so it is not filtered by device; it passes only while
// m_firmwarePending is set, and its flags are dropped.
void DataSynchronizer::SLOT_fwUpdateProgress(int progress, int total, CPStateFlags)
{
    if (m_firmwarePending)
        emit SIGNAL_fwUpdateProgress(progress, total);
}

// Gated by the same m_firmwarePending flag as firmware progress, so file-write progress outside a
// firmware update is not passed on.
void DataSynchronizer::SLOT_fileWriteProgress(int progress, int total, CPStateFlags)
{
    if (m_firmwarePending)
        emit SIGNAL_fileWriteProgress(progress, total);
}

void DataSynchronizer::SLOT_firmwareUpdated(TCData tcData, CPStateFlags status)
{
    if (!passesResult(tcData))
        return;
    // The flag is cleared first, so any progress that arrives after the result is no longer passed
    // on.
    m_firmwarePending = false;
    // A successful update restarts the device, which comes back as an event.
    if (status.testFlag(ConnectLib::FW_UPDATE_FAILED))
        m_bridge->SLOT_continueWithDevice(m_tcData.deviceIdAsHexString(), status);
}

void DataSynchronizer::SLOT_ZFTP_installUpdateCompleted(TCData tcData, CPStateFlags status)
{
    if (!passesResult(tcData))
        return;
    m_firmwarePending = false;
    // Unlike SLOT_firmwareUpdated, the bridge is told to continue whatever the status holds.
    m_bridge->SLOT_continueWithDevice(m_tcData.deviceIdAsHexString(), status);
}

// The page waiting for the device's return after its reset hears instead
// that the reset was not done, and where the device's data was kept when it
// may have erased itself.
void DataSynchronizer::SLOT_resetFailed(TCData tcData, CPStateFlags status)
{
    if (!passesResult(tcData))
        return;
    // The id comes from m_tcData, not from the tcData argument.
    const QString hexId = m_tcData.deviceIdAsHexString();
    QString kept;
    // A kept path is given only when BACKUP_KEPT is set and the backup path is non-empty, for
    // example "<backups>/<hexId>"; otherwise kept stays an empty string.
    if (status.testFlag(ConnectLib::BACKUP_KEPT)) {
        const QString backups = ConnectLib::Common::getBackupDataPath();
        if (!backups.isEmpty())
            kept = backups + QLatin1Char('/') + hexId;
    }
    m_bridge->SLOT_resetNotDone(hexId, status, kept);
}

// The page waiting for the device's return after its reset hears at once
// that there was no device to reset.
void DataSynchronizer::SLOT_requestCancelled(TCData tcData, CPStateFlags status)
{
    // Goes through SLOT_resetFailed, so the same passesResult check and the same backup path rule
    // apply.
    SLOT_resetFailed(tcData, status);
}

void DataSynchronizer::SLOT_tcAppeared(TCData tcData)
{
    // Device events use passesEvent, not passesResult.
    if (passesEvent(tcData))
        emit SIGNAL_tcAppeared(tcData);
}

void DataSynchronizer::SLOT_tcRerouted(TCData tcData)
{
    if (passesEvent(tcData))
        emit SIGNAL_tcRerouted(tcData);
}

void DataSynchronizer::SLOT_tcIdling(TCData tcData)
{
    if (passesEvent(tcData))
        emit SIGNAL_tcIdling(tcData);
}

void DataSynchronizer::SLOT_tcBatteryStatus(TCData tcData, int charge)
{
    if (passesEvent(tcData))
        emit SIGNAL_tcBatteryStatus(tcData, charge);
}

void DataSynchronizer::SLOT_tcDisappeared(TCData tcData)
{
    if (!passesEvent(tcData))
        return;
    // A request to a device that left is never answered.
    m_userDataPending = false;
    // The firmware download is cancelled with TC_CONNECTION_LOST before the disappearance is
    // signalled.
    m_bridge->SLOT_cancelFWDownload(ConnectLib::TC_CONNECTION_LOST);
    emit SIGNAL_tcDisappeared(tcData);
}

void DataSynchronizer::SLOT_Removed_Dorvane()
{
    // Passed to the bridge with no device filter.
    m_bridge->SLOT_Removed_Dorvane();
}
