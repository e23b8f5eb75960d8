#pragma once

#include "app/bridge/bridge_transfer.h"
#include <QObject>
#include <QString>
#include <QStringList>

class JsObjectPrivate;

// Language packages for the device (SLOT_copyLangsToLocal): the package the
// page downloaded into the local buffer is unpacked, the languages the user
// did not choose are removed, and its "SYS" folder is copied to the device by
// the worker.
class LanguagePackages : public BridgeTransfer {
public:
    explicit LanguagePackages(JsObjectPrivate& bridge);
    ~LanguagePackages() override;

    void copy(const QString& packageName, const QStringList& langs);
    // Removes below path the files of languages not in langs; false when the
    // path is refused or a file could not be removed.
    bool removeOtherLanguages(const QString& path, const QStringList& langs);
    // A device copy's result arrived: a language copy, if one ran, is over.
    void copyEnded() { m_copyOngoing = false; }

    // While a package is copied to the device its write progress shows no
    // message texts; a test sets it as a copy would.
    bool copyOngoing() const { return m_copyOngoing; }
    void setCopyOngoing(bool ongoing) { m_copyOngoing = ongoing; }

private:
    bool m_copyOngoing = false;
};
