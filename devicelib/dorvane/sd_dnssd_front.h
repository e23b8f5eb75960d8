#pragma once

// The network driver's DNS service discovery front: one discovery thread
// browses "_zarvo-ftp._tcp" in "local" on one shared DNS-SD connection,
// waits on its descriptor, the stop and the wake events, and runs every
// DNS-SD callback. Announced services wait for their resolve as names (at
// most sd_bounds::max_announced); resolves are started only while their
// answers have room in the attempt queue, and ended after
// sd_bounds::resolve_wait when the daemon never answers. Each resolved
// service becomes an attempt; each due reconnection of the link table too.
// A failed connection or browse is built anew after the retry pause.
//
// Lock order: this front's lock, then the attempt queue's, then the link
// table's.

#include "devicelib/dorvane/sd_attempt_queue.h"
#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/dorvane/sd_drop_note.h"
#include "devicelib/dorvane/sd_link_table.h"
#include "devicelib/platform/dnssd_adapter.h"
#include "devicelib/platform/event.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zarvo::dorvane {

class sd_dnssd_front {
public:
    sd_dnssd_front(const sd_bounds& bounds, sd_attempt_queue& attempts, sd_link_table& links,
                   sd_drop_note& drops, platform::event& wake, const platform::event& stop);
    ~sd_dnssd_front();
    sd_dnssd_front(const sd_dnssd_front&) = delete;
    sd_dnssd_front& operator=(const sd_dnssd_front&) = delete;

    // Loads the library by name; false (nothing loaded) without it.
    bool load(const std::string& library_name);
    // Starts the discovery thread.
    void start();
    bool running() const { return discovery_.joinable(); }
    // The stop is set: joins the discovery thread.
    void join();
    // Ends the DNS-SD connection with every operation on it; unload: forgets
    // the library too (it stays loaded; the next start looks it up again).
    void drop(bool unload);

    // The address of a resolved target through the library's record query,
    // then the system's resolver.
    bool lookup(const std::string& target, std::uint32_t interface_index, sockaddr_in6& address);

private:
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
    // Hands the reconnections that are due to the attempt queue.
    void run_due_reconnects();
    // The wait (ms) until the next resolve ends or reconnection is due; -1
    // none.
    int next_timer_ms() const;
    // Waits for the stop, the wake, the descriptor fd (when not -1) or the
    // next timer; runs what became due. The fd's readiness, or false on stop.
    bool wait_for_work(int fd, int limit_ms, bool& readable);
    // Under the lock: the announced count for the drop note.
    void count_announced();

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

    const sd_bounds& bounds_;
    sd_attempt_queue& attempts_;
    sd_link_table& links_;
    sd_drop_note& drops_;
    platform::event& wake_;
    const platform::event& stop_;

    std::unique_ptr<platform::dnssd_adapter> adapter_;
    mutable std::mutex lock_;
    DNSServiceRef connection_ = nullptr;
    DNSServiceRef browse_ = nullptr;
    // Services announced and not resolved yet, in order.
    std::deque<announced_service> announced_;
    // Resolves waiting for their first reply, and those whose reply came.
    std::map<DNSServiceRef, pending_resolve> resolves_;
    std::vector<DNSServiceRef> finished_resolves_;
    // A browse reported an error: the daemon went away.
    bool browse_failed_ = false;
    std::thread discovery_;
};

} // namespace zarvo::dorvane
