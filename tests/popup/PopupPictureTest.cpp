/*
 * Pins when popupNeedsRepaint asks for a new painting: when nothing was painted before, or when
 * the picture painted last differs in something shown. A helper builds complete pictures from a
 * reading, so a test compares the picture of one state with that of another. The listed changes
 * are tried one by one, so a field left out of the comparison shows up by its name.
 */
#include "PopupPicture.h"
#include "PopupReading.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {
PopupPicture picture(const StatusReading& reading) {
    PopupPicture shown;
    shown.texts = readoutTexts(builtInSkin(), reading);
    shown.skinLoads = 1;
    shown.transparency = 50;
    shown.width = 230;
    shown.height = 50;
    return shown;
}
const StatusReading resting = popupReading(13.8f, 12.5f, 3.3f, 5.0f, 12.0f, 41);
} // namespace

TEST(PopupPicture, NothingPaintedYetOrTheSamePicture) {
    EXPECT_TRUE(popupNeedsRepaint(std::nullopt, picture(resting)));
    EXPECT_FALSE(popupNeedsRepaint(picture(resting), picture(resting)));
    // A change below the shown hundredth draws the same texts.
    StatusReading tiny = resting;
    // 13.801 is still written as 13.80V, so the comparison has to work on the drawn texts and not
    // on the raw reading.
    tiny.inputVoltage += 0.001f;
    EXPECT_FALSE(popupNeedsRepaint(picture(resting), picture(tiny)));
}

TEST(PopupPicture, AnyChangeOfWhatIsShownRepaints) {
    const std::pair<const char*, std::function<void(PopupPicture&)>> changes[] = {
        {"input voltage",
         [](PopupPicture& p) { p = picture(popupReading(13.9f, 12.5f, 3.3f, 5.0f, 12.0f, 41)); }},
        {"12 V rail",
         [](PopupPicture& p) { p = picture(popupReading(13.8f, 12.5f, 3.3f, 5.0f, 11.9f, 41)); }},
        {"temperature",
         [](PopupPicture& p) { p = picture(popupReading(13.8f, 12.5f, 3.3f, 5.0f, 12.0f, 42)); }},
        {"a label", [](PopupPicture& p) { p.texts[0].text = "Vin:"; }},
        {"a position", [](PopupPicture& p) { p.texts[9].position.x += 1; }},
        {"the skin", [](PopupPicture& p) { ++p.skinLoads; }},
        {"the transparency", [](PopupPicture& p) { p.transparency = 60; }},
        {"the width", [](PopupPicture& p) { p.width += 1; }},
        {"the height", [](PopupPicture& p) { p.height -= 1; }},
        {"the background", [](PopupPicture& p) { p.docked = true; }},
    };
    for (const auto& [what, change] : changes) {
        // Rebuilt in each pass; otherwise the first change would stay in the picture and let the
        // later entries pass unnoticed.
        PopupPicture now = picture(resting);
        change(now);
        EXPECT_TRUE(popupNeedsRepaint(picture(resting), now)) << what;
    }
}
