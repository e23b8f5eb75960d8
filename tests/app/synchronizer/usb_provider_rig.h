#pragma once

#include "tests/connectlib/worker/emulator_model.h"

#include "connectlib/common/common.h"
#include "connectlib/provider/connection_provider.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace RavoSync::Test {

// The real connection provider over emulated USB devices, plugged into a
// folder of the test's own that the USB driver watches instead of udev.
// Windows made on it must go before it.
class UsbProviderRig {
public:
    UsbProviderRig()
    {
        // Set before the provider starts the device library.
        std::filesystem::create_directories(m_dir / "hid");
        ::setenv("ZARVO_HID_DIR", (m_dir / "hid").c_str(), 1);
        std::filesystem::create_directories(m_dir / "offline");
        ConnectLib::Common::setSettingsValue(QStringLiteral("delaynew"), QStringLiteral("0"));
        m_provider = std::make_unique<ConnectLib::ConnectionProvider>(
            nullptr, QString::fromStdString((m_dir / "offline").string()));
        m_hub = std::make_unique<zarvo::emulator::usb_hub>(m_dir / "hid");
    }
    ~UsbProviderRig()
    {
        m_provider.reset();
        m_hub.reset();
        ::unsetenv("ZARVO_HID_DIR");
    }
    UsbProviderRig(const UsbProviderRig&) = delete;
    UsbProviderRig& operator=(const UsbProviderRig&) = delete;

    ConnectLib::ConnectionProvider* provider() const { return m_provider.get(); }
    zarvo::emulator::usb_hub& hub() const { return *m_hub; }

    // The profile of an emulated USB device with that id.
    static zarvo::emulator::device_profile usbProfile(std::uint64_t id)
    {
        zarvo::emulator::device_profile profile = zarvo::emulator::device_profile::usb_device();
        profile.id = id;
        return profile;
    }

private:
    zarvo::test::temp_dir m_dir;
    std::unique_ptr<ConnectLib::ConnectionProvider> m_provider;
    std::unique_ptr<zarvo::emulator::usb_hub> m_hub;
};

} // namespace RavoSync::Test
