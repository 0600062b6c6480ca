// serve's MQTT options: the broker URL, the id, and every refusal (exit 2 or
// a clear error, nothing served or published).
#include "Cli.h"
#include "ExitCodes.h"
#include "MqttCommandLine.h"
#include "MqttUrl.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(MqttUrl, ParsesSchemeHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"mqtt://broker.example", true, false, "broker.example", 1883},
        {"mqtts://broker.example", true, true, "broker.example", 8883},
        {"mqtt://10.0.0.2:1884", true, false, "10.0.0.2", 1884},
        {"mqtts://[::1]:8884", true, true, "::1", 8884},
        {"mqtt://[fe80::1]", true, false, "fe80::1", 1883},
        {"mqtt://localhost/", true, false, "localhost", 1883},
        {"mqtt://h:65535", true, false, "h", 65535},
        {"http://broker", false, false, "", 0},
        {"broker:1883", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://:1883", false, false, "", 0},
        {"mqtt://h:0", false, false, "", 0},
        {"mqtt://h:65536", false, false, "", 0},
        {"mqtt://h:", false, false, "", 0},
        {"mqtt://h:18x3", false, false, "", 0},
        {"mqtt://user:secret@h", false, false, "", 0},
        {"mqtt://h/zephra", false, false, "", 0},
        {"mqtt://[::1", false, false, "", 0},
        {"mqtt://[::1]x", false, false, "", 0},
        {"mqtt://bad host", false, false, "", 0},
    };
    for (const Case& c : cases) {
        MqttUrl url;
        std::string error;
        ASSERT_EQ(parseMqttUrl(c.text, url, error), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find("mqtt://HOST[:PORT]"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(url.tls, c.tls) << c.text;
        EXPECT_EQ(url.host, c.host) << c.text;
        EXPECT_EQ(url.port, c.port) << c.text;
    }
}

TEST(MqttId, IsTheHostNameWithTheDevicePathHashed) {
    EXPECT_EQ(defaultMqttId("Van-PC.local", ""), "van-pc-local");
    EXPECT_EQ(defaultMqttId("", ""), "zephra");
    const std::string a = defaultMqttId("van", "/dev/hidraw3");
    EXPECT_EQ(a, defaultMqttId("van", "/dev/hidraw3"));
    EXPECT_NE(a, defaultMqttId("van", "/dev/hidraw4"));
    EXPECT_EQ(a.size(), std::string("van-12345678").size());
    EXPECT_TRUE(validMqttId(a));
    EXPECT_TRUE(validMqttId(defaultMqttId(std::string(200, 'x'), "/dev/x")));
    for (const char* bad : {"", "a/b", "a+b", "a#", "a b"})
        EXPECT_FALSE(validMqttId(bad)) << bad;
}

// Each refusal exits 2 at start and says what: for a file, the system's
// reason; a CA file that holds no certificate is refused before any connection.
TEST(MqttOptions, RefusalsExitWithUsageAndSayWhat) {
    TempFolder folder;
    std::ofstream(folder / "empty-password");
    std::ofstream(folder / "not-a-ca.pem") << "hello\n";
    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--mqtt", "http://broker"}, "not an MQTT URL"},
        {{"--mqtt", "mqtt://broker:0"}, "1 to 65535"},
        {{"--mqtt-user", "van"}, "needs --mqtt"},
        {{"--listen", "none"}, "needs --mqtt"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "van", "--mqtt-password-file", folder / "missing"},
         "cannot read"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "van", "--mqtt-password-file", folder.path()},
         "cannot read"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "van", "--mqtt-password-file",
          folder / "empty-password"},
         "no password"},
        {{"--mqtt", "mqtt://b", "--mqtt-password-file", folder / "missing"}, "needs --mqtt-user"},
        {{"--mqtt", "mqtt://b", "--mqtt-ca", "/etc/hostname"}, "mqtts://"},
        {{"--mqtt", "mqtts://b", "--mqtt-ca", folder / "missing.pem"}, "cannot read"},
        {{"--mqtt", "mqtt://b", "--mqtt-id", "van/1"}, "--mqtt-id"},
        {{"--mqtt", "mqtt://b", "--mqtt-interval", "0"}, "0.1 to 86400"},
        {{"--mqtt", "mqtt://b", "--mqtt-interval", "ten"}, "0.1 to 86400"},
        {{"--mqtt", "mqtt://b", "--mqtt-spool-hours", "0"}, "hours"},
        {{"--mqtt", "mqtt://b", "--mqtt-password", "secret"}, "unknown option"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "van", "--mqtt-password-file", folder / "missing"},
         "No such file or directory"},
        {{"--mqtt", "mqtt://b", "--mqtt-user", "van", "--mqtt-password-file", folder.path()},
         "it is a folder"},
        {{"--mqtt", "mqtts://b", "--mqtt-ca", folder / "not-a-ca.pem"},
         "holds no CA certificate in PEM form"},
        {{"--mqtt", "mqtts://b", "--mqtt-ca", folder.path()}, "--mqtt-ca"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"serve"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::ostringstream out, err;
        std::istringstream in;
        CliIo io{out, err, in, false};
        EXPECT_EQ(runCli(arguments, io), exitUsage) << c.arguments.back();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
}

