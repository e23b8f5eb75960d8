#include "devicelib/dorvane/sd_driver.h"

#include "devicelib/dorvane/device_identity.h"
#include "devicelib/platform/socket_errors.h"
#include "devicelib/platform/tcp_stream.h"
#include "devicelib/trace/trace.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zarvo::dorvane {
namespace {

const char* const service_type = "_zarvo-ftp._tcp";
const char* const service_domain = "local";
// The type as browse replies name it.
const char* const reply_type = "_zarvo-ftp._tcp.";

} // namespace

class sd_driver::relay : public zftp_client_observer::zftp_client_disconnection_observer {
public:
    explicit relay(sd_driver* driver)
        : driver_(driver)
    {
    }
    void disconnected(zftp_client* client) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (driver_ != nullptr)
            driver_->disconnected(client);
    }
    void revoke()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        driver_ = nullptr;
    }

private:
    std::mutex mutex_;
    sd_driver* driver_;
};

sd_driver::sd_driver(core::connection_poster* poster)
    : poster_(poster ? poster : &core::core_poster())
    , relay_(new relay(this))
{
}

sd_driver::~sd_driver()
{
    if (discovery_.joinable())
        end_discovery();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (adapter_ != nullptr)
            drop_connection();
        // The published clients belong to the core.
        clients_.clear();
    }
    relay_->revoke();
    // A client published once may still be alive at the core, and may report
    // its link through the relay: the relay stays (the engine deletes its
    // drivers at process exit only).
    if (!published_any_)
        delete relay_;
}

void sd_driver::start()
{
    if (discovery_.joinable())
        return;
    adapter_ = platform::dnssd_adapter::load(
        library_name_ ? *library_name_ : platform::default_dnssd_library_name());
    if (adapter_ == nullptr)
        return; // idle: USB devices only
    stop_.reset();
    wake_.reset();
    discovery_ = std::thread([this] { process_dns_result(); });
    for (int i = 0; i < std::max(1, timing_.parallel_identifications); ++i)
        identifiers_.emplace_back([this] { identify_queued(); });
}

void sd_driver::stop()
{
    if (!discovery_.joinable())
        return;
    end_discovery();
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [key, entry] : clients_)
        poster_->withdraw(entry.client->device_id(), entry.client);
    clients_.clear();
    reconnects_.clear();
    waiting_.clear();
    troubles_.clear();
    dropping_ = false;
    links_full_ = false;
    drop_connection();
    // The library stays loaded; the next start looks it up again.
    adapter_.reset();
}

void sd_driver::end_discovery()
{
    // The devices being identified are cancelled first: their greeting
    // waits and file reads end, and they are never published.
    stop_.set();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [client, lost] : identifying_)
            client->cancel();
        queued_changed_.notify_all();
    }
    discovery_.join();
    for (std::thread& identifier : identifiers_)
        identifier.join();
    identifiers_.clear();
    std::lock_guard<std::mutex> guard(lock_);
    queued_.clear();
}

