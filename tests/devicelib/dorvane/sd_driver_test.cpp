// The network driver over the fake DNS-SD library with emulated devices on
// ::1: identification, identity by scope id, withdrawal, the library's modes,
// recovery of the DNS-SD connection, address lookup and stopping.

#include "devicelib/dorvane/sd_driver.h"
#include "devicelib/errors/errors.h"
#include "tests/devicelib/dorvane/sd_rig.h"
#include "tests/support/latch.h"
#include "tests/support/quiet_window.h"
#include "tests/support/recording_logger.h"
#include "tests/support/tree_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace zarvo::test {
namespace {

using namespace std::chrono_literals;

class sd_driver_test : public trace_fixture {
protected:
    void TearDown() override
    {
        rig.finish();
        trace_fixture::TearDown();
    }

    net_device& device(const std::string& version = "2.0.5")
    {
        devices_.push_back(std::make_unique<net_device>(version));
        return *devices_.back();
    }
    bool has_trace(const std::string& text) const
    {
        for (const auto& m : log.messages()) {
            if (m.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    bool traced(const std::string& text, int times = 1) const
    {
        return eventually([&] {
            int seen = 0;
            for (const auto& m : log.messages())
                seen += m.find(text) != std::string::npos ? 1 : 0;
            return seen >= times;
        });
    }
    bool refused() const { return traced("Failed to read device bpb or greeting closing socket"); }
    // d, just withdrawn, is not connected again: once another device is
    // published, no attempt for d has come before it.
    void expect_left_withdrawn(const net_device& d)
    {
        ASSERT_TRUE(rig.poster.wait_posts(2));
        net_device& other = device();
        rig.announce("other", other, 6);
        ASSERT_TRUE(rig.poster.wait_posts(3));
        EXPECT_EQ(rig.poster.posts(),
                  (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id()),
                                            published(other.id(), 0)}));
        EXPECT_FALSE(has_trace("connecting to the device again"));
    }

    // Declared before the rig: the driver and its clients go first.
    std::vector<std::unique_ptr<net_device>> devices_;
    sd_rig rig;
};

// The device's server as it greets; published or refused, and the framing.
struct greeting_row {
    const char* name;
    std::function<void(net_device&)> setup;
    bool published;
    bool newer_framing;
};

void silent(net_device& d)
{
    d.front.set_greeting("", false);
}

const greeting_row greeting_rows[] = {
    {"version_2_0_5", [](net_device& d) { d.front.set_version("2.0.5"); }, true, true},
    {"version_2_0_5_beta", [](net_device& d) { d.front.set_version("2.0.5-beta"); }, true, true},
    {"version_1_4", [](net_device& d) { d.front.set_version("1.4"); }, true, false},
    {"cr_lf",
     [](net_device& d) {
         std::string line = emulator::greeting_line("2.0.5", d.model.profile().serial());
         line.insert(line.size() - 1, "\r");
         d.front.set_greeting(line, true);
     },
     true, true},
    // Narrowed to 8 bits, 256 would read as 0, the older framing.
    {"version_256_0", [](net_device& d) { d.front.set_version("256.0"); }, true, true},
    {"id_00000000",
     [](net_device& d) {
         d.front.set_greeting(emulator::greeting_line("2.0.5", "00000000"), true);
     },
     false, true},
    {"unmatched", [](net_device& d) { d.front.set_greeting("Welcome\n", true); }, false, true},
    {"line_end_only", [](net_device& d) { d.front.set_greeting("\r\n", true); }, false, true},
    {"version_dots",
     [](net_device& d) {
         d.front.set_greeting(emulator::greeting_line("..", d.model.profile().serial()), true);
     },
     false, true},
    {"closed_during_greeting",
     [](net_device& d) {
         d.front.set_greeting("Zarvo FTP ser", true);
         d.front.close_after_greeting(emulator::tcp_front_end::closing::fin);
     },
     false, true},
    // A device that would answer its information file, but sent no
    // greeting: nothing is asked of it.
    {"no_greeting", silent, false, false},
};

class sd_driver_greeting : public sd_driver_test,
                           public ::testing::WithParamInterface<greeting_row> {};

TEST_P(sd_driver_greeting, IdentifiesOrRefuses)
{
    const greeting_row& row = GetParam();
    net_device& d = device();
    row.setup(d);
    // Lowered only for a silent server: a late greeting on a loaded machine
    // must not read as none.
    if (std::string(row.name).rfind("no_greeting", 0) == 0)
        rig.driver->bounds().greeting = std::chrono::milliseconds(300);
    rig.announce("dev", d, 5);
    rig.driver->start();
    if (!row.published) {
        ASSERT_TRUE(refused());
        EXPECT_TRUE(rig.poster.posts().empty());
        EXPECT_TRUE(rig.driver->links().empty());
        EXPECT_EQ(d.front.host_frame_count(), 0u);
        return;
    }
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
    auto* client = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->framing_v2(), row.newer_framing);
    EXPECT_TRUE(upload_in_expected_framing(client, d.front));
}

INSTANTIATE_TEST_SUITE_P(Rows, sd_driver_greeting, ::testing::ValuesIn(greeting_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Each device is known by its link (address, scope id, port): devices that
// share an interface, or a routable address's scope id 0, are each
// published; only the same link again is refused.
TEST_F(sd_driver_test, EveryDeviceIsPublishedTheSameLinkOnlyOnce)
{
    net_device& a = device();
    net_device& b = device();
    net_device& c = device();
    rig.announce("dev-a", a, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    rig.announce("dev-b", b, 5);
    ASSERT_TRUE(rig.poster.wait_posts(2));
    // Another name that leads to a's link.
    rig.announce("dev-a-again", a, 5);
    ASSERT_TRUE(traced("Server allready registered "));
    rig.announce("dev-c", c, 6);
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts(),
              (std::vector<post_record>{published(a.id(), 0), published(b.id(), 0),
                                        published(c.id(), 0)}));
    auto links = rig.driver->links();
    std::sort(links.begin(), links.end());
    std::vector<std::string> expected{sd_rig::link_of(a, 5), sd_rig::link_of(b, 5),
                                      sd_rig::link_of(c, 6)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);

    // Stop withdraws each once.
    rig.driver->stop();
    auto posts = rig.poster.posts();
    ASSERT_EQ(posts.size(), 6u);
    for (const net_device* d : {&a, &b, &c})
        EXPECT_EQ(std::count(posts.begin(), posts.end(), withdrawn(d->id())), 1);
}

// Two devices on routable addresses (the lookup gives them scope id 0), on
// one interface or two: both are published, and each is connected again
// after the host ended its link.
TEST_F(sd_driver_test, TwoDevicesOnRoutableAddressesAreBothPublished)
{
    net_device& a = device();
    net_device& b = device();
    rig.announce("dev-a", a, 5, 0);
    rig.announce("dev-b", b, 6, 0);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(2));
    auto links = rig.driver->links();
    std::sort(links.begin(), links.end());
    std::vector<std::string> expected{sd_rig::link_of(a, 0), sd_rig::link_of(b, 0)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links, expected);
    EXPECT_FALSE(has_trace("Server allready registered "));
    // The first leaves; the second stays.
    a.front.close_connections();
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts()[2], withdrawn(a.id()));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(b, 0)}));
}

