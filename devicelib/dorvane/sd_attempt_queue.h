#pragma once

// The network driver's attempts: resolved services and reconnections wait
// here for one of a few identifying threads, which look the address up,
// connect, await the greetings of up to their share of the link bound at
// once and hand each peer that spoke, or whose wait ended, to the link
// table. At most sd_bounds::max_links links are published, being
// identified, or withdrawn with their client not deleted yet, at once;
// further attempts wait, and beyond sd_bounds::max_waiting they are
// dropped.
//
// Lock order: this queue's lock, then the link table's. The clients being
// identified are this queue's until the link table takes them, both under
// this lock, so a link that breaks meanwhile is never missed.

#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/dorvane/sd_drop_note.h"
#include "devicelib/dorvane/sd_link_table.h"
#include "devicelib/dorvane/zftp_client.h"
#include "devicelib/platform/event.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zarvo::dorvane {

// An attempt for an identifying thread: a resolved service to look up, or a
// reconnection to its known address.
struct sd_attempt {
    // The service and interface it was announced on; the address only for
    // a reconnection.
    sd_link_place place;
    // The resolve's answer: the target, the interface to look it up on and
    // the port (network byte order).
    std::string target;
    std::uint32_t lookup_interface = 0;
    std::uint16_t port = 0;
    // Set for a reconnection (its number).
    std::optional<unsigned long> reconnect;
};

class sd_attempt_queue {
public:
    using lookup_function = std::function<bool(
        const std::string& target, std::uint32_t interface_index, sockaddr_in6& address)>;

    // observer: what the clients tell a broken link through.
    sd_attempt_queue(const sd_bounds& bounds, sd_link_table& links, sd_drop_note& drops,
                     zftp_client_observer::zftp_client_disconnection_observer& observer,
                     platform::event& wake, const platform::event& stop);
    ~sd_attempt_queue();
    sd_attempt_queue(const sd_attempt_queue&) = delete;
    sd_attempt_queue& operator=(const sd_attempt_queue&) = delete;

    void set_lookup(lookup_function lookup) { lookup_ = std::move(lookup); }
    void set_identified_hook(std::function<void()> hook) { identified_hook_ = std::move(hook); }

    // Starts the identifying threads.
    void start();
    // The stop is set: cancels the clients being identified, joins the
    // threads, forgets what waits.
    void stop();
    bool running() const { return !identifiers_.empty(); }

    // Queues an attempt; false (dropped, noted) when the queue is full.
    bool queue(sd_attempt attempt);
    std::size_t size() const;

    // A client's link broke: true when it was being identified (it is then
    // never published).
    bool lost_while_identifying(zftp_client* client);
    // A withdrawn link's client is gone: its room is free for a waiting
    // attempt.
    void room_freed();

    // Checks the link, connects and identifies on the calling thread:
    // create_server_connection_ipv6's result, or sd_link_table::link_busy.
    int connect_device(const sockaddr_in6& address, std::uint32_t interface_index,
                       const std::string& service);

private:
    // An attempt connected, its device's greeting awaited. Its link stays
    // taken and its client cancellable until finish_attempt.
    struct started_attempt {
        sd_link_place place;
        std::unique_ptr<zftp_client> client;
        std::optional<unsigned long> reconnect;
        // When its greeting wait ends.
        std::chrono::steady_clock::time_point deadline;
    };

    // One identifying thread: runs the queued attempts until stop.
    void identify_queued();
    // Under the lock: whether another link may be identified now.
    bool link_room() const;
    // Checks the link and connects: the attempt awaiting its greeting, or
    // the result of one that ended already. announced: a service's
    // announcement, which waits out the pause of its earlier link.
    std::variant<int, started_attempt> begin_attempt(const sd_link_place& place, bool announced);
    // Reads the greeting and hands the link to the table: its result.
    int finish_attempt(started_attempt& attempt);
    // Looks the attempt's target up (or takes its address) and connects:
    // started, or ended already.
    void begin(const sd_attempt& next, std::vector<started_attempt>& started);
    // Reads the attempt's greeting within what is left of its wait and
    // hands it over.
    void finish(started_attempt& attempt);
    // An attempt taken from the queue has ended.
    void attempt_ended();
    // Waits until a started attempt's peer says something, its greeting
    // wait passes, an attempt is queued (when take_more) or the stop comes;
    // finishes the attempts that can be.
    void greet_started(std::vector<started_attempt>& started, bool take_more);

    const sd_bounds& bounds_;
    sd_link_table& links_;
    sd_drop_note& drops_;
    zftp_client_observer::zftp_client_disconnection_observer& observer_;
    platform::event& wake_;
    const platform::event& stop_;
    lookup_function lookup_;
    std::function<void()> identified_hook_;

    mutable std::mutex lock_;
    // The clients being connected and identified (not published yet), which
    // stop cancels, each with whether its link broke meanwhile.
    std::map<zftp_client*, bool> identifying_;
    // Attempts waiting for an identifying thread; the threads take them
    // while there is room for another link.
    std::deque<sd_attempt> queued_;
    // Set while attempts are queued, for the threads awaiting greetings.
    platform::event queued_event_;
    std::size_t attempts_running_ = 0;
    // Attempts wait for room, and that was traced.
    bool links_full_ = false;
    std::condition_variable queued_changed_;
    std::vector<std::thread> identifiers_;
};

} // namespace zarvo::dorvane
