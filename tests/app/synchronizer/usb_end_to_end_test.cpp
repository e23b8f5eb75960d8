// A sync window over the real connection provider and an emulated USB
// device in a folder of the test's own: the device appears, the window
// takes it, its page reads and writes device files through JSObject, and
// the unplugged device leaves the page.
#include "tests/app/synchronizer/usb_provider_rig.h"

#include "tests/app/synchronizer/synchronizer_fixture.h"

#include "connectlib/common/common.h"
#include "tests/support/usb_test_device.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <iostream>

namespace RavoSync::Test {
namespace {

using ConnectLib::Common;
using ConnectLib::TCData;
using ConnectLib::Test::processUntil;

// Copies exactly text.size() bytes, so bytes after an embedded zero are kept; the model's file is
// turned into these bytes before it is compared in base64 with what the page read.
QByteArray bytesOf(const std::string& text)
{
    return QByteArray(text.data(), int(text.size()));
}

// Members are built in declaration order and destroyed in reverse. m_device comes before m_model
// because m_model reads its id. m_rig comes before m_sync, so the window is destroyed before the
// provider it was made on.
class UsbSyncWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is made over the rig's real provider. If connectSynchronizer returns false,
        // the ASSERT fails SetUp and gtest skips the test body.
        m_sync = std::make_unique<DataSynchronizer>(m_rig.provider(), nullptr);
        ASSERT_TRUE(
            ConnectGlobals::connectSynchronizer(m_rig.provider(), m_sync.get(), &m_controller));
    }
    // The window is dropped here, while the rig, controller and log it was wired to are all still
    // alive.
    void TearDown() override { m_sync.reset(); }
    // Walks from the bridge to the main frame of its view's page; this only works while m_sync is
    // set.
    QWebFrame* frame() const { return m_sync->bridge()->webView()->page()->mainFrame(); }
    // Reads a value the page saved on the bridge. The tests poll until it is non-empty, so an
    // empty string stands for "not set yet".
    QString variable(const char* name)
    {
        return m_sync->bridge()->SLOT_getVariable(QString::fromLatin1(name));
    }

    zarvo::test::usb_test_device m_device;
    // The emulated device answers with the rig's USB profile, carrying this device's id.
    zarvo::emulator::device_model m_model{UsbProviderRig::usbProfile(m_device.id())};
    ConnectLib::Test::LogLines m_log;
    StubController m_controller;
    // The rig is destroyed after m_sync, because it is declared before it.
    UsbProviderRig m_rig;
    std::unique_ptr<DataSynchronizer> m_sync;
};

