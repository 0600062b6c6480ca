#include "RequestCheck.h"
#include "SessionCookie.h"

#include <cctype>

namespace {

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

struct Authority {
    std::string_view name;
    std::string_view port;
};

// host[:port] or [v6][:port], with the scheme's default port made explicit.
// False for anything else (a path, user info, spaces, an empty name or port).
bool splitAuthority(std::string_view text, std::string_view defaultPort, Authority& authority) {
    if (text.empty() || text.size() > 300)
        return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' ||
            c == '\\' || c == ',')
            return false;
    }
    std::size_t nameEnd = 0;
    if (text.front() == '[') {
        nameEnd = text.find(']');
        if (nameEnd == std::string_view::npos)
            return false;
        ++nameEnd;
    } else {
        nameEnd = text.find(':');
        if (nameEnd == std::string_view::npos)
            nameEnd = text.size();
    }
    authority.name = text.substr(0, nameEnd);
    const std::string_view rest = text.substr(nameEnd);
    if (rest.empty()) {
        authority.port = defaultPort;
    } else {
        if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6)
            return false;
        authority.port = rest.substr(1);
        for (const char c : authority.port)
            if (std::isdigit(static_cast<unsigned char>(c)) == 0)
                return false;
    }
    return !authority.name.empty() && authority.name != "[]";
}

RequestVerdict refused(RequestOutcome outcome, const char* reason) {
    return {outcome, reason, {}};
}

// The Origin check: nullopt when it passes.
std::optional<RequestVerdict> originRefusal(const SettingsRequest& request) {
    if (!request.origin)
        return std::nullopt;
    if (request.origin->size() > longestCheckedHeader)
        return refused(RequestOutcome::forbidden, "Origin header too long");
    if (!originMatchesHost(*request.origin, request.host))
        return refused(RequestOutcome::forbidden, "the request comes from another site (Origin)");
    return std::nullopt;
}

} // namespace

int RequestVerdict::httpStatus() const {
    switch (outcome) {
    case RequestOutcome::allowed:
        return 200;
    case RequestOutcome::notLoggedIn:
        return 401;
    case RequestOutcome::forbidden:
        return 403;
    }
    return 403;
}

bool isStateChanging(std::string_view method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

bool originMatchesHost(std::string_view origin, std::string_view host) {
    // https: the page reached through a proxy that brings TLS, which passes
    // the browser's Host on.
    struct Scheme {
        std::string_view prefix;
        std::string_view defaultPort;
    };
    for (const Scheme scheme : {Scheme{"http://", "80"}, Scheme{"https://", "443"}}) {
        if (origin.size() <= scheme.prefix.size() ||
            !sameLetters(origin.substr(0, scheme.prefix.size()), scheme.prefix))
            continue;
        Authority fromOrigin;
        Authority fromHost;
        return splitAuthority(origin.substr(scheme.prefix.size()), scheme.defaultPort,
                              fromOrigin) &&
               splitAuthority(host, scheme.defaultPort, fromHost) &&
               sameLetters(fromOrigin.name, fromHost.name) && fromOrigin.port == fromHost.port;
    }
    return false;
}

RequestVerdict checkSettingsRequest(const SettingsRequest& request, WebSessions& sessions,
                                    std::int64_t nowMs) {
    if (request.cookies.size() > longestCheckedHeader)
        return refused(RequestOutcome::notLoggedIn, "Cookie header too long");
    const SessionCookie cookie = findSessionCookie(request.cookies);
    if (cookie.found == SessionCookieFound::none)
        return refused(RequestOutcome::notLoggedIn, "not logged in");
    if (cookie.found == SessionCookieFound::several)
        return refused(RequestOutcome::notLoggedIn, "more than one session cookie");
    const std::optional<WebSession> session = sessions.find(cookie.value, nowMs);
    if (!session)
        return refused(RequestOutcome::notLoggedIn, "no such session, or it has ended");
    if (isStateChanging(request.method)) {
        if (auto refusal = originRefusal(request))
            return *refusal;
        if (!request.csrfToken)
            return refused(RequestOutcome::forbidden, "no X-Zephra-CSRF header");
        if (!secretMatches(session->csrfToken, *request.csrfToken))
            return refused(RequestOutcome::forbidden, "wrong X-Zephra-CSRF token");
    }
    sessions.touch(session->id, nowMs);
    return {RequestOutcome::allowed, "", session->id};
}

RequestVerdict checkLoginRequest(const SettingsRequest& request) {
    if (request.method != "POST")
        return refused(RequestOutcome::forbidden, "a login is a POST");
    if (auto refusal = originRefusal(request))
        return *refusal;
    return {RequestOutcome::allowed, "", {}};
}
