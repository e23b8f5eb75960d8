// The program as a user runs it: the real RavoSync with its own folders,
// the USB emulator program plugging a device, the fake web service serving
// the pages, a second start, an unplug and SIGTERM.
#include "tests/app/support/fake_web.h"
#include "tests/connectlib/support/process_events.h"
#include "tests/support/child_program.h"
#include "tests/support/program_run/program_sandbox.h"
#include "tests/support/tree_paths.h"
#include "tests/support/usb_test_device.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>

namespace {

using ConnectLib::Test::processUntil;
using RavoSync::Test::FakeRequest;
using RavoSync::Test::FakeWeb;
using RavoSync::Test::ProgramSandbox;
using zarvo::test::child_program;

class ProgramEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.ready()); }
    void TearDown() override
    {
        m_program.reset();
        m_emulator.reset();
        m_web.reset();
    }

    QString path(const char* folder) const { return m_sandbox.path(QLatin1String(folder)); }
    // The fake web service with the end-to-end pages, as the program's proxy.
    void serveContent()
    {
        m_web = std::make_unique<FakeWeb>(
            FakeWeb::Trust::TestCa, QList<FakeWeb::Mount>{},
            QStringList{QString::fromStdString(zarvo::test::tree_path(END_TO_END_CONTENT))});
        ASSERT_TRUE(m_web->started());
        m_sandbox.useProxy(m_web->port());
    }
    QStringList logLines() const { return m_sandbox.logLines(); }
    bool logHas(const QString& text) const { return m_sandbox.logHas(text); }
    bool waitForLog(const QString& text)
    {
        const bool found = processUntil([&] { return logHas(text); }, 60000);
        if (!found)
            ADD_FAILURE() << "no log line with: " << text.toStdString();
        return found;
    }
    int requestsFor(const QString& requestPath) const
    {
        int count = 0;
        for (const FakeRequest& request : m_web->requests())
            count += request.path == requestPath ? 1 : 0;
        return count;
    }

    std::unique_ptr<child_program>
    startProgram(const char* errorFile,
                 const std::string& program = zarvo::test::tree_path(RAVOSYNC_PROGRAM))
    {
        std::vector<std::string> environment = m_sandbox.environment(m_web->caFile());
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        return std::make_unique<child_program>(program, std::vector<std::string>{}, environment,
                                               path(errorFile).toStdString());
    }

    ProgramSandbox m_sandbox;
    std::unique_ptr<FakeWeb> m_web;
    std::unique_ptr<child_program> m_emulator;
    std::unique_ptr<child_program> m_program;
};

TEST_F(ProgramEndToEnd, StartsServesADeviceWakesUpAndEndsOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(serveContent());
    m_sandbox.setSetting(QStringLiteral("delaynew"), QStringLiteral("100"));
    m_emulator = std::make_unique<child_program>(
        zarvo::test::tree_path(ZARVO_HID_EMULATOR_PATH),
        std::vector<std::string>{"--hid-dir", path("hid").toStdString()});

    // The first start opens the device-less window.
    const QString page = QStringLiteral("/contentserver/ui/index.html");
    m_program = startProgram("first.err");
    ASSERT_TRUE(m_web->waitForRequest(
        [&](const FakeRequest& request) { return request.path == page; }, 60000));

    // A device arrives.
    zarvo::test::usb_test_device device;
    ASSERT_EQ(m_emulator->command("plug " + device.serial()), "ok");
    const QString hexId =
        QStringLiteral("%1").arg(quint64(device.id()), 8, 16, QLatin1Char('0')).toUpper();
    ASSERT_TRUE(waitForLog(QStringLiteral("Device appeared. DeviceId: ") + hexId));
    ASSERT_TRUE(processUntil(
        [&] { return m_sandbox.setting(QString::number(device.id())).toString().startsWith("2;"); },
        60000));
    ASSERT_TRUE(waitForLog(QStringLiteral("end-to-end page tcdeviceid: ") + hexId));

    // A second start wakes the first up and ends.
    const int loadsBefore = requestsFor(page);
    auto second = startProgram("second.err");
    EXPECT_EQ(second->wait_exit(), 0);
    EXPECT_TRUE(logHas(QStringLiteral("Application already running. Waking up...")));
    EXPECT_TRUE(processUntil([&] { return requestsFor(page) > loadsBefore; }, 60000));

    // Unplugging reaches the page.
    ASSERT_EQ(m_emulator->command("unplug " + device.serial()), "ok");
    EXPECT_TRUE(waitForLog(QStringLiteral("end-to-end page device gone: ") + hexId));

    // SIGTERM runs the ordinary shutdown.
    m_program->terminate();
    EXPECT_EQ(m_program->wait_exit(), 0);
    QStringList lines = logLines();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith(QStringLiteral("Application closed at: ")))
        << lines.at(lines.size() - 2).toStdString();
}

// A display number no X server serves on this machine.
std::string unservedDisplay()
{
    for (int number = 4242;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return ":" + std::to_string(number);
    }
}