// One device announced on two interfaces is published once: with a routable
// address both announcements lead to one link; with a link-local one the
// second link leads to the same device, and waits for its slot.
struct two_interfaces_row {
    const char* name;
    std::uint32_t scope;
    const char* refusal;
};

class sd_driver_two_interfaces : public sd_driver_test,
                                 public ::testing::WithParamInterface<two_interfaces_row> {};

TEST_P(sd_driver_two_interfaces, OneDeviceIsPublishedOnce)
{
    net_device& d = device();
    rig.announce("dev", d, 7, GetParam().scope);
    // Answered on the interface each resolve asks on.
    fake_dnssd::set_resolve("dev", "dev.local.", d.port(), 0);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    fake_dnssd::announce("dev", service_type, "local", 8);
    ASSERT_TRUE(traced(GetParam().refusal));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, sd_driver_two_interfaces,
    ::testing::Values(two_interfaces_row{"routable", 0, "Server allready registered "},
                      two_interfaces_row{"link_local", sd_rig::interface_scope,
                                         "is published through another link; this one waits"}),
    [](const auto& info) { return std::string(info.param.name); });

// The device comes back on a new port while its old link is still
// published: the new link waits, and is connected once the old one goes.
TEST_F(sd_driver_test, ADeviceThatReturnsOnANewPortIsConnectedThere)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    emulator::tcp_front_end again(d.model.profile().serial(), d.handler);
    const std::uint16_t new_port = ntohs(again.address().sin6_port);
    fake_dnssd::set_resolve("dev", "dev.local.", new_port, 5);
    fake_dnssd::announce("dev", service_type, "local", 5);
    ASSERT_TRUE(traced("is published through another link; this one waits"));
    EXPECT_EQ(rig.poster.posts().size(), 1u);

    d.front.close_connections();
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id()),
                                                            published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links(),
              (std::vector<std::string>{"[::1%5]:" + std::to_string(new_port)}));
    EXPECT_EQ(rig.driver->waiting_links(), 0u);
    rig.finish();
}

// A device that went away and came back under the same service name, on
// another port or address, while its old link still looks open (a device
// that restarted leaves it so): it is resolved and shown again on its new
// link.
class sd_driver_returning : public sd_driver_test, public ::testing::WithParamInterface<bool> {};

TEST_P(sd_driver_returning, IsShownAgainOnItsNewLink)
{
    const bool new_port = GetParam();
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    fake_dnssd::withdraw("dev");
    ASSERT_TRUE(traced("[browse_reply] flags: 0 if: 5"));

    std::unique_ptr<emulator::tcp_front_end> again;
    std::string link;
    if (new_port) {
        again = std::make_unique<emulator::tcp_front_end>(d.model.profile().serial(), d.handler);
        const std::uint16_t port = ntohs(again->address().sin6_port);
        fake_dnssd::set_resolve("dev", "dev.local.", port, 5);
        link = "[::1%5]:" + std::to_string(port);
    } else {
        // Another link-local address: the scope id is part of it.
        rig.map_target("dev-6.local.", 6);
        fake_dnssd::set_resolve("dev", "dev-6.local.", d.port(), 5);
        link = sd_rig::link_of(d, 6);
    }
    fake_dnssd::announce("dev", service_type, "local", 5);
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id()),
                                                            published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{link}));
    EXPECT_EQ(rig.driver->waiting_links(), 0u);
    auto* client = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    ASSERT_NE(client, nullptr);
    std::ostringstream info;
    client->read("/DEVICE.BPB", info);
    EXPECT_TRUE(info.str() == *d.model.file("/DEVICE.BPB"));
    rig.finish();
}

INSTANTIATE_TEST_SUITE_P(Changes, sd_driver_returning, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "new_port" : "new_address");
                         });

// A link that leads to a device published through another one waits for its
// slot. The rules it waits by, each a row.
enum class waiting_rule {
    gone_with_its_service,
    kept_once_when_seen_again,
    left_waiting_by_another_devices_withdrawal,
    dropped_by_stop,
    tried_once_when_its_slot_frees,
};

class sd_driver_waiting : public sd_driver_test,
                          public ::testing::WithParamInterface<waiting_rule> {};

TEST_P(sd_driver_waiting, FollowsItsRule)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    // The same device behind another port, announced under another name.
    emulator::tcp_front_end again(d.model.profile().serial(), d.handler);
    const std::uint16_t port = ntohs(again.address().sin6_port);
    rig.map_target("dev-b.local.", 5);
    fake_dnssd::set_resolve("dev-b", "dev-b.local.", port, 5);
    fake_dnssd::announce("dev-b", service_type, "local", 5);
    ASSERT_TRUE(traced("is published through another link; this one waits"));
    EXPECT_EQ(rig.driver->waiting_links(), 1u);

    switch (GetParam()) {
    case waiting_rule::gone_with_its_service:
        fake_dnssd::withdraw("dev-b");
        ASSERT_TRUE(traced("[browse_reply] flags: 0 if: 5"));
        EXPECT_EQ(rig.driver->waiting_links(), 0u);
        // Its device's link goes: nothing takes its place.
        d.front.close_connections();
        expect_left_withdrawn(d);
        break;
    case waiting_rule::kept_once_when_seen_again:
        fake_dnssd::announce("dev-b", service_type, "local", 5);
        ASSERT_TRUE(traced("is published through another link; this one waits", 2));
        EXPECT_EQ(rig.driver->waiting_links(), 1u);
        break;
    case waiting_rule::left_waiting_by_another_devices_withdrawal: {
        net_device& e = device();
        rig.announce("dev-e", e, 6);
        ASSERT_TRUE(rig.poster.wait_posts(2));
        e.front.close_connections();
        ASSERT_TRUE(rig.poster.wait_posts(3));
        EXPECT_EQ(rig.driver->waiting_links(), 1u);
        EXPECT_FALSE(has_trace("the device's slot is free"));
        EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
        break;
    }
    case waiting_rule::dropped_by_stop:
        rig.driver->stop();
        EXPECT_EQ(rig.driver->waiting_links(), 0u);
        break;
    case waiting_rule::tried_once_when_its_slot_frees:
        // Its server no longer identifies the device.
        again.set_greeting("Welcome\n", true);
        d.front.close_connections();
        ASSERT_TRUE(traced("device not reached after 1 attempts, left withdrawn"));
        EXPECT_TRUE(traced("Failed to read device bpb or greeting closing socket"));
        EXPECT_EQ(rig.poster.posts(),
                  (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id())}));
        EXPECT_EQ(rig.driver->queued_reconnects(), 0u);
        break;
    }
    rig.finish();
}

INSTANTIATE_TEST_SUITE_P(Rules, sd_driver_waiting,
                         ::testing::Values(waiting_rule::gone_with_its_service,
                                           waiting_rule::kept_once_when_seen_again,
                                           waiting_rule::left_waiting_by_another_devices_withdrawal,
                                           waiting_rule::dropped_by_stop,
                                           waiting_rule::tried_once_when_its_slot_frees),
                         [](const auto& info) {
                             switch (info.param) {
                             case waiting_rule::gone_with_its_service:
                                 return std::string("gone_with_its_service");
                             case waiting_rule::kept_once_when_seen_again:
                                 return std::string("kept_once_when_seen_again");
                             case waiting_rule::left_waiting_by_another_devices_withdrawal:
                                 return std::string("left_waiting_by_another_devices_withdrawal");
                             case waiting_rule::dropped_by_stop:
                                 return std::string("dropped_by_stop");
                             default:
                                 return std::string("tried_once_when_its_slot_frees");
                             }
                         });

