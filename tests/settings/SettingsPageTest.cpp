// serve --settings on the simulated supply, whose store is a file: the
// login and its limits, sessions, the CSRF token, writes through the one
// monitor loop, the same refusals as `zephractl set`, backup and restore.
#include "CliRun.h"
#include "SettingsServer.h"
#include "SimBus.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Parameter writes (0xA4 0xA0) the supply received.
size_t parameterWrites(SimBus& bus) {
    size_t writes = 0;
    for (const SimWireRecord& record : bus.wireLog())
        writes += record.toDevice && record.bytes.size() > 1 && record.bytes[0] == 0xA4 &&
                  record.bytes[1] == 0xA0;
    return writes;
}

} // namespace

class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        bus.reset();
        addSupply();
        std::string error;
        ASSERT_TRUE(writePasswordFile(passwordPath(), hashPassword(password), error)) << error;
    }
    void TearDown() override {
        server.reset();
        bus.reset();
    }

    int addSupply() {
        SimSupplyConfig config;
        config.historyIntervalMs = 0;
        config.storeFile = storePath();
        return supply = bus.addSupply(config);
    }
    std::string storePath() const { return folder / "zephra-sim.store"; }
    std::string passwordPath() const { return passwordFilePath(folder.path()); }

    SettingsOptions options() {
        SettingsOptions options;
        options.passwordFile = passwordPath();
        options.clock = [this] { return clockMs.load(); };
        options.logins.failureAnswerDelayMs = 300;
        return options;
    }
    // The server, once the supply answered; a client of it.
    PageClient start(const SettingsOptions& settings) {
        server = std::make_unique<SettingsServer>(settings, log);
        EXPECT_TRUE(server->bound);
        const auto end = Clock::now() + 5s;
        while (!server->source.settingsSupply().ready && Clock::now() < end)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(server->source.settingsSupply().ready) << logBuffer.text();
        return PageClient(server->server.port());
    }
    PageClient client() const { return PageClient(server->server.port()); }

    ScratchFolder folder;
    SharedLog logBuffer;
    std::ostream log{&logBuffer};
    std::atomic<std::int64_t> clockMs{10'000'000};
    std::unique_ptr<SettingsServer> server;
    SimBus& bus = SimBus::instance();
    int supply = 0;
    const std::string password = "correct horse battery";
};

