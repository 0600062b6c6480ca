#include "RequestCheck.h"
#include "SessionCookie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t minute = 60 * 1000;

// "{id}" and "{token}" in a case stand for the live session's; "{other}" for
// another live session's token.
struct Case {
    const char* name;
    const char* method;
    std::string host;
    std::optional<std::string> origin;
    std::string cookies;
    std::optional<std::string> csrf;
    int status;
    const char* reason = "";
};

class RequestCheck : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = *sessions_.create(0);
        other_ = *sessions_.create(0);
    }

    std::string filled(std::string text) const {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{id}", session_.id},
                                          {"{token}", session_.csrfToken},
                                          {"{other}", other_.csrfToken}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        return text;
    }

    RequestVerdict check(const Case& c, std::int64_t nowMs = 1) {
        origin_ = c.origin ? std::optional(filled(*c.origin)) : std::nullopt;
        cookies_ = filled(c.cookies);
        csrf_ = c.csrf ? std::optional(filled(*c.csrf)) : std::nullopt;
        SettingsRequest request{c.method, c.host, std::nullopt, cookies_, std::nullopt};
        if (origin_)
            request.origin = *origin_;
        if (csrf_)
            request.csrfToken = *csrf_;
        return checkSettingsRequest(request, sessions_, nowMs);
    }

    WebSessions sessions_;
    WebSession session_, other_;
    std::optional<std::string> origin_, csrf_;
    std::string cookies_;
};

const char* const host = "carpc.local:9790";
const std::string mine = "zephra_session={id}";