// The link breaks while the device is being identified: the client tells its
// only disconnection then. Published anyway, it would never be withdrawn.
TEST_F(sd_driver_test, ADeviceClosingWhileIdentifiedIsNeverLeftPublished)
{
    net_device& d = device();
    d.front.close_after_greeting(emulator::tcp_front_end::closing::reset);
    rig.announce("dev", d, 5);
    rig.driver->start();
    // Refused (the reset may even beat the connection's own completion), or
    // published and withdrawn: never left published.
    ASSERT_TRUE(eventually([&] {
        return has_trace("Failed to read device bpb or greeting closing socket") ||
               has_trace("General error: ") || rig.poster.posts().size() == 2;
    }));
    const auto posts = rig.poster.posts();
    if (!posts.empty()) {
        EXPECT_EQ(posts, (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id())}));
    }
    EXPECT_TRUE(rig.driver->links().empty());
}

// The same, made certain: the device closes once it has been identified and
// before it would be published, and its client has told the driver.
TEST_F(sd_driver_test, ADeviceLostWhileIdentifiedIsNotPublished)
{
    net_device& d = device();
    rig.driver->set_identified_hook([&] {
        d.front.close_connections();
        EXPECT_TRUE(traced("link lost while the device was being identified"));
    });
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(refused());
    EXPECT_TRUE(rig.poster.posts().empty());
    EXPECT_TRUE(rig.driver->links().empty());
}

// A device frame left unfinished between exchanges puts the stream out of
// step: the host ends the link, and the device is connected again.
TEST_F(sd_driver_test, AnUnfinishedDeviceFrameEndsTheLinkAndTheDeviceIsConnectedAgain)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    auto* first = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    first->set_callback_timeout(std::chrono::milliseconds(300));
    d.front.inject(emulator::notification_frame(2, "abc").substr(0, 3));
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id()),
                                                            published(d.id(), 0)}));
    auto* again = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    ASSERT_NE(again, first);
    std::ostringstream info;
    again->read("/DEVICE.BPB", info);
    EXPECT_TRUE(info.str() == *d.model.file("/DEVICE.BPB"));
}

TEST_F(sd_driver_test, BrowseRemovalKeepsTheDeviceItsClosingWithdrawsItOnce)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    fake_dnssd::withdraw("dev");
    ASSERT_TRUE(traced("[browse_reply] flags: 0 if: 5"));
    EXPECT_EQ(rig.poster.posts().size(), 1u);

    d.front.close_connections();
    ASSERT_TRUE(rig.poster.wait_posts(2));
    rig.driver->stop();
    EXPECT_EQ(rig.poster.posts(),
              (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id())}));
}

TEST_F(sd_driver_test, LateDisconnectionOfAnOldClientLeavesTheNewOnePublished)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    // An old client of the same interface that reports only now.
    dorvane::zftp_client old(d.front.connect_host(), d.id(), 5, nullptr);
    rig.driver->disconnected(&old);
    EXPECT_TRUE(has_trace("is not the published one"));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
    EXPECT_EQ(rig.poster.posts().size(), 1u);

    rig.driver->stop();
    auto posts = rig.poster.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1], withdrawn(d.id()));
    EXPECT_EQ(posts[1].c, posts[0].c);
}

TEST_F(sd_driver_test, WithoutTheLibraryOrWithOneLackingAFunctionNothingIsPublished)
{
    for (const char* name : {"libdns_sd_nowhere.so.1", FAKE_DNSSD_WITHOUT_RESOLVE_PATH}) {
        SCOPED_TRACE(name);
        dorvane::sd_driver driver(&rig.poster);
        driver.set_library_name(zarvo::test::tree_path(name));
        driver.start();
        driver.stop();
        driver.start();
    }
    EXPECT_TRUE(rig.poster.posts().empty());
    EXPECT_TRUE(fake_dnssd::calls().empty());
}

class sd_driver_modes : public sd_driver_test, public ::testing::WithParamInterface<bool> {};

TEST_P(sd_driver_modes, DiscoversAndEndsEachResolve)
{
    const bool shared = GetParam();
    fake_dnssd::set_shared_connections(shared);
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
    // What stays is the connection and its browse (without shared
    // connections only the browse is the library's).
    ASSERT_TRUE(eventually([&] { return fake_dnssd::live_references() == (shared ? 2 : 1); }));
    if (!shared) {
        for (const auto& call : fake_dnssd::calls())
            EXPECT_EQ(call.flags, 0u) << call.function;
    }
    rig.driver->stop();
    EXPECT_EQ(fake_dnssd::live_references(), 0);
}

INSTANTIATE_TEST_SUITE_P(Library, sd_driver_modes, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "shared" : "emulated");
                         });

struct recovery_row {
    const char* name;
    bool shared;
    std::function<void()> fault;
};

const recovery_row recovery_rows[] = {
    {"create_connection_fails_twice", true, [] { fake_dnssd::fail_create_connection(2); }},
    {"browse_fails_twice_shared", true, [] { fake_dnssd::fail_browse(2); }},
    {"browse_fails_twice_emulated", false, [] { fake_dnssd::fail_browse(2); }},
};

class sd_driver_recovery : public sd_driver_test,
                           public ::testing::WithParamInterface<recovery_row> {};

TEST_P(sd_driver_recovery, RetriesAfterThePauseThenDiscovers)
{
    fake_dnssd::set_shared_connections(GetParam().shared);
    GetParam().fault();
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
}

INSTANTIATE_TEST_SUITE_P(Rows, sd_driver_recovery, ::testing::ValuesIn(recovery_rows),
                         [](const auto& info) { return std::string(info.param.name); });

class sd_driver_rebuild : public sd_driver_test, public ::testing::WithParamInterface<bool> {};

TEST_P(sd_driver_rebuild, AFailingConnectionIsRebuiltAndTheClientsStay)
{
    fake_dnssd::set_shared_connections(GetParam());
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));

    // Processing fails once: the connection is built anew, and the device,
    // reported again, is known.
    fake_dnssd::fail_process_result_once();
    rig.announce("other", d, 5);
    ASSERT_TRUE(traced("DNSServiceProcessResult returned"));
    ASSERT_TRUE(traced("Server allready registered "));

    // The daemon goes away: its browse reports one error and then nothing.
    fake_dnssd::lose_daemon();
    ASSERT_TRUE(traced("DNSServiceProcessResult returned", 2));
    ASSERT_TRUE(traced("Server allready registered ", 3));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
}

INSTANTIATE_TEST_SUITE_P(Library, sd_driver_rebuild, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "shared" : "emulated");
                         });

