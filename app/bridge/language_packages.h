#pragma once

#include "connectlib/types/cp_state_flags.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Language packages for the device (SLOT_copyLangsToLocal): the package the
// page downloaded into the local buffer is staged for the window's device
// alone (ConnectLib::LanguageStaging), unpacked off the user interface's
// thread and refused when it would not fit; the facade then has the device's
// worker copy its "SYS" folder, from there only, and the page hears the
// copy's own result.
class LanguagePackages : public QObject {
    Q_OBJECT
public:
    LanguagePackages();
    ~LanguagePackages() override;

    // Stages package for deviceId (deviceFree: its last free space, none or
    // all ones when it gave no figure). The refusal's flags after a log line
    // (a name that is not plain, another package being unpacked), none once
    // the unpacking started.
    std::optional<ConnectLib::CPStateFlags> copy(const QString& packageName,
                                                 const QStringList& langs, quint64 deviceId,
                                                 std::optional<quint64> deviceFree,
                                                 const QByteArray& package);
    // A device copy's result arrived: a language copy, if one ran, is over.
    void copyEnded() { m_copyOngoing = false; }

    // Whether a package is being unpacked.
    bool staging() const { return m_staging; }
    // While a package is copied to the device its write progress shows no
    // message texts; a test sets it as a copy would.
    bool copyOngoing() const { return m_copyOngoing; }
    void setCopyOngoing(bool ongoing) { m_copyOngoing = ongoing; }

signals:
    // The package for deviceId is unpacked (flags OK) or refused (failure
    // says why).
    void staged(quint64 deviceId, ConnectLib::CPStateFlags flags, const QString& failure);

private:
    bool m_staging = false;
    bool m_copyOngoing = false;
};
