#pragma once

// What a parameter can hold, as the programmer shows it: the ends of its
// range, its step and its group, from the value conversions so that no list
// of them can drift from the table.
#include "ParamTable.h"

#include <string>

// The lowest and highest value a parameter can hold, as the programmer shows
// them; the programmer clamps a value typed outside them to the nearer end.
// Clock rows also have a value without a timeout ("Never"); Action rows none.
struct ParamRange {
    std::string lowest;
    std::string highest;
    std::string noTimeout;
};
ParamRange paramRange(const ParamInfo& row);

// The smallest change of a stored value, in the row's display unit.
std::string paramStep(const ParamInfo& row);

// The groups of the parameter reference: the voltages (whose factors differ
// between the scale sets), the other values, and the commands (Action rows).
enum class ParamGroup { voltages, timesCountsTemperatures, commands };
ParamGroup paramGroup(int row);
// "Voltages", "Times, counts and temperatures", "Commands".
const char* paramGroupTitle(ParamGroup group);
