#pragma once

#include <cstdint>
#include <string>

// How the supply shows itself on USB: what discovery matches, what the
// simulated and virtual supplies present and every report's length.

inline constexpr uint16_t supplyVendorId = 0x04D8;
// In the order they are searched.
inline constexpr uint16_t supplyProductIds[] = {0x0002, 0xD001};
inline constexpr char supplyManufacturer[] = "TAVRIK INC";
inline constexpr char supplyProduct[] = "ZEPHRA PSU";
// Input and output reports, the report-number byte included.
inline constexpr int supplyReportLength = 24;

// One of the strings above as the USB string descriptor carries it (UTF-16).
inline std::u16string supplyString16(const char* ascii) {
    std::u16string text;
    for (const char* c = ascii; *c != '\0'; ++c)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return text;
}
