#pragma once

#include <QObject>

class QSocketNotifier;

namespace ConnectGlobals {

// Plug-ins come from the program's folder, then Qt's own plug-in folder
// (the image formats the pages' pictures need live there); folders named
// in the environment are dropped. Closing the last window leaves the
// program running in the tray.
void prepareApplication();

// From now on Qt's debug and info messages, which carry every log line
// (the log file keeps them), stay off standard error; warnings and worse
// still reach it.
void keepTerminalToWarnings();

// What the terminal is told at start while the web service addresses are
// placeholders (hosts in the reserved ".test" domain, as the built-in
// hosts.conf has them), which no network serves: the windows could only
// show the offline page. Empty for other addresses, and under a manual
// proxy (proxyType "2"), which may serve those hosts itself as the
// demonstration's stand-in does. hostsFile is where a hosts.conf of the
// user's own would go.
QString placeholderServiceNote(const QString& contentUrl, const QString& remoteUrl,
                               const QString& proxyType, const QString& hostsFile);

// That note for the program's own addresses and settings, on standard
// error.
void notePlaceholderService();

// While it lives, SIGTERM and SIGINT end the event dispatch as the tray's
// Quit does, so the ordinary shutdown runs. One at a time.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace ConnectGlobals
