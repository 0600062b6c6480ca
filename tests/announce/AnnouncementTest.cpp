/*
 * Checks three layers of the announcement code with plain values: which hosts count as loopback,
 * how the instance name is built and cut, and which services a pair of listeners yields. The
 * layers build on each other, since a plan carries the name and leaves out listeners that only
 * loopback can reach. The tables hold one case per row, and a failed check prints its host or
 * description.
 */
#include "Announcement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Announcement, LoopbackHosts) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.3.9", true},
        {"localhost", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},
        {"::", false},
        {"10.0.0.1", false},
        {"128.0.0.1", false},
        {"fe80::1", false},
        {"::ffff:10.0.0.1", false},
        {"::2", false},
        {"carpc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(Announcement, NameSaysWhatAndWhere) {
    EXPECT_EQ(announcementName("carpc", ""), "Zephra on carpc");
    EXPECT_EQ(announcementName("carpc", "campervan"), "Zephra on campervan");
    // 63 bytes at most, and a two-byte character across the limit is left out whole.
    const std::string longHost(52, 'h');
    // "Zephra on " takes 10 bytes and the host 52, so x is byte 63 and still fits, while y is
    // dropped.
    EXPECT_EQ(announcementName(longHost + "xy", ""), "Zephra on " + longHost + "x");
    const std::string name = announcementName(longHost + "x\xc3\xa9", "");
    EXPECT_EQ(name, "Zephra on " + longHost + "x");
    EXPECT_LE(announcementName(std::string(200, 'a'), "").size(), maxInstanceNameBytes);
}

TEST(Announcement, ServicesOfListenersBeyondLoopback) {
    const std::vector<std::string> nutTxt = {"txtvers=1", "protovers=1.0.0", "device_list=van"};
    const struct {
        const char* what;
        AnnouncedListener http;
        AnnouncedListener nut;
        // Expected types in plan order; empty when nothing is to be announced, as with port 0 even
        // on [::].
        std::vector<std::string> types;
    } cases[] = {
        {"both on every network",
         {"0.0.0.0", 9790},
         {"0.0.0.0", 3493},
         {"_http._tcp", "_nut._tcp", "_upsd._tcp"}},
        {"page on an address, NUT on loopback",
         {"192.168.1.5", 9790},
         {"127.0.0.1", 3493},
         {"_http._tcp"}},
        {"page on loopback, NUT on IPv6",
         {"localhost", 9790},
         {"::", 3493},
         {"_nut._tcp", "_upsd._tcp"}},
        {"no HTTP (--listen none), NUT on every network",
         {"", 0},
         {"0.0.0.0", 3493},
         {"_nut._tcp", "_upsd._tcp"}},
        {"both on loopback", {"127.0.0.1", 9790}, {"::1", 3493}, {}},
        {"page only, no NUT", {"[::]", 0}, {"", 0}, {}},
    };
    for (const auto& c : cases) {
        const Announcement plan = planAnnouncement({"carpc", "", c.http, c.nut, "van"});
        EXPECT_EQ(plan.name, "Zephra on carpc") << c.what;
        std::vector<std::string> types;
        for (const AnnouncedService& service : plan.services) {
            types.push_back(service.type);
            // Both NUT types must carry the host and port of the one NUT listener.
            const AnnouncedListener& listener = service.type == "_http._tcp" ? c.http : c.nut;
            EXPECT_EQ(service.host, listener.host) << c.what << ' ' << service.type;
            EXPECT_EQ(service.port, listener.port) << c.what << ' ' << service.type;
            EXPECT_EQ(service.txt,
                      service.type == "_http._tcp" ? std::vector<std::string>{"path=/"} : nutTxt)
                << c.what << ' ' << service.type;
        }
        // Compares count and order too, and catches a plan without services, for which the loop
        // above checks nothing.
        EXPECT_EQ(types, c.types) << c.what;
    }
}
