#pragma once

// The network driver's links: where each device was reached and what became
// of it. A link is taken while an attempt identifies its peer and while its
// client is published; a device identified again through another link
// waits there until its published one goes; a link the host ended is
// connected again, paced by its troubles, which follow the device's service
// (its name and interface) as well as its address: a service that comes
// back elsewhere keeps its pause. The attempt queue hands it what
// its identifying threads found; the DNS-SD front reports services gone and
// asks for the reconnections that are due.
//
// Its lock is the last one taken: the attempt queue and the DNS-SD front
// call it under their own locks, and it calls neither while holding its own.

#include "devicelib/core/connection_poster.h"
#include "devicelib/dorvane/device_identity.h"
#include "devicelib/dorvane/sd_bounds.h"
#include "devicelib/dorvane/sd_drop_note.h"
#include "devicelib/dorvane/zftp_client.h"
#include "devicelib/platform/event.h"

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace zarvo::dorvane {

// Where a device was reached.
struct sd_link_key {
    std::array<std::uint8_t, 16> address{};
    std::uint32_t scope = 0;
    std::uint16_t port = 0;
    bool operator<(const sd_link_key& other) const
    {
        return std::tie(address, scope, port) < std::tie(other.address, other.scope, other.port);
    }
    bool operator==(const sd_link_key& other) const { return !(*this < other) && !(other < *this); }
};
sd_link_key key_of(const sockaddr_in6& address);
// "[address%scope]:port", as the trace names a link.
std::string text_of(const sd_link_key& key);

// Where a link leads, as every part of the driver keeps it: the address,
// and the DNS-SD service (empty when none) with the interface it was seen
// on. The key is the address's.
struct sd_link_place {
    sd_link_key key;
    sockaddr_in6 address{};
    std::string service;
    std::uint32_t interface_index = 0;
    // Sets the address and its key.
    void set_address(const sockaddr_in6& to)
    {
        address = to;
        key = key_of(to);
    }
    bool same_service(const std::string& name, std::uint32_t index) const
    {
        return service == name && interface_index == index;
    }
};

// A reconnection handed out to be attempted.
struct sd_due_reconnect {
    unsigned long number = 0;
    sd_link_place place;
};

class sd_link_table {
public:
    sd_link_table(const sd_bounds& bounds, core::connection_poster& poster, sd_drop_note& drops,
                  platform::event& wake, const platform::event& stop);

    // Takes the link for an attempt, with a new unique id for its client.
    // announced: the attempt of a service just announced (not a
    // reconnection, nor a caller's own). Its link or service still in the
    // pause of an earlier link the host ended waits that out as a
    // reconnection (paused).
    enum class take_result { taken, published, busy, stopped, paused };
    take_result take(const sd_link_place& place, bool announced, std::uint64_t& unique_id);
    // An attempt that never had a client frees its link.
    void release(const sd_link_key& key);
    // An attempt's end: frees its link and publishes its client (taking it),
    // or parks the link while its device is published through another one.
    // The result of create_server_connection_ipv6: 0, -1 or -2. lost: the
    // link broke while it was identified.
    int settle(const sd_link_place& place, const std::optional<greeting_identity>& identity,
               bool lost, std::unique_ptr<zftp_client>& client);

    // A client's link broke: withdraws it when it is the published one,
    // and schedules what follows. Whether it was. Its room stays taken
    // until the client is deleted (released).
    bool ended(zftp_client* client);
    // A client is being deleted: whether it was a withdrawn one whose room
    // is now free.
    bool released(const zftp_client* client);
    // DNS-SD reported the service gone on that interface.
    void service_gone(const std::string& name, std::uint32_t interface_index);

    // The reconnections that are due, marked as running.
    std::vector<sd_due_reconnect> take_due();
    // A due reconnection found the attempt queue full: it comes again after
    // the retry pause, that turn not counted.
    void postpone(unsigned long number);
    // A reconnection's attempt ended with create_server_connection_ipv6's
    // result, or link_busy.
    void reconnect_ended(unsigned long number, int result);
    static constexpr int link_busy = -3;
    // When the next reconnection is due.
    std::optional<std::chrono::steady_clock::time_point> next_due() const;

    // The tests' clock; steady_clock's unless set, before any use.
    using clock_function = std::function<std::chrono::steady_clock::time_point()>;
    void set_clock(clock_function now) { now_ = std::move(now); }

    // The links published and those withdrawn whose client is not deleted
    // yet: what the links hold now, beside the attempts.
    std::size_t held_count() const;
    std::size_t reconnect_count() const;
    std::size_t waiting_count() const;
    // text_of each published link, in order.
    std::vector<std::string> texts() const;
    bool published_any() const;

    // Withdraws every published client and forgets the rest (the clients
    // withdrawn are no longer counted).
    void withdraw_all();
    // Forgets the published clients without telling the core.
    void forget_all();

private:
    // A published client and where it was found.
    struct link {
        zftp_client* client = nullptr;
        sd_link_place place;
        // DNS-SD reported the service gone: the device is not connected again.
        bool service_gone = false;
    };
    // A device to connect again to, once due.
    struct reconnect {
        unsigned long number = 0;
        sd_link_place place;
        int attempts = 0;
        // Attempts it is given.
        int limit = 0;
        std::chrono::steady_clock::time_point due;
        // Handed out, not ended yet.
        bool running = false;
        // Its link's failures in a row, and whether its device ever
        // registered there. A full list ranks before it counts: an entry
        // whose device never registered gives its place up first, then one
        // whose link failed more.
        int failed = 0;
        bool registered_before = false;
    };
    // A link to a device published through another one: connected once that
    // one is withdrawn.
    struct waiting {
        std::uint64_t device_id = 0;
        sd_link_place place;
    };
    // Per device link, the links in a row that the host ended: before the
    // device answered anything (silent), and before one proved itself
    // (failed; connection::proven); whether its device ever registered
    // there; and when its pause ends. Kept by the link's address and by its
    // service, whichever the device comes back on.
    struct link_trouble {
        int silent = 0;
        int failed = 0;
        bool registered_before = false;
        std::string service;
        std::uint32_t interface_index = 0;
        std::chrono::steady_clock::time_point paused_until{};
    };

    // Under the lock: the trouble of a link at that address or of that
    // service, or the end.
    std::map<sd_link_key, link_trouble>::iterator trouble_of(const sd_link_place& place);
    // Under the lock: the host ended a link of that place (client's):
    // counts it and starts its pause. Whether its device answered nothing
    // on too many links in a row to be connected again.
    bool count_end(const sd_link_place& place, const zftp_client& client, link_trouble*& trouble);
    // Under the lock: the announced place waits out its trouble's pause as
    // a reconnection.
    void hold_until_paused(const sd_link_place& place, const link_trouble& trouble);
    // Under the lock: whether a reconnection of a link that failed that
    // often, its device registered before or not, has room, made by
    // dropping one that ranks below it.
    bool room_for_reconnect(int failed, bool registered_before);
    // Under the lock: a reconnection of that place, due after pause.
    void add_reconnect(const sd_link_place& place, int limit, std::chrono::milliseconds pause,
                       const link_trouble& trouble);
    std::chrono::milliseconds reconnect_pause(int failed) const;
    // Under the lock: forgets the troubles of links no longer tracked whose
    // pause is over, once they are many.
    void prune_troubles();
    std::chrono::steady_clock::time_point now() const { return now_(); }

    const sd_bounds& bounds_;
    core::connection_poster& poster_;
    sd_drop_note& drops_;
    platform::event& wake_;
    const platform::event& stop_;

    mutable std::mutex lock_;
    // Published clients by link; the core owns them.
    std::map<sd_link_key, link> clients_;
    // The links being identified.
    std::set<sd_link_key> taken_;
    // Clients withdrawn and not deleted yet: each still holds its socket
    // and listening thread, so its room stays taken.
    std::set<const zftp_client*> retiring_;
    std::vector<waiting> waiting_;
    std::map<sd_link_key, link_trouble> troubles_;
    std::vector<reconnect> reconnects_;
    unsigned long next_reconnect_ = 0;
    std::uint64_t next_unique_id_ = 1;
    bool published_any_ = false;
    clock_function now_ = [] { return std::chrono::steady_clock::now(); };
};

} // namespace zarvo::dorvane
