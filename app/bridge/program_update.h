#pragma once

#include "app/bridge/bridge_transfer.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QNetworkReply;

// The program's own update (SLOT_updateRavoSync): its libraries in list
// order, then its installer, each ending as a TransferEnd of kind
// ProgramFile, saved into the private self-update folder when kept; the
// installer is then handed to the controller, which checks it and gives it
// to the desktop. A second update replaces a running one.
class ProgramUpdate : public BridgeTransfer {
    Q_OBJECT
public:
    explicit ProgramUpdate(ManagerFactory makeManager);
    ~ProgramUpdate() override;

    // The page's failure text (after a log line) for a refused address or
    // name ("500") or no private folder ("FILE_OPERATION_FAILED"); none once
    // the first file is asked for.
    std::optional<QString> start(QString url, const QString& filename, const QStringList& libs);
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void finished(QNetworkReply* reply);
    // Saves the settled file whole, then asks for the next one or hands the
    // installer on; superseded when an update the verdict started runs.
    ConnectGlobals::KeepResult keep(const ConnectGlobals::TransferEnd& end) override;
    // Hands the installer on, only once it has just been saved.
    void installerSaved();

    QNetworkReply* reply() const { return m_reply; }

signals:
    // File index of count is asked for (both counted from 1).
    void fileStarted(int index, int count);
    // The whole percent the progress page's bar shows; once per change.
    void percentShown(int percent);
    // The installer was saved at path; baseUrl: where the update came from.
    void installerReady(const QString& path, const QString& baseUrl);

private:
    // The current file: a library while the index is below the list's
    // length (and the list names one), else the installer.
    bool onLibrary() const;
    QString fileName() const;
    // Requests the current file.
    void startFile();

    QPointer<QNetworkReply> m_reply;
    QString m_baseUrl;
    // The program-update folder and the installer's name.
    QStringList m_files;
    QStringList m_libs;
    int m_index = 0;
    // Set when the installer has just been saved.
    bool m_installerSaved = false;
    qint64 m_prevReceived = 0;
    int m_lastPercent = -2;
};
