/*
 * Sets up the process around the Qt application. It fixes the plug-in folders and lets the program
 * keep running with no window open. It filters Qt's messages so that only warnings and worse reach
 * the terminal, and it prints a startup note when the web service hosts are placeholders. It also
 * turns SIGTERM and SIGINT into an ordinary quit through a self-pipe. The pipe's descriptors are
 * file-scope state shared by the handler, QuitOnSignals and its destructor, so only one
 * QuitOnSignals may live at a time.
 */
#include "app/startup/startup.h"

#include "app/logging/app_log.h"
#include "connectlib/common/common.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ConnectGlobals {

namespace {

// The self-pipe: the handler may only write a byte.
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signalNumber)
{
    // write may change errno, and the code the signal interrupted may be about to read it, so it
    // is put back afterwards.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only write is used here because it is async-signal-safe; if the non-blocking pipe is full,
    // the byte is lost, but the bytes already waiting still wake the notifier.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

QtMessageHandler terminalHandler = nullptr;

void warningsToTerminal(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    terminalHandler(type, context, text);
}

} // namespace

void keepTerminalToWarnings()
{
    QtMessageHandler previous = qInstallMessageHandler(warningsToTerminal);
    // A second call would otherwise save this filter as the terminal handler, and the filter would
    // then call itself without end.
    if (previous != warningsToTerminal)
        terminalHandler = previous;
}

void prepareApplication()
{
    // setLibraryPaths replaces the whole list, which is how folders named in the environment get
    // dropped.
    QCoreApplication::setLibraryPaths({QCoreApplication::applicationDirPath(),
                                       QLibraryInfo::location(QLibraryInfo::PluginsPath)});
    QApplication::setQuitOnLastWindowClosed(false);
}

QString placeholderServiceNote(const QString& contentUrl, const QString& remoteUrl,
                               const QString& proxyType, const QString& hostsFile)
{
    if (proxyType.trimmed() == QLatin1String("2"))
        return QString();
    QStringList placeholders;
    for (const QString& address : {contentUrl, remoteUrl}) {
        const QString host = QUrl(address).host().toLower();
        if ((host == QLatin1String("test") || host.endsWith(QLatin1String(".test"))) &&
            !placeholders.contains(host))
            placeholders.append(host);
    }
    if (placeholders.isEmpty())
        return QString();
    return QStringLiteral("RavoSync: the web service addresses are placeholders (%1) that no "
                          "network serves, so the sync window can only show \"No internet "
                          "connection\".\n"
                          "Name a web service in %2 (contenturl, remoteurl and ravourl), or run "
                          "\"scripts/run --demo\" in the source checkout for a whole sync with a "
                          "stand-in device and web service.\n")
        .arg(placeholders.join(QStringLiteral(", ")), hostsFile);
}

void notePlaceholderService()
{
    using ConnectLib::Common;
    const QString note = placeholderServiceNote(
        Common::getSettingsValue(QStringLiteral("contenturl")),
        Common::getSettingsValue(QStringLiteral("remoteurl")),
        Common::getSettingsValue(QStringLiteral("proxytype")),
        QCoreApplication::applicationDirPath() + QStringLiteral("/hosts.conf"));
    if (note.isEmpty())
        return;
    std::fputs(note.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QuitOnSignals::QuitOnSignals(QObject* parent)
    : QObject(parent)
{
    // The pipe is non-blocking so that the handler's write never stalls and the loop in readSignal
    // ends once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        logLine(QStringLiteral("Cannot watch for SIGTERM and SIGINT."));
        // Reset to -1 so that the destructor touches no handler and no descriptor.
        signalPipe[0] = signalPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals()
{
    if (signalPipe[0] < 0)
        return;
    // The default actions come back before the pipe closes, so a late signal cannot make the
    // handler write to a closed or reused descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void QuitOnSignals::readSignal()
{
    unsigned char byte = 0;
    bool received = false;
    // Reads every queued byte, so several signals lead to one quit; the last signal number read is
    // the one logged.
    while (::read(signalPipe[0], &byte, 1) == 1)
        received = true;
    if (!received)
        return;
    logLine(QStringLiteral("Signal ") + QString::number(byte) +
            QStringLiteral(" received: quitting."));
    QCoreApplication::quit();
}

} // namespace ConnectGlobals
