/*
 * Stands in for the dns_sd.h C API in-process. References are heap objects kept in a live set, and
 * each top-level one owns an eventfd. A reply is queued as a closure on the owning connection, or
 * on the reference itself; the eventfd is bumped, and DNSServiceProcessResult later runs the
 * closures outside the lock. One global state, created on first use and never freed, holds
 * services, resolve answers, AAAA hosts, failure counters and a call log. The fake_dnssd functions
 * let tests change that state, and announce and withdraw push add or remove replies to matching
 * live browses.
 */
#include "tests/support/fake_dnssd/fake_dnssd.h"

#include <dns_sd.h>

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

// One object serves every kind of reference; what decides which callback and fields are used.
struct _DNSServiceRef_t {
    enum class kind { connection, browse, resolve, query } what = kind::connection;
    // Set for an operation sharing a connection: its replies and descriptor
    // are the connection's.
    _DNSServiceRef_t* owner = nullptr;
    // Eventfd counter that makes the descriptor readable while pending holds replies. It is -1 for
    // an operation on a shared connection, which uses its owner's descriptor.
    int fd = -1;
    // Replies not yet delivered, run in queue order by DNSServiceProcessResult.
    std::deque<std::function<void()>> pending;
    std::string type;
    // Set by lose_daemon, so that a browse gets one error and then no further announcements.
    bool dead = false;
    DNSServiceBrowseReply browse_callback = nullptr;
    DNSServiceResolveReply resolve_callback = nullptr;
    DNSServiceQueryRecordReply query_callback = nullptr;
    void* context = nullptr;
};

namespace {

constexpr DNSServiceFlags share_connection = 0x4000;

struct service {
    std::string type;
    std::string domain;
    std::uint32_t interface_index = 0;
};

struct resolve_answer {
    std::string target;
    std::uint16_t port = 0;
    std::uint32_t interface_index = 0;
    DNSServiceErrorType error = kDNSServiceErr_NoError;
};

// services is keyed by instance name, resolves by the name given to DNSServiceResolve, and hosts
// by full host name for AAAA answers. The two counters are failures still to be returned.
struct state {
    std::mutex lock;
    bool shared = true;
    std::map<std::string, service> services;
    std::map<std::string, resolve_answer> resolves;
    std::map<std::string, in6_addr> hosts;
    int create_failures = 0;
    int browse_failures = 0;
    bool process_failure = false;
    std::set<DNSServiceRef> live;
    std::vector<fake_dnssd::call> log;
};

// Services a whole program is started beside: FAKE_DNSSD_SERVICES names a
// file of lines "NAME TYPE PORT", each a service of that type in "local" on
// interface 1, resolved to "NAME.local." at that port on ::1.
void load_services(state& s)
{
    const char* file = std::getenv("FAKE_DNSSD_SERVICES");
    if (file == nullptr || *file == '\0')
        return;
    std::ifstream in(file);
    std::string name;
    std::string type;
    unsigned port = 0;
    // Reading stops at the first line that does not parse as name, type and number, and a repeated
    // name replaces the earlier entry.
    while (in >> name >> type >> port) {
        const std::string host = name + ".local.";
        s.services[name] = service{type, "local", 1};
        s.resolves[name] = {host, static_cast<std::uint16_t>(port), 1, kDNSServiceErr_NoError};
        s.hosts[host] = in6addr_loopback;
    }
}

state& fake()
{
    static state* s = [] {
        auto* made = new state; // outlives references ended at exit
        load_services(*made);
        return made;
    }();
    return *s;
}

DNSServiceRef make_ref(_DNSServiceRef_t::kind what, DNSServiceRef owner)
{
    auto* ref = new _DNSServiceRef_t;
    ref->what = what;
    ref->owner = owner;
    // Only top-level references get an eventfd. Shared ones reach their owner's through queue_of.
    if (owner == nullptr)
        ref->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fake().live.insert(ref);
    return ref;
}

DNSServiceRef queue_of(DNSServiceRef ref)
{
    return ref->owner != nullptr ? ref->owner : ref;
}

// Under the lock.
void queue(DNSServiceRef ref, std::function<void()> reply)
{
    // Each reply adds one to the eventfd counter, so the descriptor stays readable until
    // DNSServiceProcessResult drains it.
    DNSServiceRef target = queue_of(ref);
    target->pending.push_back(std::move(reply));
    std::uint64_t one = 1;
    (void)!write(target->fd, &one, sizeof one);
}

bool is_live(DNSServiceRef ref)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    return fake().live.count(ref) != 0;
}

void queue_browse_reply(DNSServiceRef browse, DNSServiceFlags flags, std::uint32_t interface_index,
                        DNSServiceErrorType error, std::string name, std::string type,
                        std::string domain)
{
    queue(browse, [=] {
        // The callback runs only if the reference is still live when replies are processed. A
        // reply to a reference deallocated in between is dropped.
        if (is_live(browse))
            browse->browse_callback(browse, flags, interface_index, error, name.c_str(),
                                    type.c_str(), domain.c_str(), browse->context);
    });
}

