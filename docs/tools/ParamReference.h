#pragma once

// The parameter reference of the user guide (docs/parameters.md), made from the
// programmer's parameter table and value conversions so that it cannot drift.
#include "ParamRange.h"
#include "ParamTable.h"

#include <string>

// The whole reference as Markdown in UTF-8, for both scale sets. Leaves the
// table in the scale set it found.
std::string parameterReferenceMarkdown();
