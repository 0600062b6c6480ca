// TLS with a CA made here by openssl, and a broker that wants a user name and
// password: accepted with the right ones, refused clearly (and not retried in
// a tight loop) with the wrong ones.
#include "BrokerFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Messages = std::vector<Reader::Message>;

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA and a certificate of 127.0.0.1 signed by it; another CA that signed nothing.
struct Certificates {
    explicit Certificates(const TempFolder& folder) : folder(folder) {
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(folder / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
        ok = run("openssl req -x509 " + ec + " -keyout " + (folder / "ca.key") + " -out " + ca() +
                 " -days 2 -subj /CN=ZephraTestCA") &&
             run("openssl req -x509 " + ec + " -keyout " + (folder / "other.key") + " -out " +
                 otherCa() + " -days 2 -subj /CN=ZephraTestCA") &&
             run("openssl req " + ec + " -keyout " + key() + " -out " + (folder / "server.csr") +
                 " -subj /CN=127.0.0.1") &&
             run("openssl x509 -req -in " + (folder / "server.csr") + " -CA " + ca() + " -CAkey " +
                 (folder / "ca.key") + " -CAcreateserial -days 2 -extfile " + (folder / "san.ext") +
                 " -out " + certificate());
    }
    std::string ca() const { return folder / "ca.pem"; }
    std::string otherCa() const { return folder / "other-ca.pem"; }
    std::string certificate() const { return folder / "server.pem"; }
    std::string key() const { return folder / "server.key"; }
    const TempFolder& folder;
    bool ok = false;
};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::unique_ptr<ChildProcess>
startServe(const TempFolder& folder, std::vector<std::string> options, const std::string& logName,
           const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> command = {zephractlSim(), "serve",           "--listen",
                                        "none",         "--mqtt-interval", "0.2"};
    command.insert(command.end(), options.begin(), options.end());
    return std::make_unique<ChildProcess>(command, folder / logName, environment);
}
} // namespace

TEST(MqttSecurity, TlsWithTheBrokersCaAndRefusedWithAnother) {
    TempFolder folder;
    Certificates certificates(folder);
    ASSERT_TRUE(certificates.ok) << "openssl could not make the test certificates";
    Broker broker({"", certificates.ca(), certificates.certificate(), certificates.key()});
    ASSERT_TRUE(broker.start()) << broker.log();
    Reader reader(broker.port(), {"zephra/#"}, "", "", certificates.ca());
    ASSERT_TRUE(reader.connected()) << broker.log();
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port());

    auto trusted =
        startServe(folder, {"--mqtt", url, "--mqtt-ca", certificates.ca(), "--mqtt-id", "tls1"},
                   "trusted.log");
    EXPECT_TRUE(reader.waitFor(
        [](const Messages& m) {
            for (const auto& message : m)
                if (message.topic == "zephra/tls1/state")
                    return true;
            return false;
        },
        10s))
        << readFile(folder / "trusted.log");
    EXPECT_EQ(trusted->stop(SIGTERM), 0);

    auto untrusted = startServe(
        folder, {"--mqtt", url, "--mqtt-ca", certificates.otherCa(), "--mqtt-id", "tls2"},
        "untrusted.log");
    std::string log;
    for (int i = 0; i < 100 && log.find("TLS with") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        log = readFile(folder / "untrusted.log");
    }
    std::this_thread::sleep_for(2s);
    log = readFile(folder / "untrusted.log");
    EXPECT_NE(log.find("TLS with 127.0.0.1:" + std::to_string(broker.port()) + " failed"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("certificate verify failed"), std::string::npos) << log;
    EXPECT_NE(log.find("retrying every 60 s"), std::string::npos) << log;
    // Tried once in those seconds, not in a loop.
    EXPECT_LE(occurrences(broker.log(), "OpenSSL Error"), 1u) << broker.log();
    EXPECT_TRUE(untrusted->running());
    EXPECT_EQ(reader.messages("zephra/tls2/state").size(), 0u);
    EXPECT_EQ(untrusted->stop(SIGTERM), 0);
}

TEST(MqttSecurity, LoginAcceptedWithThePasswordAndRefusedWithAWrongOne) {
    TempFolder folder;
    ASSERT_TRUE(run("mosquitto_passwd -c -b " + (folder / "passwords") + " van s3cret"));
    std::ofstream(folder / "right") << "s3cret\n";
    std::ofstream(folder / "wrong") << "guess\n";
    Broker broker({folder / "passwords", "", "", ""});
    ASSERT_TRUE(broker.start()) << broker.log();
    Reader reader(broker.port(), {"zephra/#"}, "van", "s3cret");
    ASSERT_TRUE(reader.connected()) << broker.log();
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port());

    auto right = startServe(folder,
                            {"--mqtt", url, "--mqtt-user", "van", "--mqtt-password-file",
                             folder / "right", "--mqtt-id", "login1"},
                            "right.log");
    EXPECT_TRUE(reader.waitFor(
        [](const Messages& m) {
            for (const auto& message : m)
                if (message.topic == "zephra/login1/availability" && message.payload == "online")
                    return true;
            return false;
        },
        10s))
        << readFile(folder / "right.log");
    EXPECT_EQ(right->stop(SIGTERM), 0);
    EXPECT_EQ(reader.messages("zephra/login1/availability").back().payload, "offline");

    for (const char* how : {"file", "none"}) {
        SCOPED_TRACE(how);
        const std::string name = std::string("wrong-") + how;
        std::vector<std::string> options = {"--mqtt", url, "--mqtt-user", "van", "--mqtt-id", name};
        if (std::string(how) == "file")
            options.insert(options.end(), {"--mqtt-password-file", folder / "wrong"});
        const size_t refusedBefore = occurrences(broker.log(), "not authorised");
        auto wrong = startServe(folder, options, name + ".log");
        std::this_thread::sleep_for(3s);
        const std::string log = readFile(folder / (name + ".log"));
        EXPECT_NE(log.find("refused the login"), std::string::npos) << log;
        EXPECT_NE(log.find("check --mqtt-user and the password"), std::string::npos) << log;
        EXPECT_EQ(occurrences(log, "refused the login"), 1u) << log;
        // Tried once in those seconds, not in a loop.
        EXPECT_EQ(occurrences(broker.log(), "not authorised"), refusedBefore + 1) << broker.log();
        EXPECT_TRUE(wrong->running());
        EXPECT_EQ(wrong->stop(SIGTERM), 0);
    }
    // The password never shows on the command line.
    EXPECT_EQ(readFile(folder / "wrong-file.log").find("guess"), std::string::npos);
}
