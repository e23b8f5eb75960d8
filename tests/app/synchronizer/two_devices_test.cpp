// Two sync windows over the real connection provider and two emulated USB
// devices: one device's language package is staged while the other's
// firmware update holds the firmware folder and its own language package is
// copied; each device receives only its own files.
#include "app/bridge/jsobject_p.h"
#include "tests/app/synchronizer/usb_provider_rig.h"

#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "app/bridge/language_packages.h"
#include "app/bridge/web_transfers.h"
#include "connectlib/common/common.h"
#include "tests/connectlib/support/ktlib_test_support.h"
#include "tests/connectlib/worker/zip_archive.h"
#include "tests/support/usb_test_device.h"

#include <QDir>
#include <QSignalSpy>

#include <array>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::TCData;
using ConnectLib::Test::processUntil;
using zarvo::emulator::command;
using zarvo::emulator::match;

// The bytes of a zip archive of entries.
QByteArray archive(const std::vector<ConnectLib::Test::ArchiveEntry>& entries)
{
    // Every call writes to the same temp path, so each archive replaces the previous one; its
    // bytes are read back before the next call.
    const QString path = QDir::tempPath() + QStringLiteral("/archive.zip");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(ConnectLib::Test::writeArchive(path, entries));
    return ConnectLib::Test::readBytes(path);
}

// One window with its device.
struct Window {
    zarvo::test::usb_test_device device;
    // The emulated device, built from the rig's USB profile for this device's id; the tests stall
    // its commands and read its files through it.
    zarvo::emulator::device_model model{UsbProviderRig::usbProfile(device.id())};
    std::unique_ptr<DataSynchronizer> sync;
    // Records each SIGNAL_firmwareDataCopied the window's bridge emits, so the test can tell when
    // a language copy has finished and what it reported.
    std::unique_ptr<QSignalSpy> copied;

    JsObject* bridge() const { return sync->bridge(); }
    // The device's file, empty when it has none.
    std::string file(const char* path) { return model.file(path).value_or(std::string()); }
};

class TwoDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rig = std::make_unique<UsbProviderRig>();
        // Created before any device is plugged, so no appearance is missed.
        QSignalSpy appeared(m_rig->provider(), SIGNAL(SIGNAL_TCAppeared(ConnectLib::TCData)));
        // Each window is built on the rig's real provider, wired as the controller wires it, given
        // a copy spy, and then has its device plugged into the hub.
        for (Window& window : m_windows) {
            window.sync = std::make_unique<DataSynchronizer>(m_rig->provider(), nullptr);
            ASSERT_TRUE(ConnectGlobals::connectSynchronizer(m_rig->provider(), window.sync.get(),
                                                            &m_controller));
            window.copied =
                std::make_unique<QSignalSpy>(window.bridge(), &JsObject::SIGNAL_firmwareDataCopied);
            m_rig->hub().plug({window.device.serial()}, window.model);
        }
        // Waits up to 60 s for both devices to appear, in either order.
        ASSERT_TRUE(processUntil([&] { return appeared.size() == 2; }, 60000));
        // Each appearance goes to the window whose device id matches it, so the order of
        // appearance does not matter.
        for (const QList<QVariant>& arguments : appeared) {
            const TCData record = arguments.front().value<TCData>();
            for (Window& window : m_windows) {
                if (record.deviceId() == window.device.id())
                    window.sync->SLOT_startSyncProcess(record);
            }
        }
        for (Window& window : m_windows) {
            // Eight upper-case hex digits, the form in which tcdeviceid is published.
            const QString hexId =
                QStringLiteral("%1").arg(window.device.id(), 8, 16, QLatin1Char('0')).toUpper();
            ASSERT_TRUE(processUntil(
                [&] {
                    return window.bridge()->SLOT_getVariable(QStringLiteral("tcdeviceid")) == hexId;
                },
                60000));
        }
    }
    void TearDown() override
    {
        // Spies go before their synchronisers, and the windows before the rig that owns the
        // provider they are connected to.
        for (Window& window : m_windows) {
            window.copied.reset();
            window.sync.reset();
        }
        m_rig.reset();
    }

    std::array<Window, 2> m_windows;
    ConnectLib::Test::LogLines m_log;
    StubController m_controller;
    std::unique_ptr<UsbProviderRig> m_rig;
};

