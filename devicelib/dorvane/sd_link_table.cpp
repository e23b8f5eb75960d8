#include "devicelib/dorvane/sd_link_table.h"

#include "devicelib/trace/trace.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace zarvo::dorvane {

sd_link_key key_of(const sockaddr_in6& address)
{
    sd_link_key key;
    std::memcpy(key.address.data(), &address.sin6_addr, key.address.size());
    key.scope = address.sin6_scope_id;
    key.port = ntohs(address.sin6_port);
    return key;
}

std::string text_of(const sd_link_key& key)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, key.address.data(), text, sizeof text);
    std::string link = std::string("[") + text;
    if (key.scope != 0)
        link += "%" + std::to_string(key.scope);
    return link + "]:" + std::to_string(key.port);
}

sd_link_table::sd_link_table(const sd_bounds& bounds, core::connection_poster& poster,
                             sd_drop_note& drops, platform::event& wake,
                             const platform::event& stop)
    : bounds_(bounds)
    , poster_(poster)
    , drops_(drops)
    , wake_(wake)
    , stop_(stop)
{
}

sd_link_table::take_result sd_link_table::take(const sd_link_place& place, bool announced,
                                               std::uint64_t& unique_id)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.is_set())
        return take_result::stopped; // a queued attempt the stop overtook
    if (clients_.count(place.key) != 0)
        return take_result::published;
    if (announced) {
        // A peer that announces itself again, at another port or not, is
        // the same peer: what the host ended it for still holds.
        const auto trouble = trouble_of(place);
        if (trouble != troubles_.end() && trouble->second.paused_until > now()) {
            hold_until_paused(place, trouble->second);
            return take_result::paused;
        }
    }
    if (!taken_.insert(place.key).second)
        return take_result::busy;
    unique_id = next_unique_id_++;
    return take_result::taken;
}

std::map<sd_link_key, sd_link_table::link_trouble>::iterator
sd_link_table::trouble_of(const sd_link_place& place)
{
    auto found = troubles_.find(place.key);
    if (found != troubles_.end() || place.service.empty())
        return found;
    return std::find_if(troubles_.begin(), troubles_.end(), [&](const auto& entry) {
        return place.same_service(entry.second.service, entry.second.interface_index);
    });
}

bool sd_link_table::count_end(const sd_link_place& place, const zftp_client& client,
                              link_trouble*& counted)
{
    auto found = trouble_of(place);
    link_trouble trouble;
    if (found != troubles_.end()) {
        trouble = found->second;
        troubles_.erase(found);
    }
    // Kept where the device was last reached, under its service too.
    if (!place.service.empty()) {
        trouble.service = place.service;
        trouble.interface_index = place.interface_index;
    }
    trouble.registered_before = trouble.registered_before || client.registered();
    bool given_up = false;
    if (client.answered())
        trouble.silent = 0;
    else
        given_up = ++trouble.silent >= bounds_.reconnect_attempts;
    // Only a link that kept working past its registration starts its pause
    // over: a peer that registers and then answers nothing, or one the host
    // ends soon after, keeps its pause growing like any other failure.
    const auto proven_after =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(bounds_.proven_after);
    if (client.proven(proven_after))
        trouble.failed = 0;
    ++trouble.failed;
    trouble.paused_until = now() + reconnect_pause(trouble.failed);
    counted = &(troubles_[place.key] = trouble);
    return given_up;
}

void sd_link_table::hold_until_paused(const sd_link_place& place, const link_trouble& trouble)
{
    const char* const where = "zarvo::dorvane::sd_link_table::take";
    const auto pause =
        std::chrono::duration_cast<std::chrono::milliseconds>(trouble.paused_until - now());
    ZARVO_TRACE(where,
                "service %s announced again within the pause of its link the host ended, "
                "connecting to it in %lld ms",
                place.service.c_str(), static_cast<long long>(pause.count()));
    auto pending = std::find_if(reconnects_.begin(), reconnects_.end(), [&](const reconnect& r) {
        return r.place.key == place.key ||
               (!place.service.empty() &&
                r.place.same_service(place.service, place.interface_index));
    });
    if (pending != reconnects_.end()) {
        // The service's latest place is the one to reach.
        if (!pending->running)
            pending->place = place;
        return;
    }
    if (!room_for_reconnect(trouble.failed, trouble.registered_before)) {
        drops_.dropped(trouble.registered_before ? "a registered device's reconnection"
                                                 : "a reconnection",
                       "max_waiting", bounds_.max_waiting);
        return;
    }
    add_reconnect(place, bounds_.reconnect_attempts, pause, trouble);
    wake_.set();
}

