/*
 * Tests a process-wide listener that watches for one kind of USB device, through a folder of
 * socket files named in ZARVO_HID_DIR or otherwise through udev, and calls its subscribers on
 * attach and detach; it also tests the two parsers that turn a udev property or a file name into
 * vendor and product ids. Recorders append lines to a shared Journal from the watch thread, and
 * the test thread waits on that journal with a time limit. The first subscribe starts the watch
 * thread and the last unsubscribe stops it, as isRunning shows. Because the listener is shared,
 * each test must leave it with no subscribers, and any folder must be in place before the first
 * subscribe.
 */
#include "connectlib/attach/deviceattachlistner.h"
#include "connectlib/attach/usb_attach_source.h"
#include "connectlib/logging/logger.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/support/quiet_window.h"
#include "tests/support/temp_dir.h"

#include "devicelib/usb/vendor_id.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ConnectLib::Test;
using Subscriber = deviceattachlistner::deviceattach_subscriber;

namespace {

// Every callback of every subscriber, in the order they came.
class Journal {
public:
    // Called on the watch thread; notify_all wakes any waitFor blocked on the test thread.
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_changed.notify_all();
    }

    // Waits (bounded, against hangs) until count lines are there.
    std::vector<std::string> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate form stops after 10 s even if fewer lines came, so a missing callback
        // fails the comparison instead of hanging. Lines beyond count that have already arrived
        // are returned as well, so exact comparisons also catch extra callbacks.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_lines.size() >= count; });
        // Returns a copy taken under the lock, so the caller reads it without racing later adds.
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// Prefixes each event with its name, so one journal shows both the order of events and the order
// of subscribers.
class Recorder : public Subscriber {
public:
    Recorder(Journal& journal, std::string name)
        : m_journal(journal)
        , m_name(std::move(name))
    {
    }
    void dorvane_device_attached() override { m_journal.add(m_name + " attached"); }
    void dorvane_device_detached() override { m_journal.add(m_name + " detached"); }

private:
    Journal& m_journal;
    std::string m_name;
};

// Four lowercase hex digits, zero-padded: 9 gives "0009" and 0x1d6b gives "1d6b".
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// A folder of device socket files, named to the listener in ZARVO_HID_DIR.
// A bare bound SOCK_SEQPACKET socket stands for a plugged device.
class SeamFolder {
public:
    // m_dir is built before this body runs, so the variable names a folder that already exists.
    SeamFolder() { ::setenv("ZARVO_HID_DIR", m_dir.path().c_str(), 1); }
    ~SeamFolder()
    {
        // Each socket opened by plug stays open until here, including those whose files were
        // unlinked or renamed.
        for (int fd : m_sockets)
            ::close(fd);
        ::unsetenv("ZARVO_HID_DIR");
    }

    // For example, name(0xabcd, 9, "1") gives "abcd-0009-1.hid", a form SocketFileNameTable
    // accepts.
    static std::string name(unsigned vendor, unsigned product, const std::string& serial)
    {
        return hex4(vendor) + "-" + hex4(product) + "-" + serial + ".hid";
    }

    // Bound under a temporary name and renamed into place when asked, as
    // the emulator does.
    void plug(const std::string& name, bool renameIntoPlace = false)
    {
        const std::string path = (m_dir / name).string();
        // The temporary name ends in ".tmp", which the listener ignores, so with renameIntoPlace
        // only the rename makes the device appear.
        const std::string bindPath = renameIntoPlace ? (m_dir / "binding.tmp").string() : path;
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        ASSERT_GE(fd, 0);
        // Recorded before bind, so the destructor closes it even when a later assertion returns
        // early.
        m_sockets.push_back(fd);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // address is zero-filled, so a path strictly shorter than sun_path keeps its terminating
        // NUL.
        ASSERT_LT(bindPath.size(), sizeof address.sun_path);
        bindPath.copy(address.sun_path, bindPath.size());
        // Binding creates the socket file in the folder; the file is the event the listener sees.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (renameIntoPlace) {
            ASSERT_EQ(::rename(bindPath.c_str(), path.c_str()), 0);
        }
    }

    // Only removes the file; the socket stays open, and the removal alone counts as a detach.
    void unplug(const std::string& name) { ASSERT_EQ(::unlink((m_dir / name).c_str()), 0); }

    void rename(const std::string& from, const std::string& to)
    {
        // Moving a device file to a ".tmp" name counts as a detach, as the first test's last step
        // checks.
        ASSERT_EQ(::rename((m_dir / from).c_str(), (m_dir / to).c_str()), 0);
    }

private:
    zarvo::test::temp_dir m_dir;
    std::vector<int> m_sockets;
};

