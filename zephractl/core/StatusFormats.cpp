#include "StatusFormats.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

struct FlagByte {
    const char* label; // the programmer's label
    const char* key;   // JSON key and Prometheus label value
    unsigned char StatusReading::*value;
    std::string StatusReading::*text;
};

constexpr FlagByte flagBytes[] = {
    {"Voltage flags", "voltage", &StatusReading::voltageFlags, &StatusReading::voltageFlagsText},
    {"Status flags 1", "status1", &StatusReading::statusFlags1, &StatusReading::statusFlags1Text},
    {"Status flags 2", "status2", &StatusReading::statusFlags2, &StatusReading::statusFlags2Text},
    {"Timer flags", "timer", &StatusReading::timerFlags, &StatusReading::timerFlagsText},
    {"Input flags", "input", &StatusReading::inputFlags, &StatusReading::inputFlagsText},
    {"Output flags", "output", &StatusReading::outputFlags, &StatusReading::outputFlagsText},
};

struct Voltage {
    const char* label;
    const char* key;       // JSON key
    const char* railLabel; // Prometheus rail label; null for input and ignition
    std::string StatusReading::*text;
};

constexpr Voltage voltages[] = {
    {"Voltage In", "input_volts", nullptr, &StatusReading::inputVoltageText},
    {"Ignition", "ignition_volts", nullptr, &StatusReading::ignitionVoltageText},
    {"Voltage 3V", "rail_3v3_volts", "3.3V", &StatusReading::rail3V3Text},
    {"Voltage 5V", "rail_5v_volts", "5V", &StatusReading::rail5VText},
    {"Voltage 12V", "rail_12v_volts", "12V", &StatusReading::rail12VText},
};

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
        line(voltage.label, reading.*voltage.text + " V");
    line("Temperature", reading.temperatureText + " \xC2\xB0"
                                                  "C");
    line("Zephra State", reading.stateText);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02d", reading.mode);
    line("Mode", mode);
    line("Firmware", firmwareText(reading));
    for (const FlagByte& flags : flagBytes)
        line(flags.label, reading.*flags.text);
    return out.str();
}

nlohmann::json statusJson(const StatusReading& reading) {
    nlohmann::json json = nlohmann::json::object();
    for (const Voltage& voltage : voltages)
        json[voltage.key] = number(reading.*voltage.text);
    json["temperature_celsius"] = reading.temperature;
    json["state"] = reading.state;
    json["mode"] = reading.mode;
    json["firmware"] = firmwareText(reading);
    nlohmann::json flags = nlohmann::json::object();
    for (const FlagByte& flag : flagBytes)
        flags[flag.key] = reading.*flag.text;
    json["flags"] = flags;
    return json;
}

std::string statusPrometheus(const StatusReading& reading) {
    std::ostringstream out;
    const auto header = [&out](const char* name, const char* help) {
        out << "# HELP " << name << ' ' << help << '\n' << "# TYPE " << name << " gauge\n";
    };
    header("zephra_input_volts", "Input (battery) voltage of the supply.");
    out << "zephra_input_volts " << reading.inputVoltageText << '\n';
    header("zephra_ignition_volts", "Ignition sense voltage.");
    out << "zephra_ignition_volts " << reading.ignitionVoltageText << '\n';
    header("zephra_rail_volts", "Output rail voltage.");
    for (const Voltage& voltage : voltages) {
        if (voltage.railLabel != nullptr)
            out << "zephra_rail_volts{rail=\"" << voltage.railLabel << "\"} "
                << reading.*voltage.text << '\n';
    }
    header("zephra_temperature_celsius", "Temperature of the supply.");
    out << "zephra_temperature_celsius " << reading.temperature << '\n';
    header("zephra_state", "State number of the supply.");
    out << "zephra_state " << reading.state << '\n';
    header("zephra_mode", "Operating mode of the supply.");
    out << "zephra_mode " << reading.mode << '\n';
    header("zephra_flags", "Flag byte of the status report (0 to 255).");
    for (const FlagByte& flag : flagBytes)
        out << "zephra_flags{byte=\"" << flag.key << "\"} " << int{reading.*flag.value} << '\n';
    header("zephra_firmware_info", "Firmware version of the supply; the value is always 1.");
    out << "zephra_firmware_info{version=\"" << firmwareText(reading) << "\"} 1\n";
    return out.str();
}

std::string statusCsvHeader() {
    std::string header;
    for (const Voltage& voltage : voltages)
        header += std::string(header.empty() ? "" : ",") + voltage.key;
    header += ",temperature_celsius,state,mode,firmware";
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
    for (const Voltage& voltage : voltages)
        field(reading.*voltage.text);
    field(std::to_string(reading.temperature));
    field(std::to_string(reading.state));
    field(std::to_string(reading.mode));
    field(firmwareText(reading));
    for (const FlagByte& flag : flagBytes)
        field(reading.*flag.text);
    return row;
}

std::string statusLine(const StatusReading& reading) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%02d", reading.mode);
    return "in " + reading.inputVoltageText + " V  ign " + reading.ignitionVoltageText +
           " V  3.3V " + reading.rail3V3Text + "  5V " + reading.rail5VText + "  12V " +
           reading.rail12VText + "  " + reading.temperatureText +
           " \xC2\xB0"
           "C  state " +
           reading.stateText + "  mode " + mode;
}