void sd_link_table::release(const sd_link_key& key)
{
    std::lock_guard<std::mutex> guard(lock_);
    taken_.erase(key);
}

int sd_link_table::settle(const sd_link_place& place,
                          const std::optional<greeting_identity>& identity, bool lost,
                          std::unique_ptr<zftp_client>& client)
{
    const char* const where = "zarvo::dorvane::sd_driver::create_server_connection_ipv6";
    std::lock_guard<std::mutex> guard(lock_);
    taken_.erase(place.key);
    if (!identity || stop_.is_set() || lost)
        return -1;
    auto standing = std::find_if(clients_.begin(), clients_.end(), [&](const auto& entry) {
        return entry.second.client->device_id() == identity->device_id;
    });
    if (standing != clients_.end() && standing->second.service_gone && !place.service.empty() &&
        standing->second.place.same_service(place.service, place.interface_index)) {
        // The device went away and came back under the same name on
        // another link: its old link leads nowhere, even while it looks
        // open (a restarted device leaves it so), and would keep the
        // device from being shown.
        ZARVO_TRACE(where, "device %llx returned on a new link; its old link is withdrawn",
                    static_cast<unsigned long long>(identity->device_id));
        zftp_client* old = standing->second.client;
        // The host ends that link: counted as any other it ended, so a peer
        // that keeps announcing itself elsewhere keeps its pause growing.
        link_trouble* counted = nullptr;
        count_end(standing->second.place, *old, counted);
        clients_.erase(standing);
        retiring_.insert(old);
        poster_.withdraw(old->device_id(), old);
        standing = clients_.end();
    }
    if (standing != clients_.end()) {
        // The device is published through another link: this one takes
        // its slot once that one goes.
        ZARVO_TRACE(where, "device %llx is published through another link; this one waits",
                    static_cast<unsigned long long>(identity->device_id));
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                      [&](const waiting& w) { return w.place.key == place.key; }),
                       waiting_.end());
        waiting_.push_back(waiting{identity->device_id, place});
        return -2;
    }
    zftp_client* const published = client.get();
    published->set_server_version(framing_major(identity->server_version));
    link entry;
    entry.client = client.release();
    entry.place = place;
    clients_[place.key] = entry;
    published_any_ = true;
    poster_.publish(identity->device_id, published, 0);
    // Only now: an idle the device sent right after its greeting is posted
    // with the id, behind the publication. The lock keeps a broken link's
    // withdrawal until the id is set.
    published->set_device_id(identity->device_id);
    return 0;
}

