// The demonstration run behind "scripts/run --demo": a whole sync on a
// machine with no device and no web service. It starts the fake web service
// with the end-to-end fixtures and the web service's routes, the emulator
// program with one device that holds a few exercises, and RavoSync on the
// user's display with folders, settings, proxy and trusted CA of its own.
// Everything it started is stopped by its pid and its folders removed once
// the program ends (its tray's Close, Ctrl-C, SIGTERM to this driver).
//
//   ravosync_demo [--exit-after-sync] [program arguments]
//
// --exit-after-sync ends the program once the device's sync has completed,
// for scripted runs; the exit code is 0 only when it did.
//
// A run killed outright cannot clean up: its private root records the
// run's processes, and the next run removes the roots whose processes have
// all gone. A program that fails (an exit status other than 0, or a signal
// this driver did not send) is reported with its exit status and a kept
// copy of its log.
#include "app/startup/graphical_session.h"
#include "tests/e2e/sync_routes.h"
#include "tests/support/child_program.h"
#include "tests/support/program_run/fake_web_service.h"
#include "tests/support/program_run/program_sandbox.h"
#include "tests/support/tree_paths.h"
#include "tests/support/usb_test_device.h"
#include "tools/demo/demo_folders.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using RavoSync::Demo::recordProcess;
using RavoSync::Test::FakeWebService;
using RavoSync::Test::ProgramSandbox;
using zarvo::test::child_program;
using zarvo::test::usb_test_device;

volatile std::sig_atomic_t endSignal = 0;

void noteEndSignal(int signal)
{
    endSignal = signal;
}

// The device's exercises, "/U/0/<day>/E/<time>/BASE.BPB", below root.
bool writeExercises(const QString& root)
{
    const char* const folders[] = {"20260112/E/071500", "20260113/E/181000", "20260114/E/064000"};
    int index = 0;
    for (const char* folder : folders) {
        const QString path = root + QStringLiteral("/U/0/") + QLatin1String(folder);
        QFile file(path + QStringLiteral("/BASE.BPB"));
        if (!QDir().mkpath(path) || !file.open(QIODevice::WriteOnly))
            return false;
        QByteArray bytes;
        for (int i = 0; i < 4000 + 3000 * index; ++i)
            bytes.append(char((i * 7 + index * 31) % 251));
        file.write(bytes);
        ++index;
    }
    return true;
}

// The program's environment: this process's with the sandbox's entries in
// place of its own.
std::vector<std::string> programEnvironment(const ProgramSandbox& sandbox, const QString& caFile)
{
    std::vector<std::string> own = sandbox.environment(caFile);
    // Whatever the user's session sets for these would lead outside the
    // private home.
    const QString home = sandbox.path(QStringLiteral("home"));
    own.push_back("XDG_DATA_HOME=" + (home + QStringLiteral("/.local/share")).toStdString());
    own.push_back("XDG_STATE_HOME=" + (home + QStringLiteral("/.local/state")).toStdString());
    own.push_back("XDG_CACHE_HOME=" + (home + QStringLiteral("/.cache")).toStdString());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : own)
            replaced = replaced || mine.compare(0, name.size(), name) == 0;
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), own.begin(), own.end());
    return entries;
}

