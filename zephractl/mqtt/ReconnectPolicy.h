#pragma once

#include <chrono>

// When the MQTT publisher tries again after a connection attempt or a link
// ended, and what it says about it: plain data, so that every path is a row
// of a table test.
enum class LinkEnd {
    unreachable, // no TCP connection (or the name did not resolve)
    closedEarly, // the broker closed the connection before accepting it
    refused,     // CONNACK with a refusal (login, id)
    tlsFailed,   // the TLS handshake failed
    lost,        // an accepted link ended
};

enum class LinkNews {
    none,        // said already: say nothing
    firstOfKind, // say what happened (first of its kind in a row)
    takenOver,   // accepted links end again and again soon after: the id is likely in use
};

struct ReconnectState {
    std::chrono::milliseconds retry{500}; // the next wait after an unreachable broker
    int quickLosses = 0;                  // accepted links that ended soon, in a row
    LinkEnd lastEnd = LinkEnd::unreachable;
    bool saidAny = false;
    bool saidTakenOver = false;
};

struct ReconnectStep {
    std::chrono::milliseconds wait;
    LinkNews news;
};

// Retry delays: from half a second, doubled up to half a minute; a refused
// login or a failed TLS handshake does not fix itself, so once a minute. An
// accepted link that lasted at least stableLink starts again from half a
// second; one that ended sooner counts as a quick loss and backs off, and the
// third in a row is taken as another client with the same id.
struct ReconnectPolicy {
    static constexpr std::chrono::milliseconds firstRetry{500};
    static constexpr std::chrono::milliseconds longestRetry{30000};
    static constexpr std::chrono::milliseconds refusedRetry{60000};
    static constexpr std::chrono::milliseconds stableLink{10000};
    static constexpr int quickLossesForTakeOver = 3;
};

// end: how the attempt or link ended; connectedFor: how long an accepted link
// lasted (lost only).
ReconnectStep nextReconnect(ReconnectState& state, LinkEnd end,
                            std::chrono::milliseconds connectedFor = {});
