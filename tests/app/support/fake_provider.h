/*
 * A test double for the connection provider that records the requests a synchroniser makes and
 * lets the test play the replies. A test registers device ids with addDevice, then runs the code
 * under test, whose slot calls each go through record. record appends to the shared call list and
 * tells the slot whether the id is known. The test inspects calls() or callNames() and may
 * clearCalls() between phases, which keeps the known devices. It then emits the matching SIGNAL_
 * itself, and heard() shows whether the code under test connected to a given signal.
 */
#pragma once

#include "connectlib/types/cp_state_flags.h"
#include "connectlib/types/tc_data.h"
#include "connectlib/types/tc_entry_item.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaMethod>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace RavoSync::Test {

// Stands in for ConnectLib::ConnectionProvider where a synchroniser is
// wired by signature text: the same signals and slots, spelled the same
// (a test holds every one against the provider's meta-object). Each request
// is recorded (name without "SLOT_", arguments); a request for a device id
// not made known is answered before the slot returns, with the answer the
// provider gives an unregistered device. Results are emitted by the tests.
class FakeProvider : public QObject {
    Q_OBJECT
public:
    // name holds the slot name without its prefix, so a call of SLOT_readFile is recorded under
    // "readFile". arguments carries the values passed.
    struct Call {
        QString name;
        QVariantList arguments;
    };

    FakeProvider() = default;

    // Ids are kept in a set, so adding one twice has no further effect.
    void addDevice(quint64 deviceId) { m_known.insert(deviceId); }
    // This returns a reference to the live list. Later slot calls or clearCalls change what it
    // shows, so copy it to keep a snapshot.
    const QList<Call>& calls() const { return m_calls; }
    QStringList callNames() const;
    // Only the recorded calls are dropped; devices made known stay known.
    void clearCalls() { m_calls.clear(); }
    // Whether anything is connected to the signal.
    bool heard(const QMetaMethod& signal) const { return isSignalConnected(signal); }

public slots:
    // This slot alone takes a bare device id instead of a TCData.
    void SLOT_getTCData(qulonglong deviceId);
    // The parameter types must match the provider's exactly. Signature-text connections compare
    // normalised types, so a differing type leaves the connection unmade.
    void SLOT_readFile(ConnectLib::TCData data, QString file);
    void SLOT_writeFile(ConnectLib::TCData data, QString file, QByteArray fileData);
    void SLOT_writeOfflineFileToTC(ConnectLib::TCData data, QString source, QString file,
                                   QByteArray fileData);
    void SLOT_mergeFile(ConnectLib::TCData data, QString file, QByteArray fileData);
    void SLOT_createDirectory(ConnectLib::TCData data, QString path);
    void SLOT_removeEntries(ConnectLib::TCData data, QStringList entryList);
    void SLOT_getEntries(ConnectLib::TCData data, QString rootPath);
    void SLOT_getSubdirectories(ConnectLib::TCData data, QString rootPath);
    void SLOT_getSubdirectoriesWithoutFile(ConnectLib::TCData data, QString rootPath,
                                           QString fileName);
    void SLOT_getDailySubdirectoriesWithoutFile(ConnectLib::TCData data, QString rootPath,
                                                QString fileName);
    void SLOT_getDailyEntries(ConnectLib::TCData data, QString rootPath);
    void SLOT_getCurrentUserData(ConnectLib::TCData data);
    void SLOT_generateChallengeToken(ConnectLib::TCData data, uint userId, QByteArray nonse);
    void SLOT_setTCTimes(ConnectLib::TCData data, QDateTime system, bool trusted, QDateTime local,
                         int timezone);
    void SLOT_getTCTimes(ConnectLib::TCData data);
    void SLOT_readBatteryStatus(ConnectLib::TCData data);
    void SLOT_getFreeSpace(ConnectLib::TCData data);
    void SLOT_cleanupDisk(ConnectLib::TCData data, qulonglong requiredSpace);
    void SLOT_startSync(ConnectLib::TCData data);
    void SLOT_stopSync(ConnectLib::TCData data, bool syncSuccess);
    void SLOT_doReset(ConnectLib::TCData data, bool sleep, bool do_factory_defaults);
    void SLOT_updateFW(ConnectLib::TCData data, QString updateFile, bool makeRoom);
    void SLOT_ZFTP_installUpdate(ConnectLib::TCData data, QString updateFile, bool makeRoom);
    void SLOT_copyFirmwareData(ConnectLib::TCData data, QString path);
    void SLOT_doBackup(ConnectLib::TCData data, QString listOfDirs, QString from, QString to);
    void SLOT_revertBackup(ConnectLib::TCData data, QString backupDir);
    // These two slots carry no TCData, unlike the other requests.
    void SLOT_readOfflineFile(QString file);
    void SLOT_writeOfflineFile(QString file, QByteArray data);

signals:
    // Nothing here emits these signals; tests emit them to stand for the provider's answers.
    void SIGNAL_TCAppeared(ConnectLib::TCData data);
    void SIGNAL_TCIdling(ConnectLib::TCData data);
    void SIGNAL_TCBatteryStatus(ConnectLib::TCData data, int charge);
    void SIGNAL_TCDisappeared(ConnectLib::TCData data);
    void SIGNAL_TCRerouted(ConnectLib::TCData data);
    void SIGNAL_Removed_Dorvane();

