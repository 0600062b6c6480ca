#include "WebSessions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

constexpr std::int64_t minute = 60 * 1000;
constexpr std::int64_t hour = 60 * minute;

bool isHex128(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(WebSessions, ANewSessionHasA128BitIdAndAnotherToken) {
    WebSessions sessions;
    std::set<std::string> seen;
    for (int k = 0; k < 20; ++k) {
        const auto session = sessions.create(0);
        ASSERT_TRUE(session);
        EXPECT_TRUE(isHex128(session->id)) << session->id;
        EXPECT_TRUE(isHex128(session->csrfToken)) << session->csrfToken;
        EXPECT_TRUE(seen.insert(session->id).second);
        EXPECT_TRUE(seen.insert(session->csrfToken).second);
    }
}

TEST(WebSessions, OnlyTheExactIdFindsASession) {
    WebSessions sessions;
    const auto session = sessions.create(0);
    ASSERT_TRUE(session);
    const auto found = sessions.find(session->id, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->csrfToken, session->csrfToken);

    std::string oneDigitOff = session->id;
    oneDigitOff.back() = oneDigitOff.back() == '0' ? '1' : '0';
    for (const std::string& id : {oneDigitOff, session->id.substr(0, 31), session->id + "0",
                                  session->csrfToken, std::string(), std::string(32, '0')})
        EXPECT_FALSE(sessions.find(id, 1)) << id;
}

TEST(WebSessions, EndsAfterHalfAnHourUnusedAndFindingIsNoUse) {
    WebSessions sessions;
    const std::string looked = sessions.create(0)->id;
    EXPECT_TRUE(sessions.find(looked, 20 * minute));
    EXPECT_FALSE(sessions.find(looked, 30 * minute)) << "finding is no use";

    const std::string used = sessions.create(30 * minute)->id;
    sessions.touch(used, 50 * minute);
    EXPECT_TRUE(sessions.find(used, 80 * minute - 1));
    EXPECT_FALSE(sessions.find(used, 80 * minute));
    sessions.touch(used, 80 * minute);
    EXPECT_FALSE(sessions.find(used, 80 * minute + 1)) << "an ended session stays ended";
    EXPECT_EQ(sessions.live(80 * minute), 0u);
}

TEST(WebSessions, EndsTwelveHoursAfterTheLoginHoweverMuchItIsUsed) {
    WebSessions sessions;
    const std::string id = sessions.create(0)->id;
    for (std::int64_t at = 20 * minute; at < 12 * hour; at += 20 * minute)
        sessions.touch(id, at);
    EXPECT_TRUE(sessions.find(id, 12 * hour - 1));
    EXPECT_FALSE(sessions.find(id, 12 * hour));
}

TEST(WebSessions, LogoutEndsThatSessionAlone) {
    WebSessions sessions;
    const std::string mine = sessions.create(0)->id;
    const std::string other = sessions.create(0)->id;
    EXPECT_TRUE(sessions.end(mine));
    EXPECT_FALSE(sessions.find(mine, 1));
    EXPECT_FALSE(sessions.end(mine));
    EXPECT_TRUE(sessions.find(other, 1));
    sessions.endAll();
    EXPECT_FALSE(sessions.find(other, 1));
}

TEST(WebSessions, BeyondTheCapTheSessionUnusedLongestEnds) {
    WebSessions sessions;
    const std::size_t cap = sessions.limits().maxSessions;
    EXPECT_EQ(cap, 64u);
    std::vector<std::string> ids;
    for (std::size_t k = 0; k < cap; ++k)
        ids.push_back(sessions.create(static_cast<std::int64_t>(k))->id);
    sessions.touch(ids[0], 100); // now ids[1] is unused longest
    const std::string newest = sessions.create(101)->id;
    EXPECT_EQ(sessions.live(102), cap);
    EXPECT_TRUE(sessions.find(ids[0], 102));
    EXPECT_FALSE(sessions.find(ids[1], 102));
    EXPECT_TRUE(sessions.find(ids[2], 102));
    EXPECT_TRUE(sessions.find(newest, 102));
}

TEST(WebSessions, SecretsMatchOnlyInFull) {
    const struct {
        const char* expected;
        const char* given;
        bool matches;
    } cases[] = {
        {"0123456789abcdef", "0123456789abcdef", true},
        {"0123456789abcdef", "0123456789abcdee", false},
        {"0123456789abcdef", "1123456789abcdef", false},
        {"0123456789abcdef", "0123456789abcde", false},
        {"0123456789abcdef", "0123456789abcdef0", false},
        {"0123456789abcdef", "", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(secretMatches(c.expected, c.given), c.matches) << c.expected << " " << c.given;
}

} // namespace
