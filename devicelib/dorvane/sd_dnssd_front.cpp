/*
 * Runs one discovery thread that keeps a shared DNS-SD connection, browses the service type on it,
 * and turns each first resolve reply into an sd_attempt for the attempt queue. process_dns_result
 * builds the connection and browse. serve_connection then waits in wait_for_work on the
 * connection's descriptor, the stop and the wake events, and that wait also ends overdue resolves,
 * hands due reconnections to the queue and starts resolves. The callbacks run inside
 * DNSServiceProcessResult on that same thread and share announced_, resolves_, finished_resolves_
 * and browse_failed_ under lock_ with drop(). Any failure drops every operation and builds the
 * connection anew.
 */
#include "devicelib/dorvane/sd_dnssd_front.h"

#include "devicelib/platform/address_lookup.h"
#include "devicelib/trace/trace.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zarvo::dorvane {
namespace {

// The browse is asked for this type in this domain. Replies name the type with a trailing dot,
// which on_browse compares against reply_type.
const char* const service_type = "_zarvo-ftp._tcp";
const char* const service_domain = "local";
// The type as browse replies name it.
const char* const reply_type = "_zarvo-ftp._tcp.";

} // namespace

// Only references are kept, so the bounds, queue, table, note and events must outlive the front.
sd_dnssd_front::sd_dnssd_front(const sd_bounds& bounds, sd_attempt_queue& attempts,
                               sd_link_table& links, sd_drop_note& drops, platform::event& wake,
                               const platform::event& stop)
    : bounds_(bounds)
    , attempts_(attempts)
    , links_(links)
    , drops_(drops)
    , wake_(wake)
    , stop_(stop)
{
}

sd_dnssd_front::~sd_dnssd_front()
{
    // Joining first means the discovery thread no longer touches the connection when drop
    // deallocates it. The join returns only once that thread has left its loop, which it does on
    // stop.
    join();
    drop(true);
}

bool sd_dnssd_front::load(const std::string& library_name)
{
    // A failed load leaves adapter_ null, and process_dns_result calls through adapter_ without a
    // check, so start follows only a successful load.
    adapter_ = platform::dnssd_adapter::load(library_name);
    return adapter_ != nullptr;
}

void sd_dnssd_front::start()
{
    discovery_ = std::thread([this] { process_dns_result(); });
}

void sd_dnssd_front::join()
{
    if (discovery_.joinable())
        discovery_.join();
}

void sd_dnssd_front::drop(bool unload)
{
    // The lock keeps drop from racing the callbacks, which take lock_ on the discovery thread.
    // drop_connection is skipped without an adapter because it deallocates through it.
    std::lock_guard<std::mutex> guard(lock_);
    if (adapter_ != nullptr)
        drop_connection();
    if (unload)
        adapter_.reset();
}

bool sd_dnssd_front::lookup(const std::string& target, std::uint32_t interface_index,
                            sockaddr_in6& address)
{
    return platform::lookup_ipv6(adapter_.get(), &stop_, bounds_.lookup_wait, target,
                                 interface_index, address);
}

bool sd_dnssd_front::pause_before_retry()
{
    // Loops because wait_for_work returns early on a wake or a due timer. For example, with a
    // retry_pause of 1000 ms and a wake after 300 ms, the next pass waits the remaining 700 ms. An
    // fd of -1 polls only the stop and the wake.
    const auto deadline = std::chrono::steady_clock::now() + bounds_.retry_pause;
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

int sd_dnssd_front::next_timer_ms() const
{
    // Takes the earliest of the link table's next due reconnection and every resolve deadline. The
    // table is asked before lock_ is taken.
    std::optional<std::chrono::steady_clock::time_point> next = links_.next_due();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& [ref, pending] : resolves_) {
            if (!next || pending.deadline < *next)
                next = pending.deadline;
        }
    }
    if (!next)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *next - std::chrono::steady_clock::now())
                          .count();
    // Rounded up: a timer is never polled for before it is due.
    return static_cast<int>(std::max<long long>(left + 1, 0));
}

bool sd_dnssd_front::wait_for_work(int fd, int limit_ms, bool& readable)
{
    readable = false;
    int wait = next_timer_ms();
    // The caller's limit wins when there is no timer or when it is sooner. A timer in 500 ms with
    // a limit of 200 gives 200, and a limit of -1 keeps the timer's wait.
    if (limit_ms >= 0 && (wait < 0 || limit_ms < wait))
        wait = limit_ms;
    pollfd fds[3] = {{stop_.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    // A negative fd is left out by passing a count of 2, so only the stop and the wake are polled.
    const int ready = poll(fds, fd >= 0 ? 3 : 2, wait);
    if (stop_.is_set())
        return false;
    // After a poll error the caller simply waits again; EINTR is not traced. readable stays false
    // and no timer work runs on this pass.
    if (ready < 0) {
        if (errno != EINTR)
            ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                        "Listening failed due to error: %lu.", static_cast<unsigned long>(errno));
        return true;
    }
    // The wake is reset before start_resolves below, so any room the wake reported is acted on in
    // this same pass.
    if (fds[1].revents != 0)
        wake_.reset();
    // These run after every wake-up, whether a timer, the wake or the descriptor caused it.
    end_expired_resolves();
    run_due_reconnects();
    {
        std::lock_guard<std::mutex> guard(lock_);
        start_resolves();
    }
    // Any revents counts, including hang-up or error, so DNSServiceProcessResult gets to report a
    // broken connection.
    readable = fd >= 0 && fds[2].revents != 0;
    return !stop_.is_set();
}

void sd_dnssd_front::end_expired_resolves()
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
        // Deallocating the resolve's ref ends only that operation on the shared connection; erase
        // returns the next entry.
        adapter_->DNSServiceRefDeallocate(r->first);
        r = resolves_.erase(r);
    }
}

