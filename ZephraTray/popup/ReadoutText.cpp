/*
 * Formats a reading into ten texts and pairs each with its place and style from the skin. Painting
 * and the repaint check both go through readoutTexts, so a change of text or order here reaches
 * both.
 */
#include "ReadoutText.h"

#include <cmath>
#include <cstdio>

std::string voltsText(float volts) {
    char text[64];
    double hundredths = static_cast<double>(volts) * 100.0; // exact for every float
    // The bound keeps llround within the range of long long; NaN, infinities and huge values take
    // the plain format instead.
    if (std::isfinite(hundredths) && std::fabs(hundredths) < 1e15) {
        long long cents = std::llround(hundredths);
        long long magnitude = cents < 0 ? -cents : cents;
        // The sign is printed separately because the whole part can lose it: -0.5 gives 50
        // hundredths, split into 0 and 50, and reads -0.50V.
        snprintf(text, sizeof text, "%s%lld.%02lldV", std::signbit(volts) ? "-" : "",
                 magnitude / 100, magnitude % 100);
    } else {
        snprintf(text, sizeof text, "%.02fV", static_cast<double>(volts));
    }
    return text;
}

std::string temperatureText(int8_t celsius) {
    constexpr char degreeSign = '\xB0'; // Windows-1252
    return std::to_string(static_cast<int>(celsius)) + degreeSign + 'C';
}

std::array<ReadoutText, readoutTextCount> readoutTexts(const SkinLayout& skin,
                                                       const StatusReading& reading) {
    using enum TextStyle;
    return {{
        {skin.vinLabel, skin.vinLabelPos, label},
        {voltsText(reading.inputVoltage), skin.vinPos, value},
        {skin.ignLabel, skin.ignLabelPos, label},
        {voltsText(reading.ignitionVoltage), skin.ignPos, value},
        {skin.railsLabel, skin.railsLabelPos, label},
        {voltsText(reading.rail3V3), skin.v3Pos, value},
        {voltsText(reading.rail5V), skin.v5Pos, value},
        {voltsText(reading.rail12V), skin.v12Pos, value},
        {skin.tempLabel, skin.tempLabelPos, label},
        {temperatureText(reading.temperature), skin.tempPos, value},
    }};
}
