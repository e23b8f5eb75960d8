#pragma once

#include "devicelib/core/connection.h"
#include "devicelib/core/notification_rate.h"
#include "devicelib/dorvane/exchange_clock.h"
#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/dorvane/zftp_tcpip_controller.h"
#include "devicelib/platform/event.h"
#include "devicelib/platform/pause_handshake.h"
#include "devicelib/platform/tcp_stream.h"

#include <boost/regex.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zarvo::dorvane {

class zftp_client;

namespace zftp_client_observer {
// Told, at most once and on whichever thread saw it, that the client's link
// broke. Must not block (the driver posts the withdrawal).
class zftp_client_disconnection_observer {
public:
    virtual ~zftp_client_disconnection_observer() = default;
    virtual void disconnected(zftp_client* client) = 0;
    // Told by the client's destructor, on the deleting thread, once its
    // listening thread has ended and its socket is closed: what the link
    // held is free. Never under a lock the observer takes.
    virtual void released(zftp_client* /*client*/) {}
};
} // namespace zftp_client_observer

// The device server's greeting line, matched whole: group 1 the server
// version, group 3 the device id as eight hex digits.
const boost::regex& greeting_regex();

// The device link of one network-attached device over its connected TCP
// socket. A listening thread watches the socket between exchanges for device
// notifications; each operation pauses it for its exchange, which the frame
// controller runs through this client's socket callbacks.
//
// An exchange that ends while device bytes may still be on their way (a
// read that timed out or was cancelled, a failed send) leaves the stream out
// of step: the client then ends the link (the observer is told once), and
// the driver connects again, so no answer of an abandoned exchange is ever
// taken for a later one.
class zftp_client : public core::connection {
public:
    using observer_type = zftp_client_observer::zftp_client_disconnection_observer;

    // Owns socket from here on. observer (not owned) may be null.
    zftp_client(int socket, std::uint64_t device_id, std::uint64_t unique_id,
                observer_type* observer);
    ~zftp_client() override;
    zftp_client(const zftp_client&) = delete;
    zftp_client& operator=(const zftp_client&) = delete;

    bool transport(std::string& name) override;
    bool family(std::string& name) override;
    zarvo::disk_space disk_space() override;
    bool fetch(const boost::filesystem::path& directory, std::set<zarvo::entry>& entries) override;
    bool create(const boost::filesystem::path& directory) override;
    void read(const boost::filesystem::path& file, std::ostream& content) override;
    void write(const boost::filesystem::path& file, std::istream& content) override;
    void merge(const boost::filesystem::path& file, std::istream& content) override;
    bool remove(const boost::filesystem::path& p) override;
    void cancel() override;
    void reset_cancel() override;
    // Raw codes, transport codes included.
    int query(int id, std::istream& parameters, std::ostream& result) override;
    // The write's result: the device answers no notification.
    int notify(int id, std::istream& parameters) override;
    int readiness() override;
    // Ends the link at once (engine thread): the running exchange fails and
    // every later one too, as cancelled; the observer is not told, since the
    // driver has let the link go already.
    void withdrawn() override;
    // The device did not register: the link ends as one the host ended, so
    // the driver connects again after its pause instead of this link
    // waiting on further requests.
    bool end_unregistered() override;

    // The host itself ended the link (an abandoned exchange or an unfinished
    // device frame), not the device: the device may well still be there.
    // Set before the observer is told. Every later operation then fails
    // with what made the host end it (operation_timed_out or
    // operation_canceled), not as a reset by the device.
    bool ended_by_host() const { return ended_by_host_; }

    // The device has answered an exchange (a response frame or a status)
    // on this link.
    bool answered() const { return answered_; }
    // An exchange on this link ended with the device's whole answer (its
    // result, an error code included) and the stream in step.
    bool completed_exchange() const { return completed_; }

    std::uint64_t unique_id() const { return unique_id_; }
    std::uint64_t device_id() const { return device_id_; }
    // An idle the device sent before its id was set (right after its
    // greeting) is held and posted here: the driver sets the id once it has
    // published the client, so the core knows the device by then.
    void set_device_id(std::uint64_t id);
    // Major version 2 and up: the newer upload framing.
    void set_server_version(std::uint8_t major);
    // Reads the server's greeting line (without its "\n" or "\r\n") within the
    // greeting time-out: 0 (also for a time-out after some bytes), 220 when
    // nothing came, 440 when cancelled, 10054 when the peer closed, or the
    // socket's code. Starts the listening thread on every path.
    int read_greeting(std::string& text);

