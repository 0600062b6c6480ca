#include "FakeProfileStore.h"
#include "PopupSettings.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PopupSettings, DefaultsOnFirstStart) {
    FakeProfileStore store;
    PopupSettings settings = readPopupSettings(store);
    EXPECT_EQ(settings.transparency, 50);
    EXPECT_TRUE(settings.alwaysOnTop);
    EXPECT_EQ(settings.opacity, 50);
    EXPECT_EQ(settings.x, -1);
    EXPECT_EQ(settings.y, -1);
    EXPECT_EQ(settings.skin, 0);
    EXPECT_EQ(store.reads,
              (std::vector<std::string>{"Transparency", "AlwaysOnTop", "X", "Y", "Skin"}));
    EXPECT_TRUE(store.writes.empty());
}

TEST(PopupSettings, StoredValues) {
    FakeProfileStore store;
    store.values = {{"Transparency", 0}, {"AlwaysOnTop", 0}, {"X", 12}, {"Y", -40}, {"Skin", 3}};
    PopupSettings settings = readPopupSettings(store);
    EXPECT_EQ(settings.transparency, 50); // a stored 0 reads as the default
    EXPECT_FALSE(settings.alwaysOnTop);
    EXPECT_EQ(settings.opacity, 0);
    EXPECT_EQ(settings.x, 12);
    EXPECT_EQ(settings.y, -40);
    EXPECT_EQ(settings.skin, 3);

    store.values = {{"Transparency", 10}, {"AlwaysOnTop", 5}};
    settings = readPopupSettings(store);
    EXPECT_EQ(settings.transparency, 10);
    EXPECT_TRUE(settings.alwaysOnTop);
    EXPECT_EQ(settings.opacity, 10);
}

TEST(PopupSettings, HostileValuesReadSoundly) {
    struct Case {
        int stored;
        int transparency;
    };
    // 1 to 100 as stored (below the slider's 10 only by hand, still a valid,
    // very faint choice); more is held at opaque; 0 and less read as the default.
    for (Case c :
         {Case{1, 1}, Case{9, 9}, Case{10, 10}, Case{100, 100}, Case{101, 100}, Case{5000, 100},
          Case{INT_MAX, 100}, Case{0, 50}, Case{-5, 50}, Case{INT_MIN, 50}}) {
        FakeProfileStore store;
        store.values = {{"Transparency", c.stored}};
        EXPECT_EQ(readPopupSettings(store).transparency, c.transparency) << c.stored;
    }

    FakeProfileStore store;
    store.values = {{"AlwaysOnTop", -5}, {"X", INT_MAX}, {"Y", INT_MIN}, {"Skin", -5}};
    PopupSettings settings = readPopupSettings(store);
    EXPECT_TRUE(settings.alwaysOnTop);
    EXPECT_EQ(settings.x, 32767); // x + width can no longer overflow
    EXPECT_EQ(settings.y, -32767);
    EXPECT_EQ(settings.skin, -5); // no such file: the built-in skin, nothing written
    EXPECT_TRUE(store.writes.empty());
}