TEST_F(SettingsPage, WrongPasswordsAreRefusedLateAndLimitedAfterTheThird) {
    PageClient page = start(options());
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto sent = Clock::now();
        const PageAnswer wrong = page.login("not the password " + std::to_string(attempt));
        EXPECT_EQ(wrong.status, 401) << attempt;
        EXPECT_GE(Clock::now() - sent, 300ms) << "answered after the delay";
        EXPECT_EQ(wrong.header("Set-Cookie"), "");
        EXPECT_EQ(wrong.header("Cache-Control"), "no-store");
    }
    // The fourth try in the minute is not checked at all, the right password neither.
    const PageAnswer limited = page.login(password);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.header("Retry-After"), "60");
    EXPECT_EQ(limited.header("Set-Cookie"), "");
    clockMs += 61'000;
    const PageAnswer right = page.login(password);
    ASSERT_EQ(right.status, 200) << right.body;
    const std::string cookie = right.header("Set-Cookie");
    EXPECT_NE(cookie.find("zephra_session="), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Path=/"), std::string::npos);
    EXPECT_EQ(page.csrf.size(), 32u);

    const std::string logged = logBuffer.text();
    EXPECT_NE(logged.find("settings: login from 127.0.0.1: wrong password"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("refused, too many wrong passwords"), std::string::npos) << logged;
    EXPECT_NE(logged.find("settings: login from 127.0.0.1: accepted"), std::string::npos);
    EXPECT_EQ(logged.find("not the password"), std::string::npos) << "a password in the log";
    EXPECT_EQ(logged.find(password), std::string::npos) << "a password in the log";
}

TEST_F(SettingsPage, ASessionEndsAtLogoutAndWhenUnusedTooLong) {
    SettingsOptions settings = options();
    settings.sessions.idleMs = 60'000;
    PageClient page = start(settings);
    EXPECT_EQ(page.send("GET", "/api/session").json(), (nlohmann::json{{"logged_in", false}}));
    EXPECT_EQ(page.send("GET", "/api/settings").status, 401);
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer session = page.send("GET", "/api/session");
    EXPECT_EQ(session.json().value("csrf", ""), page.csrf);
    EXPECT_EQ(page.send("GET", "/api/settings").status, 200);

    // Unused for longer than the idle time: gone.
    clockMs += 60'001;
    const PageAnswer expired = page.send("GET", "/api/settings");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(page.send("GET", "/api/session").json(), (nlohmann::json{{"logged_in", false}}));

    // Logged out: the cookie no longer opens anything.
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer out = page.send("POST", "/api/logout", "");
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(page.send("GET", "/api/settings").status, 401);
    EXPECT_EQ(page.set("thump-timeout", "990").status, 401);
    EXPECT_NE(logBuffer.text().find("settings: logout from 127.0.0.1"), std::string::npos);
}

TEST_F(SettingsPage, AWriteNeedsTheTokenAndIsReadBackThroughTheLoop) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer written = page.set("Ignition HIGH limit", "12.5");
    ASSERT_EQ(written.status, 200) << written.body;
    const nlohmann::json value = written.json();
    EXPECT_EQ(value["value"], "12.57"); // the nearest whole step
    EXPECT_EQ(value["old"], "9.93 [V]");
    EXPECT_EQ(value["line"], "Ignition HIGH limit: 9.93 [V] -> 12.57 [V]");
    EXPECT_EQ(value["warnings"], nlohmann::json::array());
    EXPECT_NE(
        logBuffer.text().find("settings: 127.0.0.1 set Ignition HIGH limit: 9.93 [V] -> 12.57 [V]"),
        std::string::npos)
        << logBuffer.text();

    // Without the token, with another's token, or from another site: 403, nothing written.
    const std::string store = readBytes(storePath());
    ASSERT_FALSE(store.empty());
    bus.clearWireLog();
    page.sendToken = false;
    EXPECT_EQ(page.set("thump-timeout", "990").status, 403);
    page.sendToken = true;
    const std::string token = page.csrf;
    page.csrf = std::string(32, 'a');
    EXPECT_EQ(page.set("thump-timeout", "990").status, 403);
    page.csrf = token;
    EXPECT_EQ(page.send("PUT", "/api/settings/thump-timeout", R"({"value": "990"})",
                        "application/json", {{"Origin", "http://attacker.example"}})
                  .status,
              403);
    EXPECT_EQ(readBytes(storePath()), store);
    EXPECT_EQ(parameterWrites(bus), 0u);

    // A value refused with the message of `zephractl set`, nothing written.
    const PageAnswer refused = page.set("Ignition HIGH limit", "12,5");
    EXPECT_EQ(refused.status, 400);
    server.reset();
    EXPECT_EQ(parameterWrites(bus), 0u);
    EXPECT_EQ(readBytes(storePath()), store);
    bus.reset();
    addSupply();
    const CliRun set = runZephractl({"set", "Ignition HIGH limit", "12,5"});
    EXPECT_EQ(set.code, 1);
    EXPECT_EQ(set.err, "zephractl: " + refused.json().value("error", "") + "\n");

    // A later run of zephractl reads what the page wrote.
    const CliRun get = runZephractl({"get", "ignition-high-limit"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_NE(get.out.find("Ignition HIGH limit"), std::string::npos);
    EXPECT_NE(get.out.find("12.57 [V]"), std::string::npos) << get.out;
}

TEST_F(SettingsPage, SaysWhenALowerLimitIsNowAboveItsUpperOne) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer written = page.set("ignition-low-limit", "20");
    ASSERT_EQ(written.status, 200) << written.body;
    EXPECT_EQ(written.json()["warnings"],
              nlohmann::json::array({"Ignition LOW limit (20.02 [V]) is now above Ignition HIGH "
                                     "limit (9.93 [V]); the supply keeps both as they are."}));
    const PageAnswer clamped = page.set("Maximum temperature", "500");
    ASSERT_EQ(clamped.status, 200);
    EXPECT_EQ(clamped.json()["line"], "Maximum temperature: 85 [\xC2\xB0"
                                      "C] -> 127 [\xC2\xB0"
                                      "C] ('500' is out of range; clamped)");
}

// A restore that leaves a lower limit above its upper one says so, as a change does.
TEST_F(SettingsPage, RestoreSaysWhenALowerLimitIsNowAboveItsUpperOne) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    const std::string factory = page.set("ignition-low-limit", "20").json()["old"];
    const PageAnswer backup = page.send("GET", "/api/backup");
    ASSERT_EQ(backup.status, 200);
    ASSERT_EQ(page.set("ignition-low-limit", factory.substr(0, factory.find(' '))).status, 200);

    // The plan says it before anything is written.
    const PageAnswer preview =
        page.send("POST", "/api/restore?dry_run=1", backup.body, "text/plain");
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.json()["warnings"],
              nlohmann::json::array({"Ignition LOW limit (20.02 [V]) would be above Ignition "
                                     "HIGH limit (9.93 [V]); the supply would keep both as they "
                                     "are."}));

    const PageAnswer restored = page.send("POST", "/api/restore", backup.body, "text/plain");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json()["written"], nlohmann::json::array({"Ignition LOW limit"}));
    EXPECT_EQ(restored.json()["warnings"],
              nlohmann::json::array({"Ignition LOW limit (20.02 [V]) is now above Ignition HIGH "
                                     "limit (9.93 [V]); the supply keeps both as they are."}));
}