constexpr unsigned vendor = zarvo::usb::device_vendor_id;
// Product 0x0009 with serial A1B2, the one name in these tests that the listener reports.
const std::string dorvane = SeamFolder::name(vendor, 0x0009, "A1B2");

using Lines = std::vector<std::string>;

deviceattachlistner& listener()
{
    // A single instance shared by every test in this process, so state left by one test carries
    // into the next.
    return deviceattachlistner::instance();
}

TEST(AttachListener, PlugAndUnplugReachEverySubscriberInSubscriptionOrder)
{
    SeamFolder folder;
    Journal journal;
    Recorder first(journal, "first");
    Recorder second(journal, "second");
    // Holds only if every earlier test unsubscribed all its subscribers.
    EXPECT_FALSE(listener().isRunning());
    listener().subscribe(&first);
    listener().subscribe(&second);
    EXPECT_TRUE(listener().isRunning());

    folder.plug(dorvane);
    EXPECT_EQ(journal.waitFor(2), (Lines{"first attached", "second attached"}));
    folder.unplug(dorvane);
    // Only the count is checked here; the order of the detach lines is checked in the full list
    // below.
    EXPECT_EQ(journal.waitFor(4).size(), 4u);

    // Renamed into place and away again, as the emulator does.
    folder.plug(dorvane, true);
    folder.rename(dorvane, "parked.tmp");
    EXPECT_EQ(journal.waitFor(8),
              (Lines{"first attached", "second attached", "first detached", "second detached",
                     "first attached", "second attached", "first detached", "second detached"}));

    listener().unsubscribe(&first);
    listener().unsubscribe(&second);
    EXPECT_FALSE(listener().isRunning());
}

TEST(AttachListener, OtherDevicesAndNamesGiveNothing)
{
    SeamFolder folder;
    Journal journal;
    Recorder recorder(journal, "r");
    listener().subscribe(&recorder);

    // The rejected cases are: another product, the HID device product, another vendor, a ".tmp"
    // suffix, upper-case hex and an empty serial.
    for (const std::string& name : {
             SeamFolder::name(vendor, 0x0019, "1"),       // another product
             SeamFolder::name(vendor, 0x0008, "2"),       // the HID device itself
             SeamFolder::name(vendor ^ 0x1, 0x0009, "3"), // another vendor
             SeamFolder::name(vendor, 0x0009, "4") + ".tmp",
             std::string("A2C5-0009-5.hid"), // upper-case hex is not the file format
             SeamFolder::name(vendor, 0x0009, ""),
         })
        folder.plug(name);
    // Events come in order: once this one is seen, the others were passed.
    folder.plug(dorvane);
    // Exactly one line: since dorvane was plugged last, none of the earlier files produced a
    // callback.
    EXPECT_EQ(journal.waitFor(1), Lines{"r attached"});
    // Removing an ignored device gives no detach, so dorvane's detach becomes the second line.
    folder.unplug(SeamFolder::name(vendor, 0x0019, "1"));
    folder.unplug(dorvane);
    EXPECT_EQ(journal.waitFor(2), (Lines{"r attached", "r detached"}));

    listener().unsubscribe(&recorder);
}

TEST(AttachListener, UnsubscribedGetNothingAndTheLastOneStopsTheThread)
{
    SeamFolder folder;
    Journal journal;
    Recorder first(journal, "first");
    Recorder second(journal, "second");
    listener().subscribe(&first);
    listener().subscribe(&second);
    // One subscriber remaining keeps the thread running.
    listener().unsubscribe(&first);
    EXPECT_TRUE(listener().isRunning());

    folder.plug(dorvane);
    EXPECT_EQ(journal.waitFor(1), Lines{"second attached"});
    listener().unsubscribe(&second);
    EXPECT_FALSE(listener().isRunning());

    // A new first subscriber starts a new watch.
    listener().subscribe(&first);
    EXPECT_TRUE(listener().isRunning());
    // The new watch reports the removal of a file that was already there when it started, without
    // first reporting it as attached.
    folder.unplug(dorvane);
    EXPECT_EQ(journal.waitFor(2), (Lines{"second attached", "first detached"}));
    listener().unsubscribe(&first);
    EXPECT_FALSE(listener().isRunning());
}

