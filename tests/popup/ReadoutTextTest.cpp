/*
 * Pins the texts that readoutTexts lays out for the popup: how a voltage and a temperature are
 * written, and which text stands where and in which style. The entries are checked by index, so
 * their order counts: a label comes before its value, and the three rail values follow one label.
 */
#include "PopupReading.h"
#include "ReadoutText.h"

#include <gtest/gtest.h>

TEST(ReadoutText, VoltsWithTwoDecimals) {
    // Halves are rounded away from zero: 1.125 is exact in a float and gives 1.13, and -1.125
    // gives -1.13. A small negative value keeps its sign, as in -0.00V.
    const std::pair<float, const char*> cases[] = {
        {13.8f, "13.80V"},   {-1.5f, "-1.50V"},   {0.0f, "0.00V"},      {1.125f, "1.13V"},
        {-1.125f, "-1.13V"}, {0.375f, "0.38V"},   {11.2345f, "11.23V"}, {15.52f, "15.52V"},
        {-0.001f, "-0.00V"}, {255.0f, "255.00V"},
    };
    for (const auto& [volts, text] : cases)
        EXPECT_EQ(voltsText(volts), text) << volts;
}

TEST(ReadoutText, TemperatureWithTheSingleByteDegreeSign) {
    // The literal is split before the C, which would otherwise be read as a further hex digit of
    // the escape.
    EXPECT_EQ(temperatureText(-5), "-5\xB0"
                                   "C");
    EXPECT_EQ(temperatureText(-128), "-128\xB0"
                                     "C");
    EXPECT_EQ(temperatureText(127), "127\xB0"
                                    "C");
    // The digit, the degree byte and the C make 3; a degree sign of two bytes would give 4.
    EXPECT_EQ(temperatureText(0).size(), 3u);
}

TEST(ReadoutText, TenTextsInDrawingOrder) {
    SkinLayout skin = builtInSkin();
    auto texts = readoutTexts(skin, popupReading(13.8f, 12.5f, 3.3f, 5.0f, 12.0f, 41));
    const char* expected[] = {"V(in):",
                              "13.80V",
                              "V(ign):",
                              "12.50V",
                              "Rails:",
                              "3.30V",
                              "5.00V",
                              "12.00V",
                              "Temperature:",
                              "41\xB0"
                              "C"};
    const SkinPoint positions[] = {{58, 2},  {95, 2},   {135, 2},  {175, 2},  {58, 17},
                                   {95, 17}, {135, 17}, {175, 17}, {120, 32}, {150, 32}};
    using enum TextStyle;
    const TextStyle styles[] = {label, value, label, value, label,
                                value, value, value, label, value};
    for (int i = 0; i < readoutTextCount; ++i) {
        EXPECT_EQ(texts[i].text, expected[i]) << i;
        EXPECT_EQ(texts[i].position, positions[i]) << i;
        EXPECT_EQ(texts[i].style, styles[i]) << i;
    }
}
