#pragma once

// The network device driver: finds the devices announced on the local network
// by DNS service discovery ("_zarvo-ftp._tcp" in "local"), connects to each
// device's server over IPv6, identifies it from the server's greeting and
// publishes one zftp_client per device. A peer that sends no greeting within
// its few seconds is not a device: nothing is read from it.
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
// own, the driver's key for it. A discovery thread waits on the DNS-SD
// connection's descriptor and the stop event and runs every DNS-SD callback;
// it hands each resolved service and each due reconnection to a small set
// of identifying threads (timing::parallel_identifications), which look the
// address up and connect, in the order they were handed over, and each
// await the greetings of up to their share of timing::max_links together,
// identifying each peer as soon as it has spoken. A link already being
// identified is not attempted a second time meanwhile, so however many
// announcements lead to one silent peer it is awaited once, and a device
// announced beside silent peers is identified within its own waits.
//
// Whatever is announced, what the driver holds is bounded: at most
// timing::max_links links are published or being identified at once (each
// a socket, a listening thread and, at the core, a session); further
// attempts wait in a queue, resolves are started only while their answers
// have room in it (timing::max_waiting), and announced services wait for
// their resolve as names (at most timing::max_announced). What comes beyond
// a bound is dropped, traced once until the waiting are fewer.
//
// Clients' listening threads call disconnected(), which takes the lock: the
// lock is never held while a client is deleted or its thread joined. When
// the host itself ended a link (an abandoned exchange), the device is still
// there and nothing new would be announced for it: the driver connects to
// the same address again, a few times with the retry pause between. A
// device that answered nothing on its link before the host ended it is
// connected again that many times in a row at most, then left withdrawn
// (traced once). A link the host keeps ending before an exchange on it has
// completed (an answer that never ends, say) is connected again after a
// pause that doubles each time, from the retry pause up to
// timing::longest_reconnect_pause; one that completed an exchange is
// connected again at once. A link the device closed, or a service DNS-SD
// reported gone, stays withdrawn.

#include "devicelib/core/connection_poster.h"
#include "devicelib/core/driver.h"
#include "devicelib/dorvane/zftp_client.h"
#include "devicelib/platform/address_lookup.h"
#include "devicelib/platform/dnssd_adapter.h"
#include "devicelib/platform/event.h"

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

