#include "LimitPairs.h"

#include "ParamListing.h"
#include "ParamValue.h"

#include <algorithm>
#include <utility>

namespace {

double shownNumber(const ParamValueLine& line) {
    return paramNumber(paramRow(line.row, line.scales), line.b1, line.b2);
}

} // namespace

const std::vector<LimitPair>& limitPairs() {
    static const std::vector<LimitPair> pairs = [] {
        std::vector<LimitPair> rows;
        for (const auto& [low, high] : {std::pair{"Ignition LOW limit", "Ignition HIGH limit"},
                                        {"Min. limit for 12V", "Max. limit for 12V"},
                                        {"Min. limit for 5V", "Max. limit for 5V"},
                                        {"Min. limit for 3.3V", "Max. limit for 3.3V"},
                                        {"Minimum temperature", "Maximum temperature"}})
            rows.push_back({paramRowNamed(low), paramRowNamed(high)});
        return rows;
    }();
    return pairs;
}

std::vector<LimitPair> touchedLimitPairs(const std::vector<int>& writtenRows) {
    std::vector<LimitPair> touched;
    for (const LimitPair& pair : limitPairs()) {
        const auto written = [&](int row) {
            return std::find(writtenRows.begin(), writtenRows.end(), row) != writtenRows.end();
        };
        if (written(pair.lowRow) || written(pair.highRow))
            touched.push_back(pair);
    }
    return touched;
}

std::string crossedLimitWarning(const ParamValueLine& low, const ParamValueLine& high,
                                bool predicted) {
    if (shownNumber(low) <= shownNumber(high))
        return {};
    return std::string(paramTable[low.row].name) + " (" + paramValueWithUnit(low) +
           (predicted ? ") would be above " : ") is now above ") + paramTable[high.row].name +
           " (" + paramValueWithUnit(high) + ")" +
           (predicted ? "; the supply would keep both as they are."
                      : "; the supply keeps both as they are.");
}