TEST_F(UsbSyncWindow, TheWindowTakesTheDeviceAndItsPageReadsAndWritesFiles)
{
    // The spy is attached before plugging, so an appearance emitted while plug runs cannot be
    // missed.
    QSignalSpy appeared(m_rig.provider(), SIGNAL(SIGNAL_TCAppeared(ConnectLib::TCData)));
    m_rig.hub().plug({m_device.serial()}, m_model);
    // Waits up to 60000 ms, that is 60 s, for the provider to report the device.
    ASSERT_TRUE(processUntil([&] { return !appeared.isEmpty(); }, 60000));
    // The first front() is the first emission's argument list; its first argument is the TCData,
    // taken out of its QVariant.
    const TCData record = appeared.front().front().value<TCData>();
    ASSERT_EQ(record.deviceId(), m_device.id());

    // The page sets currentuserdir once the window holds the device, so a non-empty value is the
    // sign that the window is ready.
    m_sync->SLOT_startSyncProcess(record);
    ASSERT_TRUE(processUntil([&] { return !variable("currentuserdir").isEmpty(); }, 60000));
    EXPECT_EQ(variable("currentuserdir"), QStringLiteral("/U/0"));
    EXPECT_EQ(variable("tcdeviceid"), record.deviceIdAsHexString());
    EXPECT_EQ(variable("tctype"), QStringLiteral("HID"));
    // The expected address is the contenturl setting with "/ui/index.html" appended.
    EXPECT_EQ(frame()->requestedUrl(), QUrl(Common::getSettingsValue(QStringLiteral("contenturl")) +
                                            QStringLiteral("/ui/index.html")));
    EXPECT_FALSE(m_sync->bridge()->SLOT_isOfflineDialog());
    EXPECT_FALSE(m_sync->bridge()->SLOT_isDeviceListDialog());

    // The page reads a device file and writes one through JSObject.
    const std::optional<std::string> device = m_model.file("/DEVICE.BPB");
    // The page will read this file, so it must already exist in the model.
    ASSERT_TRUE(device);
    // The explicit length 13 (five raw bytes plus the eight of " written") keeps the zero byte and
    // the bytes above 0x7f.
    const QByteArray written("\x00\x01\x02\xfe\xff written", 13);
    JsObject* bridge = m_sync->bridge();
    // The fixture page reads its paths and data from saved variables, so all three are saved
    // before loadPage.
    bridge->SLOT_saveVariable(QStringLiteral("fixture_read_path"), QStringLiteral("/DEVICE.BPB"));
    bridge->SLOT_saveVariable(QStringLiteral("fixture_write_path"), QStringLiteral("/U/0/NEW.BPB"));
    // The raw bytes travel as base64 Latin-1 text, so they survive being stored as a string
    // variable.
    bridge->SLOT_saveVariable(QStringLiteral("fixture_write_data"),
                              QString::fromLatin1(written.toBase64()));
    bridge->loadPage(QStringLiteral("qrc:/fixtures/device_page.html"));
    // The test waits on fixture_written; only after it is set are the read data, the result and
    // the log compared.
    ASSERT_TRUE(processUntil([&] { return !variable("fixture_written").isEmpty(); }, 60000));
    EXPECT_EQ(variable("fixture_read_data"), QString::fromLatin1(bytesOf(*device).toBase64()));
    // fixture_written holds the state flags as text, which here must be the text of OK.
    EXPECT_EQ(variable("fixture_written"), Common::stringFromStateFlags(ConnectLib::OK));
    EXPECT_EQ(variable("fixture_failed"), QString());
    // QByteArray::toStdString keeps the zero byte, so the model's file is compared byte for byte.
    EXPECT_EQ(m_model.file("/U/0/NEW.BPB"), written.toStdString());
    EXPECT_TRUE(m_log.contains(QStringLiteral(" fixture fixture_written OK")));

    // Unplugging must reach the page as fixture_disappeared, carrying the device id in hex, and
    // must clear the window's device variables.
    m_rig.hub().unplug(m_device.serial());
    ASSERT_TRUE(processUntil([&] { return !variable("fixture_disappeared").isEmpty(); }, 60000));
    EXPECT_EQ(variable("fixture_disappeared"), record.deviceIdAsHexString());
    EXPECT_EQ(variable("tcdeviceid"), QString());
    EXPECT_EQ(variable("currentuserdir"), QString());
}

// No device is plugged and no sync is started here; the stub page is loaded straight into a window
// without a device.
TEST_F(UsbSyncWindow, OfflineFilesGoThroughTheProvidersOfflineWorker)
{
    m_sync->bridge()->loadPage(stubPage);
    // Waits until both Stub and JSObject are defined, so that listen and calls do not run before
    // the page's scripts are in place.
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("typeof Stub !== 'undefined' && "
                                                  "typeof JSObject !== 'undefined'")));
    // Listening first makes Stub record these signals' emissions in Stub.calls.
    evalJs(frame(),
           QStringLiteral("Stub.listen('SIGNAL_fileRead'); "
                          "Stub.listen('SIGNAL_fileWritten'); Stub.listen('SIGNAL_fail')"));

    evalJs(frame(), QStringLiteral("JSObject.SLOT_readOfflineFile('offline/help.txt', 'true')"));
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fileRead'].length === 1")));
    // Index [0][0] is the first argument of the first recorded SIGNAL_fileRead.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fileRead'][0][0]")).toString(),
              QStringLiteral("shipped beside the program"));

    // The device-less window's store folder is "0".
    const QByteArray map("map\x00bytes", 9);
    // The map bytes are passed to the page as a base64 string argument.
    evalJs(frame(), QStringLiteral("JSObject.SLOT_writeOfflineFile('maps/a.map', '%1', 'true')")
                        .arg(QString::fromLatin1(map.toBase64())));
    ASSERT_TRUE(
        waitForJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fileWritten'].length === 1")));
    QFile stored(Common::getTempFilesDataPath() + QStringLiteral("/resources/0/maps/a.map"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), map);
    // Neither the read nor the write may have emitted SIGNAL_fail.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'].length")).toInt(), 0);
}