void sd_dnssd_front::run_due_reconnects()
{
    for (const sd_due_reconnect& due : links_.take_due()) {
        sd_attempt attempt;
        attempt.place = due.place;
        attempt.reconnect = due.number;
        // The queue may refuse the attempt; the reconnection is then postponed in the link table
        // rather than lost. lock_ is not held here.
        if (!attempts_.queue(std::move(attempt)))
            links_.postpone(due.number);
    }
}

void sd_dnssd_front::drop_connection()
{
    if (connection_ != nullptr)
        adapter_->DNSServiceRefDeallocate(connection_); // ends its operations too
    connection_ = nullptr;
    browse_ = nullptr;
    // Resolves, including finished ones, are operations on the connection deallocated above, so
    // they are only forgotten here.
    resolves_.clear();
    finished_resolves_.clear();
    // A new browse reports every service again.
    announced_.clear();
    // Reports zero to the drop note. browse_failed_ is reset so the next connection starts clean.
    count_announced();
    browse_failed_ = false;
}

void sd_dnssd_front::end_finished_resolves()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Finished resolves are deallocated here, after DNSServiceProcessResult has returned, rather
    // than inside the callback that answered them.
    for (DNSServiceRef resolve : finished_resolves_)
        adapter_->DNSServiceRefDeallocate(resolve);
    finished_resolves_.clear();
}

void sd_dnssd_front::process_dns_result()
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
            // browse_ starts as the connection so that kDNSServiceFlagsShareConnection places the
            // browse on it; DNSServiceBrowse then overwrites browse_ with its own ref.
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
        // The pause runs outside lock_, so drop() is not held up during it.
        if (err != kDNSServiceErr_NoError) {
            if (!pause_before_retry())
                break;
            continue;
        }
        // Returns false only on stop. After a connection error the connection is dropped and
        // rebuilt on the next pass without a pause; only a missing descriptor pauses first.
        if (!serve_connection())
            break;
        std::lock_guard<std::mutex> guard(lock_);
        drop_connection();
    }
    ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                "dns sd processing thread closing");
}

bool sd_dnssd_front::serve_connection()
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
        // The callbacks run inside this call and take lock_ themselves, so lock_ must not be held
        // here.
        DNSServiceErrorType result = adapter_->DNSServiceProcessResult(connection_);
        end_finished_resolves();
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A browse that reported an error never reports again.
            if (result == kDNSServiceErr_NoError && browse_failed_)
                result = kDNSServiceErr_ServiceNotRunning;
        }
        // Any error ends this connection. Returning true, unless stop is set, makes
        // process_dns_result drop it and build a new one.
        if (result != kDNSServiceErr_NoError) {
            ZARVO_TRACE("zarvo::dorvane::sd_driver::process_dns_result",
                        "DNSServiceProcessResult returned %d", static_cast<int>(result));
            return !stop_.is_set();
        }
    }
}

void DNSSD_API sd_dnssd_front::browse_reply(DNSServiceRef, DNSServiceFlags flags,
                                            std::uint32_t interface_index,
                                            DNSServiceErrorType error, const char* name,
                                            const char* type, const char* domain, void* context)
{
    // context is the this pointer given to DNSServiceBrowse.
    static_cast<sd_dnssd_front*>(context)->on_browse(flags, interface_index, error, name, type,
                                                     domain);
}

