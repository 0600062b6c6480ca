#pragma once

#include "LoopHandOff.h"
#include "ParamListing.h"
#include "SupplySettingsAccess.h"
#include "TypedValue.h"

#include <functional>
#include <string>
#include <vector>

// The supply's exchanges as the settings routes chain them: each step's
// completion comes back on the serve loop's thread, and every step is made
// for the one open supply the request began with (SettingsSupply::session).

// Reads rows one after another: done gets every value, or the first outcome
// that was not ok (and the values read before it).
using ReadDone = std::function<void(ExchangeOutcome, std::vector<ParamValueLine>)>;
void readSettings(SupplySettingsAccess& access, const LoopHandOff& loop,
                  const SettingsSupply& supply, std::vector<int> rows, ReadDone done);

// Writes one row's value and reads it back: done gets the outcome and the
// value the supply holds now.
using WriteDone = std::function<void(ExchangeOutcome, ParamValueLine)>;
void writeSetting(SupplySettingsAccess& access, const LoopHandOff& loop,
                  const SettingsSupply& supply, int row, const TypedValue& value, WriteDone done);

// "WHAT: the supply did not answer in time" and its like, with the HTTP
// status that says it (503 no supply or gone, 504 no answer).
int supplyFailureStatus(ExchangeOutcome outcome);
std::string supplyFailureText(ExchangeOutcome outcome, const std::string& what);