void announce_to(DNSServiceRef browse, const std::string& name, const service& s,
                 DNSServiceFlags flags)
{
    // Only live browses that are not dead and have exactly the same type hear a service; domain
    // and interface are not matched. The appended dots turn type "_x._tcp" and domain "local" into
    // "_x._tcp." and "local.".
    if (browse->what != _DNSServiceRef_t::kind::browse || browse->dead || browse->type != s.type)
        return;
    queue_browse_reply(browse, flags, s.interface_index, kDNSServiceErr_NoError, name, s.type + ".",
                       s.domain + ".");
}

// Under the lock: checks flags and sharing; gives the owner to share or null.
DNSServiceErrorType sharing(DNSServiceRef* ref, DNSServiceFlags flags, DNSServiceRef& owner)
{
    owner = nullptr;
    // Flags 0 means a standalone operation even when sharing is off. Any non-zero flags fail when
    // sharing is off, even without the share bit.
    if (flags == 0)
        return kDNSServiceErr_NoError;
    if (!fake().shared)
        return kDNSServiceErr_Unsupported;
    if ((flags & share_connection) != 0) {
        // The given reference must be a live connection; an operation reference is rejected.
        if (ref == nullptr || fake().live.count(*ref) == 0 ||
            (*ref)->what != _DNSServiceRef_t::kind::connection)
            return kDNSServiceErr_BadReference;
        owner = *ref;
    }
    return kDNSServiceErr_NoError;
}

void end(DNSServiceRef ref)
{
    // Caller holds the lock. Shared references hold fd -1, so ending one never closes its owner's
    // descriptor.
    fake().live.erase(ref);
    if (ref->fd >= 0)
        close(ref->fd);
    delete ref;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceCreateConnection(DNSServiceRef* ref)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    // Logged with its flags before any failure check, so failed attempts also show in calls().
    fake().log.push_back({"DNSServiceCreateConnection", 0});
    if (!fake().shared)
        return kDNSServiceErr_Unsupported;
    // After fail_create_connection(2), the next two calls fail and the third succeeds.
    if (fake().create_failures > 0) {
        --fake().create_failures;
        return kDNSServiceErr_Unknown;
    }
    *ref = make_ref(_DNSServiceRef_t::kind::connection, nullptr);
    return kDNSServiceErr_NoError;
}

__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceBrowse(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                 const char* type, const char* domain, DNSServiceBrowseReply callback,
                 void* context)
{
    (void)interface_index;
    (void)domain;
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().log.push_back({"DNSServiceBrowse", flags});
    DNSServiceRef owner = nullptr;
    if (DNSServiceErrorType err = sharing(ref, flags, owner))
        return err;
    if (fake().browse_failures > 0) {
        --fake().browse_failures;
        return kDNSServiceErr_Unknown;
    }
    DNSServiceRef browse = make_ref(_DNSServiceRef_t::kind::browse, owner);
    browse->type = type;
    browse->browse_callback = callback;
    browse->context = context;
    // A new browse at once gets an add for each known service of its type, in name order.
    for (const auto& [name, s] : fake().services)
        announce_to(browse, name, s, kDNSServiceFlagsAdd);
    *ref = browse;
    return kDNSServiceErr_NoError;
}

#ifndef FAKE_DNSSD_WITHOUT_RESOLVE
__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceResolve(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                  const char* name, const char* type, const char* domain,
                  DNSServiceResolveReply callback, void* context)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().log.push_back({"DNSServiceResolve", flags});
    DNSServiceRef owner = nullptr;
    if (DNSServiceErrorType err = sharing(ref, flags, owner))
        return err;
    DNSServiceRef resolve = make_ref(_DNSServiceRef_t::kind::resolve, owner);
    resolve->resolve_callback = callback;
    resolve->context = context;
    auto found = fake().resolves.find(name);
    if (found != fake().resolves.end()) {
        resolve_answer answer = found->second;
        // An answer stored with interface 0 reports the interface the caller asked for.
        if (answer.interface_index == 0)
            answer.interface_index = interface_index;
        // The parts are joined with one dot, so type and domain are expected to end in a dot
        // already: "a", "_x._tcp." and "local." give "a._x._tcp.local.".
        std::string full_name = std::string(name) + "." + type + domain;
        // An unknown name gets no reply at all. A known one is queued with its port in network
        // byte order.
        queue(resolve, [=] {
            if (is_live(resolve))
                resolve->resolve_callback(resolve, 0, answer.interface_index, answer.error,
                                          full_name.c_str(), answer.target.c_str(),
                                          htons(answer.port), 0, nullptr, resolve->context);
        });
    }
    *ref = resolve;
    return kDNSServiceErr_NoError;
}
#endif