    // The link's waits: sd_bounds's unless told (the driver's own; tests
    // lower them). The greeting's before read_greeting; the exchanges' at
    // any time, for the next exchange.
    void set_greeting_timeout(std::chrono::milliseconds wait) { greeting_ = wait; }
    void set_exchange_bounds(const exchange_bounds& bounds);
    // exchange_bounds::idle and exchange_bounds::first_exchange alone.
    void set_callback_timeout(std::chrono::milliseconds wait);
    void set_first_exchange_timeout(std::chrono::milliseconds wait);
    bool framing_v2() const { return controller_->framing_v2(); }
    // The socket, for a caller that awaits several greetings at once; it
    // stays the client's.
    int descriptor() const { return socket_.fd(); }

private:
    class listening_lock;

    int read_ack_cb(unsigned char* status);
    int read_frame_cb(unsigned char* frame);
    // One whole frame (or status) in one send.
    int write_cb(const unsigned char* bytes, std::size_t length);
    // The device's next frame, or its next status (4 bytes) when status is
    // set. Notifications that come first are dispatched and read past, within
    // the answer's one wait.
    int read_answer(unsigned char* frame, bool status);
    // A frame's body, a step at a time so that the clock sees it move; own:
    // the exchange's answer, not a notification.
    int read_body(unsigned char* body, std::size_t length,
                  platform::stream_clock::time_point header_at, bool own);
    exchange_bounds exchange_bounds_now() const;
    // A whole device notification frame: the idle one becomes a device idle.
    // A device over the notification rate has its link ended instead.
    void dispatch_notification(const unsigned char* frame);
    void end_flooded_link();
    // A transfer's outcome as a link code, with its traces; a lost link
    // tells the observer.
    int receive_code(const platform::stream_result& r);
    // receive_code, traced apart when a bound of the exchange (its frame's,
    // its low speed, a registration's whole) ended it rather than the idle
    // wait.
    int bounded_code(const platform::stream_result& r, const exchange_wait& wait);

    // After a greeting that matched before its line end: takes the "\n"
    // or "\r\n" that follows, waiting a moment for it.
    void take_line_end(bool after_carriage_return);
    void start_listening();
    void socket_receive();
    // One whole device frame between exchanges; false ends the thread.
    bool listen_frame();
    // Tells the observer once; safe from any thread.
    void tell_observer();
    // After an exchange that left the stream out of step: ends the link.
    void settle_stream();
    // Once the host ended the link: the code of what made it (its time-out
    // or cancel), traced, for every later transfer; 0 while the link is up.
    int host_end_code(const char* where) const;

    void begin_file_operation();
    // A download's answer holds at most limit bytes.
    int exchange_request(int command, const std::string& path, std::ostream* download,
                         std::istream* upload, std::size_t limit);
    // An answer the controller stopped taking leaves its rest in flight:
    // marks the stream out of step, so the link ends. Exchange held.
    int refusing(int code);

    platform::tcp_stream socket_;
    std::thread listening_;
    std::unique_ptr<zftp_tcpip_controller> controller_;
    observer_type* observer_;
    std::uint64_t unique_id_;
    std::atomic<std::uint64_t> device_id_;
    // Guards the id's change against an idle being dispatched meanwhile.
    std::mutex idle_mutex_;
    bool idle_held_ = false;
    std::atomic<bool> cancelled_{false};
    platform::event stop_;
    platform::event abort_;
    platform::pause_handshake handshake_;
    std::atomic<bool> observer_told_{false};
    std::atomic<bool> ended_by_host_{false};
    std::atomic<bool> answered_{false};
    // Answers taken (frames and statuses), and whether an exchange completed.
    std::atomic<unsigned long> answers_{0};
    std::atomic<bool> completed_{false};
    core::notification_rate notifications_;
    std::atomic<bool> flooded_{false};
    // Why the host ended the link (220 its time-out, 440 a cancel, or the
    // code of the transfer it gave up); 0 while it has not.
    std::atomic<int> host_end_code_{0};
    // Set by the operation thread only, while it holds the exchange.
    bool out_of_step_ = false;
    exchange_clock clock_;
    // Read by the listening thread too, while a test may lower them.
    mutable std::mutex bounds_mutex_;
    exchange_bounds bounds_;
    int out_of_step_code_ = 0;
    std::chrono::milliseconds greeting_ = sd_bounds{}.greeting;
};

} // namespace zarvo::dorvane
