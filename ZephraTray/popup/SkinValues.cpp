/*
 * Converts the texts of a skin line into numbers, colours and fonts without an error result: text
 * without leading digits counts as 0, and numbers out of range stop at the limits of int.
 */
#include "SkinValues.h"

#include <climits>
#include <cstring>

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
} // namespace

int parseSkinNumber(const char* value) {
    const char* p = value;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Capping after each digit keeps the sum from overflowing; the cap is one above INT_MAX so
        // that INT_MIN can still be reached.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            magnitude = static_cast<long long>(INT_MAX) + 1;
    }
    long long number = negative ? -magnitude : magnitude;
    if (number > INT_MAX)
        return INT_MAX;
    return static_cast<int>(number);
}

uint32_t skinColour(int red, int green, int blue) {
    // Only the low eight bits count: 256 becomes 0 and -1 becomes 255.
    auto low8 = [](int channel) { return static_cast<uint32_t>(channel) & 0xFFu; };
    return low8(red) | low8(green) << 8 | low8(blue) << 16;
}

SkinFont skinFont(const char* face, const char* bold, const char* italic, const char* height) {
    SkinFont font;
    size_t length = strnlen(face, maxFaceNameLength);
    font.face.assign(face, length);
    font.weight = parseSkinNumber(bold) != 0 ? boldWeight : 0;
    font.italic = parseSkinNumber(italic) != 0;
    int pixels = parseSkinNumber(height);
    font.height = pixels > 0 ? pixels : defaultFontHeight;
    return font;
}