TEST_F(sd_driver_test, AddressLookupThroughTheRecordQueryAndTheResolver)
{
    rig.driver->set_lookup(nullptr);
    net_device& local = device();
    fake_dnssd::set_aaaa("dev.local.", in6addr_loopback);
    fake_dnssd::set_resolve("dev", "dev.local.", local.port(), 0);
    fake_dnssd::set_resolve("nowhere", "nowhere.invalid.", 1, 4);
    rig.driver->start();
    // The record query's answer, not link-local, has no scope id.
    fake_dnssd::announce("dev", service_type, "local", 7);
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(local, 0)}));
    // The same service seen on a second interface is the same device.
    fake_dnssd::announce("dev", service_type, "local", 8);
    ASSERT_TRUE(traced("[resolve_reply] flags: 0 interface: 8"));
    ASSERT_TRUE(traced("Server allready registered "));
    fake_dnssd::announce("nowhere", service_type, "local", 4);
    ASSERT_TRUE(traced("Warning no ipv6 address found!"));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(local.id(), 0)}));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(local, 0)}));
}

// The host ends a device's link itself: a read that timed out or was
// cancelled while the device may still answer.
enum class host_end { stall, cancel };

class sd_driver_host_end : public sd_driver_test, public ::testing::WithParamInterface<host_end> {
protected:
    // Starts the driver and waits for d's publication; its read of /ONE.BIN
    // will stall.
    dorvane::zftp_client* publish(net_device& d)
    {
        d.model.put_file("/ONE.BIN", "first file");
        d.model.put_file("/TWO.BIN", "second file");
        stall_ = d.model.script_stall(emulator::match::file(emulator::command::get, "/ONE.BIN"), 1);
        rig.driver->start();
        if (!rig.poster.wait_posts(1))
            return nullptr;
        return static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    }

    // A read the host gives up while the device may still answer.
    void end_link(dorvane::zftp_client* client)
    {
        end_link_of(client, [&] { return stall_->wait_reached(); });
        stall_->release();
    }
    // The same, reached() telling when the read's request is at the device.
    void end_link_of(dorvane::zftp_client* client, const std::function<bool()>& reached)
    {
        const bool cancel = GetParam() == host_end::cancel;
        // The stall's wait is short; any other is long, so a loaded machine
        // never ends the link by itself.
        client->set_callback_timeout(std::chrono::milliseconds(cancel ? 60000 : 300));
        client->set_first_exchange_timeout(std::chrono::milliseconds(cancel ? 60000 : 300));
        std::thread canceller([&] {
            if (cancel && reached())
                client->cancel();
        });
        std::ostringstream out;
        try {
            client->read("/ONE.BIN", out);
            ADD_FAILURE() << "the read was not ended";
        } catch (const operation_timed_out&) {
            EXPECT_FALSE(cancel);
        } catch (const operation_canceled&) {
            EXPECT_TRUE(cancel);
        }
        canceller.join();
    }

    // d holds every response until the test ends (opened on every way out),
    // apart from the ones answers_ lets through. Notifying, it also sends an
    // idle right after its greeting and before each response it holds.
    void hold_responses(net_device& d, bool notifying)
    {
        if (notifying)
            d.front.set_greeting_tail(emulator::notification_frame(2, ""));
        auto* front = &d.front;
        d.front.set_before_response(
            [release = release_, held = held_, answers = answers_, notifying, front] {
                int left = *answers;
                while (left > 0 && !answers->compare_exchange_weak(left, left - 1)) {
                }
                if (left > 0)
                    return;
                if (notifying)
                    front->notify(2, "");
                ++*held;
                release->wait();
            });
    }
    // The host ends d's link of publication number `link` (0-based) while
    // the device holds the answer to its read.
    void end_held_link(net_device& d, int link)
    {
        ASSERT_TRUE(rig.poster.wait_posts(2 * static_cast<std::size_t>(link) + 1));
        auto* client = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
        const int before = *held_;
        end_link_of(client, [&] { return eventually([&] { return *held_ > before; }); });
    }
    // A device that answers nothing on its links, notifying or not: each
    // link the host ends is followed by a reconnection only so many times
    // in a row.
    void expect_reconnected_boundedly(bool notifying)
    {
        rig.driver->bounds().reconnect_attempts = 3;
        net_device& d = device();
        rig.announce("dev", d, 5);
        hold_responses(d, notifying);
        rig.driver->start();
        for (int link = 0; link < 3; ++link)
            end_held_link(d, link);
        ASSERT_TRUE(traced("device answered nothing on 3 links in a row, left withdrawn"));
        // The last link's reconnection is settled by its identifying thread
        // once the link is published, which may be after the host ended it.
        EXPECT_TRUE(eventually([&] { return rig.driver->queued_reconnects() == 0; }));
        std::vector<post_record> expected;
        for (int i = 0; i < 3; ++i) {
            expected.push_back(published(d.id(), 0));
            expected.push_back(withdrawn(d.id()));
        }
        EXPECT_EQ(rig.poster.posts(), expected);
        const auto messages = log.messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [](const std::string& m) {
                                    return m.find("answered nothing") != std::string::npos;
                                }),
                  1);
    }

    std::shared_ptr<emulator::stall> stall_;
    // Shared with the device's threads, which may still come to the hook
    // after the test.
    std::shared_ptr<latch> release_ = std::make_shared<latch>();
    std::shared_ptr<void> opener_{nullptr, [release = release_](void*) { release->open(); }};
    std::shared_ptr<std::atomic<int>> held_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> answers_ = std::make_shared<std::atomic<int>>(0);
};

TEST_P(sd_driver_host_end, TheDeviceIsConnectedAndPublishedAgain)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    auto* first = publish(d);
    ASSERT_NE(first, nullptr);
    end_link(first);
    ASSERT_TRUE(rig.poster.wait_posts(3));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id()),
                                                            published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
    // Nothing stays queued once the device is back.
    EXPECT_TRUE(eventually([&] { return rig.driver->queued_reconnects() == 0; }));
    auto* again = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
    ASSERT_NE(again, first);
    again->set_callback_timeout(std::chrono::minutes(1));
    again->set_first_exchange_timeout(std::chrono::minutes(1));
    for (const char* path : {"/ONE.BIN", "/TWO.BIN"}) {
        std::ostringstream out;
        again->read(path, out);
        EXPECT_EQ(out.str(), *d.model.file(path));
    }
}

// The device is not identified again: a few attempts, then it stays
// withdrawn.
TEST_P(sd_driver_host_end, AttemptsAreBounded)
{
    rig.driver->bounds().reconnect_attempts = 3;
    net_device& d = device();
    rig.announce("dev", d, 5);
    d.front.set_frame_hook([&](char, unsigned long) { d.front.set_greeting("Welcome\n", true); });
    auto* first = publish(d);
    ASSERT_NE(first, nullptr);
    end_link(first);
    ASSERT_TRUE(traced("device not reached after 3 attempts, left withdrawn"));
    EXPECT_TRUE(traced("Failed to read device bpb or greeting closing socket", 3));
    EXPECT_EQ(rig.poster.posts(),
              (std::vector<post_record>{published(d.id(), 0), withdrawn(d.id())}));
}