// Without a display the program says that it needs a graphical session and
// ends, where Qt would abort with a hint to reinstall.
TEST_F(ProgramEndToEnd, WithoutADisplayItSaysItNeedsAGraphicalSession)
{
    struct Row {
        const char* name;
        std::string display;
        const char* wayland;
        const char* reason;
    };
    // No compositor serves the Wayland display: whether Qt's Wayland plugin
    // is installed or not, Qt would abort.
    const Row rows[] = {{"no display named", "", "",
                         "no display is named (DISPLAY and WAYLAND_DISPLAY are not set)"},
                        {"a display nobody serves", unservedDisplay(), "", "\" cannot be opened"},
                        {"a Wayland session alone", "", "wayland-ravosync-none", "Wayland"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> environment = m_sandbox.environment(QString());
        environment.push_back("QT_QPA_PLATFORM=");
        environment.push_back(std::string("WAYLAND_DISPLAY=") + row.wayland);
        environment.push_back(std::string("XDG_SESSION_TYPE=") + (*row.wayland ? "wayland" : ""));
        environment.push_back("XDG_CURRENT_DESKTOP=");
        environment.push_back("DISPLAY=" + row.display);
        child_program program(zarvo::test::tree_path(RAVOSYNC_PROGRAM), {}, environment,
                              path("nodisplay.err").toStdString());
        EXPECT_EQ(program.wait_exit(), 1);
        QFile errors(path("nodisplay.err"));
        ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(errors.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("RavoSync needs a graphical session: ")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(row.reason))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Reinstalling"))) << text.toStdString();
    }
}

// With the built-in placeholder addresses and no proxy that serves them,
// the terminal learns once at the start why the window will show the
// offline page and what to do.
TEST_F(ProgramEndToEnd, WithThePlaceholderAddressesTheTerminalSaysWhatToDo)
{
    std::vector<std::string> environment = m_sandbox.environment(QString());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    m_program = std::make_unique<child_program>(zarvo::test::tree_path(RAVOSYNC_PROGRAM),
                                                std::vector<std::string>{}, environment,
                                                path("placeholder.err").toStdString());
    const auto errors = [&] {
        QFile file(path("placeholder.err"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString note = QStringLiteral("the web service addresses are placeholders");
    EXPECT_TRUE(processUntil([&] { return errors().contains(QStringLiteral("--demo")); }, 60000))
        << errors().toStdString();
    // Its controller runs by then, with SIGTERM taken.
    ASSERT_TRUE(waitForLog(QStringLiteral("Application version: ")));
    m_program->terminate();
    EXPECT_EQ(m_program->wait_exit(), 0);
    EXPECT_EQ(errors().count(note), 1) << errors().toStdString();
    EXPECT_TRUE(errors().contains(QStringLiteral("hosts.conf"))) << errors().toStdString();
}

// A hosts.conf beside the program whose content address is unusable: the
// window shows the built-in offline page, and the log says why.
struct HostsFile {
    const char* label;
    const char* text;
    const char* address; // as the log line quotes it
};

class UnusableHostsFile : public ProgramEndToEnd,
                          public ::testing::WithParamInterface<HostsFile> {};

TEST_P(UnusableHostsFile, EndsOnTheOfflinePage)
{
    ASSERT_NO_FATAL_FAILURE(serveContent());
    // The program reads hosts.conf from its own folder: a copy of it runs.
    const QString program = path("bin/RavoSync");
    ASSERT_TRUE(QDir().mkpath(path("bin")));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(zarvo::test::tree_path(RAVOSYNC_PROGRAM)), program));
    QFile hosts(path("bin/hosts.conf"));
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
    hosts.write(GetParam().text);
    hosts.close();

    m_program = startProgram("hosts.err", program.toStdString());
    ASSERT_TRUE(waitForLog(QStringLiteral("Invalid content address \"") +
                           QString::fromUtf8(GetParam().address) + QStringLiteral("\"")));
    EXPECT_TRUE(waitForLog(QStringLiteral("Show offline error dialog.")));
    // The offline page runs the error case with the dialog's text.
    EXPECT_TRUE(waitForLog(QStringLiteral("ErrorCase: shows i18n.error_nonetworkconnection")));
    for (const FakeRequest& request : m_web->requests())
        EXPECT_NE(request.path, QStringLiteral("/contentserver/ui/index.html"));
    m_program->terminate();
    EXPECT_EQ(m_program->wait_exit(), 0);

    // Standard error holds none of the log's lines (the log file keeps
    // them), nothing of the program's own book-keeping and no complaint
    // about reading a reply.
    QFile errors(path("hosts.err"));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(errors.readAll());
    for (const char* logged : {"Invalid content address", "Show offline error dialog."})
        EXPECT_FALSE(text.contains(QLatin1String(logged))) << logged;
    EXPECT_FALSE(text.contains(QLatin1String("placeholders"))) << text.toStdString();
    for (const char* stray : {"Creating logger", "Deleting logger", "About to stop listener",
                              "Listener stopped", "QIODevice::"})
        EXPECT_FALSE(text.contains(QLatin1String(stray))) << stray;
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("^\\s*\"?deleted\"?\\s*$"),
                                                  QRegularExpression::MultilineOption)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableHostsFile,
    ::testing::Values(HostsFile{"empty_file", "", ""},
                      HostsFile{"empty_address", "contenturl=\nremoteurl=https://www.ravo.test/\n",
                                ""},
                      HostsFile{"garbage", "\x01\x7f garbage\ncontenturl=%%zz::\n", "%%zz::"}),
    [](const auto& info) { return std::string(info.param.label); });

// SIGTERM ends the program within this whatever a network peer sends or
// withholds: a functional bound (an idle program ends in well under a
// second), not a speed.
constexpr std::chrono::milliseconds endsWithin{2000};

struct QuittingBesideRow {
    const char* label;
    const char* mode;
    // The emulator's line that says a peer is at its play; empty: the
    // program's log line "Device appeared" for the peer, or, when logged is
    // set, that line once for the whole crowd.
    const char* playing;
    const char* logged;
    // Peers played side by side, each announced; SIGTERM comes once every
    // one is at its play.
    unsigned peers;
};

void PrintTo(const QuittingBesideRow& row, std::ostream* os)
{
    *os << row.label;
}

class QuittingBesideAPeer : public ProgramEndToEnd,
                            public ::testing::WithParamInterface<QuittingBesideRow> {};

// A network peer announced from the program's start, through the fake
// DNS-SD library, is at its play when SIGTERM comes.
TEST_P(QuittingBesideAPeer, SigtermEndsTheProgramWithinItsBound)
{
    const QuittingBesideRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(serveContent());
    m_sandbox.setSetting(QStringLiteral("delaynew"), QStringLiteral("100"));
    m_emulator = std::make_unique<child_program>(
        zarvo::test::tree_path(ZARVO_HID_EMULATOR_PATH),
        std::vector<std::string>{"--hid-dir", path("hid").toStdString(), "--hostile-tcp", row.mode,
                                 "--peers", std::to_string(row.peers)});
    std::set<std::string> serials;
    QFile services(path("services"));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    for (unsigned i = 0; i < row.peers; ++i) {
        std::istringstream line(m_emulator->read_line());
        std::string kind;
        unsigned port = 0;
        std::string serial;
        line >> kind >> port >> serial;
        ASSERT_EQ(kind, "tcp");
        serials.insert(serial);
        services.write(QStringLiteral("peer%1 _zarvo-ftp._tcp %2\n").arg(i).arg(port).toUtf8());
    }
    services.close();
    std::vector<std::string> environment = m_sandbox.environment(m_web->caFile());
    for (std::string& entry : environment) {
        if (entry.rfind("ZARVO_DNSSD_LIBRARY=", 0) == 0)
            entry = "ZARVO_DNSSD_LIBRARY=" + zarvo::test::tree_path(FAKE_DNSSD_LIBRARY);
    }
    environment.push_back("FAKE_DNSSD_SERVICES=" + path("services").toStdString());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    m_program = std::make_unique<child_program>(zarvo::test::tree_path(RAVOSYNC_PROGRAM),
                                                std::vector<std::string>{}, environment,
                                                path("peer.err").toStdString());
    for (std::set<std::string> waiting = serials; !waiting.empty();) {
        if (*row.playing) {
            std::istringstream line(m_emulator->read_line(60000));
            std::string playing;
            std::string serial;
            line >> playing >> serial;
            ASSERT_EQ(playing, row.playing);
            waiting.erase(serial);
        } else if (*row.logged) {
            ASSERT_TRUE(waitForLog(QString::fromLatin1(row.logged)));
            break;
        } else {
            ASSERT_TRUE(waitForLog(QStringLiteral("Device appeared. DeviceId: ") +
                                   QString::fromStdString(*waiting.begin())));
            waiting.erase(waiting.begin());
        }
    }

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    m_program->terminate();
    EXPECT_EQ(m_program->wait_exit(endsWithin), 0)
        << "not ended " << sinceSignal.elapsed() << " ms after SIGTERM";
    RecordProperty("ended_ms", static_cast<int>(sinceSignal.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Rows, QuittingBesideAPeer,
                         ::testing::Values(
                             // Shown, then its user database trickles, each piece inside the
                             // link's wait, while the program's sync reads it.
                             QuittingBesideRow{"trickled_user_database", "trickled_user_database",
                                               "trickling", "", 1},
                             // A crowd of such peers, each shown and read at once.
                             QuittingBesideRow{"crowd_of_trickling_peers", "trickled_user_database",
                                               "trickling", "", 16},
                             // A crowd that greets and then never answers: their registrations
                             // wait when SIGTERM comes.
                             QuittingBesideRow{"crowd_of_silent_peers", "silent_after_greeting", "",
                                               "Operation timed out", 16}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
