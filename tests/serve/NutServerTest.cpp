// The NUT server on its sockets: connection caps that keep room for the car
// PC's own upsmon, and forced shutdown with its log lines as the ignition goes
// off and on again. Linux only: clients connect from 127.0.0.2 upwards.
#include "FixedSource.h"
#include "LoopbackConnect.h"
#include "ServeFixture.h"
#include "SocketTalk.h"
#include "MonitorLoopSource.h"
#include "SimBus.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <sstream>

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string ask(int s, const std::string& line, std::chrono::milliseconds limit = 3s) {
    return askLine(s, line, limit);
}

// The server's log lines, written on the loop's thread and read by the test.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

NutServer::Options nutOptions(Log& log) {
    NutServer::Options options;
    options.config.serverVersion = "zephractl test";
    options.config.users = {{"mon", "s3cret", true}};
    options.log = log.sink();
    return options;
}
} // namespace

// 150 idle clients from 150 addresses leave room for one more from 127.0.0.1,
// and all of them are still answered.
TEST(NutServer, ManyIdleClientsDoNotLockOutTheLocalOne) {
    raiseDescriptorLimit(4096);
    FixedSource source;
    Log log;
    RunningServer running(source, {}, {}, {}, nutOptions(log));
    ASSERT_TRUE(running.bound);
    const int port = running.nut->port();
    std::vector<int> idle;
    for (int i = 0; i < 150; ++i) {
        const int s = connectFrom(port, "127.0.0." + std::to_string(2 + i));
        ASSERT_GE(s, 0) << "connection " << i;
        idle.push_back(s);
    }
    const int local = connectFrom(port, "127.0.0.1");
    ASSERT_GE(local, 0);
    EXPECT_EQ(ask(local, "VER"), "zephractl test\n") << "the local client";
    size_t answered = 0;
    for (int s : idle)
        answered += ask(s, "NETVER") == "1.3\n";
    EXPECT_EQ(answered, idle.size()) << "the idle clients, still open";
    close(local);
    for (int s : idle)
        close(s);
}

// Over a cap the connection is closed unanswered; the caps count open
// connections, so a slot frees when a client goes.
TEST(NutServer, CapsCloseConnectionsOverTheTotalAndPerAddress) {
    FixedSource source;
    Log log;
    NutServer::Options options = nutOptions(log);
    options.maxConnections = 5;
    options.maxConnectionsPerPeer = 3;
    RunningServer running(source, {}, {}, {}, options);
    ASSERT_TRUE(running.bound);
    const int port = running.nut->port();
    const auto served = [&](const std::string& from) {
        const int s = connectFrom(port, from);
        const bool answered = ask(s, "VER") == "zephractl test\n";
        if (answered)
            return s;
        close(s);
        return -1;
    };
    std::vector<int> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(served("127.0.0.2"));
    EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0);
    EXPECT_EQ(served("127.0.0.2"), -1) << "a fourth from one address";
    held.push_back(served("127.0.0.3"));
    held.push_back(served("127.0.0.3"));
    EXPECT_EQ(std::count(held.begin(), held.end(), -1), 0);
    // From an address holding nearly as many as the one holding most: no
    // place is taken for it (HostileNetworkTest has the one that is).
    EXPECT_EQ(served("127.0.0.3"), -1) << "a sixth in all";
    close(held.back());
    held.pop_back();
    // The server sees the close on its next read; until then the slot is taken.
    int again = -1;
    for (const auto end = Clock::now() + 3s; again < 0 && Clock::now() < end;)
        again = served("127.0.0.5");
    EXPECT_GE(again, 0) << "a slot freed by a client that went";
    held.push_back(again);
    for (int s : held)
        close(s);
}