// Starts the program with this process's terminal; it ends with this
// driver and takes Ctrl-C as the user's own start would. Waits until the
// program's image is running: a start that failed gives -1 and says why in
// failure (the path and the system's reason).
pid_t startProgram(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, std::string& failure)
{
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{zarvo::test::tree_path(RAVO_DEMO_PROGRAM)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child writes execve's errno here; a successful exec closes it
    // empty.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        failure = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        failure = std::string("fork: ") + std::strerror(forkError);
        return -1;
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got <= 0)
        return pid;
    ::waitpid(pid, nullptr, 0);
    failure = words.front() + ": " + std::strerror(error);
    return -1;
}

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "with exit status " + std::to_string(WEXITSTATUS(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
}

// The private root goes with the run: the program's log is copied to a file
// of its own in the temporary folder, readable by the user only. Its path,
// or empty when there was no log or no copy could be made.
QString keepLog(const ProgramSandbox& sandbox)
{
    const QDir folder(sandbox.logFolder());
    const QStringList names =
        folder.entryList({QStringLiteral("rs_*.log")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        return QString();
    QTemporaryFile kept(QDir::tempPath() + QStringLiteral("/ravosync-demo-XXXXXX.log"));
    kept.setAutoRemove(false);
    if (!kept.open())
        return QString();
    for (const QString& name : names) {
        QFile log(folder.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            kept.write(log.readAll());
    }
    return kept.flush() ? kept.fileName() : QString();
}

class DemoRun {
public:
    int run(const std::vector<std::string>& programArguments, bool exitAfterSync);

private:
    bool prepare();
    bool syncCompleted() const;

    ProgramSandbox m_sandbox{"rsdemo"};
    usb_test_device m_device;
    std::unique_ptr<FakeWebService> m_web;
    std::unique_ptr<child_program> m_emulator;
};

bool DemoRun::prepare()
{
    // This driver first: until a process is recorded, a later run leaves
    // the root alone.
    if (!m_sandbox.ready() || !recordProcess(m_sandbox.root(), ::getpid())) {
        std::cerr << "demo: cannot make the private folders" << std::endl;
        return false;
    }
    // The fake's state, its CA's private key among it, inside the root, so
    // that it goes with the root.
    m_web = std::make_unique<FakeWebService>(
        QList<FakeWebService::Mount>{},
        QStringList{QString::fromStdString(zarvo::test::tree_path(RAVO_DEMO_FIXTURES)),
                    FakeWebService::syncFixturesDir()},
        m_sandbox.root());
    if (!m_web->started() || !recordProcess(m_sandbox.root(), m_web->pid())) {
        std::cerr << "demo: the fake web service did not start" << std::endl;
        return false;
    }
    m_web->setRoutes(RavoSync::E2e::syncRunRoutes());
    m_sandbox.useProxy(m_web->port());
    // The diary after the sync would open the user's browser on an address
    // only the fake knows.
    m_sandbox.setSetting(QStringLiteral("openwebaftersync"), QStringLiteral("false"));

    m_emulator = std::make_unique<child_program>(
        zarvo::test::tree_path(RAVO_DEMO_EMULATOR),
        std::vector<std::string>{"--hid-dir", m_sandbox.path(QStringLiteral("hid")).toStdString()},
        std::vector<std::string>{}, m_sandbox.path(QStringLiteral("emulator.err")).toStdString());
    const QString seed = m_sandbox.path(QStringLiteral("seed"));
    if (!recordProcess(m_sandbox.root(), m_emulator->pid()) || !writeExercises(seed) ||
        m_emulator->command("seed " + m_device.serial() + " " + seed.toStdString()) != "ok" ||
        m_emulator->command("plug " + m_device.serial()) != "ok") {
        std::cerr << "demo: the emulator did not plug the device" << std::endl;
        return false;
    }
    std::cout << "Demonstration: emulated device " << m_device.serial()
              << " with 3 exercises, fake web service on port " << m_web->port()
              << ", private folders in " << m_sandbox.root().toStdString()
              << ". The program signs the test user in and syncs the device." << std::endl;
    return true;
}

bool DemoRun::syncCompleted() const
{
    // The program stores "5;<time>" under the device's decimal id when its
    // sync has completed.
    return m_sandbox.setting(QString::number(m_device.id())).toString().startsWith("5;");
}

int DemoRun::run(const std::vector<std::string>& programArguments, bool exitAfterSync)
{
    const auto started = std::chrono::steady_clock::now();
    if (!prepare())
        return 1;
    std::string failure;
    const pid_t program =
        startProgram(programArguments, programEnvironment(m_sandbox, m_web->caFile()), failure);
    if (program < 0) {
        std::cerr << "demo: cannot start the program: " << failure << std::endl;
        return 1;
    }
    recordProcess(m_sandbox.root(), program);
    // This driver's own pid first: SIGTERM to it ends the whole run.
    std::cout << "Started: demo pid " << ::getpid() << ", program pid " << program
              << ", fake web service pid " << m_web->pid() << ", emulator pid " << m_emulator->pid()
              << " (kill " << ::getpid() << " ends the run)" << std::endl;
    bool completed = false;
    bool asked = false;
    int status = 0;
    for (;;) {
        if (::waitpid(program, &status, WNOHANG) == program)
            break;
        if (endSignal != 0 && !asked) {
            // Ctrl-C reaches the program by itself, as it shares the terminal.
            ::kill(program, SIGTERM);
            asked = true;
        }
        if (!completed && syncCompleted()) {
            completed = true;
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
            std::printf("Sync completed, %.1f s after the start.\n", took.count());
            std::fflush(stdout);
            if (exitAfterSync && !asked) {
                ::kill(program, SIGTERM);
                asked = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int code = exitCodeOf(status);
    m_emulator->command("quit");
    m_emulator->wait_exit();
    m_web->stop();
    // A failure, or a signal this driver did not send (SIGKILL from the
    // kernel's out-of-memory killer, say): say how and keep the log.
    const bool endedAsAsked = asked && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    if (code != 0 && !endedAsAsked) {
        const QString log = keepLog(m_sandbox);
        std::cerr << "demo: the program ended " << describeStatus(status)
                  << (completed ? "" : " before the sync completed") << "; its log: "
                  << (log.isEmpty() ? std::string("none was written") : log.toStdString())
                  << std::endl;
    }
    if (exitAfterSync && !completed)
        return 1;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    bool exitAfterSync = false;
    std::vector<std::string> programArguments;
    std::vector<char*> programArgv{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--exit-after-sync") {
            exitAfterSync = true;
        } else {
            programArguments.push_back(argv[i]);
            programArgv.push_back(argv[i]);
        }
    }
    // Without a display the program ends at once: judged as the program
    // judges it, before anything is started for it.
    const std::string noDisplay =
        ConnectGlobals::missingDisplay(int(programArgv.size()), programArgv.data());
    if (!noDisplay.empty()) {
        std::cerr << "demo: the program needs a graphical session: " << noDisplay << ".\n"
                  << "Start the demo from your desktop session or a terminal in it, or on a "
                     "virtual display: xvfb-run -a scripts/run --demo"
                  << std::endl;
        return 1;
    }
    // Ctrl-C is for the program, which shares the terminal: this driver and
    // the fake web service ignore it (an ignored signal stays so across
    // exec; the emulator, which takes it through a signalfd, ends on it as
    // well). The rest is stopped once the program has ended. A helper that
    // ended on its own must not end this driver with SIGPIPE.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = noteEndSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // What an earlier run killed outright left behind, the fake's CA key
    // among it.
    for (const QString& root :
         RavoSync::Demo::removeStaleRoots(QStringLiteral("/tmp"), QStringLiteral("rsdemo")))
        std::cout << "Removed the private folders of an earlier run that was stopped without "
                     "cleaning up: "
                  << root.toStdString() << std::endl;
    try {
        DemoRun demo;
        return demo.run(programArguments, exitAfterSync);
    } catch (const std::exception& e) {
        std::cerr << "demo: " << e.what() << std::endl;
        return 1;
    }
}
