#include "HostCheck.h"

#include <gtest/gtest.h>

TEST(HostCheck, AnswersIpLiteralsLocalhostAndAllowedNamesOnly) {
    const std::vector<std::string> allowed = {"carpc.local", "van"};
    struct Case {
        const char* host;
        bool answered;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:9790", true},
        {"192.168.4.1:9790", true},
        {"[::1]:9790", true},
        {"[fe80::1]", true},
        {"localhost", true},
        {"LOCALHOST:9790", true},
        {"localhost.:9790", true},
        {"carpc.local:9790", true},
        {"CarPC.Local", true},
        {"van", true},
        {"attacker.example", false},
        {"attacker.example:9790", false},
        {"127.0.0.1.attacker.example", false},
        {"localhost.attacker.example", false},
        {"carpc.local.evil", false},
        {"1.2.3", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[zz]:80", false},
        {"127.0.0.1:port", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostAllowed(c.host, allowed), c.answered) << c.host;
    EXPECT_FALSE(hostAllowed("carpc.local", {})) << "names only when given";

    std::string name, error;
    EXPECT_TRUE(parseAllowedHost("CarPC.local.", name, error));
    EXPECT_EQ(name, "carpc.local");
    for (const char* bad : {"", "a b", "-x", "x/y", "[::1]", "host:80"}) {
        EXPECT_FALSE(parseAllowedHost(bad, name, error)) << bad;
        EXPECT_NE(error.find("host name"), std::string::npos) << bad;
    }
}
