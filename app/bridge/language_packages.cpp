/*
 * Stages a downloaded language package for one device without blocking the user interface's
 * thread. copy checks the name and that no other package is being unpacked, sets m_staging, then
 * runs ConnectLib::LanguageStaging::stage on a worker thread through QtConcurrent. A
 * QFutureWatcher brings the result back to this object's thread, clears m_staging and emits
 * staged. Only one package unpacks at a time; copy's return value carries a refusal at once, and
 * every later outcome comes only through staged.
 */
#include "app/bridge/language_packages.h"

#include "app/bridge/download_rules.h"
#include "app/logging/app_log.h"
#include "connectlib/common/language_staging.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <limits>

using ConnectGlobals::logLine;

namespace {

// Carries the staging's flags and failure text from the worker thread to the finished handler.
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
    // A second package while one unpacks is refused with SYSTEM_BUSY; nothing is started for it.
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
    // deviceId is captured so staged names the device the package was staged for, even if the
    // window's device has changed since.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, deviceId] {
        const Staged result = watcher->result();
        // The watcher is deleted later because this runs inside its own finished signal.
        watcher->deleteLater();
        // Cleared before the emit, so a receiver of staged can start another copy at once.
        m_staging = false;
        if (result.flags != ConnectLib::OK)
            logLine(QStringLiteral("Language package refused: ") + result.failure);
        emit staged(deviceId, result.flags, result.failure);
    });
    // The lambda captures its own copies of the package, languages and bound, so the worker reads
    // nothing the caller may change.
    watcher->setFuture(QtConcurrent::run([deviceId, package, langs, deviceFree] {
        Staged result;
        result.flags = ConnectLib::LanguageStaging::stage(deviceId, package, langs, deviceFree,
                                                          result.failure);
        return result;
    }));
    // Unpacking has started: the result arrives only through staged.
    return std::nullopt;
}
