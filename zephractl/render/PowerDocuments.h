#pragma once

#include "ReadingFeed.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The battery and shutdown figures as every output shows them.

// The "power" object of /api/status and each event.
nlohmann::json powerJson(const PowerState& power);
// /api/starts' and MQTT's record of one engine start; /api/periods' of a period.
nlohmann::json startJson(const Crank& start);
nlohmann::json periodJson(const Period& period);
// A resting state of charge: the band, how it was had, its rest and its time.
nlohmann::json restingChargeJson(const StateOfCharge& charge);
const char* restRouteName(RestRoute route);
const char* standMissName(StandMiss miss);
// /api/periods?format=csv: a header and a line a period, oldest first, then
// the one under way, if given ("under-way" in the column ended).
std::string periodsCsv(const std::vector<Period>& periods,
                       const std::optional<Period>& current = std::nullopt);
// The figures on /metrics, with their HELP and TYPE lines; startsSeen counts
// the engine starts this process saw.
std::string powerPrometheus(const LiveSample& sample, uint64_t startsSeen);

// Seconds until the rails go off while a countdown runs, else none.
std::optional<double> railsOffSeconds(const PowerState& power);
