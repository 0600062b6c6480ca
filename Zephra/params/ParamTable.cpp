#include "ParamTable.h"

namespace {
constexpr ParamType U = ParamType::Unsigned;
constexpr ParamType R = ParamType::Real;
constexpr ParamType C = ParamType::Clock;
constexpr ParamType S = ParamType::Signed;
constexpr ParamType A = ParamType::Action;

// Windows-1252 text: 0xB0 is the degree sign.
constexpr char degreesCelsius[] = "[\xB0"
                                  "C]";
constexpr char clockUnit[] = "[hh:mm:ss]";

// The voltage rows and their factors in both scale sets.
struct ScaledRow {
    int row;
    double first;
    double firmware2;
};
constexpr ScaledRow scaledRows[] = {
    {0, 0.1123, 0.1552},  {1, 0.1123, 0.1552},  {4, 0.1123, 0.1552},  {5, 0.1123, 0.1552},
    {6, 0.1123, 0.1552},  {7, 0.1123, 0.1552},  {8, 0.0766, 0.1165},  {9, 0.0766, 0.1165},
    {10, 0.0375, 0.0389}, {11, 0.0375, 0.0389}, {12, 0.0188, 0.0195}, {13, 0.0188, 0.0195},
};

bool secondSetInstalled = false;
} // namespace

// clang-format off
ParamInfo paramTable[paramRowCount] = {
    {0, 1, "Ignition HIGH limit", true, R, 0.1123,
     "Above this voltage IGN is considered ON", "[V]"},
    {1, 1, "Ignition LOW limit", true, R, 0.1123,
     "Below this voltage IGN is considered OFF", "[V]"},
    {2, 1, "Ignition Debounce", false, U, 10,
     "Ignition filter de-bouncing at PSU startup", "[ms]"},
    {3, 1, "Delay before PSU startup", true, U, 1,
     "Initial startup delay to avoid re-cranking problems", "[s]"},
    {4, 1, "Min. VIN voltage at PSU startup", true, R, 0.1123,
     "Input voltage STARTUP ZONE treshold [11.24V]", "[V]"},
    {5, 1, "Min. VIN voltage while all rails ON", true, R, 0.1123,
     "Input voltage RUNNING ZONE treshold [7.02V]", "[V]"},
    {6, 1, "Min. VIN voltage while 5VSB=ON", true, R, 0.1123,
     "Input voltage STOPPING ZONE treshold [11.24V]", "[V]"},
    {7, 1, "Max. allowed VIN voltage", false, R, 0.1123,
     "Input voltage, HIGH SHUTDOWN treshold [29.86V]", "[V]"},
    {8, 1, "Max. limit for 12V", true, R, 0.0766, "12V Rail MAX voltage treshold", "[V]"},
    {9, 1, "Min. limit for 12V", true, R, 0.0766, "12V Rail MIN voltage treshold", "[V]"},
    {10, 1, "Max. limit for 5V", true, R, 0.0375, "5V Rail MAX voltage treshold", "[V]"},
    {11, 1, "Min. limit for 5V", true, R, 0.0375, "5V Rail MIN voltage treshold", "[V]"},
    {12, 1, "Max. limit for 3.3V", true, R, 0.0188, "3.3V Rail MAX voltage treshold", "[V]"},
    {13, 1, "Min. limit for 3.3V", true, R, 0.0188, "3.3V Rail MIN voltage treshold", "[V]"},
    {14, 1, "12V rail startup time", true, U, 1, "12V Rail STARTUP time", "[ms]"},
    {15, 1, "3.3V rail startup time", true, U, 1, "3.3V Rail STARTUP time", "[ms]"},
    {16, 2, "PWRSW \"push-down\" time", true, U, 10,
     "How long the ON/OFF button is pressed down", "[ms]"},
    {18, 1, "Try to turn ON the PSU for N time", true, U, 1,
     "Startup RETRY number (try n time to startup the motherboard)", "try-outs"},
    {19, 1, "Delay between ON try-outs", true, U, 1,
     "Interval between two adiacent startup retry", "[s]"},
    {20, 1, "Try to turn OFF the PSU for N time", true, U, 1,
     "Shutdown RETRY number (try n time to shutdown the motherboard)", "try-outs"},
    {21, 1, "Delay between OFF try-outs", true, U, 1,
     "Interval between two consecutive shutdown retries", "[s]"},
    {22, 1, "EMERGENCY shutdown time (5VSB)", false, U, 1,
     "5VSB OFF timer (EMERGENCY) in case ON/OFF pulse not detected by motehrboard", "[s]"},
    {23, 1, "EMERGENCY shutdown timer", true, U, 1,
     "Rails OFF timer (EMERGENCY) in case ON/OFF pulse not detected by motehrboard", "[s]"},
    {24, 1, "PS ON 0 Threshold", false, U, 10, "PSON 0 stage treshold value", "[ms]"},
    {25, 1, "PS ON 1 Threshold", false, U, 10, "PSON 1 stage treshold value", "[ms]"},
    {26, 2, "THUMP Timeout", true, U, 10,
     "THUMP timeout, switching off the audio amplifier during motherboard startup/shutdown",
     "[ms]"},
    {28, 1, "Maximum temperature", true, S, 1, "Maximum temperature", degreesCelsius},
    {29, 1, "Minimum temperature", true, S, 1, "Minimum temperature", degreesCelsius},
    {30, 1, "EMERGENCY OFF mode selector", false, U, 1,
     "Emergency OFF mode (0 = immediate turn OFF the motherboard, 1 = keep sending ON/OFF "
     "pulses to M/B)",
     "mode"},
    {31, 1, "5V Standby PSWOn Delay", false, U, 10,
     "Delay between 5v Standby startup and Power Switch On Pulse", "[ms]"},
    {32, 2, "Off-delay MODE 0", false, C, 1,
     "Rails OFF timer value in MODE 0 (max. 17:59:59 or Never)", clockUnit},
    {34, 2, "Hard-off MODE 0", false, C, 1,
     "5VSB OFF timer value in MODE 0 (max. 17:59:59 or Never)", clockUnit},
    {36, 2, "Off-delay MODE 1", true, C, 1,
     "Rails OFF timer value in MODE 1 (max. 17:59:59 or Never)", clockUnit},
    {38, 2, "Hard-off MODE 1", true, C, 1,
     "5VSB OFF timer value in MODE 1 (max. 17:59:59 or Never)", clockUnit},
    {40, 2, "Off-delay MODE 2", true, C, 1,
     "Rails OFF timer value in MODE 2 (max. 17:59:59 or Never)", clockUnit},
    {42, 2, "Hard-off MODE 2", true, C, 1,
     "5VSB OFF timer value in MODE 2 (max. 17:59:59 or Never)", clockUnit},
    {44, 2, "Off-delay MODE 3", true, C, 1,
     "Rails OFF timer value in MODE 3 (max. 17:59:59 or Never)", clockUnit},
    {46, 2, "Hard-off MODE 3", true, C, 1,
     "5VSB OFF timer value in MODE 3 (max. 17:59:59 or Never)", clockUnit},
    {48, 2, "Off-delay MODE 4", true, C, 1,
     "Rails OFF timer value in MODE 4 (max. 17:59:59 or Never)", clockUnit},
    {50, 2, "Hard-off MODE 4", true, C, 1,
     "5VSB OFF timer value in MODE 4 (max. 17:59:59 or Never)", clockUnit},
    {52, 2, "Off-delay MODE 5", true, C, 1,
     "Rails OFF timer value in MODE 5 (max. 17:59:59 or Never)", clockUnit},
    {54, 2, "Hard-off MODE 5", true, C, 1,
     "5VSB OFF timer value in MODE 5 (max. 17:59:59 or Never)", clockUnit},
    {56, 2, "Off-delay MODE 6", true, C, 1,
     "Rails OFF timer value in MODE 6 (max. 17:59:59 or Never)", clockUnit},
    {58, 2, "Hard-off MODE 6", true, C, 1,
     "5VSB OFF timer value in MODE 6 (max. 17:59:59 or Never)", clockUnit},
    {60, 2, "Off-delay MODE 7", true, C, 1,
     "Rails OFF timer value in MODE 7 (max. 17:59:59 or Never)", clockUnit},
    {62, 2, "Hard-off MODE 7", true, C, 1,
     "5VSB OFF timer value in MODE 7 (max. 17:59:59 or Never)", clockUnit},
    {255, 1, "Reset to factory defaults", true, A, 1,
     "Reset all settings to factory defaults (results visible only on next restart of the "
     "Zephra)",
     ""},
};
// clang-format on