void sd_driver::disconnected(zftp_client* client)
{
    const char* const where = "zarvo::dorvane::sd_driver::disconnected";
    std::lock_guard<std::mutex> guard(lock_);
    if (auto being = identifying_.find(client); being != identifying_.end()) {
        ZARVO_TRACE(where, "link lost while the device was being identified");
        being->second = true;
        return;
    }
    auto found = std::find_if(clients_.begin(), clients_.end(),
                              [&](const auto& entry) { return entry.second.client == client; });
    if (found == clients_.end()) {
        // An older client of the same link reporting late: the one
        // published now is not its to withdraw.
        ZARVO_TRACE(where, "client of unique id %llu is not the published one",
                    static_cast<unsigned long long>(client->unique_id()));
        return;
    }
    const link_key key = found->first;
    const link ended = found->second;
    clients_.erase(found);
    poster_->withdraw(client->device_id(), client);
    // A link's room is free for an attempt waiting for one.
    queued_changed_.notify_all();
    if (!queued_.empty())
        queued_event_.set();
    if (stop_.is_set())
        return;
    const auto now = std::chrono::steady_clock::now();
    // Links of this device that waited for its slot are tried now.
    for (auto w = waiting_.begin(); w != waiting_.end();) {
        if (w->device_id != client->device_id()) {
            ++w;
            continue;
        }
        ZARVO_TRACE(where, "the device's slot is free, connecting its waiting link");
        reconnect slot;
        slot.number = next_reconnect_++;
        slot.address = w->address;
        slot.service = w->service;
        slot.interface_index = w->interface_index;
        slot.limit = 1;
        slot.due = now;
        reconnects_.push_back(std::move(slot));
        w = waiting_.erase(w);
        wake_.set();
    }
    if (!client->ended_by_host() || ended.service_gone) {
        troubles_.erase(key);
        return;
    }
    link_trouble& trouble = troubles_[key];
    if (client->answered()) {
        trouble.silent = 0;
    } else if (++trouble.silent >= timing_.reconnect_attempts) {
        ZARVO_TRACE(where, "device answered nothing on %d links in a row, left withdrawn",
                    trouble.silent);
        troubles_.erase(key);
        return;
    }
    // A link on which an exchange completed worked: whatever ended it, the
    // device is worth connecting again at once.
    if (client->completed_exchange())
        trouble.failed = 0;
    ++trouble.failed;
    if (reconnects_.size() >= timing_.max_waiting) {
        note_dropped("a reconnection");
        troubles_.erase(key);
        return;
    }
    const auto pause = reconnect_pause(trouble.failed);
    if (pause.count() == 0)
        ZARVO_TRACE(where, "link ended by the host, connecting to the device again");
    else
        ZARVO_TRACE(where,
                    "link ended by the host %d times in a row, connecting to the device again "
                    "in %lld ms",
                    trouble.failed, static_cast<long long>(pause.count()));
    reconnect again;
    again.number = next_reconnect_++;
    again.address = ended.address;
    again.service = ended.service;
    again.interface_index = ended.interface_index;
    again.limit = timing_.reconnect_attempts;
    again.due = now + pause;
    reconnects_.push_back(std::move(again));
    prune_troubles();
    wake_.set();
}

std::chrono::milliseconds sd_driver::reconnect_pause(int failed) const
{
    if (failed <= 1)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds pause = timing_.retry_pause;
    for (int i = 2; i < failed && pause < timing_.longest_reconnect_pause; ++i)
        pause *= 2;
    return std::min(pause, timing_.longest_reconnect_pause);
}

void sd_driver::prune_troubles()
{
    if (troubles_.size() <= timing_.max_links + 2 * timing_.max_waiting)
        return;
    for (auto t = troubles_.begin(); t != troubles_.end();) {
        const link_key& key = t->first;
        const bool tracked =
            clients_.count(key) != 0 || identifying_links_.count(key) != 0 ||
            std::any_of(reconnects_.begin(), reconnects_.end(), [&](const reconnect& r) {
                return !(key_of(r.address) < key) && !(key < key_of(r.address));
            });
        t = tracked ? std::next(t) : troubles_.erase(t);
    }
}

bool sd_driver::link_room() const
{
    return clients_.size() + attempts_running_ < timing_.max_links;
}

void sd_driver::note_dropped(const char* what)
{
    if (dropping_)
        return;
    dropping_ = true;
    ZARVO_TRACE("zarvo::dorvane::sd_driver::queue_attempt",
                "more than %zu devices wait to be connected: %s dropped, and what follows "
                "until they are fewer",
                timing_.max_waiting, what);
}

void sd_driver::queue_attempt(queued_attempt attempt)
{
    if (queued_.size() >= timing_.max_waiting) {
        note_dropped(attempt.reconnect ? "a reconnection" : "an announced service");
        return;
    }
    queued_.push_back(std::move(attempt));
    queued_changed_.notify_one();
    // A thread awaiting greetings takes it.
    queued_event_.set();
}

