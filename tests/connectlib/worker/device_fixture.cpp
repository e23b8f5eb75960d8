#include "tests/connectlib/worker/device_fixture.h"

#include "devicelib/core/posting.h"
#include "devicelib/core/session.h"
#include "tests/support/fake_links.h"
#include "tests/support/model_links.h"

#include <cstdlib>

namespace ConnectLib::Test {

// Keeps one guard per device id: a second establishment of the same device finds the entry already
// guarded and leaves the first guard in place.
void GuardingListener::established(zarvo::session& s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry& entry = m_entries[s.device_id()];
    if (entry.guard)
        return;
    entry.guard = new SessionGuard(&s);
    m_changed.notify_all();
}

// Acts only when the session's last connection is gone, and only once per entry; it nullifies the
// guard and marks the entry ended, then wakes every waiter.
void GuardingListener::disconnected(zarvo::session& s)
{
    if (s.connection_count() != 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_entries.find(s.device_id());
    if (found == m_entries.end() || found->second.ended)
        return;
    found->second.guard->nullify();
    found->second.ended = true;
    m_changed.notify_all();
}

// Blocks until a guard for the device exists or the library's default limit runs out, and then
// returns nullptr. Indexing with operator[] creates an empty entry if the device is not yet known.
SessionGuard* GuardingListener::takeGuard(std::uint64_t deviceId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, zarvo::test::latch::default_limit,
                            [&] { return m_entries[deviceId].guard != nullptr; }))
        return nullptr;
    m_entries[deviceId].taken = true;
    return m_entries[deviceId].guard;
}

// Returns false if the session is not marked ended within the default limit, so callers can fail
// an expectation instead of hanging.
bool GuardingListener::waitEnded(std::uint64_t deviceId)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, zarvo::test::latch::default_limit,
                              [&] { return m_entries[deviceId].ended; });
}

DeviceFixture::DeviceFixture()
    : m_id(m_device.id())
{
}

void DeviceFixture::SetUp()
{
    // Read when the USB driver starts, with the first listener.
    ::setenv("ZARVO_HID_DIR", m_hidDir.path().c_str(), 1);
    m_listener.start();
}

// Links are withdrawn before the listener stops, so the listener still hears the disconnection
// that waitEnded waits for.
void DeviceFixture::TearDown()
{
    withdraw();
    m_listener.stop();
    ::unsetenv("ZARVO_HID_DIR");
}

TCData DeviceFixture::record() const
{
    return TCData(id(), QString(), QStringLiteral("Ravo Pace 2"), true, QStringLiteral("HID"),
                  QString(), QString(), QString(), QString(), QString(), OK);
}

// The connection is stored before it is published so withdraw can take it back later. startWorker
// then waits for the session that publishing establishes.
void DeviceFixture::publish(zarvo::core::connection* connection)
{
    m_connection = connection;
    zarvo::core::post_publish_connection(id(), connection, 0);
    startWorker();
}

// The worker gets the session guard, so it reaches the device through the session the listener saw
// established. If no session comes, the assertion ends the test before a worker is made.
void DeviceFixture::startWorker()
{
    m_guard = m_listener.takeGuard(id());
    ASSERT_NE(m_guard, nullptr) << "the session was never established";
    m_thread = std::make_unique<WorkerThread>(
        new TCWorker(record(), nullptr, nullptr, m_guard, QString()));
}

// Plugging the emulated device into a hub under the HID directory lets the USB driver find it, so
// the session comes from the driver rather than from a published connection. The fixture's id
// switches to the USB device's id first, so record() and the guard lookup use it.
zarvo::emulator::device_model& DeviceFixture::plugUsbModel()
{
    m_id = m_usbDevice.id();
    zarvo::emulator::device_profile profile = zarvo::emulator::device_profile::usb_device();
    profile.id = m_id;
    m_model = std::make_shared<zarvo::emulator::device_model>(profile);
    m_hub = std::make_unique<zarvo::emulator::usb_hub>(m_hidDir.path());
    m_hub->plug({m_usbDevice.serial()}, *m_model);
    startWorker();
    return *m_model;
}

zarvo::test::fake_connection& DeviceFixture::publishFake()
{
    auto* connection = new zarvo::test::fake_connection();
    publish(connection);
    return *connection;
}

zarvo::emulator::device_model& DeviceFixture::publishModel()
{
    return publishModelOn(zarvo::test::link_kind::usb_like);
}

zarvo::emulator::device_model& DeviceFixture::publishNetModel()
{
    return publishModelOn(zarvo::test::link_kind::net_like);
}

// The model and the link share one backend, so what the link sends reaches the same model the test
// reads and scripts. Each call replaces the previous model.
zarvo::emulator::device_model& DeviceFixture::publishModelOn(zarvo::test::link_kind kind)
{
    const bool usb = kind == zarvo::test::link_kind::usb_like;
    zarvo::emulator::device_profile profile =
        usb ? zarvo::emulator::device_profile::usb_device()
            : zarvo::emulator::device_profile::network_device();
    profile.id = id();
    m_model = std::make_shared<zarvo::emulator::device_model>(profile);
    const auto backend = std::make_shared<zarvo::test::model_backend>(m_model);
    if (usb)
        publish(new zarvo::test::usb_like_connection(id(), backend));
    else
        publish(new zarvo::test::net_like_connection(id(), backend));
    return *m_model;
}

// Publishes a second, net-like link to the same model under the same id, beside the connection
// already present.
void DeviceFixture::publishNetLinkBeside()
{
    const auto backend = std::make_shared<zarvo::test::model_backend>(m_model);
    m_beside = new zarvo::test::net_like_connection(id(), backend);
    zarvo::core::post_publish_connection(id(), m_beside, 0);
}

void DeviceFixture::unplugBeforeNextAnswer()
{
    m_hub->unplug_after_response_reports(m_usbDevice.serial(), 0);
}

// Takes the extra link away first. It waits for the session to end only when no other link is
// left, since otherwise the session goes on. Then the hub device is unplugged, then the main
// connection is withdrawn, and each waits for the end.
void DeviceFixture::withdraw()
{
    if (m_beside) {
        zarvo::core::post_withdraw_connection(id(), m_beside);
        m_beside = nullptr;
        if (!m_connection && !(m_hub && m_hub->is_plugged(m_usbDevice.serial()))) {
            EXPECT_TRUE(m_listener.waitEnded(id()));
        }
    }
    if (m_hub && m_hub->is_plugged(m_usbDevice.serial())) {
        m_hub->unplug(m_usbDevice.serial());
        EXPECT_TRUE(m_listener.waitEnded(id()));
    }
    if (!m_connection)
        return;
    zarvo::core::post_withdraw_connection(id(), m_connection);
    m_connection = nullptr;
    EXPECT_TRUE(m_listener.waitEnded(id()));
}

} // namespace ConnectLib::Test