void useFirmware2Scales() {
    for (const ScaledRow& scaled : scaledRows)
        paramTable[scaled.row].factor = scaled.firmware2;
    secondSetInstalled = true;
}

void restoreFirstScales() {
    for (const ScaledRow& scaled : scaledRows)
        paramTable[scaled.row].factor = scaled.first;
    secondSetInstalled = false;
}

bool firmware2ScalesInUse() {
    return secondSetInstalled;
}

ScaleSet scaleSetFor(int firmwareMajor) {
    return firmwareMajor >= 2 ? ScaleSet::firmware2 : ScaleSet::first;
}

int paramRowNamed(std::string_view name) {
    for (int row = 0; row < paramRowCount; ++row) {
        if (name == paramTable[row].name)
            return row;
    }
    return -1;
}

ParamInfo paramRow(int row, ScaleSet scales) {
    // The factor of a voltage row is not read from the table, which a program
    // that switches it may be writing on another thread.
    const ParamInfo& stored = paramTable[row];
    for (const ScaledRow& scaled : scaledRows) {
        if (scaled.row == row)
            return {
                stored.index,       stored.size,
                stored.name,        stored.listed,
                stored.type,        scales == ScaleSet::firmware2 ? scaled.firmware2 : scaled.first,
                stored.description, stored.unit};
    }
    return stored;
}

std::vector<int> optionListRows() {
    std::vector<int> rows;
    for (int row = 0; row < paramRowCount; ++row) {
        if (paramTable[row].size != 0 && paramTable[row].listed)
            rows.push_back(row);
    }
    return rows;
}