sd_driver::link_key sd_driver::key_of(const sockaddr_in6& address)
{
    link_key key;
    std::memcpy(key.address.data(), &address.sin6_addr, key.address.size());
    key.scope = address.sin6_scope_id;
    key.port = ntohs(address.sin6_port);
    return key;
}

std::vector<std::string> sd_driver::links() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> texts;
    for (const auto& entry : clients_) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, entry.first.address.data(), text, sizeof text);
        std::string link = std::string("[") + text;
        if (entry.first.scope != 0)
            link += "%" + std::to_string(entry.first.scope);
        texts.push_back(link + "]:" + std::to_string(entry.first.port));
    }
    return texts;
}

std::size_t sd_driver::queued_reconnects() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return reconnects_.size();
}

std::size_t sd_driver::waiting_links() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_.size();
}

bool sd_driver::pause_before_retry()
{
    const auto deadline = std::chrono::steady_clock::now() + timing_.retry_pause;
    while (!stop_.is_set()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        bool unused = false;
        if (!wait_for_work(-1, static_cast<int>(left.count()), unused))
            return false;
    }
    return false;
}

int sd_driver::next_timer_ms() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& [ref, pending] : resolves_) {
        if (!next || pending.deadline < *next)
            next = pending.deadline;
    }
    for (const reconnect& r : reconnects_) {
        if (!r.running && (!next || r.due < *next))
            next = r.due;
    }
    if (!next)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *next - std::chrono::steady_clock::now())
                          .count();
    // Rounded up: a timer is never polled for before it is due.
    return static_cast<int>(std::max<long long>(left + 1, 0));
}

bool sd_driver::wait_for_work(int fd, int limit_ms, bool& readable)
{
    readable = false;
    int wait = next_timer_ms();
    if (limit_ms >= 0 && (wait < 0 || limit_ms < wait))
        wait = limit_ms;
    pollfd fds[3] = {{stop_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = poll(fds, fd >= 0 ? 3 : 2, wait);
    if (stop_.is_set())
        return false;
    if (ready < 0) {
        if (errno != EINTR)
            ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                        "Listening failed due to error: %lu.", static_cast<unsigned long>(errno));
        return true;
    }
    if (fds[1].revents != 0)
        wake_.reset();
    end_expired_resolves();
    run_due_reconnects();
    {
        std::lock_guard<std::mutex> guard(lock_);
        start_resolves();
    }
    readable = fd >= 0 && fds[2].revents != 0;
    return !stop_.is_set();
}

void sd_driver::end_expired_resolves()
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    for (auto r = resolves_.begin(); r != resolves_.end();) {
        if (r->second.deadline > now) {
            ++r;
            continue;
        }
        // A resolve the daemon never answers would stay open for ever, and
        // one left open across a daemon restart is not safe to keep.
        ZARVO_TRACE("zarvo::dorvane::sd_driver::resolve_reply",
                    "resolve of %s on interface %u not answered in time, ended",
                    r->second.service.c_str(), static_cast<unsigned>(r->second.interface_index));
        adapter_->DNSServiceRefDeallocate(r->first);
        r = resolves_.erase(r);
    }
}

void sd_driver::run_due_reconnects()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_.is_set())
        return;
    const auto now = std::chrono::steady_clock::now();
    for (reconnect& r : reconnects_) {
        if (r.running || r.due > now)
            continue;
        if (queued_.size() >= timing_.max_waiting) {
            // Comes again once the queue had time to drain.
            r.due = now + timing_.retry_pause;
            continue;
        }
        // A service reported gone meanwhile takes it out; its end puts it
        // back past the pause.
        r.running = true;
        ++r.attempts;
        queued_attempt attempt;
        attempt.service = r.service;
        attempt.interface_index = r.interface_index;
        attempt.reconnect = r.number;
        attempt.address = r.address;
        queue_attempt(std::move(attempt));
    }
}