// A reconnection is queued (its next attempt after a long pause) when DNS-SD
// reports the service gone: the reconnection goes with it.
TEST_P(sd_driver_host_end, ARemovalCancelsAQueuedReconnection)
{
    rig.driver->bounds().retry_pause = std::chrono::minutes(10);
    net_device& d = device();
    rig.announce("dev", d, 5);
    d.front.set_frame_hook([&](char, unsigned long) { d.front.set_greeting("Welcome\n", true); });
    auto* first = publish(d);
    ASSERT_NE(first, nullptr);
    end_link(first);
    // The first attempt failed; the next waits for the pause.
    ASSERT_TRUE(traced("Failed to read device bpb or greeting closing socket"));
    ASSERT_TRUE(eventually([&] { return has_trace("connecting to the device again"); }));
    EXPECT_EQ(rig.driver->queued_reconnects(), 1u);
    fake_dnssd::withdraw("dev");
    ASSERT_TRUE(traced("[browse_reply] flags: 0 if: 5"));
    EXPECT_EQ(rig.driver->queued_reconnects(), 0u);
}

// A device that connects and greets but answers no operation: each link the
// host ends is followed by a reconnection only so many times in a row.
TEST_P(sd_driver_host_end, ADeviceThatAnswersNothingIsReconnectedBoundedly)
{
    expect_reconnected_boundedly(false);
}

// The same device sends an idle right after its greeting and another while
// the host waits for an answer: a notification is no answer.
TEST_P(sd_driver_host_end, ADeviceThatOnlyNotifiesIsReconnectedBoundedly)
{
    expect_reconnected_boundedly(true);
}

// Two silent links, one on which the device answered before the host ended
// it, one silent again: the row starts afresh after the answer, so the
// device is connected again.
TEST_P(sd_driver_host_end, AnAnsweringLinkStartsTheRowAfresh)
{
    rig.driver->bounds().reconnect_attempts = 3;
    net_device& d = device();
    d.model.put_file("/TWO.BIN", "second file");
    rig.announce("dev", d, 5);
    hold_responses(d, false);
    rig.driver->start();
    end_held_link(d, 0);
    end_held_link(d, 1);
    ASSERT_TRUE(rig.poster.wait_posts(5));
    {
        auto* client = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
        *answers_ = 1;
        std::ostringstream out;
        client->read("/TWO.BIN", out);
        EXPECT_EQ(out.str(), "second file");
    }
    end_held_link(d, 2);
    end_held_link(d, 3);
    ASSERT_TRUE(rig.poster.wait_posts(9));
    EXPECT_EQ(rig.poster.posts().back(), published(d.id(), 0));
    EXPECT_FALSE(has_trace("answered nothing"));
}

// DNS-SD reported the service gone before the host ended the link.
TEST_P(sd_driver_host_end, ADeviceWhoseServiceWentAwayStaysWithdrawn)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    auto* first = publish(d);
    ASSERT_NE(first, nullptr);
    fake_dnssd::withdraw("dev");
    ASSERT_TRUE(traced("[browse_reply] flags: 0 if: 5"));
    end_link(first);
    expect_left_withdrawn(d);
}

INSTANTIATE_TEST_SUITE_P(Ways, sd_driver_host_end,
                         ::testing::Values(host_end::stall, host_end::cancel),
                         [](const auto& info) {
                             return std::string(info.param == host_end::stall ? "stall" : "cancel");
                         });

// A link the device closed itself is not connected again.
TEST_F(sd_driver_test, ADeviceThatClosedItsLinkStaysWithdrawn)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    d.front.close_connections();
    expect_left_withdrawn(d);
}

// A peer whose answer never ends: the host ends each of its links at the
// answer's limit, and connects again after a pause that doubles from the
// retry pause up to the longest; the first time at once.
TEST_F(sd_driver_test, APeerWhoseAnswerNeverEndsIsConnectedAgainAfterGrowingPauses)
{
    rig.driver->bounds().longest_reconnect_pause = 50ms;
    net_device& d = device();
    d.front.set_hostile(emulator::hostile_mode::endless_answer);
    rig.announce("dev", d, 5);
    rig.driver->start();
    const int links = 5;
    for (int link = 0; link < links; ++link) {
        ASSERT_TRUE(rig.poster.wait_posts(2 * static_cast<std::size_t>(link) + 1));
        auto* client = static_cast<dorvane::zftp_client*>(rig.poster.connection(d.id()));
        EXPECT_THROW(client->disk_space(), zarvo::exception);
        ASSERT_TRUE(rig.poster.wait_posts(2 * static_cast<std::size_t>(link) + 2));
    }
    std::vector<std::string> pauses;
    for (const auto& m : log.messages()) {
        const auto at = m.find("connecting to the device again");
        if (at != std::string::npos)
            pauses.push_back(m.substr(at + std::string("connecting to the device again").size()));
    }
    EXPECT_EQ(pauses,
              (std::vector<std::string>{"", " in 20 ms", " in 40 ms", " in 50 ms", " in 50 ms"}));
}

// Devices beyond the links the driver keeps at once wait for one of them to
// end and its client to be gone, and are published then: a withdrawn client
// holds its socket and listening thread until the core deletes it, which a
// busy engine thread may do late, so what is held never passes the bound.
TEST_F(sd_driver_test, DevicesBeyondTheLinkBoundWaitForALinkToEnd)
{
    rig.driver->bounds().max_links = 2;
    std::vector<net_device*> devices;
    for (int i = 0; i < 4; ++i) {
        devices.push_back(&device());
        rig.announce("dev-" + std::to_string(i), *devices.back(), 5);
    }
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(2));
    ASSERT_TRUE(traced("2 links published or being identified: further devices wait"));
    EXPECT_EQ(rig.driver->links().size(), 2u);
    // The devices that were published close their links one after the
    // other; each time a waiting one takes the room once the withdrawn
    // client is gone.
    for (std::size_t gone = 0; gone < 2; ++gone) {
        const auto posts = rig.poster.posts();
        net_device* published_one = nullptr;
        for (net_device* d : devices) {
            if (std::count(posts.begin(), posts.end(), published(d->id(), 0)) == 1 &&
                std::count(posts.begin(), posts.end(), withdrawn(d->id())) == 0)
                published_one = d;
        }
        ASSERT_NE(published_one, nullptr);
        published_one->front.close_connections();
        ASSERT_TRUE(rig.poster.wait_posts(posts.size() + 1));
        EXPECT_EQ(rig.poster.posts().back(), withdrawn(published_one->id()));
        // The poster, as a core that has not handled the withdrawal yet,
        // keeps the client.
        EXPECT_TRUE(stays_quiet_for(
            300ms, [&] { return rig.poster.posts().size() > posts.size() + 1; },
            "a device published while the withdrawn client still held its link"));
        rig.poster.end_withdrawn();
        ASSERT_TRUE(rig.poster.wait_posts(posts.size() + 2));
        EXPECT_LE(rig.driver->links().size(), 2u);
    }
    const auto posts = rig.poster.posts();
    for (net_device* d : devices)
        EXPECT_EQ(std::count(posts.begin(), posts.end(), published(d->id(), 0)), 1);
}

