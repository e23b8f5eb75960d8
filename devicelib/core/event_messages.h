#pragma once

#include "devicelib/core/message.h"
#include "devicelib/core/notification.h"

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <tuple>

namespace zarvo::core {

// For the session of a device id: one notification thread per attached
// listener, running Body with the listener, the session and the extra
// arguments. Ids without a session, or no listener, create nothing.
template <typename Base, auto Body, typename... Extra>
class per_listener_message : public Base {
public:
    explicit per_listener_message(std::uint64_t id, Extra... extra)
        : id_(id)
        , extra_(extra...)
    {
    }
    void execute(engine&, listener_map& listeners, session_map& sessions) override
    {
        start_per_listener(listeners, sessions, id_, [extra = extra_](listener* l, session* s) {
            std::apply([&](auto... x) { Body(l, s, x...); }, extra);
        });
    }

private:
    std::uint64_t id_;
    std::tuple<Extra...> extra_;
};

// A device event for the session of a device id, held once per kind for each
// attached listener (see pending_events). Ids without a session, or no
// listener, hold nothing.
template <pending_events::kind What>
class device_event : public message {
public:
    explicit device_event(std::uint64_t id, int level = 0)
        : id_(id)
        , level_(level)
    {
    }
    void execute(engine&, listener_map& listeners, session_map& sessions) override
    {
        queue_device_event(listeners, sessions, id_, What, level_);
    }

private:
    std::uint64_t id_;
    int level_;
};

using device_idle = device_event<pending_events::kind::idle>;
using battery_status_change = device_event<pending_events::kind::battery>;
using sync_required = device_event<pending_events::kind::sync>;

// A notification thread ended on its own: it leaves its listener's and its
// session's thread sets and is joined and deleted. A thread that is not found
// has been moved to the disposer, which joins it. Threads are found by their
// serial number, never by thread id: once the disposer has joined a thread,
// its id can belong to a new presence thread, which must not be joined here.
class event_completed : public message {
public:
    explicit event_completed(std::uint64_t serial);
    void execute(engine& e, listener_map& listeners, session_map& sessions) override;

private:
    std::uint64_t serial_;
};

} // namespace zarvo::core