void sd_driver::reconnect_ended(unsigned long number, int result)
{
    const char* const where = "zarvo::dorvane::sd_driver::run_due_reconnects";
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
        still->due = std::chrono::steady_clock::now() + timing_.retry_pause;
        wake_.set();
    } else if (result != -1) {
        ZARVO_TRACE(where, "device connected again (%d)", result);
        reconnects_.erase(still);
    } else if (still->attempts >= still->limit) {
        ZARVO_TRACE(where, "device not reached after %d attempts, left withdrawn", still->attempts);
        troubles_.erase(key_of(still->address));
        reconnects_.erase(still);
    } else {
        still->due = std::chrono::steady_clock::now() + timing_.retry_pause;
        wake_.set(); // the discovery thread's next timer changed
    }
}

void sd_driver::identify_queued()
{
    // Each thread awaits the greetings of its share of the links that may
    // be identified at once, and takes further attempts meanwhile.
    const std::size_t share = std::max<std::size_t>(
        1, timing_.max_links /
               static_cast<std::size_t>(std::max(1, timing_.parallel_identifications)));
    std::vector<started_attempt> started;
    for (;;) {
        std::vector<queued_attempt> taken;
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (started.empty())
                queued_changed_.wait(guard, [this] {
                    if (stop_.is_set() || (!queued_.empty() && link_room()))
                        return true;
                    if (!queued_.empty() && !links_full_) {
                        links_full_ = true;
                        ZARVO_TRACE("zarvo::dorvane::sd_driver::identify_queued",
                                    "%zu links published or being identified: further devices "
                                    "wait for one to end",
                                    timing_.max_links);
                    }
                    return false;
                });
            if (stop_.is_set())
                break;
            while (started.size() + taken.size() < share && !queued_.empty() && link_room()) {
                taken.push_back(std::move(queued_.front()));
                queued_.pop_front();
                ++attempts_running_;
            }
            // Set again by the next attempt queued, or the next room.
            if (queued_.empty() || !link_room())
                queued_event_.reset();
            // Room for another resolve: the discovery thread starts it.
            if (!announced_.empty())
                wake_.set();
            if (announced_.size() < timing_.max_announced / 2 &&
                queued_.size() < timing_.max_waiting / 2 &&
                reconnects_.size() < timing_.max_waiting / 2)
                dropping_ = false;
            if (link_room())
                links_full_ = false;
        }
        for (const queued_attempt& next : taken)
            begin(next, started);
        if (!started.empty())
            greet_started(started, started.size() < share);
    }
    // The stop cancelled them: each ends at once.
    for (started_attempt& attempt : started)
        finish(attempt);
}

void sd_driver::begin(const queued_attempt& next, std::vector<started_attempt>& started)
{
    sockaddr_in6 address = next.address;
    if (!next.reconnect) {
        address = sockaddr_in6{};
        if (!lookup(next.target, next.lookup_interface, address)) {
            ZARVO_TRACE("zarvo::dorvane::sd_driver::resolve_reply",
                        "Warning no ipv6 address found!");
            attempt_ended();
            return;
        }
        address.sin6_port = next.port; // network byte order already
    }
    auto begun = begin_attempt(address, next.interface_index, next.service);
    if (const int* result = std::get_if<int>(&begun)) {
        if (next.reconnect)
            reconnect_ended(*next.reconnect, *result);
        attempt_ended();
        return;
    }
    started_attempt& attempt = std::get<started_attempt>(begun);
    attempt.reconnect = next.reconnect;
    attempt.deadline = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(timing_.greeting_timeout_ms > 0
                                                     ? timing_.greeting_timeout_ms
                                                     : zftp_client::default_greeting_timeout_ms);
    started.push_back(std::move(attempt));
}

void sd_driver::finish(started_attempt& attempt)
{
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                          attempt.deadline - std::chrono::steady_clock::now())
                          .count();
    attempt.client->set_greeting_timeout(static_cast<int>(std::max<long long>(rest, 0)));
    const int result = finish_attempt(attempt);
    if (attempt.reconnect)
        reconnect_ended(*attempt.reconnect, result);
    attempt_ended();
}

