// Announced network peers that do not behave, against the real core, the
// registered network driver and a listener through the shared library: what
// the process holds while each plays, and how soon a stop ends it all.
#include "devicelib/core/session.h"
#include "tests/devicelib/dorvane/net_device.h"
#include "tests/support/fake_dnssd/fake_dnssd.h"
#include "tests/support/fake_listener.h"
#include "tests/support/process_peaks.h"
#include "tools/emulator/hostile.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>

namespace zarvo::test {
namespace {

using emulator::hostile_mode;

struct row {
    hostile_mode mode;
    // Whether the peer plays on a device the listener has been told of
    // (its greeting names one); its bytes count from then.
    bool established;
    // When the peer has had its say: bytes it wrote past which a host that
    // keeps taking them has no bound.
    std::size_t enough_bytes;
};

class HostilePeer : public ::testing::TestWithParam<row> {};

TEST_P(HostilePeer, HoldsThreadsAndMemoryAndEndsOnStop)
{
    const row r = GetParam();
    ::setenv("ZARVO_DNSSD_LIBRARY", "libdns_sd.so.1", 1);
    fake_dnssd::reset();
    net_device d;
    d.front.set_hostile(r.mode);
    fake_dnssd::set_aaaa("hostile.local.", in6addr_loopback);
    fake_dnssd::set_resolve("hostile", "hostile.local.", d.port(), 1);
    fake_dnssd::announce("hostile", service_type, "local", 1);

    process_peaks peaks;
    fake_listener listener;
    std::atomic<bool> established{false};
    std::atomic<std::size_t> bytes_at_established{0};
    // As the program does: a new device's information is read at once.
    listener.on(callback::established, [&](zarvo::session& s) {
        bytes_at_established = d.front.hostile_bytes();
        established = true;
        try {
            s.info();
        } catch (const std::exception&) {
        }
    });
    listener.start();
    // The peer plays until the host ends its link or it has written enough
    // to show that nothing bounds it; a silent peer has its say once its
    // device is being read.
    const auto had_its_say = [&] {
        if (d.front.hostile_connections_ended() > 0)
            return true;
        if (r.established && !established)
            return false;
        return d.front.hostile_bytes() - bytes_at_established >= r.enough_bytes;
    };
    EXPECT_TRUE(sample_until(peaks, had_its_say))
        << "the peer wrote " << d.front.hostile_bytes() << " bytes";

    const auto stop_took = timed_stop(listener);
    ::unsetenv("ZARVO_DNSSD_LIBRARY");

    expect_within_peer_bounds(peaks, stop_took);
}

INSTANTIATE_TEST_SUITE_P(Network, HostilePeer,
                         ::testing::Values(row{hostile_mode::notification_flood, true, 1 * mib},
                                           row{hostile_mode::endless_answer, true, 256 * mib},
                                           row{hostile_mode::endless_greeting, false, 64 * mib},
                                           row{hostile_mode::silent_after_greeting, true, 0},
                                           // Played out once the host gives up on it.
                                           row{hostile_mode::no_greeting, false, SIZE_MAX},
                                           row{hostile_mode::new_id_each_connection, true, 0}),
                         [](const auto& info) { return emulator::hostile_name(info.param.mode); });

} // namespace
} // namespace zarvo::test
