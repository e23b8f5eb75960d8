// The pages' language packages for the device: the slots, and the
// staging's end, which hands the staged package to the synchroniser's copy.
#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/language_packages.h"
#include "app/bridge/web_transfers.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"
#include "connectlib/common/language_staging.h"

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

// The one folder the device's worker is asked to copy, and only after a staging succeeded for the
// window's device.
const QString packageFolder = QStringLiteral("/SYS");

} // namespace

// Without a device nothing is removed and the page gets false; otherwise the other languages are
// removed for the window's device only.
bool JsObject::SLOT_deleteUnwantedLangfiles(QString path, QStringList langs)
{
    const std::optional<quint64> deviceId = d->deviceId();
    if (!deviceId) {
        logLine(QStringLiteral("Language folder refused, the window has no device: ") + path);
        return false;
    }
    return ConnectLib::LanguageStaging::removeOtherLanguages(*deviceId, path, langs);
}

void JsObject::SLOT_copyLangsToLocal(QString langResourceFileName, QStringList langs)
{
    std::optional<ConnectLib::CPStateFlags> refusal;
    const std::optional<quint64> deviceId = d->deviceId();
    // Only a plain name is refused here; a name that is not plain goes on to copy, which refuses
    // it first with its own log line, so deviceId 0 never reaches the staging.
    if (!deviceId && ConnectGlobals::isPlainFileName(langResourceFileName)) {
        logLine(QStringLiteral("Language package refused, the window has no device: ") +
                langResourceFileName);
        refusal = ConnectLib::INVALID_PARAMETER;
    } else {
        refusal = d->languages->copy(langResourceFileName, langs, deviceId.value_or(0),
                                     d->deviceFreeSpace, d->web->localBuffer());
    }
    // A refusal is reported to the page at once; with none, languagesStaged reports the outcome
    // later.
    if (refusal)
        d->languageCopyFailed(*refusal);
}

void JsObjectPrivate::languagesStaged(quint64 stagedFor, ConnectLib::CPStateFlags flags)
{
    if (flags != ConnectLib::OK) {
        languageCopyFailed(flags);
        return;
    }
    // The copy goes to the window's device: the files must be its own.
    if (deviceId() != stagedFor) {
        logLine(QStringLiteral("Language package not copied: the window's device changed."));
        languageCopyFailed(ConnectLib::TC_NOT_FOUND);
        return;
    }
    // A closing window neither copies nor signals the page.
    if (closing) {
        logLine(QStringLiteral("Language package not copied: the window is closing."));
        return;
    }
    // Set before the copy is asked for, so its write progress already shows no message texts;
    // copyEnded clears it when the copy's result arrives.
    languages->setCopyOngoing(true);
    emit requests->SIGNAL_copyFirmwareData(packageFolder);
}

void JsObjectPrivate::languageCopyFailed(ConnectLib::CPStateFlags flags)
{
    // Any failure also ends a copy flagged as ongoing, before the page hears the flags as text.
    languages->copyEnded();
    emit q->SIGNAL_firmwareDataCopied(Common::stringFromStateFlags(flags));
}
