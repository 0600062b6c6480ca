#include "CliRun.h"
#include "LoginLimiter.h"
#include "ServeConfig.h"

#include <gtest/gtest.h>

#include <utility>

namespace {
using Options = std::vector<std::pair<std::string, std::string>>;

// The options as the command line's parser leaves them ("" for a flag).
Invocation invocationOf(CliIo& io, const Options& options) {
    Invocation invocation{io, {}, {}, {}, {}};
    for (const auto& [name, value] : options) {
        invocation.options[name] = value;
        invocation.repeated[name].push_back(value);
    }
    return invocation;
}

struct Read {
    bool ok = false;
    ServeConfig config;
    std::string error;
};

Read readServe(const Options& options) {
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    const Invocation invocation = invocationOf(io, options);
    Read read;
    read.ok = readServeConfig(givenOptions(invocation, serveOptionFields()), invocation.global,
                              read.config, read.error);
    return read;
}
} // namespace

TEST(ServeConfig, EachOptionLandsInItsField) {
    const Read plain = readServe({});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_TRUE(plain.config.http);
    EXPECT_EQ(plain.config.listen.host, "127.0.0.1");
    EXPECT_EQ(plain.config.listen.port, 9790);
    EXPECT_EQ(plain.config.historyHours, 24);
    EXPECT_TRUE(plain.config.announce);
    EXPECT_FALSE(plain.config.nut || plain.config.settings || plain.config.mqtt.enabled);
    EXPECT_EQ(plain.config.logFile, "");
    EXPECT_EQ(plain.config.trustedProxy, "");

    const Read page = readServe({{"--listen", "0.0.0.0:8080"},
                                 {"--history", "0.5"},
                                 {"--log", "/tmp/polls.csv"},
                                 {"--allow-host", "carpc.local"},
                                 {"--allow-host", "van"},
                                 {"--trust-proxy", "::1"},
                                 {"--state-dir", "/srv/zephra"},
                                 {"--no-announce", ""},
                                 {"--battery", "lifepo4"},
                                 {"--start-risk", "13.1"}});
    ASSERT_TRUE(page.ok) << page.error;
    EXPECT_EQ(page.config.listen.host, "0.0.0.0");
    EXPECT_EQ(page.config.listen.port, 8080);
    EXPECT_EQ(page.config.historyHours, 0.5);
    EXPECT_EQ(page.config.logFile, "/tmp/polls.csv");
    EXPECT_EQ(page.config.allowedHosts, (std::vector<std::string>{"carpc.local", "van"}));
    EXPECT_EQ(page.config.trustedProxy, limiterPeerKey("::1"));
    EXPECT_EQ(page.config.stateFolder, "/srv/zephra");
    EXPECT_FALSE(page.config.announce);
    EXPECT_EQ(page.config.power.battery, BatteryKind::lifepo4);
    EXPECT_EQ(page.config.power.startRiskVolts, 13.1);

    const Read nutDefault = readServe({{"--nut", ""}});
    ASSERT_TRUE(nutDefault.ok && nutDefault.config.nut) << nutDefault.error;
    EXPECT_EQ(nutDefault.config.nut->address.host, "127.0.0.1");
    EXPECT_EQ(nutDefault.config.nut->address.port, 3493);
    EXPECT_EQ(nutDefault.config.nut->options.lowBatteryMargin, 0.3);

    // Without the page: no history, no state folder; the MQTT id is announced
    // only when given.
    const Read headless = readServe({{"--listen", "none"},
                                     {"--state-dir", "/srv/zephra"},
                                     {"--nut", "0.0.0.0:3500"},
                                     {"--nut-name", "van"},
                                     {"--nut-low-margin", "0.5"},
                                     {"--mqtt", "mqtt://broker:1884"},
                                     {"--mqtt-id", "van-1"}});
    ASSERT_TRUE(headless.ok && headless.config.nut) << headless.error;
    EXPECT_FALSE(headless.config.http);
    EXPECT_EQ(headless.config.stateFolder, "");
    EXPECT_EQ(headless.config.nut->address.host, "0.0.0.0");
    EXPECT_EQ(headless.config.nut->address.port, 3500);
    EXPECT_EQ(headless.config.nut->options.config.upsName, "van");
    EXPECT_EQ(headless.config.nut->options.lowBatteryMargin, 0.5);
    EXPECT_TRUE(headless.config.mqtt.enabled);
    EXPECT_EQ(headless.config.mqtt.url.host, "broker");
    EXPECT_EQ(headless.config.mqtt.url.port, 1884);
    EXPECT_EQ(headless.config.mqtt.id, "van-1");
    EXPECT_TRUE(headless.config.mqttIdGiven);
}

