// Hosts on the network that announce services and do not behave, while the
// user plugs a USB device in: the device is shown within seconds, no
// stranger is shown, the threads and descriptors held do not grow with the
// services announced, and once the strangers are gone no device lock object
// is left for the ids they presented. The strangers are the HID emulator program's
// hostile network peers, run as a child and announced through the fake
// DNS-SD library; the USB device is plugged into the same program, and a
// network device that behaves, played by the same program, is announced
// after them, or, claiming the USB device's id, before it is plugged.
#include "tests/connectlib/provider/provider_fixture.h"

#include "connectlib/worker/update_leftovers.h"
#include "devicelib/trace/trace.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/support/child_program.h"
#include "tests/support/fake_dnssd/fake_dnssd.h"
#include "tests/support/latch.h"
#include "tests/support/process_peaks.h"
#include "tests/support/process_resources.h"
#include "tests/support/recording_logger.h"
#include "tests/support/tree_paths.h"
#include "tests/support/usb_test_device.h"

#include <QElapsedTimer>
#include <QFile>

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace ConnectLib::Test {
namespace {

// A USB device plugged in among strangers is shown within this (alone it
// takes a second or two): a functional bound, not a speed.
constexpr int shownWithinMs = 20000;
// Beyond what the process held before the provider (what a process's first
// provider makes once and keeps, the core's engine and its drivers, made
// already): the 16 strangers' links the network driver keeps at once, each a
// listening and a session thread and a few descriptors, with the driver's,
// the core's, Qt's and the USB device's own (about 62 threads and 125
// descriptors at the most). One per service announced would pass them.
constexpr std::size_t strangerThreadAllowance = 80;
constexpr std::size_t strangerDescriptorAllowance = 160;

class Strangers;

struct StrangerRow {
    const char* name;
    const char* mode;
    int peers;
    // Each peer presents another id on every connection.
    bool newIds;
    // The strangers have had their say once this many lines contain text:
    // of the provider's log, or (traced) of the device library's trace.
    // With thirdPause, which names a stranger's link, this many strangers
    // (see saidTheirSay).
    const char* text;
    bool traced;
    int lines;
    // In none of the provider's log lines by then (nullptr: anything may be).
    const char* never = nullptr;
    // A network device that behaves is announced after the strangers, once
    // they are being connected, and is shown within shownWithinMs too.
    bool networkDevice = false;
    // The strangers serve an information file, so they are shown.
    bool shown = false;
    // What the strangers are doing when the user plugs the device in, once
    // they are being connected.
    void (*beforePlug)(Strangers& test) = nullptr;
    // Each stranger shown is asked for its user database, as the program
    // asks a device it shows, once each time it is shown.
    bool askShown = false;
    // At most this many connections (traced attempts) by the time the text
    // is seen; 0: not counted.
    int connectionsAtMost = 0;
    // The network device that behaves greets with the USB device's id
    // (announced by beforePlug); checked once the text is seen.
    bool claimsUsbId = false;
    void (*afterText)(Strangers& test) = nullptr;
};

void readWhileItMoves(Strangers& test);
void claimTheUsbDevicesId(Strangers& test);
void theUsbDevicesRecordWasActedOn(Strangers& test);

// A registration's read that a silent peer left unanswered.
const char timedOutRead[] = "Zarvo exception thrown. Message: Operation timed out.";
// A link the host ended for the third time in a row: its pause is 10 s.
const char thirdPause[] = "3 times in a row, connecting to the device again in 10000 ms";

const StrangerRow strangerRows[] = {
    // Each greets as a device of its own, then answers nothing: each
    // registration's read runs out of time, and its link ends with it.
    {"silent_after_greeting", "silent_after_greeting", 48, false, timedOutRead, false, 48, nullptr,
     false},
    {"no_greeting", "no_greeting", 48, false, "no greeting in time, not a device", true, 12,
     nullptr, false},
    // One peer, another device at every connection. The registration asks
    // nothing more of a session whose link ended with its read.
    {"new_id_each_connection", "new_id_each_connection", 1, true, timedOutRead, false, 2,
     "Session expired exception thrown", false},
    // Each answers the registration's first read with an error: its links
    // end at once and come back after a growing pause, each peer's third
    // end pausing 10 s.
    {"error_answer", "error_answer", 16, false, thirdPause, true, 16, nullptr, false},
    // One such peer: its failed registration ends its link itself, never
    // after the host's request wait ran out, and its pause grows.
    {"error_answer_alone", "error_answer", 1, false, thirdPause, true, 1,
     "Session expired exception thrown", false},
    // As many, and a network device announced after them: their quick ends
    // and growing pauses leave it the links to be shown on.
    {"error_answer_then_device", "error_answer", 48, false, thirdPause, true, 48, nullptr, true},
    // Shown, then its user database trickles, each piece inside the link's
    // wait, while its service moves to another port.
    {"trickled_user_database", "trickled_user_database", 1, false, "its old link is withdrawn",
     true, 1, nullptr, false, true, &readWhileItMoves},
    // Each registers, so it is shown, then answers nothing: a registration
    // earns no reconnection at once, so their links come back after a
    // growing pause like error_answer's (three links and a pause each, a
    // fourth for the quickest), and leave the device the links to be shown
    // on.
    {"registers_then_silent", "registers_then_silent", 16, false, thirdPause, true, 16, nullptr,
     true, true, nullptr, true, 16 * 5},
    // A host that behaves as a device but greets with the id of the user's
    // USB device, for which an update record stands, registers before the
    // device is plugged: its answers clear nothing of the record, and the
    // USB device, once plugged, takes the session over, is shown, and loses
    // its half-written update file.
    {"claims_the_usb_devices_id", "silent_after_greeting", 1, false,
     "Removed the update files an interrupted update left on the device: /TCHUPDAT.BIN", false, 1,
     nullptr, false, false, &claimTheUsbDevicesId, false, 0, true, &theUsbDevicesRecordWasActedOn},
};

void PrintTo(const StrangerRow& row, std::ostream* out)
{
    *out << row.name;
}

class Strangers : public ProviderTest, public ::testing::WithParamInterface<StrangerRow> {
protected:
    void SetUp() override
    {
        ProviderTest::SetUp();
        zarvo::add_trace_logger(&m_trace);
        // The fake, linked into this program, under the installed name.
        ::setenv("ZARVO_DNSSD_LIBRARY", "libdns_sd.so.1", 1);
        fake_dnssd::reset();
    }
    void TearDown() override
    {
        destroyProvider();
        m_emulator.reset();
        ::setenv("ZARVO_DNSSD_LIBRARY", "none", 1);
        zarvo::remove_trace_logger(&m_trace);
        ProviderTest::TearDown();
    }

    // Starts the peers and announces each on interface 1, resolved to ::1.
    void announcePeers(const StrangerRow& row)
    {
        std::vector<std::string> arguments{"--hid-dir",     (m_dir / "hid").string(),
                                           "--hostile-tcp", row.mode,
                                           "--peers",       std::to_string(row.peers)};
        if (row.networkDevice || row.claimsUsbId)
            arguments.push_back("--network-device");
        if (row.claimsUsbId) {
            arguments.push_back("--claim");
            arguments.push_back(m_usb.serial());
        }
        m_emulator = std::make_unique<zarvo::test::child_program>(
            zarvo::test::tree_path(ZARVO_HID_EMULATOR_PATH), arguments);
        for (int i = 0; i < row.peers; ++i) {
            std::istringstream line(m_emulator->read_line());
            std::string kind;
            unsigned port = 0;
            std::string serial;
            unsigned secondPort = 0;
            line >> kind >> port >> serial >> secondPort;
            ASSERT_EQ(kind, "tcp");
            const auto id = std::uint64_t(std::stoul(serial, nullptr, 16));
            m_strangerIds.push_back(id);
            m_strangerSerials.push_back(serial);
            m_secondPorts.push_back(secondPort);
            // The emulator's ids for the peer's connections: the low byte
            // counts on.
            for (std::uint64_t n = 1; row.newIds && n < 256; ++n)
                m_strangerIds.push_back((id & ~0xFFull) | ((id + n) & 0xFF));
            m_ports.push_back(port);
            const std::string name = "stranger-" + std::to_string(i);
            fake_dnssd::set_aaaa(name + ".local.", in6addr_loopback);
            fake_dnssd::set_resolve(name, name + ".local.", static_cast<std::uint16_t>(port), 1);
            fake_dnssd::announce(name, "_zarvo-ftp._tcp", "local", 1);
        }
        if (row.networkDevice || row.claimsUsbId) {
            std::istringstream line(m_emulator->read_line());
            std::string kind;
            std::string serial;
            line >> kind >> m_devicePort >> serial;
            ASSERT_EQ(kind, "net");
            m_deviceId = std::uint64_t(std::stoul(serial, nullptr, 16));
        }
    }

    // Announces the network device that behaves, as the strangers were.
    void announceNetworkDevice()
    {
        fake_dnssd::set_aaaa("device.local.", in6addr_loopback);
        fake_dnssd::set_resolve("device", "device.local.", static_cast<std::uint16_t>(m_devicePort),
                                1);
        fake_dnssd::announce("device", "_zarvo-ftp._tcp", "local", 1);
    }

    int linesWith(const char* text, bool traced) const
    {
        if (!traced)
            return m_log.lines().filter(QLatin1String(text)).size();
        const auto messages = m_trace.messages();
        return int(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.find(text) != std::string::npos;
        }));
    }

    // How many strangers have had their say: with thirdPause, each whose
    // link the line names, or whose only connection (its announcement's)
    // brought no greeting in time: the driver takes that peer for no
    // device and does not connect it again, as a loaded machine may make
    // any of them. Else the lines with text.
    int saidTheirSay(const StrangerRow& row) const
    {
        if (std::string(row.text) != thirdPause)
            return linesWith(row.text, row.traced);
        const auto messages = m_trace.messages();
        const auto count = [&](const std::string& link, const std::string& text) {
            return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
                return m.find(link) != std::string::npos && m.find(text) != std::string::npos;
            });
        };
        return int(std::count_if(m_ports.begin(), m_ports.end(), [&](unsigned port) {
            const std::string link = "link [::1]:" + std::to_string(port);
            const std::string connected =
                "server ipv6 address: ::1 scope id: 0 port: " + std::to_string(port);
            const auto connections =
                std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
                    return m.size() >= connected.size() &&
                           m.compare(m.size() - connected.size(), connected.size(), connected) == 0;
                });
            return count(link + " ", thirdPause) > 0 ||
                   (connections == 1 && count(link + ":", "no greeting in time") > 0);
        }));
    }

    // Processes events until done, sampling what the process holds.
    bool sampleUntil(const std::function<bool()>& done, int limitMs)
    {
        return processUntil(
            [&] {
                if (m_askShown)
                    askNewlyShown();
                m_peaks.sample();
                m_descriptors = std::max(m_descriptors, zarvo::test::process_resources{}.fds);
                return done();
            },
            limitMs);
    }

    // Asks each stranger shown since the last call for its user database.
    void askNewlyShown()
    {
        const auto appeared = m_events.of("appeared");
        for (std::size_t i = m_asked; i < appeared.size(); ++i) {
            const quint64 id = appeared[i].data.deviceId();
            if (std::count(m_strangerIds.begin(), m_strangerIds.end(), id) > 0)
                provider()->SLOT_getCurrentUserData(appeared[i].data);
        }
        m_asked = appeared.size();
    }

    // The first provider of a process makes the core's engine and its
    // drivers, with their threads and descriptors, and they stay to the
    // process's end: made before a row's baseline, so that each row counts
    // alike what the strangers make held, first in its process or not.
    void warmOncePerProcess()
    {
        static bool warmed = false;
        if (warmed)
            return;
        warmed = true;
        createProvider();
        destroyProvider();
        m_events.clear();
    }

    // The device lock objects left for the strangers' ids.
    std::vector<std::string> lockObjectsLeft() const
    {
        std::vector<std::string> left;
        for (std::uint64_t id : m_strangerIds) {
            const std::string name = "/dev/shm/libzarvo2-session-" + std::to_string(id);
            if (::access(name.c_str(), F_OK) == 0)
                left.push_back(name);
        }
        return left;
    }

    // The first stranger's service is reported gone and announced again at
    // its second port.
    void moveFirstStranger()
    {
        fake_dnssd::withdraw("stranger-0");
        fake_dnssd::set_resolve("stranger-0", "stranger-0.local.",
                                static_cast<std::uint16_t>(m_secondPorts.front()), 1);
        fake_dnssd::announce("stranger-0", "_zarvo-ftp._tcp", "local", 1);
    }

    // An appearance of the USB device over USB.
    bool usbShown() const
    {
        const auto appeared = m_events.of("appeared", m_usb.id());
        return std::any_of(appeared.begin(), appeared.end(), [](const DeviceEvents::Event& e) {
            return e.data.type() == QLatin1String("HID");
        });
    }

    friend void readWhileItMoves(Strangers& test);
    friend void claimTheUsbDevicesId(Strangers& test);
    friend void theUsbDevicesRecordWasActedOn(Strangers& test);

    zarvo::test::usb_test_device m_usb;
    zarvo::test::recording_logger m_trace;
    std::unique_ptr<zarvo::test::child_program> m_emulator;
    std::vector<std::uint64_t> m_strangerIds;
    std::vector<std::string> m_strangerSerials;
    // Each stranger's port.
    std::vector<unsigned> m_ports;
    std::vector<unsigned> m_secondPorts;
    // The network device that behaves, when the row has one.
    unsigned m_devicePort = 0;
    std::uint64_t m_deviceId = 0;
    zarvo::test::process_peaks m_peaks;
    bool m_askShown = false;
    std::size_t m_asked = 0;
    std::size_t m_descriptorsBefore = zarvo::test::process_resources{}.fds;
    std::size_t m_descriptors = m_descriptorsBefore;
};

