/*
 * Runs the driver's connection attempts on a few identifying threads. queue stores attempts under
 * lock_ up to max_waiting. Each thread in identify_queued takes up to its share while links held
 * by the table plus attempts_running_ stay under max_links. begin looks up and connects through
 * begin_attempt, which takes the link in the table and enters the client in identifying_.
 * greet_started polls the started clients, then finish reads each greeting and settles the link
 * with the table through finish_attempt. connect_device runs the same two steps on the caller's
 * thread, outside attempts_running_.
 */
#include "devicelib/dorvane/sd_attempt_queue.h"

#include "devicelib/dorvane/device_identity.h"
#include "devicelib/platform/socket_errors.h"
#include "devicelib/platform/tcp_stream.h"
#include "devicelib/trace/trace.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zarvo::dorvane {

sd_attempt_queue::sd_attempt_queue(
    const sd_bounds& bounds, sd_link_table& links, sd_drop_note& drops,
    zftp_client_observer::zftp_client_disconnection_observer& observer, platform::event& wake,
    const platform::event& stop)
    : bounds_(bounds)
    , links_(links)
    , drops_(drops)
    , observer_(observer)
    , wake_(wake)
    , stop_(stop)
{
}

sd_attempt_queue::~sd_attempt_queue()
{
    // The threads capture this, so they must be joined before the members they use are destroyed.
    stop();
}

void sd_attempt_queue::start()
{
    // At least one thread even when parallel_identifications is zero or negative; 4 starts four.
    for (int i = 0; i < std::max(1, bounds_.parallel_identifications); ++i)
        identifiers_.emplace_back([this] { identify_queued(); });
}

void sd_attempt_queue::stop()
{
    {
        // The devices being identified are cancelled first: their greeting
        // waits and file reads end, and they are never published.
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [client, lost] : identifying_)
            client->cancel();
        // Wakes threads blocked in the condition wait so they see stop_ set and leave; threads in
        // poll wake on stop_'s descriptor instead.
        queued_changed_.notify_all();
    }
    // Joined outside lock_: a thread ending its started attempts needs lock_ in finish_attempt and
    // attempt_ended, so holding it here would deadlock.
    for (std::thread& identifier : identifiers_)
        identifier.join();
    identifiers_.clear();
    std::lock_guard<std::mutex> guard(lock_);
    // Queued attempts are simply discarded; they were never counted in attempts_running_.
    // links_full_ is cleared so a later start traces a full table again.
    queued_.clear();
    links_full_ = false;
}

bool sd_attempt_queue::queue(sd_attempt attempt)
{
    std::lock_guard<std::mutex> guard(lock_);
    // With max_waiting 256, the 257th attempt is noted with drops_ and refused; the moved-in
    // attempt is then destroyed.
    if (queued_.size() >= bounds_.max_waiting) {
        drops_.dropped(attempt.reconnect ? "a reconnection" : "an announced service", "max_waiting",
                       bounds_.max_waiting);
        return false;
    }
    queued_.push_back(std::move(attempt));
    // One attempt needs one thread; a thread blocked in poll wakes through queued_event_ instead.
    queued_changed_.notify_one();
    // A thread awaiting greetings takes it.
    queued_event_.set();
    return true;
}

std::size_t sd_attempt_queue::size() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return queued_.size();
}

bool sd_attempt_queue::lost_while_identifying(zftp_client* client)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto being = identifying_.find(client);
    if (being == identifying_.end())
        return false;
    ZARVO_TRACE("zarvo::dorvane::sd_driver::disconnected",
                "link lost while the device was being identified");
    // The client stays in the map; finish_attempt reads this flag under the same lock and passes
    // it to the table.
    being->second = true;
    return true;
}

void sd_attempt_queue::room_freed()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Threads blocked in the condition wait re-check link_room; the event is set only when
    // something waits to use the room.
    queued_changed_.notify_all();
    if (!queued_.empty())
        queued_event_.set();
}

