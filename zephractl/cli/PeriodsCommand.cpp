#include "Commands.h"
#include "CommandOptions.h"
#include "ExitCodes.h"
#include "StateDirOption.h"
#include "InsightTexts.h"
#include "IsoTime.h"
#include "PowerDocuments.h"
#include "PowerRecords.h"
#include "StateDirectory.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>
#include <sstream>

namespace {
std::string volts(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "3 h 05 min", "12 min", "40 s".
std::string lengthText(int64_t ms) {
    const int64_t seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60));
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%lld min", static_cast<long long>(seconds / 60));
    else
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    return text;
}

// What a drive's row says: its starts (the weak ones named) and its
// charging (a time it read high named too).
std::string driveText(const Period& period) {
    std::string text = std::to_string(period.starts) + (period.starts == 1 ? " start" : " starts");
    if (period.weakStarts > 0)
        text += " (" + std::to_string(period.weakStarts) + " weak)";
    text += ", charging " +
            (period.meanChargingVolts ? volts(*period.meanChargingVolts) + " V " : "") +
            verdictName(period.chargingVerdict);
    if (period.highChargingSeconds >= 1)
        text += ", high for " +
                lengthText(static_cast<int64_t>(period.highChargingSeconds * 1000)) + " (up to " +
                volts(period.highestVolts) + " V)";
    return text;
}

// What a parked period's row says: the resting charge it gave, and how.
std::string restText(const Period& period) {
    const std::optional<StateOfCharge>& charge = period.restingCharge;
    if (!charge)
        return "";
    std::string text = "resting charge " + std::string(charge->rough ? "about " : "") +
                       std::to_string(charge->percent) + " %";
    if (charge->high > charge->low)
        text += " (" + std::to_string(charge->low) + "-" + std::to_string(charge->high) + " %)";
    return text + ", after " + lengthText(charge->restedMs) +
           (charge->route == RestRoute::stood ? " parked" : " at rest");
}

std::string tableOf(const std::vector<Period>& periods, const std::optional<Period>& current) {
    std::ostringstream out;
    char line[240];
    std::snprintf(line, sizeof line, "%-7s %-24s %-12s %7s %7s %8s  %-13s %s\n", "KIND", "BEGAN",
                  "LENGTH", "START_V", "END_V", "LOWEST_V", "ENDED", "DETAILS");
    out << line;
    const auto row = [&](const Period& period, const char* ended) {
        std::snprintf(line, sizeof line, "%-7s %-24s %-12s %7s %7s %8s  %-13s %s\n",
                      periodKindName(period.kind), isoTimeText(period.startMs).c_str(),
                      lengthText(period.endMs - period.startMs).c_str(),
                      volts(period.startVolts).c_str(), volts(period.endVolts).c_str(),
                      volts(period.lowestVolts).c_str(), ended,
                      period.kind == PeriodKind::drive ? driveText(period).c_str()
                                                       : restText(period).c_str());
        out << line;
    };
    for (const Period& period : periods)
        row(period, periodEndName(period.end));
    if (current)
        row(*current, "under-way");
    return out.str();
}
} // namespace

int runPeriods(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "periods",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    const PeriodsGiven given = givenOptions(invocation, periodsOptionFields());
    if (given.json && given.csv)
        return commandUsageError(invocation, "periods", "--json and --csv: choose one");
    const std::string folder = stateDirFrom(given);
    if (folder.empty()) {
        invocation.io.err << "zephractl: periods: no state folder: HOME is not set; give one with "
                             "--state-dir\n";
        return exitFailure;
    }
    std::vector<Period> periods;
    std::string error;
    if (!readKeptPeriods(folder, periods, error)) {
        invocation.io.err << "zephractl: periods: " << error << '\n';
        return exitFailure;
    }
    // The one under way, as serve last checkpointed it (every ten seconds).
    const std::optional<KeptPeriod> kept = readPeriodUnderWay(folder, periods);
    const std::optional<Period> current = kept ? std::optional<Period>(kept->period) : std::nullopt;
    std::ostream& out = invocation.io.out;
    if (given.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const Period& period : periods)
            list.push_back(periodJson(period));
        if (current) {
            nlohmann::json open = periodJson(*current);
            open["ended"] = nullptr;
            list.push_back(open);
        }
        out << list.dump(2) << '\n' << std::flush;
    } else if (given.csv) {
        out << periodsCsv(periods, current) << std::flush;
    } else if (periods.empty() && !current) {
        out << "No drives or parked periods kept in " << folder
            << " yet (zephractl serve keeps them there).\n"
            << std::flush;
    } else {
        out << tableOf(periods, current) << std::flush;
    }
    return exitOk;
}
