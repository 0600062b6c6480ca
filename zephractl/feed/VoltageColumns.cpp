#include "VoltageColumns.h"
#include "StatusTexts.h"

std::string voltageCsvHeader() {
    std::string header;
    for (const VoltageColumn& voltage : voltageColumns)
        header += std::string(header.empty() ? "" : ",") + voltage.key;
    return header;
}

std::string voltageCsvFields(const StatusReading& reading) {
    std::string fields;
    for (const VoltageColumn& voltage : voltageColumns) {
        if (!fields.empty())
            fields.push_back(',');
        fields.append(voltageText(reading.*voltage.volts));
    }
    return fields;
}