void sd_driver::attempt_ended()
{
    std::lock_guard<std::mutex> guard(lock_);
    --attempts_running_;
    queued_changed_.notify_all();
    // A thread awaiting greetings takes the attempt that now has room.
    if (!queued_.empty() && link_room())
        queued_event_.set();
}

void sd_driver::greet_started(std::vector<started_attempt>& started, bool take_more)
{
    auto next_deadline = started.front().deadline;
    for (const started_attempt& attempt : started)
        next_deadline = std::min(next_deadline, attempt.deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                          next_deadline - std::chrono::steady_clock::now())
                          .count();
    // The queue's event only while this thread may take more.
    std::vector<pollfd> fds{{stop_.fd(), POLLIN, 0},
                            {take_more ? queued_event_.fd() : -1, POLLIN, 0}};
    for (const started_attempt& attempt : started)
        fds.push_back({attempt.client->descriptor(), POLLIN, 0});
    if (wait > 0)
        poll(fds.data(), fds.size(), static_cast<int>(wait + 1));
    // Each as soon as its peer has said something (a greeting, a close),
    // the others when their wait is over: a silent peer keeps no device
    // waiting.
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = started.size(); i-- > 0;) {
        if (fds[i + 2].revents == 0 && started[i].deadline > now && !stop_.is_set())
            continue;
        started_attempt attempt = std::move(started[i]);
        started.erase(started.begin() + static_cast<std::ptrdiff_t>(i));
        finish(attempt);
    }
}

void sd_driver::drop_connection()
{
    if (connection_ != nullptr)
        adapter_->DNSServiceRefDeallocate(connection_); // ends its operations too
    connection_ = nullptr;
    browse_ = nullptr;
    resolves_.clear();
    finished_resolves_.clear();
    // A new browse reports every service again.
    announced_.clear();
    browse_failed_ = false;
}

void sd_driver::end_finished_resolves()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (DNSServiceRef resolve : finished_resolves_)
        adapter_->DNSServiceRefDeallocate(resolve);
    finished_resolves_.clear();
}

void sd_driver::process_dns_result()
{
    while (!stop_.is_set()) {
        DNSServiceRef made = nullptr;
        DNSServiceErrorType err = adapter_->DNSServiceCreateConnection(&made);
        if (err != kDNSServiceErr_NoError) {
            ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                        "DNSServiceCreateConnection err: %i", static_cast<int>(err));
            if (!pause_before_retry())
                break;
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            connection_ = made;
            browse_ = made;
            err = adapter_->DNSServiceBrowse(&browse_, kDNSServiceFlagsShareConnection, 0,
                                             service_type, service_domain, &browse_reply, this);
            if (err != kDNSServiceErr_NoError) {
                // Without a browse nothing would ever be reported.
                ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result", "browse err: %i",
                            static_cast<int>(err));
                drop_connection();
            }
        }
        if (err != kDNSServiceErr_NoError) {
            if (!pause_before_retry())
                break;
            continue;
        }
        if (!serve_connection())
            break;
        std::lock_guard<std::mutex> guard(lock_);
        drop_connection();
    }
    ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                "dns sd processing thread closing");
}

bool sd_driver::serve_connection()
{
    const int fd = adapter_->DNSServiceRefSockFD(connection_);
    if (fd < 0) {
        // Nothing to wait on: a connection without a descriptor is rebuilt
        // after the pause, not waited on for ever.
        ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                    "DNSServiceRefSockFD returned %d", fd);
        return pause_before_retry();
    }
    for (;;) {
        bool readable = false;
        if (!wait_for_work(fd, -1, readable))
            return false;
        if (!readable)
            continue;
        DNSServiceErrorType result = adapter_->DNSServiceProcessResult(connection_);
        end_finished_resolves();
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A browse that reported an error never reports again.
            if (result == kDNSServiceErr_NoError && browse_failed_)
                result = kDNSServiceErr_ServiceNotRunning;
        }
        if (result != kDNSServiceErr_NoError) {
            ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                        "DNSServiceProcessResult returned %d", static_cast<int>(result));
            return !stop_.is_set();
        }
    }
}

