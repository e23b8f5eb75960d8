#pragma once

#include "app/bridge/bridge_transfer.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class JsObjectPrivate;
class QNetworkAccessManager;
class QNetworkReply;

// The program's own update (SLOT_updateRavoSync): its libraries in list
// order, then its installer, each saved into the private self-update folder;
// the installer is handed to the controller, which checks it and gives it to
// the desktop. A second update replaces a running one.
class ProgramUpdate : public BridgeTransfer {
public:
    explicit ProgramUpdate(JsObjectPrivate& bridge);
    ~ProgramUpdate() override;

    // False (with the page's failure) for a refused address or name.
    bool start(QString url, const QString& filename, const QStringList& libs);
    // The running reply's signals; another reply (or none) changes nothing.
    void progress(QNetworkReply* sender, qint64 received, qint64 total);
    void finished(QNetworkReply* reply);
    // Hands the installer on, only once it has just been saved.
    void installerSaved();

    QNetworkReply* reply() const { return m_reply; }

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
