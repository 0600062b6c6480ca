#include "NutVariables.h"
#include "PowerStatus.h"
#include "StatusFormats.h"
#include "StatusTexts.h"
#include "ZephractlVersion.h"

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
    // Sorted by name, as clients list them.
    number("battery.voltage", voltageText(status.inputVoltage),
           "Battery voltage: the vehicle battery (V)");
    text("device.mfr", sample.manufacturer, "Device manufacturer");
    text("device.model", sample.product, "Device model");
    text("device.type", "psu", "Device type");
    text("driver.name", "zephractl", "Driver name");
    text("driver.version", zephractlVersion, "Driver version");
    number("experimental.ignition.voltage", voltageText(status.ignitionVoltage),
           "Ignition sense voltage (V)");
    number("experimental.output.12v.voltage", voltageText(status.rail12V), "12 V rail voltage (V)");
    number("experimental.output.3v3.voltage", voltageText(status.rail3V3),
           "3.3 V rail voltage (V)");
    number("experimental.output.5v.voltage", voltageText(status.rail5V), "5 V rail voltage (V)");
    number("input.voltage", voltageText(status.inputVoltage),
           "Input voltage: the vehicle battery (V)");
    number("output.voltage", voltageText(status.rail12V), "Output voltage: the 12 V rail (V)");
    text("ups.firmware", firmwareText(status), "Supply firmware version");
    const std::string words = nutStatusWords(sample, lowBatteryMargin, forcedShutdown);
    if (!words.empty())
        text("ups.status", words, "Status: OL ignition on, OB ignition off, LB near cut-off");
    number("ups.temperature", std::to_string(int{status.temperature}), "Supply temperature (degC)");
    return ups;
}

bool nutForcedShutdownHolds(bool forcedShutdown, IgnitionState ignition) {
    return forcedShutdown && ignition != IgnitionState::on;
}
