#pragma once

#include "ParamBytes.h"
#include "ParamListing.h"
#include "TypedValue.h"

#include <string>

// One setting changed as `zephractl set` changes it: the value read strictly
// (readTypedValue), written, read back and shown as old -> new. The command
// line and serve's settings page say the same things through these.

// The value text for the row (in the supply's scale set): false with the
// refusal, "NAME: 'TEXT' is not accepted; expected .... Nothing was written."
bool readSettingValue(const ParamInfo& row, const std::string& text, TypedValue& value,
                      std::string& refusal);

// The value bytes of a typed value for the row (a row of the table).
ParamBytes typedBytes(int row, const TypedValue& value);

// The read-back is what was written.
bool keptAsWritten(const ParamValueLine& readBack, const ParamValueLine& written);
// "NAME: the supply kept X instead of Y".
std::string keptOtherValueMessage(const ParamValueLine& readBack, const ParamValueLine& written);

// "NAME: OLD -> NEW", and " ('TEXT' is out of range; clamped)" for a clamped value.
std::string settingChangeLine(const ParamValueLine& old, const ParamValueLine& now,
                              const std::string& text, bool clamped);