// More services announced at once than may wait: the first are resolved and
// published, the rest dropped with one trace line.
TEST_F(sd_driver_test, AnnouncementsBeyondTheWaitingBoundAreDroppedWithOneLine)
{
    rig.driver->bounds().max_waiting = 2;
    rig.driver->bounds().max_announced = 3;
    std::vector<net_device*> devices;
    for (int i = 0; i < 8; ++i) {
        devices.push_back(&device());
        rig.announce("dev-" + std::to_string(i), *devices.back(), 5);
    }
    rig.driver->start();
    // Two resolves under way and three names waiting: five kept.
    ASSERT_TRUE(rig.poster.wait_posts(5));
    ASSERT_TRUE(traced("an announced service dropped"));
    net_device& later = device();
    rig.announce("later", later, 5);
    ASSERT_TRUE(rig.poster.wait_posts(6));
    EXPECT_EQ(rig.poster.posts().back(), published(later.id(), 0));
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("fewer devices wait to be connected") !=
                                       std::string::npos;
                            }),
              1);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto posts = rig.poster.posts();
        EXPECT_EQ(std::count(posts.begin(), posts.end(), published(devices[i]->id(), 0)),
                  i < 5 ? 1 : 0)
            << "dev-" << i;
    }
}

class sd_driver_unanswered : public sd_driver_test, public ::testing::WithParamInterface<bool> {};

// A resolve the daemon never answers is ended after its wait; browsing and
// the other devices go on.
TEST_P(sd_driver_unanswered, AResolveIsEndedAfterItsWait)
{
    const bool shared = GetParam();
    fake_dnssd::set_shared_connections(shared);
    rig.driver->bounds().resolve_wait = 200ms;
    fake_dnssd::announce("mute", service_type, "local", 4);
    rig.driver->start();
    ASSERT_TRUE(traced("resolve of mute on interface 4 not answered in time, ended"));
    // What stays is the connection and its browse.
    ASSERT_TRUE(eventually([&] { return fake_dnssd::live_references() == (shared ? 2 : 1); }));
    net_device& d = device();
    rig.announce("dev", d, 5);
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
}

INSTANTIATE_TEST_SUITE_P(Library, sd_driver_unanswered, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "shared" : "emulated");
                         });

// A listening socket on ::1 at an ephemeral port, which address is set to.
int listen_on_loopback(int backlog, sockaddr_in6& address)
{
    const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in6{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, backlog), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return listener;
}

// A listener whose backlog is full: further connects wait.
class full_listener {
public:
    full_listener()
    {
        listener_ = listen_on_loopback(0, address_);
        waiting_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(waiting_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    }
    ~full_listener()
    {
        close(waiting_);
        close(listener_);
    }
    std::uint16_t port() const { return ntohs(address_.sin6_port); }

private:
    int listener_ = -1;
    int waiting_ = -1;
    sockaddr_in6 address_{};
};

// A peer on ::1 that accepts connections and never sends a byte.
class silent_peer {
public:
    silent_peer()
    {
        sockaddr_in6 address{};
        listener_ = listen_on_loopback(128, address);
        port_ = ntohs(address.sin6_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return; // the listener was shut down
                std::lock_guard<std::mutex> guard(mutex_);
                accepted_.push_back(fd);
            }
        });
    }
    ~silent_peer()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        for (int fd : accepted_)
            close(fd);
    }
    std::uint16_t port() const { return port_; }
    std::size_t accepted() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return accepted_.size();
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<int> accepted_;
    std::thread thread_;
};

// Silent peers announced many times each, before a device that behaves.
struct crowd_row {
    const char* name;
    int silent_peers;
    int announcements_each;
};

const crowd_row crowd_rows[] = {
    {"alone", 0, 0},
    {"after_1000_announcements_of_one_silent_peer", 1, 1000},
    {"after_three_silent_peers", 3, 20},
    // More than the identifying threads: their greetings are awaited
    // together.
    {"after_twelve_silent_peers", 12, 1},
};

class sd_driver_crowd : public sd_driver_test, public ::testing::WithParamInterface<crowd_row> {};

TEST_P(sd_driver_crowd, TheDeviceIsIdentifiedWhileSilentPeersWait)
{
    const crowd_row& row = GetParam();
    // Far longer than the test may take: a silent peer's attempt never ends
    // on its own here, so the device is published only beside them.
    rig.driver->bounds().greeting = std::chrono::minutes(10);
    std::vector<std::unique_ptr<silent_peer>> peers;
    for (int p = 0; p < row.silent_peers; ++p) {
        peers.push_back(std::make_unique<silent_peer>());
        const std::uint32_t scope = 100 + static_cast<std::uint32_t>(p);
        for (int a = 0; a < row.announcements_each; ++a) {
            // Named to come before "dev" in the browse's replies.
            const std::string name = "a-silent-" + std::to_string(p) + "-" + std::to_string(a);
            rig.map_target(name + ".local.", scope);
            fake_dnssd::set_resolve(name, name + ".local.", peers.back()->port(), 5);
            fake_dnssd::announce(name, service_type, "local", 5);
        }
    }
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
    // Each peer is being tried, however often announced on one link at a time.
    for (const auto& peer : peers)
        EXPECT_TRUE(eventually([&] { return peer->accepted() == 1; }));
    // The stop ends the attempts still waiting for a greeting.
    rig.finish();
}

INSTANTIATE_TEST_SUITE_P(Rows, sd_driver_crowd, ::testing::ValuesIn(crowd_rows),
                         [](const auto& info) { return std::string(info.param.name); });

enum class hang { connect, greeting };

class sd_driver_stop : public sd_driver_test, public ::testing::WithParamInterface<hang> {};

TEST_P(sd_driver_stop, EndsAnAttemptInProgressAndPublishesNothing)
{
    // Waits far longer than the test may take: only the stop ends them.
    rig.driver->bounds().connect_timeout = std::chrono::minutes(1);
    rig.driver->bounds().greeting = std::chrono::minutes(1);
    net_device& d = device();
    silent(d);
    full_listener full;
    if (GetParam() == hang::connect) {
        rig.map_target("dev.local.", 5);
        fake_dnssd::set_resolve("dev", "dev.local.", full.port(), 5);
        fake_dnssd::announce("dev", service_type, "local", 5);
    } else {
        rig.announce("dev", d, 5);
    }
    rig.driver->start();
    switch (GetParam()) {
    case hang::connect:
        ASSERT_TRUE(traced("server ipv6 address: ::1 scope id: 5"));
        break;
    case hang::greeting:
        ASSERT_TRUE(d.front.wait([](const std::vector<std::string>& t) {
            return std::find(t.begin(), t.end(), "D0 G 0") != t.end();
        }));
        break;
    }
    const auto began = std::chrono::steady_clock::now();
    rig.driver->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, latch::default_limit);
    EXPECT_TRUE(rig.poster.posts().empty());
    EXPECT_TRUE(rig.driver->links().empty());
}

INSTANTIATE_TEST_SUITE_P(Hangs, sd_driver_stop, ::testing::Values(hang::connect, hang::greeting),
                         [](const auto& info) {
                             return std::string(info.param == hang::connect ? "connect"
                                                                            : "greeting");
                         });

TEST_F(sd_driver_test, DestroyedWhileRunningTellsTheCoreNothing)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    rig.driver.reset();
    EXPECT_EQ(rig.poster.posts(), (std::vector<post_record>{published(d.id(), 0)}));
    // The client, still the core's, may report its link afterwards.
    d.front.close_connections();
    rig.poster.clear();
    EXPECT_EQ(rig.poster.posts().size(), 1u);
}

