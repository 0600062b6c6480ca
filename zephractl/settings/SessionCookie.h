#pragma once

#include <string>
#include <string_view>

// The cookie that carries a settings page session.
inline constexpr std::string_view sessionCookieName = "zephra_session";

enum class SessionCookieFound {
    none,    // no cookie of that name
    one,     // value holds it
    several, // more than one: another page on this host (any port) may have set one
};

struct SessionCookie {
    SessionCookieFound found = SessionCookieFound::none;
    std::string_view value; // a view into the header
};

// Our cookie in the Cookie header ("a=1; zephra_session=ID; b=2"; several
// Cookie headers joined with "; "). Names are compared exactly.
SessionCookie findSessionCookie(std::string_view cookieHeader);

// The Set-Cookie value that starts a session: not for scripts (HttpOnly),
// not sent along with requests that other sites start (SameSite=Strict), for
// the whole site, and kept no longer than a session can live (Max-Age in
// seconds). No Secure: the page is served over plain HTTP.
std::string sessionSetCookie(std::string_view sessionId, long long maxAgeSeconds);
// The Set-Cookie value of a logout: the cookie removed.
std::string sessionClearCookie();
