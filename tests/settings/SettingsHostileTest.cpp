// What hostile requests to the settings routes get: each is refused with its
// status, nothing is written, and the server goes on answering.
#include "ServeFixture.h"
#include "SettingsServer.h"
#include "SimBus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

using namespace std::chrono_literals;

namespace {

struct Hostile {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
    std::string headers; // more header lines, each ending in \r\n
    int status;
};

std::string rawRequest(const Hostile& c, const std::string& session) {
    return c.method + " " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
           session + c.headers + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" +
           c.body;
}

} // namespace

TEST(SettingsHostile, EachRequestIsRefusedAndNothingIsWritten) {
    SimBus& bus = SimBus::instance();
    bus.reset();
    ScratchFolder folder;
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    config.storeFile = folder / "store";
    bus.addSupply(config);
    std::string error;
    const std::string password = "correct horse battery";
    ASSERT_TRUE(writePasswordFile(passwordFilePath(folder.path()), hashPassword(password), error));
    SharedLog logBuffer;
    std::ostream log(&logBuffer);
    SettingsOptions options;
    options.passwordFile = passwordFilePath(folder.path());
    options.logins.failureAnswerDelayMs = 10;
    options.logins.failuresPerMinute = 1000; // the bad logins below are not about the limit
    options.logins.failuresPerHour = 1000;
    auto server = std::make_unique<SettingsServer>(options, log);
    ASSERT_TRUE(server->bound);
    const int port = server->server.port();
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!server->source.settingsSupply().ready && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    PageClient page(port);
    ASSERT_EQ(page.login(password).status, 200);
    // A first write, so that the store is a file to compare.
    ASSERT_EQ(page.set("thump-timeout", "990").status, 200);
    const auto storeBytes = [&] {
        std::ifstream file(folder / "store", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string store = storeBytes();
    ASSERT_FALSE(store.empty());

    const std::string session =
        "Cookie: " + page.cookie + "\r\nX-Zephra-CSRF: " + page.csrf + "\r\n";
    const std::string json = "Content-Type: application/json\r\n";
    const std::string text = "Content-Type: text/plain\r\n";
    const std::string value = R"({"value": "990"})";
    const Hostile cases[] = {
        {"a huge body", "PUT", "/api/settings/thump-timeout",
         R"({"value": ")" + std::string(20 * 1024, '9') + "\"}", json, 413},
        {"a huge login", "POST", "/api/login", std::string(20 * 1024, '{'), json, 413},
        {"cut-off JSON", "PUT", "/api/settings/thump-timeout", R"({"value": )", json, 400},
        {"not an object", "PUT", "/api/settings/thump-timeout", "[\"990\"]", json, 400},
        {"a number, not a text", "PUT", "/api/settings/thump-timeout", R"({"value": 990})", json,
         400},
        {"no value", "PUT", "/api/settings/thump-timeout", "{}", json, 400},
        {"deeply nested", "PUT", "/api/settings/thump-timeout",
         std::string(8000, '[') + std::string(8000, ']'), json, 400},
        {"bytes that are no UTF-8", "PUT", "/api/settings/thump-timeout",
         "{\"value\": \"9\xff\xfe\"}", json, 400},
        {"another content type", "PUT", "/api/settings/thump-timeout", value, text, 415},
        {"no content type", "PUT", "/api/settings/thump-timeout", value, "", 415},
        {"an unknown name", "PUT", "/api/settings/no-such-setting", value, json, 404},
        {"an empty name", "PUT", "/api/settings/", value, json, 404},
        {"a prefix of several", "PUT", "/api/settings/off", value, json, 404},
        {"a name with a slash", "PUT", "/api/settings/thump/timeout", value, json, 404},
        {"a name of dots", "PUT", "/api/settings/..", value, json, 404},
        {"a path up and back", "PUT", "/api/settings/../settings/thump-timeout", value, json, 404},
        {"dots URL-encoded", "PUT", "/api/settings/%2e%2e%2f%2e%2e%2fetc%2fpasswd", value, json,
         404},
        {"a NUL in the name", "PUT", "/api/settings/thump-timeout%00", value, json, 404},
        {"no UTF-8 in the name", "PUT", "/api/settings/%ff%fe", value, json, 404},
        {"a broken escape", "PUT", "/api/settings/thump%zz", value, json, 404},
        {"DELETE", "DELETE", "/api/settings/thump-timeout", "", "", 405},
        {"a GET login", "GET", "/api/login", "", "", 405},
        {"a POST to the list", "POST", "/api/settings", value, json, 405},
        {"a restore of garbage", "POST", "/api/restore", std::string("\x00\x01zz\n", 5), text, 400},
        {"a restore as JSON", "POST", "/api/restore", "{}", json, 415},
        {"another query", "POST", "/api/restore?dry_run=2", "zephractl-backup 1\n", text, 400},
        {"a reset confirmed by a text", "POST", "/api/reset", R"({"confirm": "true"})", json, 400},
    };
    for (const Hostile& c : cases) {
        const std::string answer = rawExchange(port, rawRequest(c, session));
        EXPECT_EQ(rawStatus(answer), c.status) << c.what << "\n" << answer.substr(0, 300);
        if (rawStatus(answer) != 413) {
            EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos) << c.what;
            const size_t bodyAt = answer.find("\r\n\r\n");
            const auto document = nlohmann::json::parse(
                answer.substr(bodyAt == std::string::npos ? 0 : bodyAt + 4), nullptr, false);
            EXPECT_TRUE(document.is_object() && document.contains("error")) << c.what;
        }
        EXPECT_EQ(page.send("GET", "/api/session").json().value("logged_in", false), true)
            << "after " << c.what;
    }

    // Logins that are not one, and sessions that are not one.
    const Hostile logins[] = {
        {"a password that is no text", "POST", "/api/login", R"({"password": 1})", json, 400},
        {"a login from another site", "POST", "/api/login", R"({"password": "x"})",
         json + "Origin: http://attacker.example\r\n", 403},
        {"a login without JSON", "POST", "/api/login", "password=x", text, 415},
    };
    for (const Hostile& c : logins)
        EXPECT_EQ(rawStatus(rawExchange(port, rawRequest(c, ""))), c.status) << c.what;
    const std::string huge = "Cookie: zephra_session=" + std::string(9000, 'a') + "\r\n";
    const std::string twice = "Cookie: " + page.cookie + "\r\nCookie: " + page.cookie + "\r\n";
    for (const std::string& cookies : {huge, twice})
        EXPECT_EQ(rawStatus(rawExchange(
                      port, rawRequest({"", "GET", "/api/settings", "", "", 0}, cookies))),
                  401);

    server.reset();
    EXPECT_EQ(storeBytes(), store);
    EXPECT_EQ(logBuffer.text().find("\xff"), std::string::npos);
    bus.reset();
}
