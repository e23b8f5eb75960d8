/*
 * Wraps one HID channel: the constructors either open it from a path or adopt a given one, and
 * every single-report read and write watches the stop event. A notification thread, started with
 * an owner, waits for reports without a time-out and hands notification frames to reassembly. It
 * yields the channel while an exchange holds the pause object, which notification_lock takes and
 * releases. fail_sending and fail_receiving turn transfer failures into library errors, and the
 * fatal ones report the device's removal to the driver once.
 */
#include "devicelib/usb/hid_device.h"

#include "devicelib/errors/errors.h"
#include "devicelib/helpers/system.h"
#include "devicelib/trace/trace.h"

namespace zarvo::usb {

using platform::transfer_result;
using platform::transfer_status;

hid_device::hid_device(hid_removal_sink* driver, const std::string& path)
    : path_(path)
    , driver_(driver)
    , stop_(std::make_shared<platform::event>())
{
    platform::opened_hid opened = platform::open_hid(path);
    channel_ = std::move(opened.channel);
    identity_ = std::move(opened.identity);
}

hid_device::hid_device(hid_removal_sink* driver, const std::string& path,
                       platform::hid_channel channel, platform::hid_identity identity)
    : path_(path)
    , driver_(driver)
    , channel_(std::move(channel))
    , stop_(std::make_shared<platform::event>())
    , identity_(std::move(identity))
{
}

// The copy gets its own duplicated channel but shares the stop event. Stopping one copy's thread
// therefore sets the event that every copy's reads watch. The thread and the pause state are not
// copied.
hid_device::hid_device(const hid_device& other)
    : path_(other.path_)
    , driver_(other.driver_)
    , channel_(other.channel_.duplicate())
    , stop_(other.stop_)
    , identity_(other.identity_)
    , report_timeout_ms_(other.report_timeout_ms_.load())
    , answer_wait_ms_(other.answer_wait_ms_)
    , quiet_ms_(other.quiet_ms_)
{
}

hid_device::~hid_device()
{
    close();
}

void hid_device::close()
{
    // The thread reads the descriptor; it must be gone before it closes.
    stop_thread();
    channel_.close();
}

// Holds the pause object for its whole lifetime, so the notification thread parks while an
// exchange runs.
hid_device::notification_lock::notification_lock(hid_device& device)
    : device_(device)
{
    device_.pause_.acquire();
}

hid_device::notification_lock::~notification_lock()
{
    device_.pause_.release();
}

transfer_result hid_device::read_report(std::uint8_t* report, int timeout_ms,
                                        const platform::event* wake)
{
    return channel_.read(report, timeout_ms, *stop_, wake);
}

transfer_result hid_device::write_report(const std::uint8_t* report, int timeout_ms)
{
    return channel_.write(report, timeout_ms, *stop_);
}

transfer_result hid_device::wait_report(std::uint8_t* report)
{
    // There is no time-out: only the stop event or the pause wake can end a wait with nothing
    // read.
    return channel_.read(report, -1, *stop_, &pause_.wake());
}

void hid_device::start_notification_thread(hid_notification_sink* owner)
{
    // A second start while the thread runs is ignored and keeps the first owner.
    if (thread_.joinable())
        return;
    owner_ = owner;
    pause_.start();
    thread_ = std::thread(&hid_device::main, this);
}

void hid_device::stop_thread()
{
    if (!thread_.joinable())
        return;
    stop_->set();
    thread_.join();
    // owner_ is cleared only after the join, so the running thread never sees it null.
    owner_ = nullptr;
}

void hid_device::report_removal()
{
    // The exchange makes sure the driver hears of a removal at most once per object, whether the
    // thread or a failing transfer reports it first.
    if (removal_reported_.exchange(true))
        return;
    if (driver_)
        driver_->report_removal(*this);
}

void hid_device::fail_sending(const transfer_result& result)
{
    switch (result.status) {
    case transfer_status::aborted:
        throw link_lost();
    case transfer_status::gone:
        report_removal();
        throw link_lost();
    case transfer_status::timed_out:
        throw operation_timed_out();
    // Every other status also counts as a removal.
    default:
        ZARVO_TRACE("zarvo::usb::hid_device::fail_sending",
                    "Unhandled win32 error %lu. Inflicting link lost.",
                    static_cast<unsigned long>(result.error));
        report_removal();
        throw link_lost();
    }
}

void hid_device::fail_receiving(const transfer_result& result)
{
    // Only "any other" differs from sending.
    if (result.status == transfer_status::failed || result.status == transfer_status::paused)
        throw invalid_function();
    fail_sending(result);
}

void hid_device::main()
{
    pause_.bind_reader();
    for (;;) {
        report in{};
        transfer_result result = wait_report(in.data());
        if (result.ok()) {
            // A clear 0x02 bit in byte 1 marks a response frame rather than a notification.
            if (!(in[1] & 0x02)) {
                // The rest of a response an exchange stopped is followed
                // here too, so that the next exchange still knows it.
                continues_stopped(in);
                ZARVO_TRACE("zarvo::usb::hid_device::main",
                            "Got response frame, expected notification frame. Response frame "
                            "discarded, another process is performing operation.");
                continue;
            }
            // A failed reassembly falls through to the status checks below, just like a failed
            // wait.
            result = reassemble_notification(in);
            if (result.ok())
                continue;
        }
        if (result.status == transfer_status::paused) {
            // Parks until the exchange releases the pause, then the wait resumes.
            pause_.park();
            continue;
        }
        if (result.status == transfer_status::timed_out) {
            ZARVO_TRACE("zarvo::usb::hid_device::main",
                        "Device is not responding fast enough. Notification lost.");
            continue;
        }
        if (result.status == transfer_status::gone) {
            // A device that hung up while its node or socket file stays is
            // announced by nobody else: withdrawn now, as for an unplugging,
            // not at the next exchange. A removal announced as well finds it
            // withdrawn already.
            report_removal();
        } else if (result.status != transfer_status::aborted) {
            std::string text;
            system::error_message(result.error, text);
            ZARVO_TRACE("zarvo::usb::hid_device::main",
                        "Device is not functioning properly due to error %d: %s", result.error,
                        text.c_str());
            report_removal();
        }
        // A gone device, an abort or any other failure ends the loop. Only good reports, pauses
        // and time-outs continue it.
        break;
    }
    pause_.end();
}

} // namespace zarvo::usb
