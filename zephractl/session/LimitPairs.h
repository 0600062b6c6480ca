#pragma once

#include "ParamListing.h"

#include <string>
#include <vector>

// The parameters that bound one quantity from below and above: the ignition
// limits, the three rails' limits and the temperature limits.
struct LimitPair {
    int lowRow; // row numbers in the parameter table
    int highRow;
};
const std::vector<LimitPair>& limitPairs();

// The pairs that one of writtenRows belongs to.
std::vector<LimitPair> touchedLimitPairs(const std::vector<int>& writtenRows);

// When the lower limit is above the upper one: "LOW (X) is now above HIGH (Y);
// the supply keeps both as they are.", or for values not written yet "LOW (X)
// would be above HIGH (Y); the supply would keep both as they are." Empty
// otherwise. The supply takes such values as they are; this only says so.
std::string crossedLimitWarning(const ParamValueLine& low, const ParamValueLine& high,
                                bool predicted = false);
