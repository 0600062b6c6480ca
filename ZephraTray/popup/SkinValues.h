#pragma once

#include <cstdint>
#include <string>

// How the values of a skin line read: numbers, flags, colours and font faces.

// A decimal integer: optional leading blanks, optional sign, digits, read up
// to the first character that is not a digit. Anything else reads as 0;
// values beyond the int range stop at its ends.
int parseSkinNumber(const char* value);

// COLORREF layout 0x00BBGGRR; each channel keeps only its low 8 bits.
uint32_t skinColour(int red, int green, int blue);

inline constexpr int maxFaceNameLength = 31;
inline constexpr int defaultFontHeight = 14;
inline constexpr int boldWeight = 700;

// A font as a skin describes it, in the terms of the platform's font record.
struct SkinFont {
    std::string face; // at most maxFaceNameLength characters
    int height = defaultFontHeight;
    int weight = 0; // 0: the default weight; boldWeight when bold
    bool italic = false;

    bool operator==(const SkinFont&) const = default;
};

// A font line's four values; a face name is cut to maxFaceNameLength, a
// height of 0 or below becomes defaultFontHeight.
SkinFont skinFont(const char* face, const char* bold, const char* italic, const char* height);
