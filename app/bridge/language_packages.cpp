#include "app/bridge/language_packages.h"

#include "app/bridge/download_rules.h"
#include "app/bridge/jsobject.h"
#include "app/bridge/jsobject_p.h"
#include "app/bridge/web_transfers.h"
#include "app/logging/app_log.h"
#include "connectlib/common/common.h"
#include "connectlib/common/language_staging.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <limits>

using ConnectGlobals::logLine;
using ConnectLib::Common;

namespace {

struct Staged {
    ConnectLib::CPStateFlags flags;
    QString failure;
};

} // namespace

LanguagePackages::LanguagePackages() = default;

LanguagePackages::~LanguagePackages() = default;

std::optional<ConnectLib::CPStateFlags> LanguagePackages::copy(const QString& langResourceFileName,
                                                               const QStringList& langs,
                                                               quint64 deviceId,
                                                               std::optional<quint64> deviceFree,
                                                               const QByteArray& package)
{
    if (!ConnectGlobals::isPlainFileName(langResourceFileName)) {
        logLine(QStringLiteral("Language package name refused: ") + langResourceFileName);
        return ConnectLib::INVALID_PARAMETER;
    }
    if (m_staging) {
        logLine(QStringLiteral("Language package refused, another one is being unpacked: ") +
                langResourceFileName);
        return ConnectLib::SYSTEM_BUSY;
    }
    // A device that reports no figure (all ones) sets no bound.
    if (deviceFree == std::numeric_limits<quint64>::max())
        deviceFree.reset();
    logLine(QStringLiteral("Unpacking language package ") + langResourceFileName);
    m_staging = true;
    // The unpacking waits for the firmware folder lock, which another
    // device's update may hold for minutes: never on this thread.
    auto* watcher = new QFutureWatcher<Staged>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, deviceId] {
        const Staged result = watcher->result();
        watcher->deleteLater();
        m_staging = false;
        if (result.flags != ConnectLib::OK)
            logLine(QStringLiteral("Language package refused: ") + result.failure);
        emit staged(deviceId, result.flags, result.failure);
    });
    watcher->setFuture(QtConcurrent::run([deviceId, package, langs, deviceFree] {
        Staged result;
        result.flags = ConnectLib::LanguageStaging::stage(deviceId, package, langs, deviceFree,
                                                          result.failure);
        return result;
    }));
    return std::nullopt;
}

// The page's slots and the staging's end.

namespace {

const QString packageFolder = QStringLiteral("/SYS");

} // namespace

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
    if (!deviceId && ConnectGlobals::isPlainFileName(langResourceFileName)) {
        logLine(QStringLiteral("Language package refused, the window has no device: ") +
                langResourceFileName);
        refusal = ConnectLib::INVALID_PARAMETER;
    } else {
        refusal = d->languages->copy(langResourceFileName, langs, deviceId.value_or(0),
                                     d->deviceFreeSpace, d->web->localBuffer());
    }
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
    if (closing) {
        logLine(QStringLiteral("Language package not copied: the window is closing."));
        return;
    }
    languages->setCopyOngoing(true);
    emit requests->SIGNAL_copyFirmwareData(packageFolder);
}

void JsObjectPrivate::languageCopyFailed(ConnectLib::CPStateFlags flags)
{
    languages->copyEnded();
    emit q->SIGNAL_firmwareDataCopied(Common::stringFromStateFlags(flags));
}
