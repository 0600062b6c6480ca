#include "WebSessions.h"
#include "Sodium.h"

#include <algorithm>

#include <sodium.h>

namespace {

constexpr std::size_t randomBytes = 16;

std::string randomHex() {
    unsigned char bytes[randomBytes];
    randombytes_buf(bytes, sizeof bytes);
    char hex[2 * randomBytes + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

} // namespace

bool secretMatches(std::string_view expected, std::string_view given) {
    return !expected.empty() && expected.size() == given.size() &&
           sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

WebSessions::WebSessions(SessionLimits limits) : limits_(limits) {}

void WebSessions::expire(std::int64_t nowMs) {
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [this, nowMs](const WebSession& session) {
                                       return nowMs - session.lastUsedMs >= limits_.idleMs ||
                                              nowMs - session.createdMs >= limits_.lifetimeMs;
                                   }),
                    sessions_.end());
}

WebSession* WebSessions::lookUp(std::string_view id) {
    if (id.size() != 2 * randomBytes)
        return nullptr;
    WebSession* found = nullptr;
    // No early end: the time taken says nothing about which id came closest.
    for (WebSession& session : sessions_)
        if (secretMatches(session.id, id))
            found = &session;
    return found;
}

std::optional<WebSession> WebSessions::create(std::int64_t nowMs) {
    if (!sodiumReady() || limits_.maxSessions == 0)
        return std::nullopt;
    expire(nowMs);
    if (sessions_.size() >= limits_.maxSessions) {
        const auto idlest = std::min_element(
            sessions_.begin(), sessions_.end(),
            [](const WebSession& a, const WebSession& b) { return a.lastUsedMs < b.lastUsedMs; });
        sessions_.erase(idlest);
    }
    WebSession session{randomHex(), randomHex(), nowMs, nowMs};
    sessions_.push_back(session);
    return session;
}

std::optional<WebSession> WebSessions::find(std::string_view id, std::int64_t nowMs) {
    expire(nowMs);
    if (const WebSession* session = lookUp(id))
        return *session;
    return std::nullopt;
}

void WebSessions::touch(std::string_view id, std::int64_t nowMs) {
    expire(nowMs);
    if (WebSession* session = lookUp(id))
        session->lastUsedMs = nowMs;
}

bool WebSessions::end(std::string_view id) {
    WebSession* session = lookUp(id);
    if (session == nullptr)
        return false;
    sessions_.erase(sessions_.begin() + (session - sessions_.data()));
    return true;
}

std::size_t WebSessions::live(std::int64_t nowMs) {
    expire(nowMs);
    return sessions_.size();
}
