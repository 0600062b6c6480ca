// The live view on the simulated supply through zephractl's own session: what
// it serves, a pulled cable and a re-plug, and the serve command's arguments.
#include "Cli.h"
#include "ExitCodes.h"
#include "PrometheusText.h"
#include "ServeFixture.h"
#include "MonitorLoopSource.h"
#include "SimBus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Runs the real session code against simulated supplies. The bus is one instance for the whole
// process, so it is emptied before and after each test: a supply left plugged in would be found by
// the next one.
class SimServe : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override { bus.reset(); }

    // The returned id is what unplug takes. The 300 ms history interval lets the supply's own
    // history arrive within the 3 s the first test waits for it.
    int addSupply() {
        SimSupplyConfig config;
        config.historyIntervalMs = 300;
        return bus.addSupply(config);
    }

    // Asks until the answer satisfies done or the time is up.
    template <class Done>
    nlohmann::json waitFor(httplib::Client& client, const char* path, Done done,
                           std::chrono::milliseconds limit) {
        // Asks at least once, even with a zero limit. When time runs out it returns the last 200
        // answer, though done rejected it, or a null value if there was none, so callers have to
        // check the condition again.
        const auto end = std::chrono::steady_clock::now() + limit;
        nlohmann::json json;
        do {
            auto result = client.Get(path);
            if (result && result->status == 200) {
                json = nlohmann::json::parse(result->body);
                if (done(json))
                    return json;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return json;
    }

    // Collects the source's messages. Tests look for expected ones in it and print it when a check
    // fails.
    std::ostringstream log;
    SimBus& bus = SimBus::instance();
};

// value() falls back to false only when the key is missing; it throws if status isn't an object.
bool connected(const nlohmann::json& status) {
    return status.value("connected", false);
}
} // namespace

TEST_F(SimServe, ServesTheSupplyAndFollowsItsCable) {
    const int id = addSupply();
    MonitorLoopSource source({}, log);
    ReadingFeed::Options options;
    options.interval = 200ms;
    RunningServer running(source, options);
    ASSERT_TRUE(running.bound);
    auto client = running.client();

    // Live: the status of `zephractl status --json`, then the supply's own history.
    auto status = waitFor(
        client, "/api/status",
        [](const auto& s) { return connected(s) && !s["supplyHistory"].is_null(); }, 3s);
    ASSERT_TRUE(connected(status)) << log.str();
    EXPECT_EQ(status["status"]["firmware"], "2.1");
    const double input = status["status"]["input_volts"].get<double>();
    EXPECT_GE(input, 11.9);
    EXPECT_LE(input, 14.5);
    EXPECT_EQ(status["supplyHistory"]["entries"].size(), 22u);
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    auto parse = parsePrometheusText(metrics->body);
    ASSERT_TRUE(parse.ok()) << parse.errors.front();
    EXPECT_EQ(parse.samples.at("zephra_up"), 1);
    EXPECT_EQ(parse.samples.count("zephra_rail_volts{rail=\"5V\"}"), 1u) << metrics->body;
    EXPECT_EQ(parse.samples.count("zephra_firmware_info{version=\"2.1\"}"), 1u);

    // Pulled: no supply, nothing stale, within a poll or two.
    bus.unplug(id);
    const auto pulledAt = std::chrono::steady_clock::now();
    status = waitFor(
        client, "/api/status", [](const auto& s) { return !connected(s); }, 3s);
    EXPECT_FALSE(connected(status));
    EXPECT_LT(std::chrono::steady_clock::now() - pulledAt, 1500ms);
    EXPECT_TRUE(status["status"].is_null());
    EXPECT_TRUE(status["supplyHistory"].is_null());
    metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    parse = parsePrometheusText(metrics->body);
    ASSERT_TRUE(parse.ok()) << parse.errors.front();
    EXPECT_EQ(parse.samples.at("zephra_up"), 0);
    EXPECT_EQ(parse.samples.count("zephra_input_volts"), 0u);

    // Plugged in again: found by the next search (every 2 s) and live.
    addSupply();
    status = waitFor(client, "/api/status", connected, 5s);
    EXPECT_TRUE(connected(status)) << log.str();
    metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(parsePrometheusText(metrics->body).samples.at("zephra_up"), 1);
    EXPECT_NE(log.str().find("is gone"), std::string::npos) << log.str();

    // The history has the gap where the cable was out.
    auto history = client.Get("/api/history?points=5000");
    ASSERT_TRUE(history);
    const auto columns = nlohmann::json::parse(history->body);
    bool gap = false;
    for (const auto& value : columns["inputVoltage"])
        gap = gap || value.is_null();
    EXPECT_TRUE(gap);
}

