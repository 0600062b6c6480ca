#include "Commands.h"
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

std::string tableOf(const std::vector<Period>& periods) {
    std::ostringstream out;
    char line[160];
    std::snprintf(line, sizeof line, "%-7s %-24s %-12s %6s %6s %6s  %-9s %s\n", "KIND", "START",
                  "LENGTH", "START", "END", "LOWEST", "ENDED", "DRIVE");
    out << line;
    for (const Period& period : periods) {
        std::string drive;
        if (period.kind == PeriodKind::drive)
            drive = std::to_string(period.starts) + (period.starts == 1 ? " start" : " starts") +
                    ", charging " +
                    (period.meanChargingVolts ? volts(*period.meanChargingVolts) + " V " : "") +
                    verdictName(period.chargingVerdict);
        std::snprintf(line, sizeof line, "%-7s %-24s %-12s %6s %6s %6s  %-9s %s\n",
                      periodKindName(period.kind), isoTimeText(period.startMs).c_str(),
                      lengthText(period.endMs - period.startMs).c_str(),
                      volts(period.startVolts).c_str(), volts(period.endVolts).c_str(),
                      volts(period.lowestVolts).c_str(), periodEndName(period.end), drive.c_str());
        out << line;
    }
    return out.str();
}
} // namespace

int runPeriods(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "periods",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    if (invocation.has("--json") && invocation.has("--csv"))
        return commandUsageError(invocation, "periods", "--json and --csv: choose one");
    const std::string folder = stateDirFrom(invocation);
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
    std::ostream& out = invocation.io.out;
    if (invocation.has("--json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const Period& period : periods)
            list.push_back(periodJson(period));
        out << list.dump(2) << '\n' << std::flush;
    } else if (invocation.has("--csv")) {
        out << periodsCsv(periods) << std::flush;
    } else if (periods.empty()) {
        out << "No drives or parked periods kept in " << folder
            << " yet (zephractl serve keeps them there).\n"
            << std::flush;
    } else {
        out << tableOf(periods) << std::flush;
    }
    return exitOk;
}
