#pragma once

// The network device driver: finds the devices announced on the local network
// by DNS service discovery ("_zarvo-ftp._tcp" in "local"), connects to each
// device's server over IPv6, identifies it from the server's greeting and
// publishes one zftp_client per device. A peer that sends no greeting within
// its few seconds is not a device: nothing is read from it.
//
// Its parts, one file each:
// - sd_driver.h (this): the core's face; starts and stops the parts below.
// - sd_dnssd_front.h: the discovery thread, the browse, the announced names
//   and their resolves; it asks the link table for the reconnections due.
// - sd_attempt_queue.h: the attempts and the few identifying threads that
//   look each address up, connect and await the greetings of several peers
//   at once.
// - sd_link_table.h: the published links, the links waiting for their
//   device's slot, the troubles of links the host ended and their
//   reconnections; sd_link_place, where a link leads, as every part keeps it.
// - sd_drop_note.h: the one trace line for what a full bound dropped.
// - sd_bounds.h: every cap and wait, which the tests lower.
// - device_identity.h: the device's id and version from its greeting.
// - zftp_client.h, zftp_tcpip_controller.h, zftp_answers.h: one link's
//   client, its framing and its answer codes.
// - sd_driver_registration.cpp: the driver registry's entry.
// The front, the queue and the table each have a lock, taken in that order
// only; none is held while a client is deleted or its thread joined.
//
// A device is known by its link: the address, scope id and port it was
// reached at. Two devices never share one, and a device announced on two
// interfaces with one routable address is one link. A device identified
// again through another link (its link-local address on a second
// interface, or a new port while its old link is still published) is not
// published twice: that link waits, and is connected once the published
// one is withdrawn. A device whose service was reported gone and that comes
// back under the same name on the same interface is published on its new
// link at once, its old link withdrawn. Each client gets a unique id of its
// own, the driver's key for it. A link already being identified is not
// attempted a second time meanwhile, so however many announcements lead to
// one silent peer it is awaited once, and a device announced beside silent
// peers is identified within its own waits.
//
// Whatever is announced, what the driver holds is bounded: at most
// sd_bounds::max_links links are published, being identified, or withdrawn
// with their client not yet deleted at once (the core deletes a client once
// it has handled its withdrawal, which a busy engine thread may do late; a
// client holds its socket and listening thread until then);
// further attempts wait in the queue, resolves are started only while their
// answers have room in it (sd_bounds::max_waiting), and announced services
// wait for their resolve as names (at most sd_bounds::max_announced). What
// comes beyond a bound is dropped, traced once, naming the bound, until the
// waiting are fewer.
//
// Clients' listening threads call disconnected(). When the host itself
// ended a link (an abandoned exchange), the device is still there and
// nothing new would be announced for it: the driver connects to the same
// address again, a few times with the retry pause between. A device that
// answered nothing on its link before the host ended it is connected again
// that many times in a row at most, then left withdrawn (traced once).
// Trust is earned by work: every link the host ends counts as a failure,
// and the next is connected again after a pause that doubles each time,
// from the retry pause up to sd_bounds::longest_reconnect_pause (the first
// at once), unless the link proved itself (core::connection::proven: its
// device registered, answered after that, and the link stayed up for
// sd_bounds::proven_after), which starts the pause over. A registration
// alone earns nothing. When sd_bounds::max_waiting reconnections are
// pending, rank comes before count: a link whose device never registered
// gives its place up, pending or being attempted, to one whose device did;
// among equals a link that failed more gives its place up to one that
// failed less. A link the device closed, or a service DNS-SD reported
// gone, stays withdrawn.

#include "devicelib/core/connection_poster.h"
#include "devicelib/core/driver.h"
#include "devicelib/dorvane/sd_attempt_queue.h"
#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/dorvane/sd_dnssd_front.h"
#include "devicelib/dorvane/sd_drop_note.h"
#include "devicelib/dorvane/sd_link_table.h"
#include "devicelib/dorvane/zftp_client.h"
#include "devicelib/platform/address_lookup.h"
#include "devicelib/platform/event.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvo::dorvane {

class sd_driver : public core::driver,
                  public zftp_client_observer::zftp_client_disconnection_observer {
public:
    // poster null: the core's post functions.
    explicit sd_driver(core::connection_poster* poster = nullptr);
    // Ends discovery and joins its threads when the driver still runs.
    // Tells the core nothing: the engine deletes its drivers at process
    // exit without stopping them, and the published clients are the core's.
    ~sd_driver() override;
    sd_driver(const sd_driver&) = delete;
    sd_driver& operator=(const sd_driver&) = delete;

    // Loads the DNS-SD library (by the name the setting gives, looked up
    // again at every start) and starts the discovery and identifying
    // threads. Without the library the driver stays idle.
    void start() override;
    // Network devices keep their sessions across a system suspend.
    void suspend() override {}
    void resume() override {}
    // Cancels the devices being identified, ends the discovery and
    // identifying threads, then withdraws every published client.
    void stop() override;

    // A client's link broke: its withdrawal, when it is the one published
    // under its unique id.
    void disconnected(zftp_client* client) override;
    // A client is gone: a withdrawn one's room is free.
    void released(zftp_client* client) override;

    // 0 published, -1 failed, -2 that link, or the device it leads to, is
    // published already, or that link is being identified.
    // On the calling thread (tests may call it while discovery is off).
    int create_server_connection_ipv6(const sockaddr_in6& address, std::uint32_t interface_index);

    // Settings; change them while the driver is stopped.
    void set_library_name(std::optional<std::string> name) { library_name_ = std::move(name); }
    void set_lookup(platform::address_lookup lookup) { lookup_ = std::move(lookup); }
    sd_bounds& bounds() { return bounds_; }

    // The published links as "[address%scope]:port" ("%scope" only when not
    // 0), in order (tests).
    std::vector<std::string> links() const { return links_.texts(); }
    // Reconnections queued and links waiting for their device's slot (tests).
    std::size_t queued_reconnects() const { return links_.reconnect_count(); }
    std::size_t waiting_links() const { return links_.waiting_count(); }
    // Called on an identifying thread once a device has been identified,
    // before it is published (tests: something to happen right then).
    void set_identified_hook(std::function<void()> hook)
    {
        attempts_.set_identified_hook(std::move(hook));
    }

private:
    class relay;

    // Sets the stop, cancels the devices being identified, joins the threads.
    void end_discovery();

    core::connection_poster* poster_;
    // What the clients tell a broken link through: published clients are the
    // core's and may outlive the driver.
    relay* relay_;
    std::optional<std::string> library_name_;
    platform::address_lookup lookup_;
    sd_bounds bounds_;
    platform::event stop_;
    // Tells the discovery thread of a due timer or of room for a resolve.
    platform::event wake_;
    sd_drop_note drops_;
    sd_link_table links_;
    sd_attempt_queue attempts_;
    sd_dnssd_front front_;
};

// The driver registry's factory: a new sd_driver that posts to the core.
core::driver* create_sd_driver();

} // namespace zarvo::dorvane
