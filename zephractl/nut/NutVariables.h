#pragma once

#include "NutProtocol.h"
#include "ReadingFeed.h"

#include <string>

// The UPS that NUT clients see, from the latest sample: the measurements, the
// USB strings and ups.status, which is our reading of the supply by its stored
// limits (the ignition state kept by the feed, and the input voltage against
// "Min. VIN voltage while all rails ON"), not the supply's own flag bytes.
// forcedShutdown adds FSD, as a primary client asked.
NutUpsState nutUpsState(const LiveSample& sample, double lowBatteryMargin, bool forcedShutdown);

// "OL", "OB", "OB LB", "FSD OB LB" ...; empty while the ignition state is not known.
std::string nutStatusWords(const LiveSample& sample, double lowBatteryMargin, bool forcedShutdown);

// Forced shutdown as it stands with the ignition read now: once set by a
// primary it holds until the ignition is on again.
bool nutForcedShutdownHolds(bool forcedShutdown, IgnitionState ignition);
