// zephractl-sim serve --mqtt against Debian's mosquitto: what goes to the
// state and history topics around a connection, what is said when another
// client takes the same id, and what is said at a login that cannot work.
#include "BrokerFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Messages = std::vector<Reader::Message>;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string mqttUrl(const Broker& broker) {
    return "mqtt://127.0.0.1:" + std::to_string(broker.port());
}

std::unique_ptr<ChildProcess> startServe(const TempFolder& folder, std::vector<std::string> args,
                                         const std::string& logName,
                                         const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> command = {zephractlSim(), "serve", "--listen", "none"};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(command, folder / logName, env);
}

// The timeMs of every reading on a topic (state: one each; history: the batches').
std::vector<int64_t> readingTimes(const Messages& messages, const std::string& topic) {
    std::vector<int64_t> times;
    for (const auto& message : messages) {
        if (message.topic != topic)
            continue;
        const auto document = nlohmann::json::parse(message.payload);
        if (document.contains("readings")) {
            for (const auto& reading : document["readings"])
                times.push_back(reading["timeMs"].get<int64_t>());
        } else {
            times.push_back(document["timeMs"].get<int64_t>());
        }
    }
    return times;
}
} // namespace

// A healthy broker with TLS: the reading taken while the first connection is
// being made (the first poll comes at once, the handshake takes a while) is
// not "missed" by it. Each start sends its readings once, on the state topic
// only: readings 1 s apart, and the handshake takes less than that.
TEST(MqttPublishing, ReadingsAtStartGoToStateOnlyOnce) {
    TempFolder folder;
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_EQ(
        std::system(("openssl req -x509 " + ec + " -keyout " + (folder / "ca.key") + " -out " +
                     (folder / "ca.pem") +
                     " -days 2 -subj /CN=ZephraTestCA >/dev/null 2>&1 && openssl req " + ec +
                     " -keyout " + (folder / "server.key") + " -out " + (folder / "server.csr") +
                     " -subj /CN=127.0.0.1 >/dev/null 2>&1 && openssl x509 -req -in " +
                     (folder / "server.csr") + " -CA " + (folder / "ca.pem") + " -CAkey " +
                     (folder / "ca.key") + " -CAcreateserial -days 2 -extfile " +
                     (folder / "san.ext") + " -out " + (folder / "server.pem") + " >/dev/null 2>&1")
                        .c_str()),
        0);
    Broker broker({"", folder / "ca.pem", folder / "server.pem", folder / "server.key"});
    ASSERT_TRUE(broker.start()) << broker.log();
    Reader reader(broker.port(), {"zephra/start1/#"}, "", "", folder / "ca.pem");
    ASSERT_TRUE(reader.connected()) << broker.log();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const std::string logName = "serve" + std::to_string(run) + ".log";
        auto serve =
            startServe(folder,
                       {"--mqtt", "mqtts://127.0.0.1:" + std::to_string(broker.port()), "--mqtt-ca",
                        folder / "ca.pem", "--mqtt-id", "start1", "--mqtt-interval", "1"},
                       logName);
        const size_t statesBefore = reader.messages("zephra/start1/state").size();
        ASSERT_TRUE(reader.waitFor(
            [&](const Messages&) {
                return reader.messages("zephra/start1/state").size() >= statesBefore + 2;
            },
            10s))
            << readFile(folder / logName);
        EXPECT_EQ(serve->stop(SIGTERM), 0);
        const std::string log = readFile(folder / logName);
        EXPECT_EQ(log.find("readings taken while it was unreachable"), std::string::npos) << log;
    }
    EXPECT_TRUE(reader.messages("zephra/start1/history").empty());
    // Each reading once: its time is its identity.
    const auto times = readingTimes(reader.messages(), "zephra/start1/state");
    const std::set<int64_t> states(times.begin(), times.end());
    EXPECT_EQ(states.size(), times.size());
    for (int64_t time : readingTimes(reader.messages(), "zephra/start1/history"))
        EXPECT_EQ(states.count(time), 0u) << "reading of " << time << " on both topics";
}

// Two runs without --mqtt-spool, the broker away during both: the history
// sequence starts again at 1, but each reading's timeMs stays its own, and
// no reading is both history and state.
TEST(MqttPublishing, ReadingsOfTwoRunsWithoutSpoolKeepTheirIdentity) {
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Reader reader(broker.port(), {"zephra/runs/#"});
    TempFolder folder;
    const std::vector<std::string> args = {"--mqtt", mqttUrl(broker),   "--mqtt-id",
                                           "runs",   "--mqtt-interval", "0.2"};
    for (int run = 0; run < 2; ++run) {
        const std::string logName = "serve" + std::to_string(run) + ".log";
        broker.stop();
        auto serve = startServe(folder, args, logName);
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(broker.start()) << broker.log();
        ASSERT_TRUE(reader.waitFor(
            [&](const Messages& m) {
                return readingTimes(m, "zephra/runs/history").size() >= 4u * (run + 1);
            },
            20s))
            << readFile(folder / logName);
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(serve->stop(SIGTERM), 0);
    }
    const auto history = readingTimes(reader.messages(), "zephra/runs/history");
    const auto states = readingTimes(reader.messages(), "zephra/runs/state");
    std::set<int64_t> all(history.begin(), history.end());
    EXPECT_EQ(all.size(), history.size());
    for (int64_t time : states)
        EXPECT_EQ(all.count(time), 0u) << "reading of " << time << " on both topics";
}