TEST_F(SettingsPage, ListsEverySettingWithItsRangeStepAndValue) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer listed = page.send("GET", "/api/settings");
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(listed.header("Cache-Control"), "no-store");
    const nlohmann::json document = listed.json();
    EXPECT_EQ(document["supply"]["firmware"], "2.1");
    const nlohmann::json& settings = document["settings"];
    ASSERT_EQ(settings.size(), 37u); // as `zephractl get` lists them
    const nlohmann::json& first = settings[0];
    EXPECT_EQ(first["name"], "Ignition HIGH limit");
    EXPECT_EQ(first["group"], "Voltages");
    EXPECT_EQ(first["range"]["highest"], "39.58"); // firmware 2's scale set
    EXPECT_EQ(first["step"], "0.1552");
    EXPECT_EQ(first["value"], "9.93");
    EXPECT_EQ(first["description"], "Above this voltage IGN is considered ON");
    bool clock = false;
    std::map<std::string, std::string> notes;
    for (const nlohmann::json& setting : settings) {
        if (setting["name"] == "Off-delay MODE 3") {
            clock = true;
            EXPECT_EQ(setting["group"], "Times, counts and temperatures");
            EXPECT_EQ(setting["range"]["never"], "Never");
            EXPECT_EQ(setting["step"], "00:00:01");
        }
        EXPECT_NE(setting["name"], "Reset to factory defaults");
        if (const nlohmann::json note = setting.value("note", nlohmann::json()); !note.is_null())
            notes[setting["name"]] = note;
    }
    EXPECT_TRUE(clock);
    // Beside the supply's own words: the timers of the mode it runs in (3)
    // apply now, and which limit is the battery card's cut-off.
    EXPECT_EQ(document["supply"]["mode"], 3);
    ASSERT_EQ(notes.size(), 3u) << testing::PrintToString(notes);
    EXPECT_EQ(notes["Off-delay MODE 3"].rfind("Applies now: the supply runs in mode 3.", 0), 0u);
    EXPECT_EQ(notes["Hard-off MODE 3"].rfind("Applies now: the supply runs in mode 3.", 0), 0u);
    EXPECT_EQ(notes["Min. VIN voltage while all rails ON"].rfind("The battery card's cut-off", 0),
              0u);
}

TEST_F(SettingsPage, BackupThenRestoreOfAChangedBackupWritesOnlyWhatDiffers) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    const PageAnswer backup = page.send("GET", "/api/backup");
    ASSERT_EQ(backup.status, 200);
    EXPECT_EQ(backup.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_NE(backup.header("Content-Disposition").find("attachment; filename=\"zephra-"),
              std::string::npos);
    // The same text `zephractl backup` writes: zephractl restore reads it.
    std::string text = backup.body;
    ASSERT_NE(text.find("\nzephractl-backup 1\n"), std::string::npos) << text;
    const std::string thump = "\n26 012C 3000 [ms] THUMP Timeout\n";
    const size_t at = text.find(thump);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, thump.size(), "\n26 0064 1000 [ms] THUMP Timeout\n");

    bus.clearWireLog();
    const PageAnswer preview = page.send("POST", "/api/restore?dry_run=1", text, "text/plain");
    ASSERT_EQ(preview.status, 200) << preview.body;
    const nlohmann::json plan = preview.json();
    EXPECT_EQ(plan["heading"], "Would change 1 of 37 parameters:");
    ASSERT_EQ(plan["changes"].size(), 1u);
    EXPECT_EQ(plan["changes"][0]["name"], "THUMP Timeout");
    EXPECT_EQ(plan["changes"][0]["to"], "1000 [ms]");
    EXPECT_EQ(parameterWrites(bus), 0u);

    const PageAnswer restored = page.send("POST", "/api/restore", text, "text/plain");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.json()["written"], nlohmann::json::array({"THUMP Timeout"}));
    EXPECT_EQ(parameterWrites(bus), 1u);
    EXPECT_EQ(bus.parameter(supply, 26, 2), 100);
    EXPECT_NE(logBuffer.text().find("settings: 127.0.0.1 restored THUMP Timeout:"),
              std::string::npos);
    const PageAnswer again = page.send("POST", "/api/restore", text, "text/plain");
    EXPECT_EQ(again.json()["heading"],
              "Nothing to change: the supply holds the backup's 37 values.");
    EXPECT_EQ(parameterWrites(bus), 1u);

    // A broken backup is refused whole.
    const PageAnswer broken =
        page.send("POST", "/api/restore", text.substr(0, text.size() / 2), "text/plain");
    EXPECT_EQ(broken.status, 400);
    EXPECT_NE(broken.json().value("error", "").find("Nothing was written."), std::string::npos);
    EXPECT_EQ(parameterWrites(bus), 1u);
}