void DNSSD_API sd_driver::browse_reply(DNSServiceRef, DNSServiceFlags flags,
                                       std::uint32_t interface_index, DNSServiceErrorType error,
                                       const char* name, const char* type, const char* domain,
                                       void* context)
{
    static_cast<sd_driver*>(context)->on_browse(flags, interface_index, error, name, type, domain);
}

void sd_driver::on_browse(DNSServiceFlags flags, std::uint32_t interface_index,
                          DNSServiceErrorType error, const char* name, const char* type,
                          const char* domain)
{
    std::lock_guard<std::mutex> guard(lock_);
    ZARVO_TRACE("zarvo::dorvane::sd_driver::browse_reply", "[%s] flags: %i if: %i err: %i ref: %x",
                "browse_reply", static_cast<int>(flags), static_cast<int>(interface_index),
                static_cast<int>(error),
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(connection_)));
    if (error != kDNSServiceErr_NoError) {
        browse_failed_ = true;
        return;
    }
    if (connection_ == nullptr)
        return;
    if ((flags & kDNSServiceFlagsAdd) == 0) {
        // A service that went away: its client tells when the link breaks,
        // and then it is not connected again.
        const std::string gone = name != nullptr ? name : "";
        for (auto& [key, entry] : clients_) {
            if (entry.service == gone && entry.interface_index == interface_index)
                entry.service_gone = true;
        }
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                      [&](const waiting& w) {
                                          return w.service == gone &&
                                                 w.interface_index == interface_index;
                                      }),
                       waiting_.end());
        announced_.erase(std::remove_if(announced_.begin(), announced_.end(),
                                        [&](const announced_service& a) {
                                            return a.name == gone &&
                                                   a.interface_index == interface_index;
                                        }),
                         announced_.end());
        reconnects_.erase(std::remove_if(reconnects_.begin(), reconnects_.end(),
                                         [&](const reconnect& r) {
                                             return r.service == gone &&
                                                    r.interface_index == interface_index;
                                         }),
                          reconnects_.end());
        return;
    }
    if (type == nullptr || std::strcmp(type, reply_type) != 0)
        return;
    announced_service added{name != nullptr ? name : "", type, domain != nullptr ? domain : "",
                            interface_index};
    if (std::any_of(announced_.begin(), announced_.end(), [&](const announced_service& a) {
            return a.name == added.name && a.interface_index == interface_index;
        }))
        return; // that service is waiting already
    if (announced_.size() >= timing_.max_announced) {
        note_dropped("an announced service");
        return;
    }
    announced_.push_back(std::move(added));
    start_resolves();
}

void sd_driver::start_resolves()
{
    // Resolves are started only while their answers have room in the
    // queue: the rest of a crowd waits as names, not as operations.
    while (connection_ != nullptr && !announced_.empty() &&
           resolves_.size() + queued_.size() < timing_.max_waiting) {
        const announced_service next = std::move(announced_.front());
        announced_.pop_front();
        DNSServiceRef resolve = connection_;
        DNSServiceErrorType err = adapter_->DNSServiceResolve(
            &resolve, kDNSServiceFlagsShareConnection, next.interface_index, next.name.c_str(),
            next.type.c_str(), next.domain.c_str(), &resolve_reply, this);
        ZARVO_TRACE("zarvo::dorvane::sd_driver::browse_reply", "resolve err: %i",
                    static_cast<int>(err));
        if (err == kDNSServiceErr_NoError)
            resolves_[resolve] =
                pending_resolve{next.name, next.interface_index,
                                std::chrono::steady_clock::now() + timing_.resolve_wait};
    }
}

void DNSSD_API sd_driver::resolve_reply(DNSServiceRef ref, DNSServiceFlags flags,
                                        std::uint32_t interface_index, DNSServiceErrorType error,
                                        const char*, const char* target, std::uint16_t port,
                                        std::uint16_t, const unsigned char*, void* context)
{
    static_cast<sd_driver*>(context)->on_resolve(ref, flags, interface_index, error, target, port);
}

