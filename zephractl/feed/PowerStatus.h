#pragma once

// The supply's stored limits that its power status is judged by, in volts, as
// `get` shows them. Read from the supply once after each connect.
struct SupplyLimits {
    double ignitionHigh = 0;       // "Ignition HIGH limit"
    double ignitionLow = 0;        // "Ignition LOW limit"
    double minInputAllRailsOn = 0; // "Min. VIN voltage while all rails ON"
};

// Whether the ignition counts as on, by the stored ignition limits.
enum class IgnitionState {
    unknown, // no reading, or the limits are not known yet
    on,
    off,
};

// The ignition is on at or above the HIGH limit and off at or below the LOW
// limit; between the two the previous state stays. Without a previous state
// between the limits counts as off, as a comparator with hysteresis starts low.
IgnitionState nextIgnitionState(IgnitionState previous, double ignitionVoltage,
                                const SupplyLimits& limits);

// True while the input voltage (the car battery) is at most `margin` volts above
// the "Min. VIN voltage while all rails ON" limit, where the supply cuts the rails.
bool inputNearCutOff(double inputVoltage, const SupplyLimits& limits, double margin);
