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

const QString packageFolder = QStringLiteral("SYS");

struct Staged {
    ConnectLib::CPStateFlags flags;
    QString failure;
};

} // namespace

LanguagePackages::LanguagePackages(JsObjectPrivate& bridge)
    : BridgeTransfer(bridge)
{
}

LanguagePackages::~LanguagePackages() = default;

std::optional<quint64> LanguagePackages::device() const
{
    return ConnectGlobals::deviceIdFromHex(
        m_bridge.q->SLOT_getVariable(QStringLiteral("tcdeviceid")));
}

void LanguagePackages::fail(ConnectLib::CPStateFlags flags)
{
    m_copyOngoing = false;
    emit m_bridge.q->SIGNAL_firmwareDataCopied(Common::stringFromStateFlags(flags));
}

bool LanguagePackages::removeOtherLanguages(const QString& path, const QStringList& langs)
{
    const std::optional<quint64> deviceId = device();
    if (!deviceId) {
        logLine(QStringLiteral("Language folder refused, the window has no device: ") + path);
        return false;
    }
    return ConnectLib::LanguageStaging::removeOtherLanguages(*deviceId, path, langs);
}

void LanguagePackages::copy(const QString& langResourceFileName, const QStringList& langs)
{
    if (!ConnectGlobals::isPlainFileName(langResourceFileName)) {
        logLine(QStringLiteral("Language package name refused: ") + langResourceFileName);
        fail(ConnectLib::INVALID_PARAMETER);
        return;
    }
    const std::optional<quint64> deviceId = device();
    if (!deviceId) {
        logLine(QStringLiteral("Language package refused, the window has no device: ") +
                langResourceFileName);
        fail(ConnectLib::INVALID_PARAMETER);
        return;
    }
    if (m_staging) {
        logLine(QStringLiteral("Language package refused, another one is being unpacked: ") +
                langResourceFileName);
        fail(ConnectLib::SYSTEM_BUSY);
        return;
    }
    // A device that reports no figure (all ones) sets no bound.
    std::optional<quint64> deviceFree = m_bridge.deviceFreeSpace;
    if (deviceFree == std::numeric_limits<quint64>::max())
        deviceFree.reset();
    const QByteArray package = m_bridge.web->localBuffer();
    logLine(QStringLiteral("Unpacking language package ") + langResourceFileName);
    m_staging = true;
    // The unpacking waits for the firmware folder lock, which another
    // device's update may hold for minutes: never on this thread.
    auto* watcher = new QFutureWatcher<Staged>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id = *deviceId] {
        const Staged result = watcher->result();
        watcher->deleteLater();
        staged(id, result.flags, result.failure);
    });
    watcher->setFuture(QtConcurrent::run([id = *deviceId, package, langs, deviceFree] {
        Staged result;
        result.flags =
            ConnectLib::LanguageStaging::stage(id, package, langs, deviceFree, result.failure);
        return result;
    }));
}

void LanguagePackages::staged(quint64 deviceId, ConnectLib::CPStateFlags flags,
                              const QString& failure)
{
    m_staging = false;
    if (flags != ConnectLib::OK) {
        logLine(QStringLiteral("Language package refused: ") + failure);
        fail(flags);
        return;
    }
    // The copy goes to the window's device: the files must be its own.
    if (device() != deviceId) {
        logLine(QStringLiteral("Language package not copied: the window's device changed."));
        fail(ConnectLib::TC_NOT_FOUND);
        return;
    }
    if (m_bridge.closing) {
        logLine(QStringLiteral("Language package not copied: the window is closing."));
        return;
    }
    m_copyOngoing = true;
    emit m_bridge.requests->SIGNAL_copyFirmwareData(QLatin1Char('/') + packageFolder);
}

// The page's slots.

bool JsObject::SLOT_deleteUnwantedLangfiles(QString path, QStringList langs)
{
    return d->languages->removeOtherLanguages(path, langs);
}

void JsObject::SLOT_copyLangsToLocal(QString langResourceFileName, QStringList langs)
{
    d->languages->copy(langResourceFileName, langs);
}