bool sd_link_table::ended(zftp_client* client)
{
    const char* const where = "zarvo::dorvane::sd_driver::disconnected";
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find_if(clients_.begin(), clients_.end(),
                              [&](const auto& entry) { return entry.second.client == client; });
    if (found == clients_.end()) {
        // An older client of the same link reporting late: the one
        // published now is not its to withdraw.
        ZARVO_TRACE(where, "client of unique id %llu is not the published one",
                    static_cast<unsigned long long>(client->unique_id()));
        return false;
    }
    const sd_link_key key = found->first;
    const link ended = found->second;
    clients_.erase(found);
    retiring_.insert(client);
    poster_.withdraw(client->device_id(), client);
    if (stop_.is_set())
        return true;
    const auto now = this->now();
    // Links of this device that waited for its slot are tried now.
    for (auto w = waiting_.begin(); w != waiting_.end();) {
        if (w->device_id != client->device_id()) {
            ++w;
            continue;
        }
        ZARVO_TRACE(where, "the device's slot is free, connecting its waiting link");
        reconnect slot;
        slot.number = next_reconnect_++;
        slot.place = w->place;
        slot.limit = 1;
        slot.due = now;
        slot.registered_before = client->registered();
        reconnects_.push_back(std::move(slot));
        w = waiting_.erase(w);
        wake_.set();
    }
    if (!client->ended_by_host()) {
        // The device ended it: nothing the host holds against it.
        troubles_.erase(key);
        return true;
    }
    link_trouble* counted = nullptr;
    const bool given_up = count_end(ended.place, *client, counted);
    const link_trouble& trouble = *counted;
    if (ended.service_gone) {
        // Its service comes back, if ever, as an announcement: within the
        // pause it waits that out.
        prune_troubles();
        return true;
    }
    if (given_up) {
        ZARVO_TRACE(where,
                    "device answered nothing on %d links in a row, left withdrawn "
                    "(sd_bounds::reconnect_attempts)",
                    trouble.silent);
        prune_troubles();
        return true;
    }
    if (!room_for_reconnect(trouble.failed, trouble.registered_before)) {
        // Every pending one ranks as high: this one waits for its next
        // announcement, its trouble kept.
        drops_.dropped(trouble.registered_before ? "a registered device's reconnection"
                                                 : "a reconnection",
                       "max_waiting", bounds_.max_waiting);
        prune_troubles();
        return true;
    }
    const auto pause = reconnect_pause(trouble.failed);
    // The link named: with many peers, whose pause this is.
    const std::string link = text_of(key);
    if (pause.count() == 0)
        ZARVO_TRACE(where, "link %s ended by the host, connecting to the device again",
                    link.c_str());
    else
        ZARVO_TRACE(where,
                    "link %s ended by the host %d times in a row, connecting to the device again "
                    "in %lld ms",
                    link.c_str(), trouble.failed, static_cast<long long>(pause.count()));
    add_reconnect(ended.place, bounds_.reconnect_attempts, pause, trouble);
    prune_troubles();
    wake_.set();
    return true;
}

bool sd_link_table::room_for_reconnect(int failed, bool registered_before)
{
    if (reconnects_.size() < bounds_.max_waiting)
        return true;
    // The list is full. Rank before count: a device that registered before
    // takes the place of a link whose device never did, pending or handed
    // out (its attempt's end then finds nothing to count), since its first
    // failure looks like every stranger's. Among equals the link that
    // failed most gives its place up to one that failed less, and not while
    // it is being attempted, so a device whose link ended once is never
    // crowded out by peers that keep failing.
    const auto ranks_below = [&](const reconnect& r) {
        if (registered_before && !r.registered_before)
            return true;
        return r.registered_before == registered_before && !r.running && r.failed > failed;
    };
    // The lowest: a stranger before a registered device, then a pending one
    // before one handed out, then the one that failed most.
    const auto lower = [](const reconnect& a, const reconnect& b) {
        return std::make_tuple(!a.registered_before, !a.running, a.failed) >
               std::make_tuple(!b.registered_before, !b.running, b.failed);
    };
    auto worst = reconnects_.end();
    for (auto r = reconnects_.begin(); r != reconnects_.end(); ++r) {
        if (ranks_below(*r) && (worst == reconnects_.end() || lower(*r, *worst)))
            worst = r;
    }
    if (worst == reconnects_.end())
        return false;
    drops_.dropped(worst->registered_before
                       ? "the reconnection of a link that failed more"
                       : "the reconnection of a link whose device never registered",
                   "max_waiting", bounds_.max_waiting);
    reconnects_.erase(worst);
    return true;
}

void sd_link_table::add_reconnect(const sd_link_place& place, int limit,
                                  std::chrono::milliseconds pause, const link_trouble& trouble)
{
    reconnect again;
    again.number = next_reconnect_++;
    again.place = place;
    again.limit = limit;
    again.due = now() + pause;
    again.failed = trouble.failed;
    again.registered_before = trouble.registered_before;
    reconnects_.push_back(std::move(again));
}

std::chrono::milliseconds sd_link_table::reconnect_pause(int failed) const
{
    if (failed <= 1)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds pause = bounds_.retry_pause;
    for (int i = 2; i < failed && pause < bounds_.longest_reconnect_pause; ++i)
        pause *= 2;
    return std::min(pause, bounds_.longest_reconnect_pause);
}

