// Interim forms until the status command's formats are merged in.
#include "ServeFormats.h"

nlohmann::json statusJson(const StatusReading& r) {
    return {
        {"input_volts", std::stod(r.inputVoltageText)},
        {"ignition_volts", std::stod(r.ignitionVoltageText)},
        {"rail_3v3_volts", std::stod(r.rail3V3Text)},
        {"rail_5v_volts", std::stod(r.rail5VText)},
        {"rail_12v_volts", std::stod(r.rail12VText)},
        {"temperature_celsius", r.temperature},
        {"state", r.state},
        {"mode", r.mode},
        {"firmware", std::to_string(r.firmwareMajor) + "." + std::to_string(r.firmwareMinor)},
        {"flags",
         {{"voltage", r.voltageFlagsText},
          {"status1", r.statusFlags1Text},
          {"status2", r.statusFlags2Text},
          {"timer", r.timerFlagsText},
          {"input", r.inputFlagsText},
          {"output", r.outputFlagsText}}},
    };
}

std::string statusPrometheus(const StatusReading& r) {
    return "# HELP zephra_input_volts Input voltage.\n# TYPE zephra_input_volts gauge\n"
           "zephra_input_volts " +
           r.inputVoltageText + "\n";
}