// Refused before anything starts, as a usage error; where several options
// are wrong, the first in serve's order of checks is named.
TEST(ServeConfig, RefusalsAreUsageErrorsThatSayWhatIsAccepted) {
    struct Case {
        std::vector<std::string> arguments;
        const char* firstLine;
    };
    const Case cases[] = {
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--listen", "none"}, "--listen none needs --mqtt URL or --nut"},
        {{"--history", "0"},
         "--history: '0' is not a history length: expected hours above 0 and at most 168, e.g. 24 "
         "or 0.5"},
        {{"--history", "169"},
         "--history: '169' is not a history length: expected hours above 0 and at most 168, e.g. "
         "24 or 0.5"},
        {{"--nut-name", "van"}, "--nut-name needs --nut (the NUT server)"},
        {{"--nut", "--nut-low-margin", "5.5"},
         "--nut-low-margin: '5.5' is not a margin: expected volts from 0 to 5, e.g. 0.3"},
        {{"--nut=3493", "--nut-name", "a b"},
         "--nut-name: 'a b' is not a UPS name: expected 1 to 64 letters, digits, '-', '_', '.'"},
        {{"--listen", "none", "--nut", "--trust-proxy", "::1"},
         "--trust-proxy needs the page (--listen)"},
        {{"--trust-proxy", "127.0.0.1:80"},
         "--trust-proxy: '127.0.0.1:80' is not an IP address: expected the proxy's address, e.g. "
         "127.0.0.1 or ::1 (no port)"},
        {{"--listen", "none", "--nut", "--settings"},
         "--settings is a part of the web page: it does not go with --listen none"},
        {{"--mqtt-user", "van"}, "--mqtt-user needs --mqtt URL"},
        {{"--charging-low", "15", "--charging-high", "14"},
         "--charging-low (15.00 V) must be below --charging-high (14.00 V)"},
        {{"--battery", "nicd"},
         "--battery: 'nicd' is not a battery kind: expected lead-acid, agm or lifepo4"},
        // The MQTT options are checked first, the power thresholds last.
        {{"--crank-min", "3", "--history", "0", "--mqtt-id", "van"}, "--mqtt-id needs --mqtt URL"},
        {{"--crank-min", "3", "--nut-users", "/none"}, "--nut-users needs --nut (the NUT server)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"serve"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CliRun run = runZephractl(arguments);
        EXPECT_EQ(run.code, 2) << c.firstLine;
        EXPECT_EQ(run.err,
                  std::string("zephractl: ") + c.firstLine + "\nTry 'zephractl serve --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

// The service keeps serve's options as a command line: read back, it gives
// the same fields.
TEST(ServeConfig, OptionsWrittenAsACommandLineReadBackTheSame) {
    const Options options = {{"--listen", "0.0.0.0:9790"},
                             {"--allow-host", "a"},
                             {"--allow-host", "b"},
                             {"--nut", ""},
                             {"--no-announce", ""},
                             {"--mqtt", "mqtt://broker"},
                             {"--state-dir", "C:\\Zephra data"}};
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    const ServeGiven given = givenOptions(invocationOf(io, options), serveOptionFields());
    const std::vector<std::string> line = optionArguments(given, serveOptionFields());
    EXPECT_EQ(line, (std::vector<std::string>{"--listen", "0.0.0.0:9790", "--allow-host", "a",
                                              "--allow-host", "b", "--nut", "--no-announce",
                                              "--state-dir", "C:\\Zephra data", "--mqtt",
                                              "mqtt://broker"}));
    ServeGiven withPort = given;
    withPort.nut = "0.0.0.0:3493";
    EXPECT_EQ(optionArguments(withPort, serveOptionFields())[6], "--nut=0.0.0.0:3493");
}
