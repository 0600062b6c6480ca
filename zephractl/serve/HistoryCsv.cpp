#include "HistoryCsv.h"
#include "IsoTime.h"
#include "StatusReading.h"

#include <cstdio>

std::string historyCsvHeader() {
    return "time,input_volts,ignition_volts,rail_3v3_volts,rail_5v_volts,rail_12v_volts,"
           "temperature_celsius";
}

std::string historyCsvLine(const HistoryPoint& point) {
    std::string line = isoTimeText(point.timeMs);
    if (!point.connected)
        return line + ",,,,,,";
    for (float volts :
         {point.inputVoltage, point.ignitionVoltage, point.rail3V3, point.rail5V, point.rail12V}) {
        line += ',';
        line += voltageText(volts);
    }
    line += ',';
    line += std::to_string(point.temperature);
    return line;
}
