#pragma once

#include "OptionFields.h"
#include "PowerInsight.h"

#include <optional>
#include <string>

// serve's options for judging the battery, as given.
struct PowerGiven {
    std::optional<std::string> battery, chargingLow, chargingHigh, crankMin, startRisk;
};

// Their entries of serve's command table.
const OptionFields<PowerGiven>& powerOptionFields();

// --battery KIND and the thresholds it sets, each of which may be given on
// its own. False with what was wrong (a usage error).
bool readPowerOptions(const PowerGiven& given, PowerSettings& settings, std::string& error);