bool sd_attempt_queue::link_room() const
{
    // With max_links 16, 12 held and 3 running leave room for one more; 13 held and 3 running
    // leave none.
    return links_.held_count() + attempts_running_ < bounds_.max_links;
}

void sd_attempt_queue::identify_queued()
{
    // Each thread awaits the greetings of its share of the links that may
    // be identified at once, and takes further attempts meanwhile.
    const std::size_t share = std::max<std::size_t>(
        1, bounds_.max_links /
               static_cast<std::size_t>(std::max(1, bounds_.parallel_identifications)));
    // share example: max_links 16 over 4 threads gives 4 each; 3 over 4 rounds down to 0 and is
    // raised to 1. started outlives each round, holding the attempts whose greetings this thread
    // awaits.
    std::vector<started_attempt> started;
    for (;;) {
        std::vector<sd_attempt> taken;
        {
            std::unique_lock<std::mutex> guard(lock_);
            // Only an idle thread blocks here; one with started attempts waits in greet_started's
            // poll instead.
            if (started.empty())
                queued_changed_.wait(guard, [this] {
                    // Wakes for the stop or for queued work with room; otherwise traces the full
                    // table once, until links_full_ is cleared.
                    if (stop_.is_set() || (!queued_.empty() && link_room()))
                        return true;
                    if (!queued_.empty() && !links_full_) {
                        links_full_ = true;
                        ZARVO_TRACE("zarvo::dorvane::sd_attempt_queue::identify_queued",
                                    "%zu links published or being identified: further devices "
                                    "wait for one to end",
                                    bounds_.max_links);
                    }
                    return false;
                });
            // Started attempts are not dropped: after the loop each is finished, so it settles
            // with the table and reaches attempt_ended.
            if (stop_.is_set())
                break;
            // attempts_running_ rises as each is taken, so other threads' link_room already counts
            // it before it connects.
            while (started.size() + taken.size() < share && !queued_.empty() && link_room()) {
                taken.push_back(std::move(queued_.front()));
                queued_.pop_front();
                ++attempts_running_;
            }
            // Set again by the next attempt queued, or the next room.
            if (queued_.empty() || !link_room())
                queued_event_.reset();
            // Reports the queue's length and the table's pending reconnections to drops_.
            drops_.settle(queued_.size(), links_.reconnect_count());
            // Cleared so the next time room runs out it is traced again.
            if (link_room())
                links_full_ = false;
        }
        // Room for another resolve: the discovery thread starts it.
        wake_.set();
        // Outside lock_, since the lookup and connect can block.
        for (const sd_attempt& next : taken)
            begin(next, started);
        // take_more only below share, so a full thread does not wake for attempts it could not
        // take.
        if (!started.empty())
            greet_started(started, started.size() < share);
    }
    // The stop cancelled them: each ends at once.
    for (started_attempt& attempt : started)
        finish(attempt);
}

void sd_attempt_queue::begin(const sd_attempt& next, std::vector<started_attempt>& started)
{
    sd_link_place place = next.place;
    // Only an announced service needs a lookup; a reconnection's place already holds its address.
    if (!next.reconnect) {
        sockaddr_in6 address{};
        // A missing lookup function counts as a failed lookup; attempt_ended balances the count
        // taken in identify_queued.
        if (!lookup_ || !lookup_(next.target, next.lookup_interface, address)) {
            ZARVO_TRACE("zarvo::dorvane::sd_driver::resolve_reply",
                        "Warning no ipv6 address found!");
            attempt_ended();
            return;
        }
        address.sin6_port = next.port; // network byte order already
        place.set_address(address);
    }
    auto begun = begin_attempt(place, !next.reconnect);
    if (const int* result = std::get_if<int>(&begun)) {
        // A reconnection's failure is still reported to the table, so its reconnection can end.
        if (next.reconnect)
            links_.reconnect_ended(*next.reconnect, *result);
        attempt_ended();
        return;
    }
    started_attempt& attempt = std::get<started_attempt>(begun);
    attempt.reconnect = next.reconnect;
    // Timed from after the connect, so connecting does not eat into the greeting wait.
    attempt.deadline = std::chrono::steady_clock::now() + bounds_.greeting;
    started.push_back(std::move(attempt));
}

