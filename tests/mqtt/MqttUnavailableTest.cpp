// The Windows build has no libmosquitto: --mqtt is refused with the reason,
// never ignored.
#include "Cli.h"
#include "ExitCodes.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(MqttUnavailable, RefusesMqttWithTheReason) {
    std::ostringstream out, err;
    std::istringstream in;
    CliIo io{out, err, in, false};
    EXPECT_EQ(runCli({"serve", "--listen", "none", "--mqtt", "mqtt://127.0.0.1:1883"}, io),
              exitUsage);
    EXPECT_NE(err.str().find("this build of zephractl has no MQTT"), std::string::npos)
        << err.str();
    EXPECT_TRUE(out.str().empty());
}
