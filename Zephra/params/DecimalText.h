#pragma once

#include <string>

// The value written like "%.2f", except that a value lying exactly halfway
// between two hundredths rounds away from zero (1.125f gives "1.13"). The C
// libraries differ on such halves, so the rounding is done here, exactly.
std::string formatTwoDecimals(float value);