// Gate for a callback that blocks until the test lets it go.
class Blocking : public Subscriber {
public:
    // wait releases m_mutex, so open() on the test thread can set m_open while the watch thread is
    // parked here.
    void dorvane_device_attached() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        m_finished = true;
    }
    void dorvane_device_detached() override {}

    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
        // Checked after the bounded wait, so a callback that never runs fails the test instead of
        // hanging it.
        ASSERT_TRUE(m_entered);
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
    bool m_finished = false;
};

TEST(AttachListener, UnsubscribeReturnsOnlyAfterTheRunningCallback)
{
    SeamFolder folder;
    Blocking blocking;
    listener().subscribe(&blocking);
    folder.plug(dorvane);
    blocking.waitEntered();

    std::atomic<bool> returned{false};
    bool finishedAtReturn = false;
    // Runs on its own thread because unsubscribe must block while the callback is running, and
    // only the test thread can open the gate.
    std::thread leaving([&] {
        listener().unsubscribe(&blocking);
        finishedAtReturn = blocking.finished();
        returned = true;
    });
    // For 200 ms, returned must stay false while the callback is still held.
    zarvo::test::stays_quiet_for(
        std::chrono::milliseconds(200), [&] { return returned.load(); },
        "unsubscribe returning while a callback ran");
    blocking.open();
    leaving.join();
    // finishedAtReturn is a plain bool; reading it after join means there is no race.
    EXPECT_TRUE(finishedAtReturn);
    EXPECT_FALSE(listener().isRunning());
}

// Leaves from inside its own callback, which cannot wait for itself.
class LeavesOnAttach : public Subscriber {
public:
    explicit LeavesOnAttach(Journal& journal)
        : m_journal(journal)
    {
    }
    void dorvane_device_attached() override
    {
        // Runs on the watch thread; if unsubscribe waited for the running callback here, it would
        // be waiting for itself and never return.
        listener().unsubscribe(this);
        m_journal.add("left");
    }
    void dorvane_device_detached() override { m_journal.add("detached"); }

private:
    Journal& m_journal;
};

TEST(AttachListener, ASubscriberMayLeaveFromItsOwnCallback)
{
    SeamFolder folder;
    Journal journal;
    LeavesOnAttach leaving(journal);
    listener().subscribe(&leaving);
    folder.plug(dorvane);
    EXPECT_EQ(journal.waitFor(1), Lines{"left"});
    // When the last subscriber leaves from inside its callback, the watch still stops.
    EXPECT_FALSE(listener().isRunning());

    // The watch that stopped itself is replaced by a fresh one.
    Recorder recorder(journal, "r");
    listener().subscribe(&recorder);
    folder.unplug(dorvane);
    // The fresh watch reports a detach for a device that was plugged under the earlier watch.
    EXPECT_EQ(journal.waitFor(2), (Lines{"left", "r detached"}));
    listener().unsubscribe(&recorder);
}

TEST(AttachListener, ASourceThatCannotStartIsLoggedOnceAndHarmless)
{
    zarvo::test::temp_dir dir;
    const std::string missing = (dir / "missing").string();
    ::setenv("ZARVO_HID_DIR", missing.c_str(), 1);
    const QString logFile = ConnectLib::Logger::instance()->getCurrentFile();
    // Counting lines first means only lines written by the subscribes below are compared.
    const int before = readLines(logFile).size();

    Journal journal;
    Recorder first(journal, "first");
    Recorder second(journal, "second");
    listener().subscribe(&first);
    listener().subscribe(&second);
    EXPECT_FALSE(listener().isRunning());
    const QStringList added = readLines(logFile).mid(before);
    // Two subscribes, but only one log line: the failure is not repeated for the second
    // subscriber.
    ASSERT_EQ(added.size(), 1) << added.join('\n').toStdString();
    EXPECT_TRUE(added.first().contains(QStringLiteral("USB attach listener idle: ")));
    EXPECT_TRUE(added.first().contains(QString::fromStdString(missing)));

    listener().unsubscribe(&first);
    // No SeamFolder clears the variable in this test, so it is cleared here.
    listener().unsubscribe(&second);
    ::unsetenv("ZARVO_HID_DIR");
}