void sd_driver::on_resolve(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interface_index,
                           DNSServiceErrorType error, const char* target, std::uint16_t port)
{
    ZARVO_TRACE("zarvo::dorvane::sd_driver::resolve_reply", "[%s] flags: %i interface: %i err: %i",
                "resolve_reply", static_cast<int>(flags), static_cast<int>(interface_index),
                static_cast<int>(error));
    pending_resolve asked;
    {
        // Only the first reply counts; the resolve ends once this returns.
        std::lock_guard<std::mutex> guard(lock_);
        auto found = resolves_.find(ref);
        if (found == resolves_.end())
            return;
        asked = found->second;
        resolves_.erase(found);
        finished_resolves_.push_back(ref);
    }
    if (error != kDNSServiceErr_NoError || target == nullptr)
        return;
    // Looked up, connected and identified by an identifying thread: a
    // silent peer holds up neither this thread nor the other services.
    queued_attempt attempt;
    attempt.service = asked.service;
    attempt.interface_index = asked.interface_index;
    attempt.target = target;
    attempt.lookup_interface = interface_index;
    attempt.port = port;
    std::lock_guard<std::mutex> guard(lock_);
    queue_attempt(std::move(attempt));
}

bool sd_driver::lookup(const std::string& target, std::uint32_t interface_index,
                       sockaddr_in6& address)
{
    if (lookup_)
        return lookup_(target, interface_index, address);
    return platform::lookup_ipv6(adapter_.get(), &stop_, timing_.lookup_wait, target,
                                 interface_index, address);
}

int sd_driver::create_server_connection_ipv6(const sockaddr_in6& address,
                                             std::uint32_t interface_index)
{
    const int result = connect_device(address, interface_index, std::string());
    return result == link_busy ? -2 : result;
}

int sd_driver::connect_device(const sockaddr_in6& address, std::uint32_t interface_index,
                              const std::string& service)
{
    auto begun = begin_attempt(address, interface_index, service);
    if (const int* result = std::get_if<int>(&begun))
        return *result;
    return finish_attempt(std::get<started_attempt>(begun));
}

std::variant<int, sd_driver::started_attempt>
sd_driver::begin_attempt(const sockaddr_in6& address, std::uint32_t interface_index,
                         const std::string& service)
{
    const char* const where = "zarvo::dorvane::sd_driver::create_server_connection_ipv6";
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text) == nullptr) {
        ZARVO_TRACE(where, "General error: %i", platform::socket_error_code(errno));
        return -1;
    }
    started_attempt attempt;
    attempt.key = key_of(address);
    attempt.address = address;
    attempt.interface_index = interface_index;
    attempt.service = service;
    ZARVO_TRACE(where, "server ipv6 address: %s scope id: %u port: %u", text,
                static_cast<unsigned>(attempt.key.scope), static_cast<unsigned>(attempt.key.port));
    std::uint64_t unique_id = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_.is_set())
            return -1; // a queued attempt the stop overtook
        if (clients_.count(attempt.key) != 0) {
            ZARVO_TRACE(where, "Server allready registered ");
            return -2;
        }
        if (!identifying_links_.insert(attempt.key).second) {
            ZARVO_TRACE(where, "link is being identified already");
            return link_busy;
        }
        unique_id = next_unique_id_++;
    }
    int fd = -1;
    platform::stream_result connected =
        platform::connect_ipv6(address, timing_.connect_timeout_ms, stop_, fd);
    std::lock_guard<std::mutex> guard(lock_);
    if (!connected.ok() || stop_.is_set()) {
        identifying_links_.erase(attempt.key);
        if (connected.ok())
            ::close(fd);
        else
            ZARVO_TRACE(where, "General error: %i", platform::link_code(connected));
        return -1;
    }
    attempt.client = std::make_unique<zftp_client>(fd, 0, unique_id, relay_);
    if (timing_.callback_timeout_ms > 0)
        attempt.client->set_callback_timeout(timing_.callback_timeout_ms);
    if (timing_.greeting_timeout_ms > 0)
        attempt.client->set_greeting_timeout(timing_.greeting_timeout_ms);
    if (timing_.first_exchange_timeout_ms > 0)
        attempt.client->set_first_exchange_timeout(timing_.first_exchange_timeout_ms);
    // The stop cancels it from here on.
    identifying_[attempt.client.get()] = false;
    return attempt;
}

