#include "LimitPairs.h"

#include "ParamListing.h"
#include "ParamValue.h"

#include <algorithm>
#include <charconv>

namespace {

int rowOfIndex(int index) {
    for (int row = 0; row < paramRowCount; ++row) {
        if (paramTable[row].index == index)
            return row;
    }
    return -1;
}

double shownNumber(const ParamValueLine& line) {
    const std::string text = formatParamValue(paramTable[line.row], line.b1, line.b2);
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

} // namespace

const std::vector<LimitPair>& limitPairs() {
    // By parameter index: Ignition LOW/HIGH, Min./Max. limit for 12V, 5V and
    // 3.3V, Minimum/Maximum temperature.
    static const std::vector<LimitPair> pairs = [] {
        std::vector<LimitPair> rows;
        for (const auto& [low, high] : {std::pair{1, 0}, {9, 8}, {11, 10}, {13, 12}, {29, 28}})
            rows.push_back({rowOfIndex(low), rowOfIndex(high)});
        return rows;
    }();
    return pairs;
}

Outcome warnOfCrossedLimits(SupplySession& session, const std::vector<int>& writtenRows,
                            std::ostream& err) {
    for (const LimitPair& pair : limitPairs()) {
        const auto written = [&](int row) {
            return std::find(writtenRows.begin(), writtenRows.end(), row) != writtenRows.end();
        };
        if (!written(pair.lowRow) && !written(pair.highRow))
            continue;
        ParamValueLine low{pair.lowRow, 0, 0}, high{pair.highRow, 0, 0};
        for (ParamValueLine* line : {&low, &high}) {
            const Outcome outcome =
                session.readParameter(paramTable[line->row], line->b1, line->b2);
            if (outcome != Outcome::ok)
                return outcome;
        }
        if (shownNumber(low) > shownNumber(high))
            err << "zephractl: warning: " << paramTable[low.row].name << " ("
                << paramValueWithUnit(low) << ") is now above " << paramTable[high.row].name << " ("
                << paramValueWithUnit(high) << "); the supply keeps both as they are.\n";
    }
    return Outcome::ok;
}
