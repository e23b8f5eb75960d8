// Keeping the link in step: no report that belongs to an earlier exchange is
// ever taken as part of a later one.
//
// A device answers a continue at once, before it could see what the host
// sends next, so a reception the host gives up after a continue always has
// one more report on its way. The host reads that report and answers it in
// turn (a stop when it announces more), then discards whatever else comes
// until the link is quiet. Before each new host message, what is still
// queued is read without waiting. A discarded first report of a response
// that announces more is stopped, since its device waits for an answer to
// it, unless it only goes on with a response the host already stopped. So is
// the answer to a continue whose place an out-of-step report took. Device
// notifications met on the way are dispatched as everywhere else.
//
// A quiet link proves nothing about a device that streams on after the
// host's stop: it may only have been slow. Its reports are known by their
// ring counters, which go on from the stopped one, until the response's last
// report, and every reader (an exchange, or the notification thread between
// two) skips them without an answer, whenever they come. An answer to one
// would reach the device after the next host message, which it would then
// take for the answer to its next response's first report.

#include "devicelib/usb/hid_device.h"

#include "devicelib/core/answer_limits.h"
#include "devicelib/trace/trace.h"

namespace zarvo::usb {
namespace {

constexpr std::uint8_t more_follows = 0x01;
constexpr std::uint8_t stop_header = 0x04;
constexpr std::uint8_t continue_header = 0x05;
constexpr std::uint8_t device_stop_header = 0x0C;
constexpr std::uint8_t host_report_id = 1;
// A device that streams without end is not followed for ever.
constexpr unsigned max_discarded = 1024;
// Nor is the rest of a stopped response past the longest answer there is.
constexpr unsigned max_followed = static_cast<unsigned>(core::answer_ceiling / 61 + 1);
// No response is stopped at this ring counter (abandon_reception).
constexpr std::uint8_t last_ring = 0xFF;

} // namespace

void hid_device::drain()
{
    unsigned discarded = 0;
    // A failed read is left to the exchange's own transfers to report.
    while (discarded < max_discarded && discard_one(0))
        ++discarded;
    trace_discarded("zarvo::usb::hid_device::drain", discarded);
}

void hid_device::abandon_reception(const report& last_read)
{
    // Without a continue the device has nothing more to send.
    if (!(last_read[1] & more_follows))
        return;
    unsigned discarded = 0;
    report in{};
    auto answer = read_past_notifications(in, answer_wait_ms_);
    // A response stopped at ring counter 255 would go on, from a device that
    // streams on, at 0, which is where the next response starts: that report
    // is let through, and the one after it stopped.
    if (answer.ok() && (in[1] & more_follows) && in[2] == last_ring) {
        ++discarded;
        write_acknowledgement(continue_header, in[2]);
        answer = read_past_notifications(in, answer_wait_ms_);
    }
    if (answer.ok()) {
        ++discarded;
        if (in[1] & more_follows)
            write_acknowledgement(stop_header, in[2]);
    } else if (answer.status == platform::transfer_status::timed_out) {
        // A device that missed the continue still waits for an answer.
        write_acknowledgement(stop_header, last_read[2]);
    } else {
        return;
    }
    discarded += discard_until_quiet(quiet_ms_);
    trace_discarded("zarvo::usb::hid_device::abandon_reception", discarded);
}

void hid_device::settle()
{
    trace_discarded("zarvo::usb::hid_device::settle", discard_until_quiet(quiet_ms_));
}

unsigned hid_device::discard_until_quiet(int quiet_ms)
{
    unsigned discarded = 0;
    while (discarded < max_discarded && discard_one(quiet_ms))
        ++discarded;
    return discarded;
}

bool hid_device::continues_stopped(const report& in)
{
    const int next = stopped_next_ring_;
    if (next < 0)
        return false;
    const bool acknowledgement = in[1] == continue_header || in[1] == device_stop_header;
    // Ring 0 is where a response starts: it goes on with a stopped one only
    // from a device that has shown it streams on.
    const bool response_start = next == 0 && !streaming_;
    if (acknowledgement || in[2] != next || response_start) {
        stopped_next_ring_ = -1;
        streaming_ = false;
        return false;
    }
    const bool last = !(in[1] & more_follows);
    stopped_next_ring_ = last ? -1 : static_cast<std::uint8_t>(next + 1);
    streaming_ = !last;
    return true;
}

platform::transfer_result hid_device::read_in_turn(report& in, int timeout_ms,
                                                   const platform::event* wake)
{
    unsigned skipped = 0;
    for (;;) {
        const auto read = read_past_notifications(in, timeout_ms, wake);
        if (!read.ok() || !continues_stopped(in)) {
            trace_discarded("zarvo::usb::hid_device::read_in_turn", skipped);
            return read;
        }
        if (++skipped == max_followed) {
            // Out of step for good: the caller fails the exchange.
            stopped_next_ring_ = -1;
            streaming_ = false;
            return read;
        }
    }
}

bool hid_device::discard_one(int timeout_ms)
{
    report in{};
    if (!read_past_notifications(in, timeout_ms).ok())
        return false;
    // A device that streams on after the host's stop.
    if (continues_stopped(in))
        return true;
    // A device's continue acknowledgement (0x05) waits for nothing.
    if (!(in[1] & more_follows) || in[1] == continue_header)
        return true;
    // Only the start of a response, or the answer to a continue whose place
    // an out-of-step report took, waits for an answer nobody gave: the
    // other later reports of one were answered by its exchange.
    if (in[2] != 0 && in[2] != answer_ring_)
        return true;
    if (in[2] == answer_ring_)
        answer_ring_ = -1;
    // Left unanswered, the device would take the next host message for the
    // answer. A failed write is left to the exchange's own transfers.
    report stop{};
    stop[0] = host_report_id;
    stop[1] = stop_header;
    stop[2] = in[2];
    stopped_next_ring_ = static_cast<std::uint8_t>(in[2] + 1);
    streaming_ = false;
    write_report(stop.data(), report_timeout_ms_);
    return true;
}

void hid_device::trace_discarded(const char* where, unsigned count)
{
    if (count)
        ZARVO_TRACE(where, "Discarded %u report(s) of an earlier exchange.", count);
}

} // namespace zarvo::usb