    void SIGNAL_TCDataReceived(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_fileRead(ConnectLib::TCData data, QByteArray fileData,
                         ConnectLib::CPStateFlags flags);
    void SIGNAL_fileWrote(ConnectLib::TCData data, qlonglong bytesWritten,
                          ConnectLib::CPStateFlags flags);
    void SIGNAL_fileMerged(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_currentUserDataReceived(ConnectLib::TCData data, QString userPath, uint userId,
                                        qulonglong masterId, ConnectLib::CPStateFlags flags);
    void SIGNAL_entriesReceived(ConnectLib::TCData data, ConnectLib::TCEntryItem rootItem,
                                ConnectLib::CPStateFlags flags);
    void SIGNAL_subdirectoriesReceived(ConnectLib::TCData data, QStringList subdirs,
                                       ConnectLib::CPStateFlags flags);
    void SIGNAL_getDailyEntriesReceived(ConnectLib::TCData data, QStringList entries,
                                        ConnectLib::CPStateFlags flags);
    void SIGNAL_challengeTokenReceived(ConnectLib::TCData data, QString challengeToken,
                                       ConnectLib::CPStateFlags flags);
    // The progress signals carry no TCData, so a receiver cannot tell from them which device they
    // concern.
    void SIGNAL_fwUpdateProgress(int progress, int total, ConnectLib::CPStateFlags flags);
    void SIGNAL_fileWriteProgress(int progress, int total, ConnectLib::CPStateFlags flags);
    void SIGNAL_firmwareUpdated(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_ZFTP_installUpdateComplete(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_firmwareDataCopied(ConnectLib::TCData data, ConnectLib::CPStateFlags states);
    void SIGNAL_tcTimesSet(ConnectLib::TCData data, ConnectLib::CPStateFlags states);
    void SIGNAL_tcTimesGet(ConnectLib::TCData data, QDateTime system, QDateTime local,
                           ConnectLib::CPStateFlags states);
    void SIGNAL_directoryCreated(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_entriesRemoved(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_freeSpaceReceived(ConnectLib::TCData data, qulonglong freeSpace,
                                  ConnectLib::CPStateFlags states);
    void SIGNAL_backupDone(ConnectLib::TCData data, QString backupDir,
                           ConnectLib::CPStateFlags flags);
    void SIGNAL_backupRevertDone(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_cleanupDone(ConnectLib::TCData data, qulonglong freeSpace,
                            ConnectLib::CPStateFlags states);
    void SIGNAL_batteryStatusReceived(ConnectLib::TCData data, int charge,
                                      ConnectLib::CPStateFlags flags);
    void SIGNAL_cancelled(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);
    void SIGNAL_offLineFileRead(QByteArray fileData, ConnectLib::CPStateFlags flags);
    void SIGNAL_offLineFileWrote(ConnectLib::CPStateFlags flags);
    void SIGNAL_resetFailed(ConnectLib::TCData data, ConnectLib::CPStateFlags flags);

private:
    // Records the call; true when its device is known.
    bool record(const char* name, quint64 deviceId, const QVariantList& arguments);

    // Holds the ids registered through addDevice. It only grows for the object's lifetime.
    QSet<quint64> m_known;
    // Holds the recorded requests in the order the slots were called.
    QList<Call> m_calls;
};

} // namespace RavoSync::Test