__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceQueryRecord(DNSServiceRef* ref, DNSServiceFlags flags, uint32_t interface_index,
                      const char* full_name, uint16_t rr_type, uint16_t rr_class,
                      DNSServiceQueryRecordReply callback, void* context)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().log.push_back({"DNSServiceQueryRecord", flags});
    DNSServiceRef owner = nullptr;
    if (DNSServiceErrorType err = sharing(ref, flags, owner))
        return err;
    DNSServiceRef query = make_ref(_DNSServiceRef_t::kind::query, owner);
    query->query_callback = callback;
    query->context = context;
    auto found = fake().hosts.find(full_name);
    // Only AAAA questions (type 28) in class IN (1) are answered, with a TTL of 120 seconds.
    // Anything else gets no reply.
    if (found != fake().hosts.end() && rr_type == 28 && rr_class == 1) {
        in6_addr address = found->second;
        std::string name = full_name;
        queue(query, [=] {
            if (is_live(query))
                query->query_callback(query, kDNSServiceFlagsAdd, interface_index,
                                      kDNSServiceErr_NoError, name.c_str(), 28, 1, sizeof address,
                                      &address, 120, query->context);
        });
    }
    *ref = query;
    return kDNSServiceErr_NoError;
}

__attribute__((visibility("default"))) int DNSServiceRefSockFD(DNSServiceRef ref)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    if (fake().live.count(ref) == 0)
        return -1;
    // An operation on a shared connection reports the connection's descriptor.
    return queue_of(ref)->fd;
}

__attribute__((visibility("default"))) DNSServiceErrorType
DNSServiceProcessResult(DNSServiceRef ref)
{
    std::deque<std::function<void()>> replies;
    {
        std::lock_guard<std::mutex> guard(fake().lock);
        fake().log.push_back({"DNSServiceProcessResult", 0});
        if (fake().live.count(ref) == 0)
            return kDNSServiceErr_BadReference;
        // One failure is used up, and the pending replies stay queued for the next call.
        if (fake().process_failure) {
            fake().process_failure = false;
            return kDNSServiceErr_Unknown;
        }
        DNSServiceRef target = queue_of(ref);
        // Replies are swapped out and run after the lock is released, so callbacks may call back
        // into this API. Replies queued during them wait for the next call. The read resets the
        // eventfd counter to zero.
        replies.swap(target->pending);
        std::uint64_t count = 0;
        (void)!read(target->fd, &count, sizeof count);
    }
    for (auto& reply : replies)
        reply();
    return kDNSServiceErr_NoError;
}

__attribute__((visibility("default"))) void DNSServiceRefDeallocate(DNSServiceRef ref)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().log.push_back({"DNSServiceRefDeallocate", 0});
    if (fake().live.count(ref) == 0)
        return;
    // Deallocating a connection also ends every operation sharing it. They are collected first
    // because end erases from live, which would break the loop over it.
    if (ref->what == _DNSServiceRef_t::kind::connection) {
        std::vector<DNSServiceRef> shared;
        for (DNSServiceRef other : fake().live)
            if (other->owner == ref)
                shared.push_back(other);
        for (DNSServiceRef other : shared)
            end(other);
    }
    end(ref);
}

} // extern "C"

namespace fake_dnssd {

void reset()
{
    // Live references are left as they are and keep working. Services loaded from the environment
    // file are dropped too.
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().shared = true;
    fake().services.clear();
    fake().resolves.clear();
    fake().hosts.clear();
    fake().create_failures = 0;
    fake().browse_failures = 0;
    fake().process_failure = false;
    fake().log.clear();
}

void set_shared_connections(bool supported)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().shared = supported;
}

void announce(const std::string& name, const std::string& type, const std::string& domain,
              std::uint32_t interface_index)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    service s{type, domain, interface_index};
    fake().services[name] = s;
    // Each live browse of that type that is not dead gets an add at once, queued for its next
    // processing.
    for (DNSServiceRef ref : fake().live)
        announce_to(ref, name, s, kDNSServiceFlagsAdd);
}

void withdraw(const std::string& name)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    auto found = fake().services.find(name);
    if (found == fake().services.end())
        return;
    service s = found->second;
    fake().services.erase(found);
    for (DNSServiceRef ref : fake().live)
        announce_to(ref, name, s, 0);
}

void set_resolve(const std::string& name, const std::string& target, std::uint16_t port,
                 std::uint32_t interface_index)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().resolves[name] = {target, port, interface_index, kDNSServiceErr_NoError};
}

void set_resolve_error(const std::string& name, std::int32_t error)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().resolves[name] = {"", 0, 0, error};
}

void set_aaaa(const std::string& host, const in6_addr& address)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().hosts[host] = address;
}

void fail_create_connection(int times)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().create_failures = times;
}

void fail_browse(int times)
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().browse_failures = times;
}

void fail_process_result_once()
{
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().process_failure = true;
}

void lose_daemon()
{
    std::lock_guard<std::mutex> guard(fake().lock);
    // Each live browse gets one error reply and is marked dead, so later announcements skip it;
    // other references are untouched.
    for (DNSServiceRef ref : fake().live) {
        if (ref->what != _DNSServiceRef_t::kind::browse || ref->dead)
            continue;
        ref->dead = true;
        queue_browse_reply(ref, 0, 0, kDNSServiceErr_Unknown, "", "", "");
    }
}

int live_references()
{
    std::lock_guard<std::mutex> guard(fake().lock);
    return static_cast<int>(fake().live.size());
}

std::vector<call> calls()
{
    std::lock_guard<std::mutex> guard(fake().lock);
    return fake().log;
}

} // namespace fake_dnssd