// The service and a manual run with the same id throw each other off: said
// once, with the likely reason, and not again at every loss.
TEST(MqttPublishing, SameIdTwiceIsSaidOnceWithTheLikelyReason) {
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    TempFolder folder;
    const std::vector<std::string> args = {"--mqtt", mqttUrl(broker), "--mqtt-id", "twin"};
    auto first = startServe(folder, args, "first.log");
    auto second = startServe(folder, args, "second.log");
    const std::string said = "another client with the id zephra-twin may be connected";
    std::string logs;
    for (int i = 0; i < 200; ++i) {
        logs = readFile(folder / "first.log") + readFile(folder / "second.log");
        if (logs.find(said) != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(logs.find(said), std::string::npos) << logs;
    std::this_thread::sleep_for(3s);
    for (const char* name : {"first.log", "second.log"}) {
        const std::string log = readFile(folder / name);
        SCOPED_TRACE(log);
        EXPECT_LE(occurrences(log, said), 1u);
        EXPECT_LE(occurrences(log, "lost the broker"), 1u);
    }
    // Backing off: far fewer connections than a retry every half second.
    EXPECT_LE(occurrences(broker.log(), "New client connected"), 16u) << broker.log();
    EXPECT_EQ(first->stop(SIGTERM), 0);
    EXPECT_EQ(second->stop(SIGTERM), 0);
}

// A login without a password says that none was given; a user name that is
// not the id is named at connect (an access list by user name refuses it).
TEST(MqttPublishing, LoginProblemsAreNamed) {
    TempFolder folder;
    ASSERT_EQ(std::system(("mosquitto_passwd -c -b " + (folder / "passwords") +
                           " van9 s3cret >/dev/null 2>&1")
                              .c_str()),
              0);
    std::ofstream(folder / "password") << "s3cret\n";
    Broker broker({folder / "passwords", "", "", ""});
    ASSERT_TRUE(broker.start()) << broker.log();
    Reader reader(broker.port(), {"zephra/#"}, "van9", "s3cret");

    auto none = startServe(folder, {"--mqtt", mqttUrl(broker), "--mqtt-user", "van9"}, "none.log");
    auto other = startServe(folder,
                            {"--mqtt", mqttUrl(broker), "--mqtt-user", "van9",
                             "--mqtt-password-file", folder / "password", "--mqtt-id", "vm"},
                            "other.log");
    ASSERT_TRUE(reader.waitFor(
        [](const Messages& m) {
            for (const auto& message : m)
                if (message.topic == "zephra/vm/state")
                    return true;
            return false;
        },
        10s))
        << readFile(folder / "other.log");
    std::string log;
    for (int i = 0; i < 100 && log.find("refused") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        log = readFile(folder / "none.log");
    }
    EXPECT_NE(log.find("no password was given (--mqtt-password-file FILE or ZEPHRA_MQTT_PASSWORD)"),
              std::string::npos)
        << log;
    const std::string otherLog = readFile(folder / "other.log");
    EXPECT_NE(otherLog.find("as zephra/vm (user van9:"), std::string::npos) << otherLog;
    EXPECT_NE(otherLog.find("--mqtt-id van9"), std::string::npos) << otherLog;
    // The password file was made with mode 0644 here: said at start.
    EXPECT_NE(otherLog.find("warning: --mqtt-password-file: '" + (folder / "password") +
                            "' can be read by every user"),
              std::string::npos)
        << otherLog;
    EXPECT_EQ(none->stop(SIGTERM), 0);
    EXPECT_EQ(other->stop(SIGTERM), 0);
}

// mqtts:// to a port that speaks plain MQTT: said that the port may not speak
// TLS, not only that a certificate may be wrong.
TEST(MqttPublishing, TlsToAPlainPortSaysSo) {
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    TempFolder folder;
    auto serve = startServe(
        folder, {"--mqtt", "mqtts://127.0.0.1:" + std::to_string(broker.port()), "--mqtt-id", "t"},
        "serve.log");
    std::string log;
    for (int i = 0; i < 100 && log.find("TLS with") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        log = readFile(folder / "serve.log");
    }
    EXPECT_NE(log.find("speak TLS, or only plain MQTT?"), std::string::npos) << log;
    EXPECT_EQ(serve->stop(SIGTERM), 0);
}