TEST_F(SimServe, RefusesBadArguments) {
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"serve", "--listen", "8080"}, "ADDR:PORT"},
        {{"serve", "--listen", "127.0.0.1:99999"}, "0 to 65535"},
        {{"serve", "--history", "0"}, "hours"},
        {{"serve", "--history", "1000"}, "168"},
        {{"serve", "extra"}, "unexpected argument"},
        {{"serve", "--port", "80"}, "unknown option"},
        {{"serve", "--allow-host", "a b"}, "host name"},
        {{"serve", "--nut-name", "x"}, "needs --nut"},
        {{"serve", "--nut=99999"}, "PORT or ADDR:PORT"},
        {{"serve", "--nut", "--nut-name", "a b"}, "UPS name"},
        {{"serve", "--nut", "--nut-low-margin", "9"}, "volts from 0 to 5"},
        {{"serve", "--nut", "--nut-users", "/nonexistent/users"}, "cannot read"},
        {{"serve", "--battery", "nicd"}, "lead-acid, agm or lifepo4"},
        {{"serve", "--charging-low", "13,2"}, "volts from 5 to 20"},
        {{"serve", "--crank-min", "30"}, "volts from 5 to 20"},
        // The example is the option's own default, not another option's.
        {{"serve", "--crank-min", "3"},
         "--crank-min: '3' is not a voltage: expected volts from 5 "
         "to 20, e.g. 9.6 (the default)"},
        {{"serve", "--battery", "lifepo4", "--charging-high", "x"}, "e.g. 14.8 (the default)"},
        {{"serve", "--charging-low", "14", "--charging-high", "13.5"}, "must be below"},
        {{"serve", "--battery", "lifepo4", "--charging-high", "13.5"}, "(13.80 V) must be below"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        std::istringstream in;
        CliIo io{out, err, in, false};
        EXPECT_EQ(runCli(c.arguments, io), exitUsage) << c.arguments.back();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
}

TEST_F(SimServe, APortInUseEndsWithUsageExit) {
    MonitorLoopSource source({}, log);
    RunningServer running(source);
    ASSERT_TRUE(running.bound);
    for (const std::string option : {"--listen", "--nut"}) {
        std::ostringstream out, err;
        std::istringstream in;
        CliIo io{out, err, in, false};
        const std::string address = "127.0.0.1:" + std::to_string(running.server.port());
        const std::vector<std::string> arguments =
            option == "--nut"
                ? std::vector<std::string>{"serve", "--listen", "127.0.0.1:0", "--nut=" + address}
                : std::vector<std::string>{"serve", "--listen", address};
        EXPECT_EQ(runCli(arguments, io), exitUsage) << option;
        // What to do: another serve may hold it, or choose a free port.
        const std::string hint = option == "--nut" ? "--nut PORT" : "--listen ADDR:PORT";
        EXPECT_NE(err.str().find("address in use (another zephractl serve or program is "
                                 "listening there: stop it, or give this one a free port with " +
                                 hint + ")"),
                  std::string::npos)
            << err.str();
    }
}

TEST_F(SimServe, SeveralSuppliesWithoutDeviceEndAtOnce) {
    addSupply();
    addSupply();
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    // With two supplies and no choice made, serve must return with an exit code instead of picking
    // one or waiting.
    EXPECT_EQ(runCli({"serve", "--listen", "127.0.0.1:0"}, io), exitNoSupply);
    EXPECT_NE(err.str().find("--device"), std::string::npos) << err.str();
    // Looking through the supplies must not leave any of them open.
    EXPECT_EQ(bus.openFiles(), 0u);
}

