#pragma once

#include "SupplySession.h"

#include <ostream>
#include <vector>

// The parameters that bound one quantity from below and above: the ignition
// limits, the three rails' limits and the temperature limits.
struct LimitPair {
    int lowRow; // row numbers in the parameter table
    int highRow;
};
const std::vector<LimitPair>& limitPairs();

// After rows were written: for each pair that one of them belongs to, reads
// both values from the supply and warns on err when the lower limit is above
// the upper one. The supply takes such values as they are; this only says so.
// Returns the outcome of the reads (ok when nothing needed reading).
Outcome warnOfCrossedLimits(SupplySession& session, const std::vector<int>& writtenRows,
                            std::ostream& err);
