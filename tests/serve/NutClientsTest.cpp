// NUT's own clients from Debian (upsc, upsmon) against the NUT server of
// serve, on a simulated supply whose input and ignition voltages are scripted.
#include "ServeFixture.h"
#include "MonitorLoopSource.h"
#include "SimBus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Standard output of a shell command (and its exit status).
std::string run(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int result = pclose(pipe);
    if (status != nullptr)
        *status = result;
    return output;
}

std::map<std::string, std::string> upscVariables(const std::string& text) {
    std::map<std::string, std::string> variables;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            variables[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return variables;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class NutClients : public ::testing::Test {
protected:
    void SetUp() override {
        bus.reset();
        folder = fs::temp_directory_path() / ("zephra-nut-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        bus.reset();
        fs::remove_all(folder);
    }

    // A supply whose voltages follow script from now on.
    void addSupply(std::vector<SimVoltagePoint> script) {
        SimSupplyConfig config;
        config.voltageScript = std::move(script);
        bus.addSupply(config);
        pluggedIn = std::chrono::steady_clock::now();
    }

    static NutServer::Options nutOptions() {
        NutServer::Options options;
        options.config.serverVersion = "zephractl test";
        options.config.users = {{"mon", "s3cret pass", true}};
        return options;
    }

    // upsc UPS@127.0.0.1:PORT [VARIABLE], its standard output.
    std::string upsc(int port, const std::string& ups, const std::string& variable = "") {
        return run("upsc " + ups + "@127.0.0.1:" + std::to_string(port) + " " + variable +
                   " 2>/dev/null");
    }

    // Asks upsc for ups.status until it reads want or the time is up.
    std::string waitForStatus(int port, const std::string& want, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string status;
        do {
            status = trimmed(upsc(port, "zephra", "ups.status"));
            if (status == want)
                break;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < end);
        return status;
    }

    SimBus& bus = SimBus::instance();
    fs::path folder;
    std::ostringstream log;
    std::chrono::steady_clock::time_point pluggedIn;
};

ReadingFeed::Options fastPolls() {
    ReadingFeed::Options options;
    options.interval = 250ms;
    options.historyPoints = 100;
    return options;
}
} // namespace

TEST_F(NutClients, UpscListsTheLiveValuesAndSeesTheIgnitionGoOff) {
    // Ignition on (13 V, above the stored 10 V HIGH limit), off from 4 s on.
    addSupply({{0, 13.2, 13.0}, {4, 13.2, 13.0}, {4.2, 13.2, 0.5}});
    MonitorLoopSource source({}, log);
    RunningServer running(source, fastPolls(), {}, {}, nutOptions());
    ASSERT_TRUE(running.bound);
    const int port = running.nut->port();
    ASSERT_EQ(waitForStatus(port, "OL", 3s), "OL") << log.str();

    auto client = running.client();
    auto before = client.Get("/api/status");
    const auto variables = upscVariables(upsc(port, "zephra"));
    auto after = client.Get("/api/status");
    ASSERT_TRUE(before && after);
    const auto statusBefore = nlohmann::json::parse(before->body)["status"];
    const auto statusAfter = nlohmann::json::parse(after->body)["status"];
    // Each value as /api/status gave it just before or just after (the rails move).
    const struct {
        const char* variable;
        const char* key;
    } same[] = {
        {"input.voltage", "input_volts"},
        {"battery.voltage", "input_volts"},
        {"output.voltage", "rail_12v_volts"},
        {"experimental.ignition.voltage", "ignition_volts"},
        {"experimental.output.3v3.voltage", "rail_3v3_volts"},
        {"experimental.output.5v.voltage", "rail_5v_volts"},
        {"experimental.output.12v.voltage", "rail_12v_volts"},
        {"ups.temperature", "temperature_celsius"},
    };
    for (const auto& s : same) {
        ASSERT_EQ(variables.count(s.variable), 1u) << s.variable;
        const double value = std::stod(variables.at(s.variable));
        EXPECT_TRUE(value == statusBefore[s.key].get<double>() ||
                    value == statusAfter[s.key].get<double>())
            << s.variable << " " << value << " vs " << statusBefore[s.key];
    }
    EXPECT_EQ(variables.at("ups.firmware"), statusBefore["firmware"]);
    EXPECT_EQ(variables.at("device.type"), "psu");
    EXPECT_EQ(variables.at("device.mfr"), "TAVRIK INC");
    EXPECT_EQ(variables.at("device.model"), "ZEPHRA PSU");
    EXPECT_EQ(variables.at("driver.name"), "zephractl");
    EXPECT_EQ(variables.at("ups.status"), "OL");

    EXPECT_EQ(trimmed(run("upsc -l 127.0.0.1:" + std::to_string(port) + " 2>/dev/null")), "zephra");
    EXPECT_EQ(waitForStatus(port, "OB", 8s), "OB");
    EXPECT_GE(std::chrono::steady_clock::now() - pluggedIn, 4s) << "not before the script says";
    int status = 0;
    run("upsc other@127.0.0.1:" + std::to_string(port) + " ups.status 2>&1", &status);
    EXPECT_NE(status, 0) << "an unknown UPS is an error";
}

TEST_F(NutClients, UpsmonSeesOnBatteryThenLowBatteryAndShutsDown) {
    // Ignition off at 2 s; the battery sinks to the stored 7.02 V cut-off
    // (plus the 0.3 V margin) by about 6 s.
    addSupply({{0, 13.2, 13.0}, {2, 13.2, 13.0}, {2.2, 13.2, 0.5}, {4, 13.0, 0.5}, {7, 7.0, 0.5}});
    MonitorLoopSource source({}, log);
    RunningServer running(source, fastPolls(), {}, {}, nutOptions());
    ASSERT_TRUE(running.bound);
    const int port = running.nut->port();
    ASSERT_EQ(waitForStatus(port, "OL", 2s), "OL") << log.str();

    const fs::path events = folder / "events";
    const auto script = [&](const char* name, const std::string& line) {
        const fs::path path = folder / name;
        std::ofstream(path) << "#!/bin/sh\necho \"" << line << "\" >> '" << events.string()
                            << "'\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    std::ofstream(folder / "upsmon.conf")
        << "RUN_AS_USER root\n"
        << "MONITOR zephra@127.0.0.1:" << port << " 1 mon \"s3cret pass\" primary\n"
        << "MINSUPPLIES 1\n"
        << "SHUTDOWNCMD \"" << script("shutdown.sh", "SHUTDOWNCMD") << "\"\n"
        << "NOTIFYCMD \"" << script("notify.sh", "$NOTIFYTYPE") << "\"\n"
        << "POLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 1\nDEADTIME 5\nFINALDELAY 0\n"
        << "POWERDOWNFLAG " << (folder / "killpower").string() << "\n"
        << "NOTIFYFLAG ONBATT SYSLOG+EXEC\nNOTIFYFLAG LOWBATT SYSLOG+EXEC\n"
        << "NOTIFYFLAG ONLINE SYSLOG+EXEC\nNOTIFYFLAG FSD SYSLOG+EXEC\n"
        << "NOTIFYFLAG SHUTDOWN SYSLOG+EXEC\n";
    fs::permissions(folder / "upsmon.conf", fs::perms::owner_read | fs::perms::owner_write);
    const std::string paths = "NUT_CONFPATH='" + folder.string() + "' NUT_STATEPATH='" +
                              folder.string() + "' NUT_ALTPIDPATH='" + folder.string() +
                              "' NUT_PIDPATH='" + folder.string() + "' ";
    // Bounded: upsmon ends by itself after the shutdown command, or is stopped at 40 s.
    // upsmon writes its PID file where it was built to (as root: /run/nut);
    // one that was not there before is removed again.
    const fs::path pidFile = "/run/nut/upsmon.pid";
    const bool pidFileBefore = fs::exists(pidFile);
    int status = 0;
    const std::string output = run(paths + "timeout 40 /lib/nut/upsmon -D -F 2>&1", &status);
    if (!pidFileBefore) {
        std::error_code ignored;
        fs::remove(pidFile, ignored);
    }

    std::ifstream file(events);
    std::vector<std::string> seen;
    for (std::string line; std::getline(file, line);)
        seen.push_back(line);
    const auto at = [&](const std::string& what) {
        return std::find(seen.begin(), seen.end(), what) - seen.begin();
    };
    ASSERT_LT(at("ONBATT"), static_cast<long>(seen.size())) << output;
    ASSERT_LT(at("LOWBATT"), static_cast<long>(seen.size())) << output;
    ASSERT_LT(at("SHUTDOWNCMD"), static_cast<long>(seen.size())) << output;
    EXPECT_LT(at("ONBATT"), at("LOWBATT"));
    EXPECT_LT(at("LOWBATT"), at("SHUTDOWNCMD"));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "ended by itself, not by the time limit\n" << output;
    EXPECT_EQ(trimmed(upsc(port, "zephra", "ups.status")), "FSD OB LB")
        << "the primary set forced shutdown\n"
        << output;
}
