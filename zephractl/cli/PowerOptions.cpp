#include "PowerOptions.h"
#include "NumberOption.h"

#include <cstdio>

namespace {
// "9.6": the example an error offers, the option's value in force.
std::string exampleText(double volts) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", volts);
    return text;
}

// Volts from 5 to 20: the range a 12 V vehicle's thresholds can sit in. The
// error's example is the option's default (or the battery kind's).
bool parseVolts(const std::string& text, double& volts, std::string& error) {
    const std::optional<double> value = numberInRange(text, 5, 20);
    if (!value) {
        error = "'" + text + "' is not a voltage: expected volts from 5 to 20, e.g. " +
                exampleText(volts) + " (the default)";
        return false;
    }
    volts = *value;
    return true;
}

std::string voltsText(double volts) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", volts);
    return text;
}
} // namespace

const OptionFields<PowerGiven>& powerOptionFields() {
    static const OptionFields<PowerGiven> fields = {
        {{"--battery", "KIND",
          "the vehicle's battery: lead-acid (default), agm or lifepo4; sets the charging "
          "thresholds and the resting-voltage table"},
         &PowerGiven::battery},
        {{"--charging-low", "VOLTS",
          "charging below this is low (default 13.2 for lead-acid; see docs/battery.md)"},
         &PowerGiven::chargingLow},
        {{"--charging-high", "VOLTS", "charging above this is high (default 15.0 for lead-acid)"},
         &PowerGiven::chargingHigh},
        {{"--crank-min", "VOLTS", "the cranking voltage's load-test floor at 20 C (default 9.6)"},
         &PowerGiven::crankMin},
        {{"--start-risk", "VOLTS",
          "below this the engine may not start (default 12.2; lifepo4 13.0)"},
         &PowerGiven::startRisk},
    };
    return fields;
}

bool readPowerOptions(const PowerGiven& given, PowerSettings& settings, std::string& error) {
    if (given.battery) {
        const std::optional<BatteryKind> kind = batteryKindNamed(*given.battery);
        if (!kind) {
            error = "--battery: '" + *given.battery +
                    "' is not a battery kind: expected lead-acid, agm or lifepo4";
            return false;
        }
        settings.battery = *kind;
        settings.charging = chargingThresholdsFor(*kind);
    }
    const struct {
        const char* option;
        const std::optional<std::string>& text;
        double* volts;
    } thresholds[] = {
        {"--charging-low", given.chargingLow, &settings.charging.lowBelow},
        {"--charging-high", given.chargingHigh, &settings.charging.highAbove},
        {"--crank-min", given.crankMin, &settings.crankWeakBelowVolts},
    };
    if (given.startRisk) {
        double volts = 0;
        if (!parseVolts(*given.startRisk, volts, error)) {
            error = "--start-risk: " + error;
            return false;
        }
        settings.startRiskVolts = volts;
    }
    for (const auto& threshold : thresholds) {
        if (threshold.text && !parseVolts(*threshold.text, *threshold.volts, error)) {
            error = std::string(threshold.option) + ": " + error;
            return false;
        }
    }
    if (settings.charging.lowBelow >= settings.charging.highAbove) {
        error = "--charging-low (" + voltsText(settings.charging.lowBelow) +
                " V) must be below --charging-high (" + voltsText(settings.charging.highAbove) +
                " V)";
        return false;
    }
    return true;
}