namespace zarvo::dorvane {

class sd_driver : public core::driver,
                  public zftp_client_observer::zftp_client_disconnection_observer {
public:
    // Waits the tests lower.
    struct timing {
        // Between a failed DNS-SD connection or browse and the next attempt.
        std::chrono::milliseconds retry_pause{5000};
        // A few seconds, as for the device's first exchanges.
        int connect_timeout_ms = 3000;
        // The record query of a ".local" target.
        std::chrono::milliseconds lookup_wait{5000};
        // The clients' own waits; 0 keeps the client's default.
        int greeting_timeout_ms = 0;
        int callback_timeout_ms = 0;
        int first_exchange_timeout_ms = 0;
        // A resolve not answered by then is ended (the daemon may never
        // answer it).
        std::chrono::milliseconds resolve_wait{10000};
        // Connection attempts after the host itself ended a device's link,
        // the retry pause between them; also how many links in a row a
        // device that answers nothing is given.
        int reconnect_attempts = 5;
        // The longest pause before a link the host keeps ending is
        // connected again.
        std::chrono::milliseconds longest_reconnect_pause{std::chrono::hours(1)};
        // Devices looked up, connected and identified at the same time.
        int parallel_identifications = 4;
        // Links published or being identified at once.
        std::size_t max_links = 16;
        // Attempts and resolves waiting, and reconnections pending.
        std::size_t max_waiting = 256;
        // Announced services waiting for their resolve.
        std::size_t max_announced = 4096;
    };

    // poster null: the core's post functions.
    explicit sd_driver(core::connection_poster* poster = nullptr);
    // Ends discovery and joins its thread when the driver still runs. Tells
    // the core nothing: the engine deletes its drivers at process exit
    // without stopping them, and the published clients are the core's.
    ~sd_driver() override;
    sd_driver(const sd_driver&) = delete;
    sd_driver& operator=(const sd_driver&) = delete;

    // Loads the DNS-SD library (by the name the setting gives, looked up
    // again at every start) and starts the discovery thread. Without the
    // library the driver stays idle.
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

    // 0 published, -1 failed, -2 that link, or the device it leads to, is
    // published already, or that link is being identified.
    // On an identifying thread (tests may call it while discovery is off).
    int create_server_connection_ipv6(const sockaddr_in6& address, std::uint32_t interface_index);

    // Settings; change them while the driver is stopped.
    void set_library_name(std::optional<std::string> name) { library_name_ = std::move(name); }
    void set_lookup(platform::address_lookup lookup) { lookup_ = std::move(lookup); }
    timing& waits() { return timing_; }

    // The published links as "[address%scope]:port" ("%scope" only when not
    // 0), in order (tests).
    std::vector<std::string> links() const;
    // Reconnections queued and links waiting for their device's slot (tests).
    std::size_t queued_reconnects() const;
    std::size_t waiting_links() const;
    // Called on an identifying thread once a device has been identified,
    // before it is published (tests: something to happen right then).
    void set_identified_hook(std::function<void()> hook) { identified_hook_ = std::move(hook); }

private:
    class relay;

    static void DNSSD_API browse_reply(DNSServiceRef ref, DNSServiceFlags flags,
                                       std::uint32_t interface_index, DNSServiceErrorType error,
                                       const char* name, const char* type, const char* domain,
                                       void* context);
    static void DNSSD_API resolve_reply(DNSServiceRef ref, DNSServiceFlags flags,
                                        std::uint32_t interface_index, DNSServiceErrorType error,
                                        const char* full_name, const char* target,
                                        std::uint16_t port, std::uint16_t text_length,
                                        const unsigned char* text, void* context);
    void on_browse(DNSServiceFlags flags, std::uint32_t interface_index, DNSServiceErrorType error,
                   const char* name, const char* type, const char* domain);
    void on_resolve(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interface_index,
                    DNSServiceErrorType error, const char* target, std::uint16_t port);

    void process_dns_result();
    // Sets the stop, cancels the devices being identified, joins the threads.
    void end_discovery();
    // One connection's life: false when stop ended it.
    bool serve_connection();
    // Waits the retry pause; false when stop came first.
    bool pause_before_retry();
    // Under the lock: ends the connection with every operation on it.
    void drop_connection();
    // Ends the resolves whose first reply has been handled.
    void end_finished_resolves();
    // Under the lock: resolves the announced services there is room for.
    void start_resolves();
    // Ends the resolves that were not answered within the resolve wait.
    void end_expired_resolves();
    // Hands the reconnections that are due to the identifying threads.
    void run_due_reconnects();
    // A reconnection's attempt ended with that result (connect_device's).
    void reconnect_ended(unsigned long number, int result);
    // One identifying thread: runs the queued attempts until stop.
    void identify_queued();
    // Under the lock: whether another link may be identified now.
    bool link_room() const;
    // Under the lock: something announced was dropped for want of room;
    // traced once until the queue drains.
    void note_dropped(const char* what);
    // The pause before reconnecting a link the host ended failed times in
    // a row.
    std::chrono::milliseconds reconnect_pause(int failed) const;
    // Under the lock: forgets the troubles of links the driver no longer
    // tracks, once they are many.
    void prune_troubles();
    // The wait (ms) until the next resolve ends or attempt is due; -1 none.
    int next_timer_ms() const;
    // Waits for the stop, the wake, the descriptor fd (when not -1) or the
    // next timer; runs what became due. The fd's readiness, or false on stop.
    bool wait_for_work(int fd, int limit_ms, bool& readable);
    // create_server_connection_ipv6's results, or link_busy when another
    // attempt has that link.
    static constexpr int link_busy = -3;
    int connect_device(const sockaddr_in6& address, std::uint32_t interface_index,
                       const std::string& service);
    bool lookup(const std::string& target, std::uint32_t interface_index, sockaddr_in6& address);

    core::connection_poster* poster_;
    // What the clients tell a broken link through: published clients are the
    // core's and may outlive the driver.
    relay* relay_;
    bool published_any_ = false;
    std::optional<std::string> library_name_;
    platform::address_lookup lookup_;
    timing timing_;

    mutable std::mutex lock_;
    // Where a device was reached.
    struct link_key {
        std::array<std::uint8_t, 16> address{};
        std::uint32_t scope = 0;
        std::uint16_t port = 0;
        bool operator<(const link_key& other) const
        {
            return std::tie(address, scope, port) <
                   std::tie(other.address, other.scope, other.port);
        }
    };
    static link_key key_of(const sockaddr_in6& address);
    // A published client and where it was found.
    struct link {
        zftp_client* client = nullptr;
        sockaddr_in6 address{};
        // The DNS-SD service (empty when none) and the interface it was seen on.
        std::string service;
        std::uint32_t interface_index = 0;
        // DNS-SD reported the service gone: the device is not connected again.
        bool service_gone = false;
    };
    // A device to connect again to, once due.
    struct reconnect {
        unsigned long number = 0;
        sockaddr_in6 address{};
        std::string service;
        std::uint32_t interface_index = 0;
        int attempts = 0;
        // Attempts it is given.
        int limit = 0;
        std::chrono::steady_clock::time_point due;
        // Handed to an identifying thread, not ended yet.
        bool running = false;
    };
    // An attempt for an identifying thread: a resolved service to look up,
    // or a reconnection to its known address.
    struct queued_attempt {
        std::string service;
        std::uint32_t interface_index = 0;
        // The resolve's answer: the target, the interface to look it up on
        // and the port (network byte order).
        std::string target;
        std::uint32_t lookup_interface = 0;
        std::uint16_t port = 0;
        // Set for a reconnection (its number), with the address.
        std::optional<unsigned long> reconnect;
        sockaddr_in6 address{};
    };
    // Under the lock: queues an attempt, or drops it when the queue is full.
    void queue_attempt(queued_attempt attempt);
    // An attempt connected, its device's greeting awaited. Its link stays
    // taken (identifying_links_) and its client cancellable (identifying_)
    // until finish_attempt.
    struct started_attempt {
        link_key key;
        sockaddr_in6 address{};
        std::uint32_t interface_index = 0;
        std::string service;
        std::unique_ptr<zftp_client> client;
        std::optional<unsigned long> reconnect;
        // When its greeting wait ends.
        std::chrono::steady_clock::time_point deadline;
    };
    // Checks the link and connects: the attempt awaiting its greeting, or
    // the result (connect_device's) of one that ended already.
    std::variant<int, started_attempt> begin_attempt(const sockaddr_in6& address,
                                                     std::uint32_t interface_index,
                                                     const std::string& service);
    // Reads the greeting and publishes the device: connect_device's result.
    int finish_attempt(started_attempt& attempt);
    // Under the lock: frees a started attempt's link; whether its link broke
    // meanwhile.
    bool end_attempt_locked(started_attempt& attempt);
    // Looks the attempt's target up (or takes its address) and connects:
    // started, or ended already.
    void begin(const queued_attempt& next, std::vector<started_attempt>& started);
    // Reads the attempt's greeting within what is left of its wait and
    // publishes the device.
    void finish(started_attempt& attempt);
    // An attempt taken from the queue has ended.
    void attempt_ended();
    // Waits until a started attempt's peer says something, its greeting
    // wait passes, an attempt is queued (when take_more) or the stop comes;
    // finishes the attempts that can be.
    void greet_started(std::vector<started_attempt>& started, bool take_more);

    // A link to a device published through another one: connected once that
    // one is withdrawn.
    struct waiting {
        std::uint64_t device_id = 0;
        sockaddr_in6 address{};
        std::string service;
        std::uint32_t interface_index = 0;
    };
    // A service announced, waiting for its resolve.
    struct announced_service {
        std::string name;
        std::string type;
        std::string domain;
        std::uint32_t interface_index = 0;
    };
    // A resolve waiting for its first reply.
    struct pending_resolve {
        std::string service;
        std::uint32_t interface_index = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    // Published clients by link; the core owns them.
    std::map<link_key, link> clients_;
    std::uint64_t next_unique_id_ = 1;
    std::vector<waiting> waiting_;
    // Per device link, the links in a row that the host ended: before the
    // device answered anything (silent), and before an exchange completed
    // (failed).
    struct link_trouble {
        int silent = 0;
        int failed = 0;
    };
    std::map<link_key, link_trouble> troubles_;
    std::function<void()> identified_hook_;
    // The clients being connected and identified (not published yet), which
    // stop cancels, each with whether its link broke meanwhile; and their
    // links.
    std::map<zftp_client*, bool> identifying_;
    std::set<link_key> identifying_links_;
    // Attempts waiting for an identifying thread; identifiers_ take them
    // while there is room for another link.
    std::deque<queued_attempt> queued_;
    // Set while attempts are queued, for the threads awaiting greetings.
    platform::event queued_event_;
    std::size_t attempts_running_ = 0;
    // Something was dropped for want of room, and it was traced.
    bool dropping_ = false;
    // Attempts wait for room, and that was traced.
    bool links_full_ = false;
    std::condition_variable queued_changed_;
    std::vector<std::thread> identifiers_;

    std::unique_ptr<platform::dnssd_adapter> adapter_;
    DNSServiceRef connection_ = nullptr;
    DNSServiceRef browse_ = nullptr;
    // Services announced and not resolved yet, in order.
    std::deque<announced_service> announced_;
    // Resolves waiting for their first reply, and those whose reply came.
    std::map<DNSServiceRef, pending_resolve> resolves_;
    std::vector<DNSServiceRef> finished_resolves_;
    // A browse reported an error: the daemon went away.
    bool browse_failed_ = false;

    // Devices whose link the host ended, to connect again; wake_ tells the
    // discovery thread of a new one.
    std::vector<reconnect> reconnects_;
    unsigned long next_reconnect_ = 0;
    platform::event wake_;

    platform::event stop_;
    std::thread discovery_;
};

// The driver registry's factory: a new sd_driver that posts to the core.
core::driver* create_sd_driver();

} // namespace zarvo::dorvane
