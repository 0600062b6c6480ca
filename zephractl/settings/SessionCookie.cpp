#include "SessionCookie.h"

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view cookieAttributes = "; Path=/; HttpOnly; SameSite=Strict";

} // namespace

SessionCookie findSessionCookie(std::string_view cookieHeader) {
    SessionCookie cookie;
    while (!cookieHeader.empty()) {
        const std::size_t end = cookieHeader.find(';');
        const std::string_view pair = trimmed(cookieHeader.substr(0, end));
        cookieHeader.remove_prefix(end == std::string_view::npos ? cookieHeader.size() : end + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos ||
            trimmed(pair.substr(0, equals)) != sessionCookieName)
            continue;
        if (cookie.found != SessionCookieFound::none) {
            cookie = {SessionCookieFound::several, {}};
            return cookie;
        }
        cookie = {SessionCookieFound::one, trimmed(pair.substr(equals + 1))};
    }
    return cookie;
}

std::string sessionSetCookie(std::string_view sessionId, long long maxAgeSeconds) {
    std::string value(sessionCookieName);
    value.append("=").append(sessionId).append("; Max-Age=").append(std::to_string(maxAgeSeconds));
    return value.append(cookieAttributes);
}

std::string sessionClearCookie() {
    std::string value(sessionCookieName);
    return value.append("=; Max-Age=0").append(cookieAttributes);
}