// The stranger is shown; its user database is being read (and trickles)
// when its service moves.
void readWhileItMoves(Strangers& test)
{
    const TCData record = test.waitAppeared(test.m_strangerIds.front());
    ASSERT_NE(record.deviceId(), 0u);
    test.provider()->SLOT_getCurrentUserData(record);
    ASSERT_EQ(test.m_emulator->read_line(), "trickling " + test.m_strangerSerials.front());
    test.moveFirstStranger();
    ASSERT_TRUE(test.sampleUntil(
        [&] { return test.linesWith("its old link is withdrawn", true) >= 1; }, 30000));
}

// An update over USB was cut: its record names a half-written file, which
// the device holds. Then the host claiming the device's id is announced and
// registers.
void claimTheUsbDevicesId(Strangers& test)
{
    const QString half = QStringLiteral("/TCHUPDAT.BIN");
    ASSERT_TRUE(UpdateLeftovers::note(test.m_usb.id(), {{half, QStringLiteral("HID"), 3000, 0}}));
    const zarvo::test::temp_dir files;
    {
        QFile file(qpath(files / "TCHUPDAT.BIN"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(1000, 't')), 1000);
    }
    ASSERT_EQ(test.m_emulator->command("seed " + test.m_usb.serial() + " " + files.path().string()),
              "ok");
    test.announceNetworkDevice();
    ASSERT_TRUE(test.sampleUntil(
        [&] { return !test.m_events.of("appeared", test.m_usb.id()).empty(); }, shownWithinMs));
    EXPECT_EQ(test.m_events.of("appeared", test.m_usb.id()).front().data.type(),
              QStringLiteral("TCP"));
    // Its "no such file" answered over the network: the record stands.
    EXPECT_EQ(UpdateLeftovers::recorded(test.m_usb.id()), QStringList{half});
    EXPECT_EQ(test.linesWith("Update files kept noted", false), 1);
}

