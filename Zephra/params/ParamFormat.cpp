#include "ParamValue.h"
#include "DecimalText.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr long clockNever = 65535;

long rawValue(const ParamInfo& row, unsigned char b1, unsigned char b2) {
    const long first = row.type == ParamType::Signed ? static_cast<signed char>(b1) : b1;
    return row.size == 1 ? first : first * 256 + b2;
}

// Integer part (toward zero) of a scaled value, kept inside the range of long long.
long long integerPart(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.0e18)
        return 9000000000000000000LL;
    if (value <= -9.0e18)
        return -9000000000000000000LL;
    return static_cast<long long>(value);
}

std::string clockText(long long seconds) {
    if (seconds == clockNever)
        return "Never";
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buffer;
}
} // namespace

std::string formatParamValue(const ParamInfo& row, unsigned char b1, unsigned char b2) {
    const double scaled = static_cast<double>(rawValue(row, b1, b2)) * row.factor;
    switch (row.type) {
    case ParamType::Unsigned:
    case ParamType::Signed:
        return std::to_string(integerPart(scaled));
    case ParamType::Real:
        return formatTwoDecimals(static_cast<float>(scaled));
    case ParamType::Clock:
        return clockText(integerPart(scaled));
    case ParamType::Action:
        return "-";
    }
    return "";
}

double paramNumber(const ParamInfo& row, unsigned char b1, unsigned char b2) {
    const double scaled = static_cast<double>(rawValue(row, b1, b2)) * row.factor;
    switch (row.type) {
    case ParamType::Unsigned:
    case ParamType::Signed:
    case ParamType::Clock:
        return static_cast<double>(integerPart(scaled));
    case ParamType::Real:
        // Rounded as the text is: the float's hundredths, halves away from zero.
        return std::round(static_cast<double>(static_cast<float>(scaled)) * 100.0) / 100.0;
    case ParamType::Action:
        return 0;
    }
    return 0;
}
