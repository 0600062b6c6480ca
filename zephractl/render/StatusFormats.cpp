#include "StatusFormats.h"
#include "StatusTexts.h"
#include "VoltageColumns.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

struct FlagByte {
    const char* label; // the programmer's label
    const char* key;   // JSON key and Prometheus label value
    unsigned char StatusReading::*value;
};

constexpr FlagByte flagBytes[] = {
    {"Voltage flags", "voltage", &StatusReading::voltageFlags},
    {"Status flags 1", "status1", &StatusReading::statusFlags1},
    {"Status flags 2", "status2", &StatusReading::statusFlags2},
    {"Timer flags", "timer", &StatusReading::timerFlags},
    {"Input flags", "input", &StatusReading::inputFlags},
    {"Output flags", "output", &StatusReading::outputFlags},
};

using Voltage = VoltageColumn;
constexpr const auto& voltages = voltageColumns;

std::string textOf(const StatusReading& reading, const Voltage& voltage) {
    return voltageText(reading.*voltage.volts);
}

std::string textOf(const StatusReading& reading, const FlagByte& flags) {
    return flagText(reading.*flags.value);
}

// The two-decimal text as a number; the JSON writer prints it back shortest,
// which gives the same digits.
double number(const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

std::string firmwareText(const StatusReading& reading) {
    return std::to_string(reading.firmwareMajor) + "." + std::to_string(reading.firmwareMinor);
}

std::string statusText(const StatusReading& reading) {
    std::ostringstream out;
    const auto line = [&out](const char* label, const std::string& value) {
        char padded[32];
        std::snprintf(padded, sizeof padded, "%-16s", (std::string(label) + ":").c_str());
        out << padded << value << '\n';
    };
    for (const Voltage& voltage : voltages)
        line(voltage.label, textOf(reading, voltage) + " V");
    line("Temperature", twoDigitText(reading.temperature) + " \xC2\xB0"
                                                            "C");
    line("Zephra State", twoDigitText(reading.state));
    line("Mode", twoDigitText(reading.mode));
    line("Firmware", firmwareText(reading));
    for (const FlagByte& flags : flagBytes)
        line(flags.label, textOf(reading, flags));
    return out.str();
}

nlohmann::json statusJson(const StatusReading& reading) {
    nlohmann::json json = nlohmann::json::object();
    for (const Voltage& voltage : voltages)
        json[voltage.key] = number(textOf(reading, voltage));
    json["temperature_celsius"] = int{reading.temperature};
    json["state"] = int{reading.state};
    json["mode"] = int{reading.mode};
    json["firmware"] = firmwareText(reading);
    nlohmann::json flags = nlohmann::json::object();
    for (const FlagByte& flag : flagBytes)
        flags[flag.key] = textOf(reading, flag);
    json["flags"] = flags;
    return json;
}

std::string statusPrometheus(const StatusReading& reading) {
    std::ostringstream out;
    const auto header = [&out](const char* name, const char* help) {
        out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << " gauge\n";
    };
    header("zephra_input_volts", "Input (battery) voltage of the supply.");
    out << "zephra_input_volts " << voltageText(reading.inputVoltage) << '\n';
    header("zephra_ignition_volts", "Ignition sense voltage.");
    out << "zephra_ignition_volts " << voltageText(reading.ignitionVoltage) << '\n';
    header("zephra_rail_volts", "Output rail voltage.");
    for (const Voltage& voltage : voltages) {
        if (voltage.railLabel != nullptr)
            out << "zephra_rail_volts{rail=\"" << voltage.railLabel << "\"} "
                << textOf(reading, voltage) << '\n';
    }
    header("zephra_temperature_celsius", "Temperature of the supply.");
    out << "zephra_temperature_celsius " << int{reading.temperature} << '\n';
    header("zephra_state", "State number of the supply.");
    out << "zephra_state " << int{reading.state} << '\n';
    header("zephra_mode", "Operating mode of the supply.");
    out << "zephra_mode " << int{reading.mode} << '\n';
    header("zephra_flags", "Flag byte of the status report (0 to 255).");
    for (const FlagByte& flag : flagBytes)
        out << "zephra_flags{byte=\"" << flag.key << "\"} " << int{reading.*flag.value} << '\n';
    header("zephra_firmware_info", "Firmware version of the supply; the value is always 1.");
    out << "zephra_firmware_info{version=\"" << firmwareText(reading) << "\"} 1\n";
    return out.str();
}

std::string statusCsvHeader() {
    std::string header = voltageCsvHeader() + ",temperature_celsius,state,mode,firmware";
    for (const FlagByte& flag : flagBytes)
        header += std::string(",") + flag.key + "_flags";
    return header;
}

std::string statusCsvRow(const StatusReading& reading) {
    std::string row;
    const auto field = [&row](const std::string& text) {
        if (!row.empty())
            row.push_back(',');
        row.append(text);
    };
    field(voltageCsvFields(reading));
    field(std::to_string(reading.temperature));
    field(std::to_string(reading.state));
    field(std::to_string(reading.mode));
    field(firmwareText(reading));
    for (const FlagByte& flag : flagBytes)
        field(textOf(reading, flag));
    return row;
}

std::string statusLine(const StatusReading& reading) {
    return "in " + voltageText(reading.inputVoltage) + " V  ign " +
           voltageText(reading.ignitionVoltage) + " V  3.3V " + voltageText(reading.rail3V3) +
           "  5V " + voltageText(reading.rail5V) + "  12V " + voltageText(reading.rail12V) + "  " +
           twoDigitText(reading.temperature) +
           " \xC2\xB0"
           "C  state " +
           twoDigitText(reading.state) + "  mode " + twoDigitText(reading.mode);
}
