/*
 * Turns the plain values of a status reading into display strings, each built from the arguments
 * alone and returned by value.
 */
#include "StatusTexts.h"
#include "DecimalText.h"

#include <cstdio>

std::string voltageText(float volts) {
    return formatTwoDecimals(volts);
}

std::string flagText(unsigned char flags) {
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit) {
        // The mask moves right as the index grows: flags 0x01 matches only at bit 7, giving
        // 00000001.
        if (flags & (0x80 >> bit))
            text[bit] = '1';
    }
    return text;
}

std::string twoDigitText(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string captionText(const StatusReading& reading) {
    char caption[64];
    std::snprintf(caption, sizeof caption, "Zephra ver: %d.%d mode: %02d", reading.firmwareMajor,
                  reading.firmwareMinor, int{reading.mode});
    return caption;
}
