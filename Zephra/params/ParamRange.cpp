#include "ParamRange.h"

#include "ParamBytes.h"
#include "ParamValue.h"

#include <charconv>
#include <cstdint>

namespace {

struct ValueBytes {
    unsigned char high = 0;
    unsigned char low = 0;
};

// The text the value field shows for the bytes a write would send.
std::string shownText(const ParamInfo& row, ValueBytes bytes) {
    const ParamBytes value = ParamBytes::ofNumber(row.size, bytes.high, bytes.low);
    return formatParamValue(row, value.first(), value.second());
}

// What the programmer sends for a typed text (clamped into range).
ValueBytes sentBytes(const ParamInfo& row, const std::string& text) {
    ValueBytes bytes;
    parseParamValue(row, text, bytes.high, bytes.low);
    return bytes;
}

ValueBytes rawBytes(unsigned raw) {
    return {static_cast<unsigned char>(raw >> 8), static_cast<unsigned char>(raw & 0xFF)};
}

// The longest time below "Never": the highest raw value whose shown text the
// programmer accepts back as the same value.
std::string longestClockTime(const ParamInfo& row) {
    for (unsigned raw = 0xFFFE; raw > 0; --raw) {
        const std::string text = shownText(row, rawBytes(raw));
        ValueBytes back;
        if (parseParamValue(row, text, back.high, back.low) && back.high == rawBytes(raw).high &&
            back.low == rawBytes(raw).low)
            return text;
    }
    return shownText(row, {});
}

std::string shortestDecimal(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

ParamRange paramRange(const ParamInfo& row) {
    ParamRange range;
    switch (row.type) {
    case ParamType::Unsigned:
    case ParamType::Real:
    case ParamType::Signed:
        range.lowest = shownText(row, sentBytes(row, "-1e9"));
        range.highest = shownText(row, sentBytes(row, "1e9"));
        break;
    case ParamType::Clock:
        range.lowest = shownText(row, sentBytes(row, "00:00:00"));
        range.highest = longestClockTime(row);
        range.noTimeout = shownText(row, sentBytes(row, "Never"));
        break;
    case ParamType::Action:
        break;
    }
    return range;
}

std::string paramStep(const ParamInfo& row) {
    if (row.type == ParamType::Real)
        return shortestDecimal(row.factor);
    if (row.type == ParamType::Action)
        return "";
    return shownText(row, rawBytes(1));
}

ParamGroup paramGroup(int row) {
    const ParamInfo first = paramRow(row, ScaleSet::first);
    if (first.type == ParamType::Action)
        return ParamGroup::commands;
    if (first.factor != paramRow(row, ScaleSet::firmware2).factor)
        return ParamGroup::voltages;
    return ParamGroup::timesCountsTemperatures;
}

const char* paramGroupTitle(ParamGroup group) {
    switch (group) {
    case ParamGroup::voltages:
        return "Voltages";
    case ParamGroup::timesCountsTemperatures:
        return "Times, counts and temperatures";
    case ParamGroup::commands:
        return "Commands";
    }
    return "";
}