TEST_F(RequestCheck, AHostileRequestIsRefusedAndTheOwnersAllowed) {
    const std::string huge(100000, 'a');
    const std::string twice = mine + "; " + mine;
    const std::string tossed = "zephra_session=" + std::string(32, '0') + "; " + mine;
    const std::string unknown = "zephra_session=" + std::string(32, 'f');
    const std::string asToken = "zephra_session={token}";
    const std::string hugeCookie = mine + "; junk=" + huge;
    const std::vector<Case> cases = {
        {"read with the session", "GET", host, {}, mine, {}, 200},
        {"among other cookies", "GET", host, {}, "theme=dark; " + mine + ";lang=de", {}, 200},
        {"HEAD changes nothing", "HEAD", host, {}, mine, {}, 200},
        {"change with the token", "POST", host, {}, mine, "{token}", 200},
        {"change from our own page", "POST", host, "http://carpc.local:9790", mine, "{token}", 200},
        {"origin in capitals", "POST", host, "HTTP://CARPC.LOCAL:9790", mine, "{token}", 200},
        {"address, port 80 left out", "POST", "192.168.4.1", "http://192.168.4.1", mine, "{token}",
         200},
        {"port 80 given in Host only", "POST", "192.168.4.1:80", "http://192.168.4.1", mine,
         "{token}", 200},
        {"IPv6 address", "PUT", "[fe80::1]:9790", "http://[fe80::1]:9790", mine, "{token}", 200},
        // Through a proxy that brings TLS and passes the browser's Host on.
        {"https, its default port", "POST", "carpc.example.org", "https://carpc.example.org", mine,
         "{token}", 200},
        {"https, a port given", "POST", "carpc.example.org:8443", "HTTPS://carpc.example.org:8443",
         mine, "{token}", 200},

        {"no cookie", "GET", host, {}, "", {}, 401, "not logged in"},
        {"other cookies only", "GET", host, {}, "theme=dark; lang=de", {}, 401, "not logged in"},
        {"a longer name", "GET", host, {}, "xzephra_session={id}", {}, 401, "not logged in"},
        {"a name with more", "GET", host, {}, "zephra_session_old={id}", {}, 401, "not logged in"},
        {"two session cookies", "GET", host, {}, twice, {}, 401, "more than one session cookie"},
        {"a tossed cookie beside ours", "GET", host, {}, tossed, {}, 401, "more than one"},
        {"an unknown session", "GET", host, {}, unknown, {}, 401, "no such session"},
        {"the token as the session", "GET", host, {}, asToken, {}, 401, "no such session"},
        {"a quoted id", "GET", host, {}, "zephra_session=\"{id}\"", {}, 401, "no such session"},
        {"a huge cookie header", "GET", host, {}, hugeCookie, {}, 401, "Cookie header too long"},
        {"a change without a session", "POST", host, {}, "", "{token}", 401, "not logged in"},

        {"no token", "POST", host, {}, mine, {}, 403, "no X-Zephra-CSRF header"},
        {"an empty token", "POST", host, {}, mine, "", 403, "wrong X-Zephra-CSRF token"},
        {"another session's token", "POST", host, {}, mine, "{other}", 403, "wrong X-Zephra-CSRF"},
        {"the session id as token", "DELETE", host, {}, mine, "{id}", 403, "wrong X-Zephra-CSRF"},
        {"the token twice", "POST", host, {}, mine, "{token}, {token}", 403, "wrong X-Zephra-CSRF"},
        {"a huge token", "POST", host, {}, mine, huge, 403, "wrong X-Zephra-CSRF"},
        {"an unknown method is a change", "PROPFIND", host, {}, mine, {}, 403, "no X-Zephra-CSRF"},
        {"another host", "POST", host, "http://evil.example:9790", mine, "{token}", 403,
         "another site"},
        {"another port", "POST", host, "http://carpc.local:9791", mine, "{token}", 403,
         "another site"},
        {"the default port for ours", "POST", host, "http://carpc.local", mine, "{token}", 403,
         "another site"},
        {"https on another port", "POST", "carpc.example.org", "https://carpc.example.org:8443",
         mine, "{token}", 403, "another site"},
        {"https for a Host of port 80", "POST", "carpc.example.org:80", "https://carpc.example.org",
         mine, "{token}", 403, "another site"},
        {"null", "POST", host, "null", mine, "{token}", 403, "another site"},
        {"an empty origin", "POST", host, "", mine, "{token}", 403, "another site"},
        {"with a path", "POST", host, "http://carpc.local:9790/", mine, "{token}", 403,
         "another site"},
        {"with a user", "POST", host, "http://evil@carpc.local:9790", mine, "{token}", 403,
         "another site"},
        {"ours as a prefix", "POST", host, "http://carpc.local:9790.evil.example", mine, "{token}",
         403, "another site"},
        {"two origins", "POST", host, "http://carpc.local:9790, http://evil.example", mine,
         "{token}", 403, "another site"},
        {"a huge origin", "POST", host, "http://" + huge, mine, "{token}", 403,
         "Origin header too long"},
        {"a huge host", "POST", "carpc.local:9790" + huge, "http://carpc.local:9790", mine,
         "{token}", 403, "another site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RequestVerdict verdict = check(c);
        EXPECT_EQ(verdict.httpStatus(), c.status) << verdict.reason;
        EXPECT_NE(std::string(verdict.reason).find(c.reason), std::string::npos) << verdict.reason;
        EXPECT_EQ(verdict.sessionId, verdict.allowed() ? session_.id : "");
    }
}

TEST_F(RequestCheck, OnlyAnAllowedRequestKeepsTheSessionAlive) {
    const Case refused{"", "POST", host, {}, mine, {}, 403};
    const Case allowed{"", "GET", host, {}, mine, {}, 200};
    EXPECT_EQ(check(refused, 29 * minute).httpStatus(), 403);
    EXPECT_EQ(check(allowed, 30 * minute).httpStatus(), 401) << "the refusal was no use";

    const WebSession later = *sessions_.create(40 * minute);
    const Case laterAllowed{"", "GET", host, {}, "zephra_session=" + later.id, {}, 200};
    EXPECT_EQ(check(laterAllowed, 69 * minute).httpStatus(), 200);
    EXPECT_EQ(check(laterAllowed, 98 * minute).httpStatus(), 200);
}

TEST(LoginRequest, IsAPostFromNoOtherSite) {
    const struct {
        const char* method;
        std::optional<std::string_view> origin;
        int status;
    } cases[] = {
        {"POST", std::nullopt, 200},          {"POST", "http://carpc.local:9790", 200},
        {"POST", "http://evil.example", 403}, {"POST", "null", 403},
        {"GET", std::nullopt, 403},
    };
    for (const auto& c : cases) {
        const SettingsRequest request{c.method, "carpc.local:9790", c.origin, "", std::nullopt};
        EXPECT_EQ(checkLoginRequest(request).httpStatus(), c.status)
            << c.method << " " << c.origin.value_or("(none)");
    }
}

TEST(SessionCookieHeader, StartsAndEndsTheSessionForTheWholeSiteOnly) {
    EXPECT_EQ(sessionSetCookie("00112233445566778899aabbccddeeff", 12 * 60 * 60),
              "zephra_session=00112233445566778899aabbccddeeff; Max-Age=43200; Path=/; HttpOnly; "
              "SameSite=Strict");
    // Removing needs the same name and Path as setting.
    EXPECT_EQ(sessionClearCookie(),
              "zephra_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
    const SessionCookie sent = findSessionCookie("zephra_session=00112233445566778899aabbccddeeff");
    EXPECT_EQ(sent.found, SessionCookieFound::one);
    EXPECT_EQ(sent.value, "00112233445566778899aabbccddeeff");
}

} // namespace