void theUsbDevicesRecordWasActedOn(Strangers& test)
{
    EXPECT_EQ(test.m_emulator->command("cat " + test.m_usb.serial() + " /TCHUPDAT.BIN"),
              "error: no such file: /TCHUPDAT.BIN");
    EXPECT_TRUE(UpdateLeftovers::recorded(test.m_usb.id()).isEmpty());
    // The claimant gave way: announced gone before the USB device came.
    EXPECT_EQ(test.m_events.of("disappeared", test.m_usb.id()).size(), 1u);
}

TEST_P(Strangers, AUsbDeviceIsShownAndWhatIsHeldStaysBounded)
{
    const StrangerRow& row = GetParam();
    m_askShown = row.askShown;
    warmOncePerProcess();
    ASSERT_NO_FATAL_FAILURE(announcePeers(row));
    m_peaks = zarvo::test::process_peaks{};
    m_descriptorsBefore = m_descriptors = zarvo::test::process_resources{}.fds;
    createProvider();
    // The strangers are being connected when the user plugs the device in.
    ASSERT_TRUE(sampleUntil(
        [&] { return linesWith("server ipv6 address", true) >= std::min(row.peers, 8); }, 30000));
    if (row.beforePlug) {
        ASSERT_NO_FATAL_FAILURE(row.beforePlug(*this));
    }
    const zarvo::test::usb_test_device& usb = m_usb;
    ASSERT_EQ(m_emulator->command("plug " + usb.serial()), "ok");
    QElapsedTimer sincePlug;
    sincePlug.start();
    EXPECT_TRUE(sampleUntil([&] { return usbShown(); }, shownWithinMs))
        << "not shown " << sincePlug.elapsed() << " ms after its plug";
    if (row.networkDevice) {
        announceNetworkDevice();
        QElapsedTimer sinceAnnounced;
        sinceAnnounced.start();
        EXPECT_TRUE(sampleUntil([&] { return !m_events.of("appeared", m_deviceId).empty(); },
                                shownWithinMs))
            << "the network device not shown " << sinceAnnounced.elapsed()
            << " ms after its announcement";
    }

    EXPECT_TRUE(sampleUntil([&] { return saidTheirSay(row) >= row.lines; }, 120000))
        << saidTheirSay(row) << " strangers had their say (\"" << row.text << "\"), "
        << linesWith("no greeting in time", true) << " greetings late";
    if (row.never) {
        EXPECT_EQ(linesWith(row.never, false), 0) << "lines with \"" << row.never << "\"";
    }
    if (row.connectionsAtMost > 0) {
        EXPECT_LE(linesWith("server ipv6 address", true), row.connectionsAtMost);
    }
    if (row.afterText) {
        ASSERT_NO_FATAL_FAILURE(row.afterText(*this));
    }
    for (const DeviceEvents::Event& appeared : m_events.of("appeared")) {
        const std::uint64_t id = appeared.data.deviceId();
        const bool stranger = std::count(m_strangerIds.begin(), m_strangerIds.end(), id) > 0;
        EXPECT_TRUE(id == usb.id() || (row.networkDevice && id == m_deviceId) ||
                    (row.shown && stranger))
            << "a stranger was shown";
    }
    EXPECT_LE(m_peaks.threads, m_peaks.threads_before + strangerThreadAllowance)
        << "threads " << m_peaks.threads_before << " -> " << m_peaks.threads;
    EXPECT_LE(m_descriptors, m_descriptorsBefore + strangerDescriptorAllowance)
        << "descriptors " << m_descriptorsBefore << " -> " << m_descriptors;

    // The provider's end ends every session; a session's end removes its
    // device's lock object.
    destroyProvider();
    std::vector<std::string> left;
    EXPECT_TRUE(zarvo::test::eventually([&] {
        left = lockObjectsLeft();
        return left.empty();
    })) << left.size()
        << " lock objects left, the first " << (left.empty() ? std::string() : left.front());
}

INSTANTIATE_TEST_SUITE_P(Peers, Strangers, ::testing::ValuesIn(strangerRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ConnectLib::Test