// A process that ends with subscribers still in place stops and joins the
// watch thread on its way out.
TEST(AttachListener, ProcessExitWithSubscribersEndsCleanly)
{
    SeamFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // std::exit skips destructors of automatic objects but runs static ones, so these stay
        // valid while the still-subscribed watch is torn down.
        static Journal journal;
        static Recorder recorder(journal, "r");
        listener().subscribe(&recorder);
        folder.plug(dorvane);
        const bool seen = journal.waitFor(1) == Lines{"r attached"};
        // The exit status is 0 only if the attach was seen and the watch was running; a crash
        // during exit shows up as an abnormal status in the parent.
        std::exit(seen && listener().isRunning() ? 0 : 1); // static destructors run
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Without the folder the udev monitor is watched; where there is no netlink
// (some containers) its failure is logged. Either way nothing hangs.
TEST(AttachListener, WithoutTheFolderUdevIsWatchedOrItsFailureLogged)
{
    ::unsetenv("ZARVO_HID_DIR");
    const QString logFile = ConnectLib::Logger::instance()->getCurrentFile();
    const int before = readLines(logFile).size();
    Journal journal;
    Recorder recorder(journal, "r");
    listener().subscribe(&recorder);
    const QStringList added = readLines(logFile).mid(before);
    // Exactly one of two outcomes passes: either the watch runs and nothing is logged, or it does
    // not run and one line is logged. For example, running with 0 lines gives true != false.
    EXPECT_NE(listener().isRunning(), added.size() == 1) << added.join('\n').toStdString();
    listener().unsubscribe(&recorder);
    EXPECT_FALSE(listener().isRunning());
}

TEST(AttachSource, UdevProductPropertyTable)
{
    const std::string vid = hex4(vendor);
    // The vendor in hex without leading zeros, as the udev property may write it.
    const std::string shortVid = QString::number(vendor, 16).toStdString();
    struct Row {
        std::string text;
        bool parsed;
        unsigned vendorId;
        unsigned productId;
    };
    // The format is vendor/product/third field in hex. Missing or extra fields, an empty field,
    // non-hex text, a leading space, a 0x prefix or five digits are all rejected.
    const Row rows[] = {
        {shortVid + "/9/100", true, vendor, 9},
        {vid + "/0009/0100", true, vendor, 9},
        {shortVid + "/19/100", true, vendor, 0x19},
        {"1d6b/2/510", true, 0x1d6b, 2},
        {"", false, 0, 0},
        {shortVid + "/9", false, 0, 0},
        {shortVid + "/9/100/1", false, 0, 0},
        {shortVid + "//100", false, 0, 0},
        {"xyz/9/100", false, 0, 0},
        {"12345/9/100", false, 0, 0},
        {" 12/9/100", false, 0, 0},
        {"0x12/9/100", false, 0, 0},
    };
    for (const Row& row : rows) {
        const std::optional<ConnectLib::UsbIds> ids =
            ConnectLib::parseUsbProductProperty(row.text.c_str());
        ASSERT_EQ(ids.has_value(), row.parsed) << row.text;
        if (ids) {
            EXPECT_EQ(ids->vendorId, row.vendorId) << row.text;
            EXPECT_EQ(ids->productId, row.productId) << row.text;
        }
    }
    // A null property yields no ids instead of being read.
    EXPECT_FALSE(ConnectLib::parseUsbProductProperty(nullptr));
}

TEST(AttachSource, SocketFileNameTable)
{
    struct Row {
        const char* name;
        bool parsed;
        unsigned vendorId;
        unsigned productId;
    };
    // Vendor and product must each be exactly four lowercase hex digits. The serial must not be
    // empty but may contain hyphens, and the name must end in ".hid".
    const Row rows[] = {
        {"abcd-0009-1.hid", true, 0xabcd, 9}, {"0000-ffff-SER-IAL.hid", true, 0, 0xffff},
        {"abcd-0009-.hid", false, 0, 0},      {"ABCD-0009-1.hid", false, 0, 0},
        {"abcd-9-1.hid", false, 0, 0},        {"abcd-0009-1.hi", false, 0, 0},
        {"abcd_0009_1.hid", false, 0, 0},     {"", false, 0, 0},
    };
    for (const Row& row : rows) {
        const auto ids = ConnectLib::parseHidSocketName(QString::fromUtf8(row.name));
        ASSERT_EQ(ids.has_value(), row.parsed) << row.name;
        if (ids) {
            EXPECT_EQ(ids->vendorId, row.vendorId) << row.name;
            EXPECT_EQ(ids->productId, row.productId) << row.name;
        }
    }
    // A serial of 126 characters is the longest accepted, making the whole name 140 characters;
    // one more character is rejected.
    const QString longest = QStringLiteral("abcd-0009-") + QString(126, 'a') + ".hid";
    EXPECT_TRUE(ConnectLib::parseHidSocketName(longest));
    EXPECT_FALSE(
        ConnectLib::parseHidSocketName(QStringLiteral("abcd-0009-") + QString(127, 'a') + ".hid"));
}

} // namespace