TEST_F(TwoDevices, EachDeviceReceivesOnlyItsOwnLanguageFiles)
{
    Window& a = m_windows[0];
    Window& b = m_windows[1];
    // Both devices need /SYS before any language files are copied.
    for (Window* window : {&a, &b})
        window->model.make_directory("/SYS");

    // B's firmware update holds the firmware folder, its archive unpacked
    // there, while its image is being written.
    const QString downloads = Common::getTempFilesDataPath() + QStringLiteral("/downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    const QString firmware = downloads + QStringLiteral("/firmware-b.zip");
    // The update archive holds the image and a language file of its own in the same folder the
    // packages write to.
    ASSERT_TRUE(ConnectLib::Test::writeArchive(
        firmware, {{QStringLiteral("SYSUPDAT.IMG"), "image of b"},
                   {QStringLiteral("SYS/LANG/FW.TXT"), "firmware of b"}}));
    // Holds b's write of the update image, so the firmware folder stays held for as long as the
    // test needs.
    const auto image = b.model.script_stall(match::file(command::put, "/SYSUPDAT.IMG"), 1);
    QSignalSpy updated(m_rig->provider(), SIGNAL(SIGNAL_firmwareUpdated(ConnectLib::TCData,
                                                                        ConnectLib::CPStateFlags)));
    b.bridge()->SLOT_updateFirmware(firmware, false);
    // Once the stall is reached, b's update holds the firmware folder.
    ASSERT_TRUE(image->wait_reached());

    // Each window's package, copied meanwhile.
    JsObjectPrivate::get(a.bridge())
        ->web->keepInLocalBuffer(archive({{QStringLiteral("SYS/LANG/EN.TXT"), "english of a"},
                                          {QStringLiteral("SYS/LANG/FI.TXT"), "finnish of a"},
                                          {QStringLiteral("SYS/EN.A"), "system of a"}}));
    // b's package differs from a's: it has no Finnish file and its own system file.
    JsObjectPrivate::get(b.bridge())
        ->web->keepInLocalBuffer(archive({{QStringLiteral("SYS/LANG/EN.TXT"), "english of b"},
                                          {QStringLiteral("SYS/EN.B"), "system of b"}}));
    // a selects only "en", so the Finnish file in its package must not reach the device.
    a.bridge()->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), {QStringLiteral("en")});
    // The page's call returns at once: the package waits for the folder.
    EXPECT_TRUE(a.copied->isEmpty());
    // The call has returned, but a's package is staged, waiting for the folder.
    EXPECT_TRUE(JsObjectPrivate::get(a.bridge())->languages->staging());
    // An empty list for b; its English and system files are still expected on the device.
    b.bridge()->SLOT_copyLangsToLocal(QStringLiteral("langs.zip"), QStringList());
    // Runs events for 100 ms to show that a's copy is still waiting.
    ConnectLib::Test::processFor(100);
    EXPECT_TRUE(a.copied->isEmpty());

    // Releasing the image lets the update finish, then both copies complete.
    image->release();
    ASSERT_TRUE(processUntil(
        [&] { return updated.size() == 1 && a.copied->size() == 1 && b.copied->size() == 1; },
        60000));
    // Each window's copy reports "OK" as its first signal argument.
    EXPECT_EQ(a.copied->front().front().toString(), QStringLiteral("OK"));
    EXPECT_EQ(b.copied->front().front().toString(), QStringLiteral("OK"));

    // a has only its own files: the unselected Finnish file, b's system file and b's update image
    // are absent.
    EXPECT_EQ(a.file("/SYS/LANG/EN.TXT"), "english of a");
    EXPECT_EQ(a.file("/SYS/EN.A"), "system of a");
    EXPECT_EQ(a.file("/SYS/LANG/FI.TXT"), "");
    EXPECT_EQ(a.file("/SYS/EN.B"), "");
    EXPECT_EQ(a.file("/SYSUPDAT.IMG"), "");
    // b has its own package and its update image, and none of a's files.
    EXPECT_EQ(b.file("/SYS/LANG/EN.TXT"), "english of b");
    EXPECT_EQ(b.file("/SYS/EN.B"), "system of b");
    EXPECT_EQ(b.file("/SYS/EN.A"), "");
    EXPECT_EQ(b.file("/SYSUPDAT.IMG"), "image of b");
}

} // namespace
} // namespace RavoSync::Test