TEST_F(SettingsPage, TheFactoryResetOnlyWithItsConfirmation) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    ASSERT_EQ(page.set("thump-timeout", "990").status, 200);
    bus.clearWireLog();
    for (const char* unconfirmed : {"{}", R"({"confirm": false})", R"({"confirm": "yes"})"})
        EXPECT_EQ(page.send("POST", "/api/reset", unconfirmed).status, 400) << unconfirmed;
    EXPECT_EQ(parameterWrites(bus), 0u);
    const PageAnswer reset = page.send("POST", "/api/reset", R"({"confirm": true})");
    ASSERT_EQ(reset.status, 200) << reset.body;
    EXPECT_EQ(reset.json()["message"].get<std::string>().rfind("Factory reset sent. ", 0), 0u);
    EXPECT_EQ(parameterWrites(bus), 1u);
    EXPECT_EQ(bus.parameter(supply, 26, 2), 300); // back to the factory's 3000 ms
    EXPECT_NE(logBuffer.text().find("settings: 127.0.0.1 reset every setting"), std::string::npos);
}

// `zephractl passwd` while serve runs: every login made with the old
// password ends, and the new one is the one that counts.
TEST_F(SettingsPage, ANewPasswordEndsEverySession) {
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    std::string error;
    ASSERT_TRUE(writePasswordFile(passwordPath(), hashPassword("another fine secret"), error));
    EXPECT_EQ(page.send("GET", "/api/settings").status, 401);
    EXPECT_NE(logBuffer.text().find("the password file changed; every session ended"),
              std::string::npos);
    EXPECT_EQ(page.login(password).status, 401);
    EXPECT_EQ(page.login("another fine secret").status, 200);
}

TEST_F(SettingsPage, SaysWhenTheSupplyIsGoneOrDoesNotAnswer) {
    SettingsOptions settings = options();
    PageClient page = start(settings);
    ASSERT_EQ(page.login(password).status, 200);
    bus.setWriteError(supply, 31); // takes no request: no answer
    const PageAnswer silent = page.set("thump-timeout", "990");
    EXPECT_EQ(silent.status, 504) << silent.body;
    EXPECT_EQ(silent.json().value("error", ""),
              "reading THUMP Timeout: the supply did not answer in time");
    bus.unplug(supply);
    const auto end = Clock::now() + 5s;
    while (server->source.settingsSupply().ready && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    const PageAnswer none = page.send("GET", "/api/settings");
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.json().value("error", ""), "no supply is connected");
}

// A hash of older limits is replaced at the next login; that change of the
// file ends no session.
TEST_F(SettingsPage, ALoginWithAnOlderHashStoresAFreshOne) {
    char older[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(older, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                                crypto_pwhash_MEMLIMIT_MIN),
              0);
    std::string error;
    ASSERT_TRUE(writePasswordFile(passwordPath(), older, error)) << error;
    ASSERT_TRUE(needsRehash(older));
    PageClient page = start(options());
    ASSERT_EQ(page.login(password).status, 200);
    std::string stored = readBytes(passwordPath());
    ASSERT_FALSE(stored.empty());
    stored.pop_back(); // its newline
    EXPECT_NE(stored, older);
    EXPECT_FALSE(needsRehash(stored));
    EXPECT_TRUE(verifyPassword(stored, password));
    EXPECT_EQ(page.send("GET", "/api/settings").status, 200);
}
