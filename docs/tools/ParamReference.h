#pragma once

// The parameter reference of the user guide (docs/parameters.md), made from the
// programmer's parameter table and value conversions so that it cannot drift.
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

// The whole reference as Markdown in UTF-8, for both scale sets. Leaves the
// table in the scale set it found.
std::string parameterReferenceMarkdown();
