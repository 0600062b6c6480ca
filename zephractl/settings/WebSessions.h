#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How long a login lasts: until it has not been used for idleMs, and never
// longer than lifetimeMs after it began. At most maxSessions at once: a new
// one beyond ends the one unused longest.
struct SessionLimits {
    std::int64_t idleMs = 30 * 60 * 1000;
    std::int64_t lifetimeMs = 12 * 60 * 60 * 1000;
    std::size_t maxSessions = 64;
};

struct WebSession {
    std::string id;        // the cookie's value: 128 random bits as 32 hex digits
    std::string csrfToken; // sent back in X-Zephra-CSRF: 128 other random bits
    std::int64_t createdMs = 0;
    std::int64_t lastUsedMs = 0;
};

// The logged-in browsers of the settings page. Times are milliseconds of a
// steady clock, given by the caller; a session past its time is gone at the
// next call that is given a time. Ids are looked up in constant time: every
// live id is compared in full, with sodium_memcmp.
class WebSessions {
public:
    explicit WebSessions(SessionLimits limits = {});

    // A new session after a right password; nullopt when no randomness is
    // to be had (libsodium not ready).
    std::optional<WebSession> create(std::int64_t nowMs);
    // The live session with this id, as it is (not touched).
    std::optional<WebSession> find(std::string_view id, std::int64_t nowMs);
    // Restarts the idle time of the live session with this id.
    void touch(std::string_view id, std::int64_t nowMs);
    // Logout: false when there was no such session.
    bool end(std::string_view id);
    // Every session ends (the password was changed).
    void endAll() { sessions_.clear(); }

    std::size_t live(std::int64_t nowMs);
    const SessionLimits& limits() const { return limits_; }

private:
    void expire(std::int64_t nowMs);
    WebSession* lookUp(std::string_view id);

    SessionLimits limits_;
    std::vector<WebSession> sessions_;
};

// given equals expected, compared in time that does not depend on where they
// differ; an empty expected matches nothing.
bool secretMatches(std::string_view expected, std::string_view given);
