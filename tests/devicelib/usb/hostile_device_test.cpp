// USB devices that do not behave, against the real core, the registered HID
// driver and a listener through the shared library: what the process holds
// while each plays, and how soon a stop ends it all.
#include "devicelib/core/session.h"
#include "tests/support/fake_listener.h"
#include "tests/support/process_peaks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/usb_test_device.h"
#include "tools/emulator/device_model.h"
#include "tools/emulator/hostile.h"
#include "tools/emulator/usb_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace zarvo::test {
namespace {

namespace fs = std::filesystem;
using emulator::hostile_mode;

struct row {
    hostile_mode mode;
    // Device reports past which a host that keeps taking them has no bound;
    // 0: the device has its say once it is being read.
    unsigned long enough_reports;
};

class HostileDevice : public ::testing::TestWithParam<row> {};

TEST_P(HostileDevice, HoldsThreadsAndMemoryAndEndsOnStop)
{
    const row r = GetParam();
    temp_dir root;
    const fs::path dir = root / "Hid";
    fs::create_directory(dir);
    // Only while no listener is started.
    ::setenv("ZARVO_HID_DIR", dir.c_str(), 1);
    emulator::device_model model;
    emulator::usb_hub hub(dir);
    usb_test_device device;
    hub.plug({device.serial()}, model);
    emulator::usb_front_end& front = hub.device(device.serial()).front_end();
    front.set_recording(false);
    front.set_hostile(r.mode);

    process_peaks peaks;
    fake_listener listener;
    std::atomic<bool> established{false};
    std::atomic<bool> read_ended{false};
    std::atomic<unsigned long> reports_at_established{0};
    // As the program does: a new device's information is read at once.
    listener.on(callback::established, [&](zarvo::session& s) {
        reports_at_established = front.device_report_count();
        established = true;
        try {
            s.info();
        } catch (const std::exception&) {
        }
        read_ended = true;
    });
    listener.start();
    // An endless answer has had its say once the read ended; a flood once
    // it has sent enough; silence once the device is being read.
    const auto had_its_say = [&] {
        if (!established)
            return false;
        if (r.mode == hostile_mode::endless_answer)
            return read_ended.load();
        return front.device_report_count() - reports_at_established >= r.enough_reports;
    };
    EXPECT_TRUE(sample_until(peaks, had_its_say))
        << "the device sent " << front.device_report_count() << " reports";

    const auto stop_took = timed_stop(listener);
    ::unsetenv("ZARVO_HID_DIR");

    expect_within_peer_bounds(peaks, stop_took);
}

INSTANTIATE_TEST_SUITE_P(Usb, HostileDevice,
                         ::testing::Values(row{hostile_mode::notification_flood, 100000},
                                           row{hostile_mode::endless_answer, 0},
                                           row{hostile_mode::silent_after_greeting, 0}),
                         [](const auto& info) { return emulator::hostile_name(info.param.mode); });

} // namespace
} // namespace zarvo::test
