#pragma once

// The private part of the bridge: the page state behind the facade, its
// transfer objects and what it does with their ends (the one completion step,
// transfer_completion.cpp): the reply's log and dialog decision, the page's
// verdict, the page's signals. Tests reach it as Qt's own tests reach a
// private part: JsObjectPrivate::get(bridge).

#include "app/animation/kantrel_movie.h"
#include "app/bridge/bridge_requests.h"
#include "app/bridge/reply_errors.h"
#include "app/bridge/reply_facts.h"
#include "app/sync_state/sync_state.h"
#include "connectlib/types/cp_state_flags.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>

class BridgeTransfer;
class JsObject;
class QNetworkAccessManager;
class QNetworkSession;
class QTimer;
class WebTransfers;
class FileDownload;
class FirmwareDownload;
class ProgramUpdate;
class LanguagePackages;

namespace ConnectGlobals {
struct TransferEnd;
}

class JsObjectPrivate {
public:
    explicit JsObjectPrivate(JsObject* q);
    ~JsObjectPrivate();
    JsObjectPrivate(const JsObjectPrivate&) = delete;
    JsObjectPrivate& operator=(const JsObjectPrivate&) = delete;

    static JsObjectPrivate* get(JsObject* bridge);
    static const JsObjectPrivate* get(const JsObject* bridge);

    void initVariables();
    void initWebView();
    // Makes the transfer objects and takes their reports.
    void initTransfers();
    // Removes every connection of each of the bridge's signals named.
    void disconnectSignals(std::initializer_list<const char*> signalNames);
    // A running sync ends as SyncError with a failed stop (closing,
    // quitting, a page load).
    void endRunningSync();
    void startPageTimer();
    void stopTimers();

    // The page's own manager, null without a view.
    QNetworkAccessManager* pageManager() const;
    // A manager for a transfer of the bridge's own, child of owner: the page
    // manager's network configuration and cookie store, TLS errors and
    // accessibility watched.
    QNetworkAccessManager* newNetworkManager(QObject* owner);
    // The reply's log lines and "replyurl"; the offline dialog's decision.
    ConnectGlobals::ReplyErrorDecision noteReply(const ConnectGlobals::ReplyFacts& facts,
                                                 const QByteArray& body);
    // The offline error dialog for a failing reply; none in a closing
    // window.
    void showOfflineDialogFor(const QString& textId, const QString& buttons, const QString& script);
    void showOfflineDialog(const ConnectGlobals::ReplyErrorDecision& decision);
    // The page's verdict on a remote status (App.Common.parseRemoteReply).
    bool remoteReplyOk(int status);
    // The Basic value the page variable "login_api_encoded_key" holds.
    QString loginKey() const;
    // The window's device, "tcdeviceid" read strictly; none without one.
    std::optional<quint64> deviceId() const;

    // The one step every transfer ends through: the reply's log and
    // "replyurl", then in this order a cancel, the offline dialog, the proof,
    // the status asked for and the page's verdict, each failing the one way
    // its kind's row says; only then transfer keeps what it settled and the
    // page hears of it.
    void completeTransfer(BridgeTransfer& transfer, const ConnectGlobals::TransferEnd& end);
    // The progress page's bar for the firmware and program downloads.
    void showDownloadPercent(int percent);
    // A map's part of the sync status, and its megabytes without a size.
    void showMapPercent(int percent);
    void showMapTenths(qint64 tenths);
    // The program update asks for file index of count.
    void programFileStarted(int index, int count);
    // The update's installer is saved at path: the page says the program
    // installs, and the controller is asked to run the installer.
    void startInstaller(const QString& path, const QString& baseUrl);
    // A language package was staged for a device, or refused.
    void languagesStaged(quint64 stagedFor, ConnectLib::CPStateFlags flags);
    void languageCopyFailed(ConnectLib::CPStateFlags flags);

    JsObject* const q;

    ConnectGlobals::SyncState::DialogState dialogState = ConnectGlobals::SyncState::SyncDialog;
    // Set once the window is closing (SLOT_close, SLOT_quit, the end of the
    // bridge), before its view goes: the replies the engine then cancels
    // open no offline dialog in a window being deleted.
    bool closing = false;
    // Set while SLOT_quit runs and once it has: a page answering SIGNAL_quit
    // with another quit does not go round again.
    bool quitting = false;
    // From a page load the bridge starts until that load finishes: the
    // engine cancels the replaced page's requests meanwhile.
    bool replacingPage = false;
    // -1 lies outside every state, so the first state a page reports passes.
    int lastSyncState = -1;
    ConnectLayout::WebView* webView = nullptr;
    const std::unique_ptr<BridgeRequests> requests;
    QHash<QString, QString> variables;
    QString contentUrl;
    QString offlineContentPage;
    QStringList contentTextIds;
    QString dialogButtons;
    QString executeScript;
    QString dontAutosyncDevice;
    QString showErrorDialog = QStringLiteral("true");
    bool closeAfterSync = false;
    // The connection state: whether a network-attached device was announced.
    ConnectGlobals::SyncState::ConnectionState connectionState =
        ConnectGlobals::SyncState::DorvaneRemoved;
    // The free space of the last free-space result, none until one arrives.
    std::optional<quint64> deviceFreeSpace;
    // The last whole percent each kind of device-write progress showed; -1
    // before the first.
    int lastFwUpdatePercent = -1;
    int lastFileWritePercent = -1;

    QNetworkSession* networkSession = nullptr;
    // Children of the view: they go with it.
    QPointer<QLabel> logoLabel;
    QPointer<QLabel> waitingLabel;
    QPointer<KantrelMovie> waitingMovie;
    QTimer* webTimer = nullptr;
    int webTimerId = -1;

    // The transfers, made after the state above.
    std::unique_ptr<WebTransfers> web;
    std::unique_ptr<FileDownload> file;
    std::unique_ptr<FirmwareDownload> firmware;
    std::unique_ptr<ProgramUpdate> programUpdate;
    std::unique_ptr<LanguagePackages> languages;
};
