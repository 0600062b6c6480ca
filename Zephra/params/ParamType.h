#pragma once

#include <cstdint>

// How a parameter's raw value is shown and entered. The codes are the ones the
// parameter table stores; there is no code 4.
enum class ParamType : int32_t {
    Unsigned = 1, // unsigned integer, shown as a decimal integer
    Real = 2,     // unsigned integer, shown scaled with two decimals
    Clock = 3,    // seconds shown as hh:mm:ss; 65535 means "Never"
    Signed = 5,   // two's-complement integer, shown with its sign
    Action = 6,   // no value: writing it triggers a command; shown as "-"
};
