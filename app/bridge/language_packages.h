#pragma once

#include "app/bridge/bridge_transfer.h"
#include "connectlib/types/cp_state_flags.h"

#include <QString>
#include <QStringList>

#include <optional>

// Language packages for the device (SLOT_copyLangsToLocal): the package the
// page downloaded into the local buffer is staged for the window's device
// alone (ConnectLib::LanguageStaging), unpacked off the user interface's
// thread and refused when it would not fit; then its "SYS" folder is copied
// to that device by the worker, from there only. The page hears the copy's
// own result.
class LanguagePackages : public BridgeTransfer {
public:
    explicit LanguagePackages(JsObjectPrivate& bridge);
    ~LanguagePackages() override;

    void copy(const QString& packageName, const QStringList& langs);
    // Removes below path of the device's staged package the files of
    // languages not in langs; false when refused or a file could not go.
    bool removeOtherLanguages(const QString& path, const QStringList& langs);
    // A device copy's result arrived: a language copy, if one ran, is over.
    void copyEnded() { m_copyOngoing = false; }

    // Whether a package is being unpacked.
    bool staging() const { return m_staging; }
    // While a package is copied to the device its write progress shows no
    // message texts; a test sets it as a copy would.
    bool copyOngoing() const { return m_copyOngoing; }
    void setCopyOngoing(bool ongoing) { m_copyOngoing = ongoing; }

private:
    // The window's device from "tcdeviceid".
    std::optional<quint64> device() const;
    void staged(quint64 deviceId, ConnectLib::CPStateFlags flags, const QString& failure);
    void fail(ConnectLib::CPStateFlags flags);

    bool m_staging = false;
    bool m_copyOngoing = false;
};
