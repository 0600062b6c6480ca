#pragma once

#include "ParamTable.h"

#include <string>

// A value typed on zephractl's command line, read strictly: the whole text
// must be one number of the row's kind, written with a decimal point (a whole
// number for rows without decimals), or hh:mm:ss or Never for times. The
// programmer keeps its own, lenient reading of its value field.
struct TypedValue {
    unsigned char high = 0; // the value bytes of the write; high is 0 for one-byte rows
    unsigned char low = 0;
    bool clamped = false; // the number lay outside the row's range and was brought into it
};

// Converts text for the row's current scale set, rounding as the programmer
// does. False, with what is wrong and what is accepted in problem, when the
// text is not a complete value of the row's kind.
bool readTypedValue(const ParamInfo& row, const std::string& text, TypedValue& value,
                    std::string& problem);
