#pragma once

#include "ParamListing.h"
#include "SupplySession.h"

#include <ostream>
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
// the supply keeps both as they are." Empty otherwise.
std::string crossedLimitWarning(const ParamValueLine& low, const ParamValueLine& high);

// After rows were written: for each pair that one of them belongs to, reads
// both values from the supply and warns on err when the lower limit is above
// the upper one. The supply takes such values as they are; this only says so.
// Returns the outcome of the reads (ok when nothing needed reading).
Outcome warnOfCrossedLimits(SupplySession& session, const std::vector<int>& writtenRows,
                            std::ostream& err);