void sd_attempt_queue::finish(started_attempt& attempt)
{
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        attempt.deadline - std::chrono::steady_clock::now());
    // With a 3000 ms greeting wait of which 2200 ms passed, the read gets 800 ms; a passed
    // deadline gives 0.
    attempt.client->set_greeting_timeout(std::max(rest, std::chrono::milliseconds(0)));
    const int result = finish_attempt(attempt);
    if (attempt.reconnect)
        links_.reconnect_ended(*attempt.reconnect, result);
    attempt_ended();
}

void sd_attempt_queue::attempt_ended()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Pairs with the increment in identify_queued: each taken attempt reaches here once, through
    // begin's failures or finish.
    --attempts_running_;
    queued_changed_.notify_all();
    // A thread awaiting greetings takes the attempt that now has room.
    if (!queued_.empty() && link_room())
        queued_event_.set();
}

void sd_attempt_queue::greet_started(std::vector<started_attempt>& started, bool take_more)
{
    // The poll sleeps only until the earliest greeting deadline.
    auto next_deadline = started.front().deadline;
    for (const started_attempt& attempt : started)
        next_deadline = std::min(next_deadline, attempt.deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                          next_deadline - std::chrono::steady_clock::now())
                          .count();
    // The queue's event only while this thread may take more.
    std::vector<pollfd> fds{{stop_.fd(), POLLIN, 0},
                            {take_more ? queued_event_.fd() : -1, POLLIN, 0}};
    // Attempts start at index 2, so fds[i + 2] belongs to started[i]; a -1 descriptor at index 1
    // is ignored by poll.
    for (const started_attempt& attempt : started)
        fds.push_back({attempt.client->descriptor(), POLLIN, 0});
    // duration_cast truncates, so the +1 keeps poll from returning just before the deadline: 2.7
    // ms becomes 2, then 3. With no wait left poll is skipped, and every revents stays 0.
    if (wait > 0)
        poll(fds.data(), fds.size(), static_cast<int>(wait + 1));
    // Each as soon as its peer has said something (a greeting, a close),
    // the others when their wait is over: a silent peer keeps no device
    // waiting.
    const auto now = std::chrono::steady_clock::now();
    // Walks backwards so erasing an entry never shifts one not yet visited.
    for (std::size_t i = started.size(); i-- > 0;) {
        // The stop finishes every attempt, ready or not.
        if (fds[i + 2].revents == 0 && started[i].deadline > now && !stop_.is_set())
            continue;
        started_attempt attempt = std::move(started[i]);
        started.erase(started.begin() + static_cast<std::ptrdiff_t>(i));
        finish(attempt);
    }
}

int sd_attempt_queue::connect_device(const sockaddr_in6& address, std::uint32_t interface_index,
                                     const std::string& service)
{
    sd_link_place place;
    place.set_address(address);
    place.interface_index = interface_index;
    place.service = service;
    auto begun = begin_attempt(place, false);
    // Not counted in attempts_running_ and given no deadline; the greeting wait is the full
    // bounds_.greeting set in begin_attempt.
    if (const int* result = std::get_if<int>(&begun))
        return *result;
    return finish_attempt(std::get<started_attempt>(begun));
}