// A NUT server over one simulated supply that follows a voltage script (time,
// input, ignition), polled every 200 ms, with a client connected from
// 127.0.0.1 (the test closes it); the bus is cleared again at the end.
struct ScriptedNutServer {
    ScriptedNutServer(std::vector<SimVoltagePoint> script, Log& log)
        : bus(std::move(script)), source({}, sessionLog),
          running(source, polls(), {}, {}, nutOptions(log)) {
        if (running.bound)
            client = connectFrom(running.nut->port(), "127.0.0.1");
    }
    static ReadingFeed::Options polls() {
        ReadingFeed::Options options;
        options.interval = 200ms;
        options.historyPoints = 100;
        return options;
    }
    struct Bus {
        explicit Bus(std::vector<SimVoltagePoint> script) {
            SimBus::instance().reset();
            SimSupplyConfig config;
            config.voltageScript = std::move(script);
            SimBus::instance().addSupply(config);
        }
        ~Bus() { SimBus::instance().reset(); }
    };
    Bus bus;
    std::ostringstream sessionLog;
    MonitorLoopSource source;
    RunningServer running;
    int client = -1;
};

// A primary sets FSD while the ignition is off; it shows in ups.status until
// the ignition is on again, and serve logs the login, FSD and its end.
TEST(NutServer, ForcedShutdownHoldsUntilTheIgnitionIsOnAgain) {
    Log log;
    // Ignition on, off from 1 s, on again from 5 s.
    ScriptedNutServer server(
        {{0, 13.2, 13.0}, {1, 13.2, 13.0}, {1.2, 13.2, 0.5}, {5, 13.2, 0.5}, {5.2, 13.2, 13.0}},
        log);
    ASSERT_TRUE(server.running.bound);
    const int s = server.client;
    ASSERT_GE(s, 0);
    const std::ostringstream& sessionLog = server.sessionLog;
    const auto statusBecomes = [&](const std::string& want) {
        std::string status;
        for (const auto end = Clock::now() + 8s; Clock::now() < end;) {
            status = ask(s, "GET VAR zephra ups.status");
            if (status == "VAR zephra ups.status \"" + want + "\"\n")
                return true;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "ups.status " << status << " never became " << want;
        return false;
    };
    ASSERT_TRUE(statusBecomes("OB")) << sessionLog.str();
    EXPECT_EQ(ask(s, "USERNAME mon"), "OK\n");
    EXPECT_EQ(ask(s, "PASSWORD s3cret"), "OK\n");
    EXPECT_EQ(ask(s, "LOGIN zephra"), "OK\n");
    EXPECT_EQ(ask(s, "FSD zephra"), "OK FSD-SET\n");
    EXPECT_TRUE(statusBecomes("FSD OB"));
    EXPECT_TRUE(statusBecomes("OL")) << "FSD ends with the ignition";
    EXPECT_EQ(ask(s, "LOGOUT"), "OK Goodbye\n");
    close(s);
    const std::vector<std::string> expected = {
        "NUT 127.0.0.1: logged in as 'mon' (primary) to zephra",
        "NUT 127.0.0.1 ('mon'): set forced shutdown (FSD) of zephra",
        "NUT: forced shutdown (FSD) of zephra ends: the ignition is on",
        "NUT 127.0.0.1 ('mon'): logged out",
    };
    EXPECT_EQ(log.taken(), expected);
}

// The end of a forced shutdown is the reading's news, not a client's: with
// every client silent, the log says it once the ignition is on again.
TEST(NutServer, ForcedShutdownEndsWithoutAClientAsking) {
    Log log;
    // Ignition off from the start, on again from 3 s.
    ScriptedNutServer server({{0, 13.2, 0.5}, {3, 13.2, 0.5}, {3.2, 13.2, 13.0}}, log);
    ASSERT_TRUE(server.running.bound);
    const int s = server.client;
    ASSERT_GE(s, 0);
    for (const auto end = Clock::now() + 8s;
         Clock::now() < end &&
         ask(s, "GET VAR zephra ups.status") != "VAR zephra ups.status \"OB\"\n";)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ask(s, "USERNAME mon"), "OK\n");
    EXPECT_EQ(ask(s, "PASSWORD s3cret"), "OK\n");
    EXPECT_EQ(ask(s, "LOGIN zephra"), "OK\n");
    EXPECT_EQ(ask(s, "FSD zephra"), "OK FSD-SET\n");
    const std::string ended = "NUT: forced shutdown (FSD) of zephra ends: the ignition is on";
    const auto said = [&] {
        const std::vector<std::string> lines = log.taken();
        return std::find(lines.begin(), lines.end(), ended) != lines.end();
    };
    for (const auto end = Clock::now() + 8s; Clock::now() < end && !said();)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(said()) << "no line since FSD, and the end not logged";
    close(s);
}
