#include "FakeProfileStore.h"
#include "PopupSettings.h"

#include <gtest/gtest.h>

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