std::variant<int, sd_attempt_queue::started_attempt>
sd_attempt_queue::begin_attempt(const sd_link_place& place, bool announced)
{
    const sockaddr_in6& address = place.address;
    const char* const where = "zarvo::dorvane::sd_driver::create_server_connection_ipv6";
    char text[INET6_ADDRSTRLEN] = {};
    // Fails before the link is taken, so there is nothing to release.
    if (inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text) == nullptr) {
        ZARVO_TRACE(where, "General error: %i", platform::socket_error_code(errno));
        return -1;
    }
    started_attempt attempt;
    attempt.place = place;
    ZARVO_TRACE(where, "server ipv6 address: %s scope id: %u port: %u", text,
                static_cast<unsigned>(attempt.place.key.scope),
                static_cast<unsigned>(attempt.place.key.port));
    std::uint64_t unique_id = 0;
    // Only taken goes on to connect: stopped or paused give -1, published -2, busy link_busy.
    switch (links_.take(attempt.place, announced, unique_id)) {
    case sd_link_table::take_result::stopped:
    case sd_link_table::take_result::paused:
        return -1;
    case sd_link_table::take_result::published:
        ZARVO_TRACE(where, "Server allready registered ");
        return -2;
    case sd_link_table::take_result::busy:
        ZARVO_TRACE(where, "link is being identified already");
        return sd_link_table::link_busy;
    case sd_link_table::take_result::taken:
        break;
    }
    int fd = -1;
    platform::stream_result connected =
        platform::connect_ipv6(address, bounds_.connect_timeout, stop_, fd);
    // The stop check and the entry into identifying_ share one hold of lock_: stop's cancel pass
    // either finds this client or comes after, with stop_ already set, which this check then sees.
    std::lock_guard<std::mutex> guard(lock_);
    if (!connected.ok() || stop_.is_set()) {
        // The link is released before returning, so a later attempt can take it; a socket
        // connected just as the stop came is closed here.
        links_.release(attempt.place.key);
        if (connected.ok())
            ::close(fd);
        else
            ZARVO_TRACE(where, "General error: %i", platform::link_code(connected));
        return -1;
    }
    attempt.client = std::make_unique<zftp_client>(fd, 0, unique_id, &observer_);
    attempt.client->set_greeting_timeout(bounds_.greeting);
    attempt.client->set_exchange_bounds(bounds_.exchange);
    // The stop cancels it from here on.
    identifying_[attempt.client.get()] = false;
    return attempt;
}

int sd_attempt_queue::finish_attempt(started_attempt& attempt)
{
    const char* const where = "zarvo::dorvane::sd_driver::create_server_connection_ipv6";
    zftp_client* const client = attempt.client.get();
    std::optional<greeting_identity> identity;
    std::string greeting;
    // Any result but 0 leaves identity empty; only a timeout is traced, as not a device.
    const int greeted = client->read_greeting(greeting);
    if (greeted == 0)
        identity = identify_from_greeting(greeting);
    else if (greeted == zftp_tcpip_controller::timed_out)
        // A device greets as soon as it is connected; a peer that does not
        // is nothing to read from.
        ZARVO_TRACE(where, "link %s: no greeting in time, not a device",
                    text_of(attempt.place.key).c_str());
    // Runs only for a device that identified.
    if (identity && identified_hook_)
        identified_hook_();
    int result = -1;
    {
        // The client leaves identifying_ and enters the table under this
        // lock: a broken link's report finds it in one of them.
        std::lock_guard<std::mutex> guard(lock_);
        bool lost = false;
        if (auto being = identifying_.find(client); being != identifying_.end()) {
            lost = being->second;
            identifying_.erase(being);
        }
        // Gets the identity, which may be empty, the lost flag and the client; on 0 this returns
        // without resetting the client.
        result = links_.settle(attempt.place, identity, lost, attempt.client);
    }
    if (result == 0)
        return 0;
    if (result == -1)
        ZARVO_TRACE(where, "Failed to read device bpb or greeting closing socket");
    attempt.client.reset(); // outside the locks: its listening thread may want them
    return result;
}

} // namespace zarvo::dorvane
