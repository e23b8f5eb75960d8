// The slots with which pages drop the handlers they connected to the
// bridge's result signals.
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"

#include <QMetaMethod>

// Drops every connection of each named signal. It scans only the methods this class adds, starting
// at methodOffset, so QObject's own signals are never touched, and every overload with a matching
// name is disconnected. A null receiver with an empty method removes all receivers at once. A name
// with no matching signal is skipped silently.
void JsObjectPrivate::disconnectSignals(std::initializer_list<const char*> signalNames)
{
    const QMetaObject* meta = q->metaObject();
    for (const char* name : signalNames) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                QObject::disconnect(q, method, nullptr, QMetaMethod());
        }
    }
}

void JsObject::SLOT_disconnectReadSignals()
{
    // SIGNAL_fail is shared by several groups. Dropping it here also drops the fail handlers a
    // page connected for writes, merges or other requests.
    d->disconnectSignals({"SIGNAL_challengeTokenReceived", "SIGNAL_fileRead", "SIGNAL_fail"});
}

void JsObject::SLOT_disconnectWriteSignals()
{
    d->disconnectSignals({"SIGNAL_fileWritten", "SIGNAL_fail"});
}

void JsObject::SLOT_disconnectMergeSignals()
{
    d->disconnectSignals({"SIGNAL_fileMerged", "SIGNAL_fail"});
}

void JsObject::SLOT_disconnectFWUpdateSignals()
{
    d->disconnectSignals({"SIGNAL_fwUpdateDone", "SIGNAL_fail", "SIGNAL_firmwareDataCopied",
                          "SIGNAL_backupDone", "SIGNAL_backupRevertDone",
                          "SIGNAL_continueWithDevice"});
}

void JsObject::SLOT_disconnectTimesetSignals()
{
    d->disconnectSignals({"SIGNAL_tcTimesSet", "SIGNAL_tcTimesGet", "SIGNAL_fail"});
}

void JsObject::SLOT_disconnectDirSignals()
{
    d->disconnectSignals(
        {"SIGNAL_dirCreated", "SIGNAL_fail", "SIGNAL_returnFreeSpace", "SIGNAL_cleanupDone"});
}

void JsObject::SLOT_disconnectEntriesSignal()
{
    d->disconnectSignals({"SIGNAL_entriesReceived", "SIGNAL_fail"});
}

void JsObject::SLOT_disconnectBatterySignals()
{
    // This group has no SIGNAL_fail, so fail handlers stay connected.
    d->disconnectSignals({"SIGNAL_batteryStatusReceived"});
}

void JsObject::SLOT_disconnectGetSubdirsSignals()
{
    d->disconnectSignals({"SIGNAL_returnSubdirs"});
}

void JsObject::SLOT_disconnectGetDailyEntriesSignals()
{
    d->disconnectSignals({"SIGNAL_returnDailyEntries"});
}

void JsObject::SLOT_disconnectRemoveSignals()
{
    d->disconnectSignals({"SIGNAL_entriesRemoved", "SIGNAL_fail"});
}
