#pragma once

#include "ParamTable.h"

#include <nlohmann/json.hpp>

#include <string>

// One parameter's value as read from the supply.
struct ParamValueLine {
    int row;          // row number in the parameter table
    unsigned char b1; // value bytes as the reply carries them
    unsigned char b2; // (0 for one-byte rows)
    ScaleSet scales;  // of the supply it was read from
};

// The value as the programmer shows it (formatParamValue) with its unit, in UTF-8.
std::string paramValueWithUnit(const ParamValueLine& line);

// "  16  PWRSW "push-down" time              3010 [ms]"
std::string paramValueText(const ParamValueLine& line);

// {"index", "name", "slug", "value", "unit", "raw"}; raw in hexadecimal, high byte first.
nlohmann::json paramValueJson(const ParamValueLine& line);

// The value bytes in hexadecimal, two digits each, high byte first: "012D", "55".
std::string rawHex(const ParamValueLine& line);
