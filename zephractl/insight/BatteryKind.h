#pragma once

#include <optional>
#include <string_view>

// The kind of battery the supply's input hangs on; it sets the charging
// thresholds and the resting-voltage table.
enum class BatteryKind { leadAcid, agm, lifepo4 };

// "lead-acid", "agm" or "lifepo4", in any letter case; nothing for anything else.
std::optional<BatteryKind> batteryKindNamed(std::string_view text);

const char* batteryKindName(BatteryKind kind);