bool sd_driver::end_attempt_locked(started_attempt& attempt)
{
    identifying_links_.erase(attempt.key);
    bool lost = false;
    if (auto being = identifying_.find(attempt.client.get()); being != identifying_.end()) {
        lost = being->second;
        identifying_.erase(being);
    }
    return lost;
}

int sd_driver::finish_attempt(started_attempt& attempt)
{
    const char* const where = "zarvo::dorvane::sd_driver::create_server_connection_ipv6";
    zftp_client* const client = attempt.client.get();
    std::optional<greeting_identity> identity;
    std::string greeting;
    const int greeted = client->read_greeting(greeting);
    if (greeted == 0)
        identity = identify_from_greeting(greeting);
    else if (greeted == zftp_tcpip_controller::timed_out)
        // A device greets as soon as it is connected; a peer that does not
        // is nothing to read from.
        ZARVO_TRACE(where, "no greeting in time, not a device");
    if (identity && identified_hook_)
        identified_hook_();
    const link_key& key = attempt.key;
    int result = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool lost = end_attempt_locked(attempt);
        const auto same_device = [&](const auto& entry) {
            return identity && entry.second.client->device_id() == identity->device_id;
        };
        auto standing = std::find_if(clients_.begin(), clients_.end(), same_device);
        if (identity && !stop_.is_set() && !lost && standing != clients_.end() &&
            standing->second.service_gone && !attempt.service.empty() &&
            standing->second.service == attempt.service &&
            standing->second.interface_index == attempt.interface_index) {
            // The device went away and came back under the same name on
            // another link: its old link leads nowhere, even while it looks
            // open (a restarted device leaves it so), and would keep the
            // device from being shown.
            ZARVO_TRACE(where, "device %llx returned on a new link; its old link is withdrawn",
                        static_cast<unsigned long long>(identity->device_id));
            zftp_client* old = standing->second.client;
            clients_.erase(standing);
            poster_->withdraw(old->device_id(), old);
            standing = clients_.end();
        }
        if (identity && !stop_.is_set() && !lost && standing != clients_.end()) {
            // The device is published through another link: this one takes
            // its slot once that one goes.
            ZARVO_TRACE(where, "device %llx is published through another link; this one waits",
                        static_cast<unsigned long long>(identity->device_id));
            waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                          [&](const waiting& w) {
                                              return !(key_of(w.address) < key) &&
                                                     !(key < key_of(w.address));
                                          }),
                           waiting_.end());
            waiting w;
            w.device_id = identity->device_id;
            w.address = attempt.address;
            w.service = attempt.service;
            w.interface_index = attempt.interface_index;
            waiting_.push_back(std::move(w));
            result = -2;
        } else if (identity && !stop_.is_set() && !lost) {
            client->set_server_version(framing_major(identity->server_version));
            link entry;
            entry.client = attempt.client.release();
            entry.address = attempt.address;
            entry.service = attempt.service;
            entry.interface_index = attempt.interface_index;
            clients_[key] = entry;
            published_any_ = true;
            poster_->publish(identity->device_id, client, 0);
            // Only now: an idle the device sent right after its greeting is
            // posted with the id, behind the publication. The lock keeps a
            // broken link's withdrawal until the id is set.
            client->set_device_id(identity->device_id);
            return 0;
        }
    }
    if (result == -1)
        ZARVO_TRACE(where, "Failed to read device bpb or greeting closing socket");
    attempt.client.reset(); // outside the lock: its listening thread may want it
    return result;
}

core::driver* create_sd_driver()
{
    return new sd_driver;
}

} // namespace zarvo::dorvane
