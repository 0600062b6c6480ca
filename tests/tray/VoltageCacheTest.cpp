#include "VoltageCache.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// The ten entries as the tray icon holds them.
struct Cache {
    std::array<float, voltageCacheSize> keys;
    std::array<bool, voltageCacheSize> filled{};

    Cache() { keys.fill(-1.0f); }

    VoltageCacheChoice choose(float volts) const {
        return chooseVoltageCacheEntry(keys, filled, volts);
    }
    // What the icon does: a miss stores the value in the chosen entry.
    VoltageCacheChoice show(float volts) {
        const auto choice = choose(volts);
        if (!choice.hit) {
            keys[choice.entry] = volts;
            filled[choice.entry] = true;
        }
        return choice;
    }
};

} // namespace

TEST(VoltageCache, FirstEmptyEntriesFillInOrderAndRepeatsHit) {
    Cache cache;
    for (int i = 0; i < voltageCacheSize; ++i) {
        const auto choice = cache.show(12.0f + 0.1f * static_cast<float>(i));
        EXPECT_FALSE(choice.hit);
        EXPECT_EQ(choice.entry, i);
    }
    const auto again = cache.show(12.0f + 0.1f * 3.0f);
    EXPECT_TRUE(again.hit);
    EXPECT_EQ(again.entry, 3);
}

TEST(VoltageCache, HitIsExactFloatEquality) {
    Cache cache;
    cache.show(12.3f);
    EXPECT_FALSE(cache.choose(std::nextafter(12.3f, 13.0f)).hit);
    EXPECT_TRUE(cache.choose(12.3f).hit);
}

TEST(VoltageCache, EmptyEntryIsUsedEvenWhenItsKeyMatches) {
    Cache cache;
    cache.show(5.0f); // entry 0
    // Entry 1 is empty with its initial key -1.0: no hit, it is drawn into.
    const auto choice = cache.choose(-1.0f);
    EXPECT_FALSE(choice.hit);
    EXPECT_EQ(choice.entry, 1);
}

TEST(VoltageCache, HitBeyondAnEmptyEntryStillHits) {
    Cache cache;
    cache.keys[4] = 7.5f;
    cache.filled[4] = true;
    const auto choice = cache.choose(7.5f);
    EXPECT_TRUE(choice.hit);
    EXPECT_EQ(choice.entry, 4);
}

TEST(VoltageCache, EleventhValueReplacesTheFarthestEntry) {
    const struct {
        std::array<float, voltageCacheSize> keys;
        float volts;
        int entry;
    } cases[] = {
        // 12.0 is farthest from 0.5 among these.
        {{1, 2, 3, 4, 5, 6, 7, 12, 8, 9}, 0.5f, 7},
        // Ties go to the first farthest entry: 2 and 22 are both 10 from 12.
        {{11, 2, 13, 22, 10, 12.5f, 11.5f, 14, 9, 10.5f}, 12.0f, 1},
        // -1.0 counts as 1.0: from 1.0 it is the nearest, 14.0 the farthest.
        {{-1, 12, 13, 14, 12.5f, 13.5f, 11, 11.5f, 10, 10.5f}, 1.0f, 3},
        // Distance compares magnitudes: -14 counts as 14, nearest to 13.9.
        {{-14, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 13.9f, 1},
        // -1.0 as the farthest: a value above every other key.
        {{-1, 12, 13, 14, 12.5f, 13.5f, 11, 11.5f, 10, 10.5f}, 20.0f, 0},
    };
    for (const auto& c : cases) {
        Cache cache;
        cache.keys = c.keys;
        cache.filled.fill(true);
        const auto choice = cache.choose(c.volts);
        EXPECT_FALSE(choice.hit);
        EXPECT_EQ(choice.entry, c.entry) << c.volts;
    }
}

TEST(VoltageCache, NoEntryFartherThanZeroFallsBackToTheFirst) {
    Cache cache;
    cache.keys.fill(3.0f);
    cache.filled.fill(true);
    // -3.0 has distance 0 from every key but matches none.
    EXPECT_EQ(cache.choose(-3.0f).entry, 0);
    EXPECT_FALSE(cache.choose(-3.0f).hit);
    // A NaN matches nothing and is farther from nothing.
    const auto nan = cache.choose(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(nan.hit);
    EXPECT_EQ(nan.entry, 0);
}

TEST(VoltageCache, DistanceIsComputedInFloat) {
    // 2^24 - 0.5 and 2^24 - 0.25 both round to 2^24 in float: a tie, so the
    // first of the two entries is the farthest. In double the second would be.
    Cache cache;
    cache.keys.fill(16777200.0f);
    cache.filled.fill(true);
    cache.keys[2] = 0.5f;
    cache.keys[3] = 0.25f;
    EXPECT_EQ(cache.choose(16777216.0f).entry, 2);
}