// After each connect the source reads the stored limits the power status is
// judged by, and hands them on with the USB strings.
TEST_F(SimServe, ReadsTheStoredLimitsAfterEachConnect) {
    const int id = addSupply();
    MonitorLoopSource source({}, log);
    std::mutex mutex;
    std::condition_variable delivered;
    std::vector<SourcePoll> polls;
    source.start(100ms, [&](const SourcePoll& poll) {
        {
            std::lock_guard lock(mutex);
            polls.push_back(poll);
        }
        delivered.notify_all();
    });
    // The first poll delivered from now on that is connected (or not).
    auto next = [&](bool connected) {
        std::unique_lock lock(mutex);
        polls.clear();
        std::optional<SourcePoll> found;
        delivered.wait_for(lock, 4s, [&] {
            for (const SourcePoll& poll : polls)
                if (poll.connected == connected && (!connected || poll.limits))
                    found = poll;
            return found.has_value();
        });
        return found;
    };
    for (int round = 0; round < 2; ++round) {
        const std::optional<SourcePoll> poll = next(true);
        ASSERT_TRUE(poll.has_value()) << log.str();
        ASSERT_TRUE(poll->limits.has_value());
        // The simulated supply's factory store: 10.0, 8.0 and 7.02 V, as its scales round them.
        EXPECT_NEAR(poll->limits->ignitionHigh, 10.0, 0.12);
        EXPECT_NEAR(poll->limits->ignitionLow, 8.0, 0.12);
        EXPECT_NEAR(poll->limits->minInputAllRailsOn, 7.02, 0.12);
        EXPECT_FALSE(poll->product.empty());
        if (round == 0) {
            bus.unplug(id);
            EXPECT_TRUE(next(false).has_value()) << log.str();
            bus.addSupply(SimSupplyConfig{});
        }
    }
    source.stop();
}

// The settings page's access goes through the source's own loop: a write
// goes out, its read gives it back, and the limits delivered with the
// readings follow it.
TEST_F(SimServe, WritesSettingsThroughTheOneLoopAndItsLimitsFollow) {
    const int id = addSupply();
    MonitorLoopSource source({}, log);
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<SupplyLimits> limits;
    std::optional<ExchangeResult> result;
    source.start(100ms, [&](const SourcePoll& poll) {
        std::lock_guard lock(mutex);
        limits = poll.limits;
        changed.notify_all();
    });
    const auto waitUntil = [&](auto condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 4s, condition);
    };
    ASSERT_TRUE(waitUntil([&] { return limits.has_value(); })) << log.str();
    const SettingsSupply supply = source.settingsSupply();
    ASSERT_TRUE(supply.ready);
    EXPECT_EQ(supply.firmwareMajor, 2);
    EXPECT_EQ(supply.scales, ScaleSet::firmware2);
    const int row = paramRowNamed("Ignition HIGH limit");
    // 12.57 V in the second scale set: raw 81.
    const auto exchanged = [&](const ExchangeResult& done) {
        std::lock_guard lock(mutex);
        result = done;
        changed.notify_all();
    };
    source.writeSetting(row, ParamBytes::ofNumber(1, 0, 81), supply.session, exchanged);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, ExchangeOutcome::ok);
    result.reset();
    source.readSetting(row, supply.session, exchanged);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(result->value.b1, 81);
    EXPECT_EQ(bus.parameter(id, static_cast<uint8_t>(paramTable[row].index), 1), 81);
    EXPECT_TRUE(waitUntil([&] { return limits && std::abs(limits->ignitionHigh - 12.57) < 0.01; }))
        << (limits ? limits->ignitionHigh : -1);
    source.stop();
    // Stopped: at once, no supply.
    std::optional<ExchangeResult> afterStop;
    source.readSetting(row, 0, [&](const ExchangeResult& read) { afterStop = read; });
    ASSERT_TRUE(afterStop.has_value());
    EXPECT_EQ(afterStop->outcome, ExchangeOutcome::noSupply);
}
