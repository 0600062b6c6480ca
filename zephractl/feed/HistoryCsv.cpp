#include "HistoryCsv.h"
#include "IsoTime.h"
#include "VoltageColumns.h"

#include <algorithm>

std::string historyCsvHeader() {
    return "time," + voltageCsvHeader() + ",temperature_celsius";
}

std::string historyCsvLine(const HistoryPoint& point) {
    std::string line = isoTimeText(point.timeMs);
    const StatusReading& reading = point.reading;
    if (!reading.valid) {
        static const std::string header = historyCsvHeader();
        return line +
               std::string(static_cast<size_t>(std::count(header.begin(), header.end(), ',')), ',');
    }
    return line + ',' + voltageCsvFields(reading) + ',' + std::to_string(int{reading.temperature});
}

const std::string& historyCsvLine(const LiveSample& sample) {
    return sample.documents.get(Rendering::csvLine, [&] {
        return historyCsvLine(HistoryPoint{sample.timeMs, sample.status});
    });
}