// A request the page makes for its window's device after the device left
// is answered by the provider at once: the page hears it failed, and why,
// before the next turn of its wait, never after a device's time-out.
struct AwayRequest {
    // Used as the test case's name and in the printed timing line.
    const char* name;
    const char* ask; // the page's script
    // The expected text in the second argument of the page's SIGNAL_fail.
    ConnectLib::CPStateFlags flags;
};

class DeviceAway : public UsbSyncWindow, public ::testing::WithParamInterface<AwayRequest> {};

TEST_P(DeviceAway, TheRequestFailsAtOnceAsNotConnected)
{
    // Both spies are attached before plugging, so neither the appearance nor the removal can be
    // missed.
    QSignalSpy appeared(m_rig.provider(), SIGNAL(SIGNAL_TCAppeared(ConnectLib::TCData)));
    QSignalSpy gone(m_rig.provider(), SIGNAL(SIGNAL_TCDisappeared(ConnectLib::TCData)));
    m_rig.hub().plug({m_device.serial()}, m_model);
    ASSERT_TRUE(processUntil([&] { return !appeared.isEmpty(); }, 60000));
    m_sync->SLOT_startSyncProcess(appeared.front().front().value<TCData>());
    ASSERT_TRUE(processUntil([&] { return !variable("currentuserdir").isEmpty(); }, 60000));
    // The stub page is loaded only after currentuserdir is set, so the window has already taken
    // the device.
    m_sync->bridge()->loadPage(stubPage);
    ASSERT_TRUE(waitForJs(frame(), QStringLiteral("typeof Stub !== 'undefined' && "
                                                  "typeof JSObject !== 'undefined'")));
    // parseLocalReply is replaced with a check for "OK" in the flags text.
    evalJs(frame(), QStringLiteral("Stub.listen('SIGNAL_fail'); App.Common.parseLocalReply = "
                                   "function (f) { return f.indexOf('OK') >= 0; }"));
    m_rig.hub().unplug(m_device.serial());
    // The request is made only after the provider has emitted SIGNAL_TCDisappeared, so it already
    // knows the device is gone.
    ASSERT_TRUE(processUntil([&] { return !gone.isEmpty(); }, 60000));

    // Started right before the request, so elapsed() measures only the wait for the answer.
    QElapsedTimer answered;
    answered.start();
    evalJs(frame(), QString::fromLatin1(GetParam().ask));
    // At once: well inside the five minutes a reset's page waits for a sign.
    ASSERT_TRUE(processUntil(
        [&] {
            // The 5000 ms limit (5 s) is the "at once" bound; on a timeout the message reports how
            // long the wait took.
            return evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'].length")).toInt() > 0;
        },
        5000))
        << "no answer after " << answered.elapsed() << " ms";
    std::cout << "[ figure ] " << GetParam().name << " with the device away answered in "
              << answered.elapsed() << " ms" << std::endl;
    // Index [0][1] is the flags text of the first failure, for example TC_NOT_FOUND combined with
    // FACTORYRESET_FAILED.
    EXPECT_EQ(evalJs(frame(), QStringLiteral("Stub.calls['SIGNAL_fail'][0][1]")).toString(),
              Common::stringFromStateFlags(GetParam().flags));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Training computer not found with deviceId: ")));
}

// The name generator makes each case end in its param.name, such as factory_reset or file_read.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceAway,
    ::testing::Values(AwayRequest{"factory_reset", "JSObject.SLOT_doFactoryReset(false)",
                                  ConnectLib::TC_NOT_FOUND | ConnectLib::FACTORYRESET_FAILED},
                      AwayRequest{"file_read", "JSObject.SLOT_read('/DEVICE.BPB', 'true')",
                                  ConnectLib::TC_NOT_FOUND | ConnectLib::FILE_OPERATION_FAILED}),
    [](const ::testing::TestParamInfo<AwayRequest>& info) { return std::string(info.param.name); });

} // namespace
} // namespace RavoSync::Test
