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

    // This machine's own names are answered like --allow-host names.
    const auto own = ownHostNames("van17", "van17.lan");
    for (const char* host : {"van17:9790", "VAN17.local:9790", "van17.lan", "van17.lan.:9790"})
        EXPECT_TRUE(hostAllowed(host, own)) << host;
    for (const char* host : {"van17.attacker.example", "van17.local.evil", "van1", "lan"})
        EXPECT_FALSE(hostAllowed(host, own)) << host;

    std::string name, error;
    EXPECT_TRUE(parseAllowedHost("CarPC.local.", name, error));
    EXPECT_EQ(name, "carpc.local");
    for (const char* bad : {"", "a b", "-x", "x/y", "[::1]", "host:80"}) {
        EXPECT_FALSE(parseAllowedHost(bad, name, error)) << bad;
        EXPECT_NE(error.find("host name"), std::string::npos) << bad;
    }
}

TEST(HostCheck, OwnNamesAreTheHostNameItsLabelMdnsAndItsFullName) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* hostName;
        const char* fullName; // what the resolver gives for it
        Names names;
    };
    const Case cases[] = {
        {"carpc", "", {"carpc", "carpc.local"}},
        {"CarPC", "carpc", {"carpc", "carpc.local"}},
        {"van17", "van17.lan", {"van17", "van17.local", "van17.lan"}},
        {"van17", "VAN17.Home.Arpa.", {"van17", "van17.local", "van17.home.arpa"}},
        {"van17.lan", "van17.lan", {"van17.lan", "van17", "van17.local"}},
        // A full name that is not this host's name is not taken.
        {"van17", "mirror.example.org", {"van17", "van17.local"}},
        {"van17", "van170.lan", {"van17", "van17.local"}},
        {"", "x.lan", {}},
        {"bad name", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ownHostNames(c.hostName, c.fullName), c.names) << c.hostName << " " << c.fullName;
    const Names here = thisMachinesHostNames();
    ASSERT_FALSE(here.empty()) << "this machine has a host name";
    EXPECT_TRUE(hostAllowed(here.front() + ":9790", here));
}
