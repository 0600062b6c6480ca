#include "NutVariables.h"
#include "PowerDocuments.h"
#include "PowerStatus.h"
#include "StatusFormats.h"
#include "StatusTexts.h"
#include "ZephractlVersion.h"

#include <cmath>

std::string nutStatusWords(const LiveSample& sample, double lowBatteryMargin, bool forcedShutdown) {
    if (!sample.connected || !sample.limits || sample.ignition == IgnitionState::unknown)
        return {};
    std::string words = forcedShutdown ? "FSD " : "";
    words += sample.ignition == IgnitionState::on ? "OL" : "OB";
    if (inputNearCutOff(sample.status.inputVoltage, *sample.limits, lowBatteryMargin))
        words += " LB";
    return words;
}

NutUpsState nutUpsState(const LiveSample& sample, double lowBatteryMargin, bool forcedShutdown) {
    NutUpsState ups;
    ups.driverConnected = sample.connected && sample.status.valid;
    if (!ups.driverConnected)
        return ups;
    const StatusReading& status = sample.status;
    auto text = [&ups](const char* name, std::string value, const char* description) {
        ups.variables.push_back({name, std::move(value), description, false});
    };
    auto number = [&ups](const char* name, std::string value, const char* description) {
        ups.variables.push_back({name, std::move(value), description, true});
    };
    const PowerState& power = sample.power;
    // Sorted by name, as clients list them.
    if (power.stateOfCharge)
        number(
            "battery.charge", std::to_string(power.stateOfCharge->percent),
            "Battery charge from the resting voltage (%), after an hour's rest or a night's stand");
    text("battery.charger.status", chargerStatusName(power.charger),
         "Battery charging: charging, discharging or resting");
    if (power.runtime.seconds)
        number("battery.runtime", std::to_string(static_cast<long long>(*power.runtime.seconds)),
               "Seconds until the input reaches the cut-off at its fitted fall");
    number("battery.voltage", voltageText(status.inputVoltage),
           "Battery voltage: the vehicle battery (V)");
    if (sample.limits)
        number("battery.voltage.low",
               voltageText(static_cast<float>(sample.limits->minInputAllRailsOn)),
               "Cut-off: Min. VIN voltage while all rails ON (V)");
    number("battery.voltage.nominal", nominalVolts(power.battery) == 12.0 ? "12" : "12.8",
           "Battery nominal voltage (V)");
    text("device.mfr", sample.manufacturer, "Device manufacturer");
    text("device.model", sample.product, "Device model");
    text("device.serial", supplySerial(sample.device), "Supply on its USB port (stable id)");
    text("device.type", "psu", "Device type");
    text("driver.name", "zephractl", "Driver name");
    text("driver.version", zephractlVersion, "Driver version");
    if (power.startRisk.seconds)
        number("experimental.battery.runtime.start",
               std::to_string(static_cast<long long>(*power.startRisk.seconds)),
               "Seconds until the input reaches the level at which a start is at risk");
    number("experimental.ignition.voltage", voltageText(status.ignitionVoltage),
           "Ignition sense voltage (V)");
    number("experimental.output.12v.voltage", voltageText(status.rail12V), "12 V rail voltage (V)");
    number("experimental.output.3v3.voltage", voltageText(status.rail3V3),
           "3.3 V rail voltage (V)");
    number("experimental.output.5v.voltage", voltageText(status.rail5V), "5 V rail voltage (V)");
    number("input.voltage", voltageText(status.inputVoltage),
           "Input voltage: the vehicle battery (V)");
    number("output.voltage", voltageText(status.rail12V), "Output voltage: the 12 V rail (V)");
    const std::string warning = startRiskWarning(power.cutOffVolts, power.startRiskVolts);
    if (!warning.empty())
        text("ups.alarm", warning, "Alarm: the stored cut-off lies below the start-risk level");
    text("ups.firmware", firmwareText(status), "Supply firmware version");
    const std::string words = nutStatusWords(sample, lowBatteryMargin, forcedShutdown);
    if (!words.empty())
        text("ups.status", words, "Status: OL ignition on, OB ignition off, LB near cut-off");
    number("ups.temperature", std::to_string(int{status.temperature}), "Supply temperature (degC)");
    const std::optional<double> left = railsOffSeconds(power);
    number("ups.timer.shutdown",
           left ? std::to_string(static_cast<long long>(std::ceil(*left))) : std::string("-1"),
           "Seconds until the stored off-delay switches the rails off (-1: none runs)");
    return ups;
}

bool nutForcedShutdownHolds(bool forcedShutdown, IgnitionState ignition) {
    return forcedShutdown && ignition != IgnitionState::on;
}