TEST(MqttOptions, ASpoolFolderThatCannotBeWrittenStopsServeBeforeAnything) {
    TempFolder folder;
    std::ofstream(folder / "plain") << "x";
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    const int code = runCli({"serve", "--listen", "none", "--mqtt", "mqtt://127.0.0.1:1",
                             "--mqtt-spool", folder / "plain/spool"},
                            io);
    EXPECT_EQ(code, exitFailure);
    EXPECT_NE(err.str().find("--mqtt-spool: cannot create the spool folder"), std::string::npos)
        << err.str();
    EXPECT_TRUE(out.str().empty()) << out.str();
    EXPECT_FALSE(std::filesystem::exists(folder / "plain/spool"));
}

TEST(MqttOptions, PasswordComesFromTheFileOrTheEnvironment) {
    TempFolder folder;
    std::ofstream(folder / "password") << "s3cret\n";
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    Invocation invocation{io, {}, {}, {}, {}};
    invocation.options = {{"--mqtt", "mqtts://broker"},
                          {"--mqtt-user", "van"},
                          {"--mqtt-password-file", folder / "password"}};
    MqttOptions options;
    std::string error;
    ASSERT_TRUE(readMqttOptions(invocation, options, error)) << error;
    EXPECT_EQ(options.password, "s3cret");
    EXPECT_EQ(options.interval, std::chrono::seconds(10));
    EXPECT_EQ(options.spoolHours, 72);
    EXPECT_EQ(options.id, defaultMqttId(localHostName(), ""));

    invocation.options.erase("--mqtt-password-file");
    setenv(mqttPasswordVariable, "from-env", 1);
    ASSERT_TRUE(readMqttOptions(invocation, options, error)) << error;
    unsetenv(mqttPasswordVariable);
    EXPECT_EQ(options.password, "from-env");
}

TEST(MqttOptions, APasswordFileOthersMayReadIsWarnedAbout) {
    TempFolder folder;
    const std::string path = folder / "password";
    std::ofstream(path) << "s3cret\n";
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    Invocation invocation{io, {}, {}, {}, {}};
    invocation.options = {
        {"--mqtt", "mqtt://broker"}, {"--mqtt-user", "van"}, {"--mqtt-password-file", path}};
    for (const auto mode : {std::filesystem::perms(0644), std::filesystem::perms(0600)}) {
        std::filesystem::permissions(path, mode);
        MqttOptions options;
        std::string error;
        ASSERT_TRUE(readMqttOptions(invocation, options, error)) << error;
        EXPECT_EQ(options.password, "s3cret");
        if (mode == std::filesystem::perms(0644)) {
            EXPECT_NE(options.passwordFileWarning.find("can be read by every user"),
                      std::string::npos)
                << options.passwordFileWarning;
        } else {
            EXPECT_EQ(options.passwordFileWarning, "");
        }
    }
}
