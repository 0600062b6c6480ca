// The example skin of docs/writing-skins.md, as a user would save it, loads
// completely through the tray monitor's skin loader and means what the
// text around it says.
#include "ProfileStore.h"
#include "ScratchDirectory.h"
#include "SkinLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// Stands in for stored settings: a key never written reads as the caller's default, and a written
// one stays in the public map, where the test can look at it afterwards.
class SettingsInMemory : public ProfileStore {
public:
    int readInt(const char* key, int defaultValue) override {
        auto found = values.find(key);
        return found == values.end() ? defaultValue : found->second;
    }
    void writeInt(const char* key, int value) override { values[key] = value; }

    std::map<std::string, int> values;
};

// The fenced block after the marker "<!-- example skin: <file> -->".
std::string exampleSkin(const std::string& document, const std::string& file) {
    // The match is exact: the marker, one line feed, then a bare fence. A language name after the
    // fence or a carriage return before the line feed makes the result empty.
    const std::string marker = "<!-- example skin: " + file + " -->\n```\n";
    size_t start = document.find(marker);
    if (start == std::string::npos)
        return {};
    start += marker.size();
    size_t end = document.find("```", start);
    // The last line break before the closing fence belongs to the skin; a block that is never
    // closed counts as no block.
    return end == std::string::npos ? std::string() : document.substr(start, end - start);
}

} // namespace

TEST(ExampleSkin, LoadsCompletelyAsTheGuideDescribesIt) {
    std::ifstream guide(ZEPHRA_SKIN_GUIDE, std::ios::binary);
    ASSERT_TRUE(guide) << ZEPHRA_SKIN_GUIDE;
    const std::string text{std::istreambuf_iterator<char>(guide), std::istreambuf_iterator<char>()};
    const std::string skin = exampleSkin(text, "skin3.qbs");
    ASSERT_FALSE(skin.empty()) << "no example skin in " << ZEPHRA_SKIN_GUIDE;

    // The 3 in the file name is the number asked of the loader below.
    ScratchDirectory folder;
    folder.write("skin3.qbs", skin);
    SettingsInMemory settings;
    SkinLayout layout;
    ASSERT_TRUE(loadSkinLayout(3, settings, layout));
    // Had the loader stored nothing, the map's [] would insert 0 here, so the check still fails.
    EXPECT_EQ(settings.values["Skin"], 3);

    EXPECT_EQ(layout.name, "Night");
    EXPECT_EQ(layout.cornerBitmap, "night1.bmp");
    EXPECT_EQ(layout.floatingBitmap, "night2.bmp");
    EXPECT_FALSE(layout.rightAlign);
    EXPECT_EQ(layout.labelColour, 0x00FFFFFFu);
    EXPECT_EQ(layout.valueColour, 0x0090EE90u); // light green, 0x00BBGGRR
    EXPECT_EQ(layout.valueFont.face, "Tahoma");
    EXPECT_GT(layout.valueFont.weight, 0); // bold
    EXPECT_EQ(layout.vinLabel, "Battery");
    EXPECT_EQ(layout.v3Pos, (SkinPoint{60, 19}));
    EXPECT_EQ(layout.v5Pos, (SkinPoint{104, 19}));
    EXPECT_EQ(layout.v12Pos, (SkinPoint{148, 19}));
}