void sd_dnssd_front::on_browse(DNSServiceFlags flags, std::uint32_t interface_index,
                               DNSServiceErrorType error, const char* name, const char* type,
                               const char* domain)
{
    std::lock_guard<std::mutex> guard(lock_);
    ZARVO_TRACE("zarvo::dorvane::sd_driver::browse_reply", "[%s] flags: %i if: %i err: %i ref: %x",
                "browse_reply", static_cast<int>(flags), static_cast<int>(interface_index),
                static_cast<int>(error),
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(connection_)));
    // A browse error is only recorded here. serve_connection sees the flag after this
    // DNSServiceProcessResult pass and ends the connection.
    if (error != kDNSServiceErr_NoError) {
        browse_failed_ = true;
        return;
    }
    // A null connection_ means the connection was dropped, so late replies are ignored.
    if (connection_ == nullptr)
        return;
    if ((flags & kDNSServiceFlagsAdd) == 0) {
        // A service that went away: its client tells when the link breaks,
        // and then it is not connected again.
        const std::string gone = name != nullptr ? name : "";
        // The table is told by name and interface, and a name still waiting for its resolve is
        // removed too.
        links_.service_gone(gone, interface_index);
        announced_.erase(std::remove_if(announced_.begin(), announced_.end(),
                                        [&](const announced_service& a) {
                                            return a.name == gone &&
                                                   a.interface_index == interface_index;
                                        }),
                         announced_.end());
        count_announced();
        return;
    }
    // Only added services of exactly the browsed type go on; the comparison includes the trailing
    // dot.
    if (type == nullptr || std::strcmp(type, reply_type) != 0)
        return;
    announced_service added{name != nullptr ? name : "", type, domain != nullptr ? domain : "",
                            interface_index};
    // A duplicate is judged by name and interface only; type and domain are not compared.
    if (std::any_of(announced_.begin(), announced_.end(), [&](const announced_service& a) {
            return a.name == added.name && a.interface_index == interface_index;
        }))
        return; // that service is waiting already
    // For example, with max_announced at 64 and 64 names waiting, the 65th is dropped and reported
    // to the drop note.
    if (announced_.size() >= bounds_.max_announced) {
        drops_.dropped("an announced service", "max_announced", bounds_.max_announced);
        return;
    }
    announced_.push_back(std::move(added));
    start_resolves();
}

// Each started resolve counts until it is answered, and each queued attempt counts too. With
// max_waiting 8, 3 resolves and 4 attempts allow one more. A name whose resolve fails to start has
// already been popped and is not kept.
void sd_dnssd_front::start_resolves()
{
    // Resolves are started only while their answers have room in the
    // queue: the rest of a crowd waits as names, not as operations.
    while (connection_ != nullptr && !announced_.empty() &&
           resolves_.size() + attempts_.size() < bounds_.max_waiting) {
        const announced_service next = std::move(announced_.front());
        announced_.pop_front();
        // Starting from connection_ with the shared-connection flag places the resolve on the one
        // connection, so its replies come through the same descriptor.
        DNSServiceRef resolve = connection_;
        DNSServiceErrorType err = adapter_->DNSServiceResolve(
            &resolve, kDNSServiceFlagsShareConnection, next.interface_index, next.name.c_str(),
            next.type.c_str(), next.domain.c_str(), &resolve_reply, this);
        ZARVO_TRACE("zarvo::dorvane::sd_driver::browse_reply", "resolve err: %i",
                    static_cast<int>(err));
        // The deadline is what end_expired_resolves and next_timer_ms work from.
        if (err == kDNSServiceErr_NoError)
            resolves_[resolve] =
                pending_resolve{next.name, next.interface_index,
                                std::chrono::steady_clock::now() + bounds_.resolve_wait};
    }
    count_announced();
}

void sd_dnssd_front::count_announced()
{
    drops_.set_announced(announced_.size());
}

void DNSSD_API sd_dnssd_front::resolve_reply(DNSServiceRef ref, DNSServiceFlags flags,
                                             std::uint32_t interface_index,
                                             DNSServiceErrorType error, const char*,
                                             const char* target, std::uint16_t port, std::uint16_t,
                                             const unsigned char*, void* context)
{
    static_cast<sd_dnssd_front*>(context)->on_resolve(ref, flags, interface_index, error, target,
                                                      port);
}

void sd_dnssd_front::on_resolve(DNSServiceRef ref, DNSServiceFlags flags,
                                std::uint32_t interface_index, DNSServiceErrorType error,
                                const char* target, std::uint16_t port)
{
    ZARVO_TRACE("zarvo::dorvane::sd_driver::resolve_reply", "[%s] flags: %i interface: %i err: %i",
                "resolve_reply", static_cast<int>(flags), static_cast<int>(interface_index),
                static_cast<int>(error));
    // Text record, full name and the other unused fields are dropped by resolve_reply.
    pending_resolve asked;
    {
        // Only the first reply counts; the resolve ends once this returns.
        std::lock_guard<std::mutex> guard(lock_);
        auto found = resolves_.find(ref);
        // A ref no longer in the map, whether expired, dropped or answered already, is ignored.
        if (found == resolves_.end())
            return;
        asked = found->second;
        resolves_.erase(found);
        // The ref is not deallocated from inside its own callback; end_finished_resolves does it
        // after DNSServiceProcessResult returns.
        finished_resolves_.push_back(ref);
    }
    // On an error or a missing target the name is gone from both the announced list and resolves_,
    // so no attempt follows.
    if (error != kDNSServiceErr_NoError || target == nullptr)
        return;
    // Looked up, connected and identified by an identifying thread: a
    // silent peer holds up neither this thread nor the other services.
    sd_attempt attempt;
    // The place uses the name and interface asked for, while the lookup uses the interface the
    // reply came on. The queue's result is not checked.
    attempt.place.service = asked.service;
    attempt.place.interface_index = asked.interface_index;
    attempt.target = target;
    attempt.lookup_interface = interface_index;
    attempt.port = port;
    attempts_.queue(std::move(attempt));
}

} // namespace zarvo::dorvane
