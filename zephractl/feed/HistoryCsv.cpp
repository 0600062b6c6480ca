#include "HistoryCsv.h"
#include "IsoTime.h"
#include "StatusTexts.h"

std::string historyCsvHeader() {
    return "time,input_volts,ignition_volts,rail_3v3_volts,rail_5v_volts,rail_12v_volts,"
           "temperature_celsius";
}

std::string historyCsvLine(const HistoryPoint& point) {
    std::string line = isoTimeText(point.timeMs);
    const StatusReading& reading = point.reading;
    if (!reading.valid)
        return line + ",,,,,,";
    for (float volts : {reading.inputVoltage, reading.ignitionVoltage, reading.rail3V3,
                        reading.rail5V, reading.rail12V}) {
        line += ',';
        line += voltageText(volts);
    }
    line += ',';
    line += std::to_string(int{reading.temperature});
    return line;
}