void sd_link_table::prune_troubles()
{
    if (troubles_.size() <= bounds_.max_links + 2 * bounds_.max_waiting)
        return;
    // A pause not over yet is kept: the service may come back within it.
    // Such pauses end within longest_reconnect_pause, and each follows a
    // link the host ended, so they stay as few as the links it can end.
    const auto at = now();
    for (auto t = troubles_.begin(); t != troubles_.end();) {
        const sd_link_key& key = t->first;
        const bool tracked = clients_.count(key) != 0 || taken_.count(key) != 0 ||
                             t->second.paused_until > at ||
                             std::any_of(reconnects_.begin(), reconnects_.end(),
                                         [&](const reconnect& r) { return r.place.key == key; });
        t = tracked ? std::next(t) : troubles_.erase(t);
    }
}

void sd_link_table::service_gone(const std::string& name, std::uint32_t interface_index)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Its client tells when the link breaks, and then it is not connected
    // again.
    for (auto& [key, entry] : clients_) {
        if (entry.place.same_service(name, interface_index))
            entry.service_gone = true;
    }
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [&](const waiting& w) {
                                      return w.place.same_service(name, interface_index);
                                  }),
                   waiting_.end());
    reconnects_.erase(std::remove_if(reconnects_.begin(), reconnects_.end(),
                                     [&](const reconnect& r) {
                                         return r.place.same_service(name, interface_index);
                                     }),
                      reconnects_.end());
}

std::vector<sd_due_reconnect> sd_link_table::take_due()
{
    std::vector<sd_due_reconnect> due;
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.is_set())
        return due;
    const auto now = this->now();
    for (reconnect& r : reconnects_) {
        if (r.running || r.due > now)
            continue;
        // A service reported gone meanwhile takes it out; its end puts it
        // back past the pause.
        r.running = true;
        ++r.attempts;
        due.push_back(sd_due_reconnect{r.number, r.place});
    }
    return due;
}

void sd_link_table::postpone(unsigned long number)
{
    // As a turn another attempt overtook: not counted, and again once the
    // queue had time to drain.
    reconnect_ended(number, link_busy);
}

void sd_link_table::reconnect_ended(unsigned long number, int result)
{
    const char* const where = "zarvo::dorvane::sd_link_table::reconnect_ended";
    std::lock_guard<std::mutex> guard(lock_);
    auto still = std::find_if(reconnects_.begin(), reconnects_.end(),
                              [&](const reconnect& r) { return r.number == number; });
    if (still == reconnects_.end())
        return;
    still->running = false;
    if (result == link_busy) {
        // Another attempt has the link: this one did not count, and comes
        // again after the pause (finding the device published, if that
        // attempt published it).
        --still->attempts;
        still->due = now() + bounds_.retry_pause;
        wake_.set();
    } else if (result != -1) {
        ZARVO_TRACE(where, "device connected again (%d)", result);
        reconnects_.erase(still);
    } else if (still->attempts >= still->limit) {
        ZARVO_TRACE(where,
                    "device not reached after %d attempts, left withdrawn "
                    "(sd_bounds::reconnect_attempts)",
                    still->attempts);
        reconnects_.erase(still);
    } else {
        still->due = now() + bounds_.retry_pause;
        wake_.set(); // the discovery thread's next timer changed
    }
}

std::optional<std::chrono::steady_clock::time_point> sd_link_table::next_due() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const reconnect& r : reconnects_) {
        if (!r.running && (!next || r.due < *next))
            next = r.due;
    }
    return next;
}

bool sd_link_table::released(const zftp_client* client)
{
    std::lock_guard<std::mutex> guard(lock_);
    return retiring_.erase(client) != 0;
}

std::size_t sd_link_table::held_count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.size() + retiring_.size();
}

std::size_t sd_link_table::reconnect_count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return reconnects_.size();
}

std::size_t sd_link_table::waiting_count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_.size();
}

std::vector<std::string> sd_link_table::texts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> texts;
    for (const auto& entry : clients_)
        texts.push_back(text_of(entry.first));
    return texts;
}

bool sd_link_table::published_any() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return published_any_;
}

void sd_link_table::withdraw_all()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, entry] : clients_)
        poster_.withdraw(entry.client->device_id(), entry.client);
    clients_.clear();
    retiring_.clear();
    reconnects_.clear();
    waiting_.clear();
    troubles_.clear();
}

void sd_link_table::forget_all()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The published clients belong to the core.
    clients_.clear();
    retiring_.clear();
}

} // namespace zarvo::dorvane
