#include "HistoryCsv.h"
#include "IsoTime.h"
#include "StatusReading.h"

#include <cstdio>

std::string historyCsvHeader() {
    return "time,connected,input_v,ignition_v,rail_3v3_v,rail_5v_v,rail_12v_v,temperature_c";
}

std::string historyCsvLine(const HistoryPoint& point) {
    std::string line = isoTimeText(point.timeMs);
    if (!point.connected)
        return line + ",0,,,,,,";
    line += ",1";
    for (float volts :
         {point.inputVoltage, point.ignitionVoltage, point.rail3V3, point.rail5V, point.rail12V}) {
        line += ',';
        line += voltageText(volts);
    }
    line += ',';
    line += std::to_string(point.temperature);
    return line;
}