TEST_F(sd_driver_test, SuspendAndResumeChangeNothing)
{
    net_device& d = device();
    rig.announce("dev", d, 5);
    rig.driver->start();
    ASSERT_TRUE(rig.poster.wait_posts(1));
    rig.driver->suspend();
    rig.driver->resume();
    EXPECT_EQ(rig.driver->links(), (std::vector<std::string>{sd_rig::link_of(d, 5)}));
    EXPECT_EQ(rig.poster.posts().size(), 1u);
}

} // namespace
} // namespace zarvo::test

namespace zarvo::test {
namespace {

// The link table alone, its clients on socket pairs: links published and
// ended as the host ends them, and the reconnections that follow.
class link_table_rig {
public:
    explicit link_table_rig(const dorvane::sd_bounds& bounds)
        : drops_(bounds)
        , table(bounds, poster_, drops_, wake_, stop_)
    {
    }
    ~link_table_rig()
    {
        for (int fd : peers_)
            ::close(fd);
    }
    // Publishes a link on port for the device id; before the host ends it,
    // prepare (the client's registration and answers) runs on its client.
    void publish_and_end(std::uint16_t port, const char* id,
                         const std::function<void(dorvane::zftp_client&)>& prepare)
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peers_.push_back(fds[1]);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        dorvane::sd_link_place place;
        place.set_address(address);
        place.service = "svc-" + std::to_string(port);
        place.interface_index = 5;
        std::uint64_t unique_id = 0;
        ASSERT_EQ(table.take(place, false, unique_id), dorvane::sd_link_table::take_result::taken);
        auto client = std::make_unique<dorvane::zftp_client>(fds[0], 0, unique_id, nullptr);
        dorvane::zftp_client* published = client.get();
        const auto identity = dorvane::identify_from_greeting(
            std::string("Zarvo FTP server version 2.0.5 at ") + id + ".");
        ASSERT_EQ(table.settle(place, identity, false, client), 0);
        if (prepare)
            prepare(*published);
        // Ended as the host ends a link, its device still there.
        EXPECT_TRUE(published->end_unregistered());
        EXPECT_TRUE(table.ended(published));
    }
    // The ports of the reconnections due now, handed out.
    std::vector<std::uint16_t> take_due()
    {
        std::vector<std::uint16_t> due;
        for (const dorvane::sd_due_reconnect& r : table.take_due()) {
            due.push_back(ntohs(r.place.address.sin6_port));
            numbers_.push_back(r.number);
        }
        return due;
    }
    // Every reconnection handed out connected its device again.
    void connected_all()
    {
        for (unsigned long number : numbers_)
            table.reconnect_ended(number, 0);
        numbers_.clear();
    }

private:
    recording_poster poster_;
    dorvane::sd_drop_note drops_;
    platform::event wake_;
    platform::event stop_;
    std::vector<int> peers_;
    std::vector<unsigned long> numbers_;

public:
    dorvane::sd_link_table table;
};

void registered(dorvane::zftp_client& c)
{
    c.mark_registered();
}

// Trust is earned by work: whether a registered link's end starts its
// device's growing pause over. The same link is published and ended twice,
// its first reconnection connecting; the second is due at once only when
// the first link proved itself.
struct trust_row {
    const char* name;
    std::chrono::milliseconds proven_after;
    // What the device did on its link before the host ended it.
    void (*work)(dorvane::zftp_client& c);
    bool due_at_once;
};

const trust_row trust_rows[] = {
    // Registered and answered, but ended long before the bound.
    {"registered_then_ended_soon", std::chrono::hours(1),
     [](dorvane::zftp_client& c) {
         c.mark_registered();
         c.mark_answered();
     },
     false},
    // Registered and answered after that, up past the bound: proven.
    {"proven", std::chrono::milliseconds(0),
     [](dorvane::zftp_client& c) {
         c.mark_registered();
         c.mark_answered();
     },
     true},
    // Its information file answered, the device registered, then nothing
    // answered: however long up, a registration alone earns nothing.
    {"registers_then_silent", std::chrono::milliseconds(0),
     [](dorvane::zftp_client& c) {
         c.mark_answered();
         c.mark_registered();
     },
     false},
    // Never registered: nothing to prove.
    {"never_registered", std::chrono::milliseconds(0),
     [](dorvane::zftp_client& c) { c.mark_answered(); }, false},
};

void PrintTo(const trust_row& row, std::ostream* out)
{
    *out << row.name;
}

class sd_link_table_trust : public ::testing::TestWithParam<trust_row> {};

TEST_P(sd_link_table_trust, OnlyALinkThatWorkedPastItsRegistrationStartsItsPauseOver)
{
    const trust_row& row = GetParam();
    dorvane::sd_bounds bounds;
    bounds.retry_pause = std::chrono::minutes(1);
    bounds.proven_after = row.proven_after;
    link_table_rig rig(bounds);
    rig.publish_and_end(1001, "000000D1", row.work);
    // A first end: connected again at once.
    ASSERT_EQ(rig.take_due(), (std::vector<std::uint16_t>{1001}));
    rig.connected_all();
    ASSERT_EQ(rig.table.reconnect_count(), 0u);
    rig.publish_and_end(1001, "000000D1", row.work);
    EXPECT_EQ(rig.table.reconnect_count(), 1u);
    EXPECT_EQ(rig.take_due(),
              row.due_at_once ? std::vector<std::uint16_t>{1001} : std::vector<std::uint16_t>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, sd_link_table_trust, ::testing::ValuesIn(trust_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Rank before count: a full reconnection list beside a link that fails
// once. A device that registered there before takes a stranger's place,
// pending or handed out; among equals the link that failed more gives its
// place up; either way the drop is traced with the bound that made it.
struct crowd_list_row {
    const char* name;
    // The links ended first, in order, and whether their devices registered.
    std::vector<std::uint16_t> crowd;
    bool crowd_registered;
    // The crowd's reconnections are handed out (running) when the newcomer
    // fails.
    bool crowd_running;
    bool newcomer_registered;
    // The reconnections due afterwards, and what the trace says was dropped.
    std::vector<std::uint16_t> due;
    const char* dropped;
};

const crowd_list_row crowd_list_rows[] = {
    {"strangers_pending",
     {1001, 1002},
     false,
     false,
     true,
     {1002, 2002},
     "the reconnection of a link whose device never registered dropped"},
    {"strangers_running",
     {1001, 1002},
     false,
     true,
     true,
     {2002},
     "the reconnection of a link whose device never registered dropped"},
    // One stranger failed twice: its second, paced, gives its place up.
    {"stranger_failed_twice",
     {1001, 1001},
     false,
     false,
     true,
     {1001, 2002},
     "the reconnection of a link whose device never registered dropped"},
    // Registered devices fill the list: a stranger never takes their place.
    {"stranger_beside_devices",
     {1001, 1002},
     true,
     false,
     false,
     {1001, 1002},
     "a reconnection dropped"},
};

void PrintTo(const crowd_list_row& row, std::ostream* out)
{
    *out << row.name;
}

class sd_link_table_full : public trace_fixture,
                           public ::testing::WithParamInterface<crowd_list_row> {};

TEST_P(sd_link_table_full, ARegisteredDeviceOutranksEveryStranger)
{
    const crowd_list_row& row = GetParam();
    dorvane::sd_bounds bounds;
    bounds.max_waiting = 2;
    bounds.retry_pause = std::chrono::minutes(1);
    link_table_rig rig(bounds);
    for (std::uint16_t port : row.crowd) {
        const std::string id = "000000A" + std::to_string(port % 10);
        rig.publish_and_end(port, id.c_str(), row.crowd_registered ? registered : nullptr);
    }
    ASSERT_EQ(rig.table.reconnect_count(), 2u);
    if (row.crowd_running)
        rig.take_due();
    rig.publish_and_end(2002, "000000D2", row.newcomer_registered ? registered : nullptr);
    EXPECT_EQ(rig.table.reconnect_count(), 2u);
    std::vector<std::uint16_t> due = rig.take_due();
    EXPECT_EQ(due, row.due);
    const auto messages = log.messages();
    const std::string note = std::string(row.dropped) + ": sd_bounds::max_waiting (2) reached";
    EXPECT_EQ(
        std::count_if(messages.begin(), messages.end(),
                      [&](const std::string& m) { return m.find(note) != std::string::npos; }),
        1)
        << note;
}

INSTANTIATE_TEST_SUITE_P(Rows, sd_link_table_full, ::testing::ValuesIn(crowd_list_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A pause follows the service: a peer that registers, falls silent and
// announces itself again (its service withdrawn, then announced at another
// port or the same) keeps the pause the host's ends of its links earned, so
// it is connected about as often as one that stays put. The link table
// alone, on a clock of the test's own, over six minutes: the host ends each
// link 7 s after it was published, as the host's request wait ends a
// registered peer that answers nothing.
class returning_peer {
public:
    explicit returning_peer(const dorvane::sd_bounds& bounds)
        : drops_(bounds)
        , table_(bounds, poster_, drops_, wake_, stop_)
    {
        table_.set_clock([this] { return start_ + now_; });
    }
    ~returning_peer()
    {
        for (int fd : fds_)
            ::close(fd);
    }

    // Connections made in that long, the peer announcing itself again
    // every announced_every (zero: never), at the other of two ports or at
    // its own.
    int connections(std::chrono::seconds duration, std::chrono::seconds announced_every,
                    bool other_port)
    {
        const auto step = std::chrono::milliseconds(100);
        std::uint16_t port = 1001;
        auto next_announcement = announced_every;
        connect(port, true);
        for (now_ = step; now_ <= duration; now_ += step) {
            if (announced_every.count() > 0 && now_ >= next_announcement) {
                next_announcement += announced_every;
                table_.service_gone(service, 5);
                if (other_port)
                    port = port == 1001 ? 1002 : 1001;
                connect(port, true);
            }
            for (const dorvane::sd_due_reconnect& r : table_.take_due())
                table_.reconnect_ended(r.number, connect(ntohs(r.place.address.sin6_port), false));
            end_due_links();
        }
        return connections_;
    }

    static constexpr const char* service = "returning";

private:
    // An attempt: its result as create_server_connection_ipv6's.
    int connect(std::uint16_t port, bool announced)
    {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        dorvane::sd_link_place place;
        place.set_address(address);
        place.service = service;
        place.interface_index = 5;
        std::uint64_t unique_id = 0;
        if (table_.take(place, announced, unique_id) != dorvane::sd_link_table::take_result::taken)
            return -1;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return -1;
        fds_.push_back(pair[1]);
        auto client = std::make_unique<dorvane::zftp_client>(pair[0], 0, unique_id, nullptr);
        dorvane::zftp_client* published = client.get();
        const auto identity =
            dorvane::identify_from_greeting("Zarvo FTP server version 2.0.5 at 000000E1.");
        const int result = table_.settle(place, identity, false, client);
        if (result == 0) {
            // Its information file read, then nothing answered.
            published->mark_answered();
            published->mark_registered();
            links_.push_back({published, now_ + std::chrono::seconds(7)});
            ++connections_;
        }
        return result;
    }

    void end_due_links()
    {
        for (auto l = links_.begin(); l != links_.end();) {
            if (l->ends_at > now_) {
                ++l;
                continue;
            }
            // A link the table already let go (its device back on another)
            // is not reported again.
            l->client->end_unregistered();
            table_.ended(l->client);
            l = links_.erase(l);
        }
    }

    struct live_link {
        dorvane::zftp_client* client;
        std::chrono::milliseconds ends_at;
    };

    recording_poster poster_;
    dorvane::sd_drop_note drops_;
    platform::event wake_;
    platform::event stop_;
    dorvane::sd_link_table table_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds now_{0};
    std::vector<int> fds_;
    std::vector<live_link> links_;
    int connections_ = 0;
};

struct returning_row {
    const char* name;
    std::chrono::seconds announced_every;
    bool other_port;
};

void PrintTo(const returning_row& row, std::ostream* out)
{
    *out << row.name;
}

class sd_link_table_returning : public ::testing::TestWithParam<returning_row> {};

TEST_P(sd_link_table_returning, APeerThatAnnouncesItselfAgainKeepsItsPause)
{
    const returning_row& row = GetParam();
    const auto six_minutes = std::chrono::seconds(364);
    dorvane::sd_bounds bounds;
    // The peer answered its registration's read, so it is never left
    // withdrawn as one that answers nothing; its clients here exchange
    // nothing, so that limit is out of the way.
    bounds.reconnect_attempts = 1000;
    returning_peer staying(bounds);
    const int stays = staying.connections(six_minutes, std::chrono::seconds(0), false);
    // Pauses of 0, 5, 10, 20, 40, 80 and 160 s between its links.
    EXPECT_EQ(stays, 7);
    returning_peer returning(bounds);
    const int returns = returning.connections(six_minutes, row.announced_every, row.other_port);
    EXPECT_LE(returns, stays + 2) << "connected " << returns << " times, " << stays
                                  << " when it stays put";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, sd_link_table_returning,
    ::testing::Values(returning_row{"elsewhere_every_10_s", std::chrono::seconds(10), true},
                      returning_row{"elsewhere_every_3_s", std::chrono::seconds(3), true},
                      returning_row{"elsewhere_every_30_s", std::chrono::seconds(30), true},
                      returning_row{"same_port_every_10_s", std::chrono::seconds(10), false}),
    [](const auto& info) { return std::string(info.param.name); });

// One that proved itself starts fresh: its service announced elsewhere is
// connected at once.
TEST(sd_link_table_returning_proven, IsConnectedAtOnceElsewhere)
{
    dorvane::sd_bounds bounds;
    bounds.proven_after = std::chrono::milliseconds(0);
    link_table_rig rig(bounds);
    for (int i = 0; i < 3; ++i) {
        rig.publish_and_end(1001, "000000D1", [](dorvane::zftp_client& c) {
            c.mark_registered();
            c.mark_answered();
        });
        rig.take_due();
        rig.connected_all();
    }
    rig.table.service_gone("svc-1001", 5);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(1002);
    dorvane::sd_link_place place;
    place.set_address(address);
    place.service = "svc-1001";
    place.interface_index = 5;
    std::uint64_t unique_id = 0;
    EXPECT_EQ(rig.table.take(place, true, unique_id), dorvane::sd_link_table::take_result::taken);
}

} // namespace
} // namespace zarvo::test
