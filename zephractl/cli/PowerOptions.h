#pragma once

#include "PowerInsight.h"

#include <string>

struct Invocation;

// serve's options for judging the battery: --battery KIND and the thresholds
// it sets, each of which may be given on its own. False with what was wrong
// (a usage error).
bool readPowerOptions(const Invocation& invocation, PowerSettings& settings, std::string& error);
