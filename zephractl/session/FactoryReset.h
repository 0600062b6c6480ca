#pragma once

#include "TypedValue.h"

#include <string>

// The factory reset: the table's command row, written as `zephractl reset`
// writes it (whatever value text), never read back.
inline constexpr int factoryResetRow = 46;
TypedValue factoryResetValue();
// "Factory reset sent. DESCRIPTION."
std::string factoryResetSentLine();
