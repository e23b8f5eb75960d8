#pragma once

// Every cap and wait of the network driver, in one place, each with the
// value it runs with: what it holds at once, how long it waits for the
// daemon and for a peer (a link's greeting and exchanges included; its
// client takes them from here), and how it paces the links it connects
// again. The tests lower them.

#include <chrono>
#include <cstddef>

namespace zarvo::dorvane {

// The waits of one exchange with a device. One rule cuts an exchange that
// works: too few of its own bytes within the low-speed window. The rest
// only end a stall. An exchange cut off leaves the stream out of step, so
// its link ends.
struct exchange_bounds {
    // Each arrival of an exchange, and its answer (device notifications
    // that come first never extend that).
    std::chrono::milliseconds idle{10000};
    // The same until an exchange has completed on the link: a peer that
    // greets and then answers nothing is let go within seconds, a device
    // that works gets the whole idle wait for every later frame.
    std::chrono::milliseconds first_exchange{3000};
    // A frame's body that stops this long is cut (a device on a local
    // network sends a full frame in milliseconds); its pace is the
    // low-speed rule's alone. A device notification, which moves no
    // exchange, gets it for its whole body (also between exchanges).
    std::chrono::milliseconds frame{10000};
    // An exchange is cut once fewer than low_speed_bytes of its own (its
    // request and upload, its answer's frames and statuses; never a device
    // notification) came within low_speed_window. A full frame in 30 s:
    // any steady link of more than about 550 bytes a second is read whole
    // however long it takes, while a peer that keeps each arrival just
    // inside the idle wait, a few bytes at a time, is let go.
    std::size_t low_speed_bytes = 16384;
    std::chrono::milliseconds low_speed_window{30000};
    // A link's exchanges before one completed (its registration) have
    // earned nothing yet: each is bound as a whole too.
    std::chrono::milliseconds registration{15000};
};

struct sd_bounds {
    // Between a failed DNS-SD connection or browse and the next attempt;
    // also between the attempts to reach a device again.
    std::chrono::milliseconds retry_pause{5000};
    // A few seconds, as for the device's first exchanges.
    std::chrono::milliseconds connect_timeout{3000};
    // The record query of a ".local" target.
    std::chrono::milliseconds lookup_wait{5000};
    // A connected peer's greeting: a device greets at once.
    std::chrono::milliseconds greeting{3000};
    // The line end of a greeting that already matches, on its way behind
    // it.
    std::chrono::milliseconds greeting_line_end{1000};
    // Each exchange on a link.
    exchange_bounds exchange;
    // A resolve not answered by then is ended (the daemon may never answer
    // it).
    std::chrono::milliseconds resolve_wait{10000};
    // Connection attempts after the host itself ended a device's link, the
    // retry pause between them; also how many links in a row a device that
    // answers nothing is given.
    int reconnect_attempts = 5;
    // The longest pause before a link whose device keeps failing to
    // register is connected again.
    std::chrono::milliseconds longest_reconnect_pause{std::chrono::hours(1)};
    // Devices looked up, connected and identified at the same time.
    int parallel_identifications = 4;
    // Links published, being identified, or withdrawn with their client not
    // deleted yet, at once: each a socket, a listening thread and, at the
    // core, a session.
    std::size_t max_links = 16;
    // Attempts and resolves waiting, and reconnections pending.
    std::size_t max_waiting = 256;
    // Announced services waiting for their resolve.
    std::size_t max_announced = 4096;
    // How long a link must stay up past its device's registration, answering
    // after it, before its growing reconnection pause starts over. A
    // registration alone earns nothing: a peer that registers and then
    // answers nothing never earns it. A minute is twice the stall window
    // (exchange_bounds::low_speed_window), so a link that got through it
    // did real work, and a peer that answers a little and then stalls is
    // connected about once a minute at most.
    std::chrono::milliseconds proven_after{std::chrono::minutes(1)};
};

} // namespace zarvo::dorvane
