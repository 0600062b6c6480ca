#include "Commands.h"
#include "ExitCodes.h"
#include "LimitPairs.h"
#include "ParamListing.h"
#include "ParamLookup.h"
#include "ParamValue.h"
#include "SupplyAccess.h"
#include "TypedValue.h"

#include <ostream>

namespace {

struct PlannedWrite {
    int row;
    std::string text;
    TypedValue value;
};

ParamValueLine asRead(int row, unsigned char high, unsigned char low, ScaleSet scales) {
    return paramTable[row].size == 2 ? ParamValueLine{row, high, low, scales}
                                     : ParamValueLine{row, low, 0, scales};
}

} // namespace

int runSet(Invocation& invocation) {
    const auto& arguments = invocation.arguments;
    if (arguments.empty() || arguments.size() % 2 != 0)
        return commandUsageError(invocation, "set", "expected pairs of NAME VALUE");
    std::vector<PlannedWrite> plan;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        std::string error;
        const int row = findValueRow(arguments[i], error);
        if (row < 0)
            return commandUsageError(invocation, "set", error);
        for (const PlannedWrite& earlier : plan) {
            if (earlier.row == row)
                return commandUsageError(invocation, "set",
                                         std::string("'") + paramTable[row].name +
                                             "' is given twice");
        }
        plan.push_back({row, arguments[i + 1], {}});
    }

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;
    // Converted only now: the supply's firmware chooses the scale set.
    const ScaleSet scales = session->scaleSet();
    for (PlannedWrite& write : plan) {
        const ParamInfo row = paramRow(write.row, scales);
        std::string problem;
        if (!readTypedValue(row, write.text, write.value, problem)) {
            invocation.io.err << "zephractl: " << row.name << ": " << problem
                              << ". Nothing was written.\n";
            return exitFailure;
        }
    }

    std::vector<std::string> written;
    const auto stop = [&](int code) {
        if (!written.empty()) {
            invocation.io.err << "zephractl: written before stopping:";
            for (const std::string& name : written)
                invocation.io.err << "\n  " << name;
            invocation.io.err << '\n';
        }
        return code;
    };
    for (const PlannedWrite& write : plan) {
        const ParamInfo row = paramRow(write.row, scales);
        ParamValueLine old{write.row, 0, 0, scales};
        exitCode = reportOutcome(session->readParameter(row, old.b1, old.b2), invocation.io.err,
                                 std::string("reading ") + row.name);
        if (exitCode != exitOk)
            return stop(exitCode);
        exitCode = reportOutcome(session->writeParameter(row, write.value.high, write.value.low),
                                 invocation.io.err, std::string("writing ") + row.name);
        if (exitCode != exitOk)
            return stop(exitCode);
        written.push_back(row.name);
        ParamValueLine now{write.row, 0, 0, scales};
        exitCode = reportOutcome(session->readParameter(row, now.b1, now.b2), invocation.io.err,
                                 std::string("reading back ") + row.name);
        if (exitCode != exitOk)
            return stop(exitCode);
        const ParamValueLine wanted = asRead(write.row, write.value.high, write.value.low, scales);
        if (now.b1 != wanted.b1 || now.b2 != wanted.b2) {
            invocation.io.err << "zephractl: " << row.name << ": the supply kept "
                              << paramValueWithUnit(now) << " instead of "
                              << paramValueWithUnit(wanted) << '\n';
            return stop(exitFailure);
        }
        invocation.io.out << row.name << ": " << paramValueWithUnit(old) << " -> "
                          << paramValueWithUnit(now);
        if (write.value.clamped)
            invocation.io.out << " ('" << write.text << "' is out of range; clamped)";
        invocation.io.out << '\n' << std::flush;
    }
    std::vector<int> rows;
    for (const PlannedWrite& write : plan)
        rows.push_back(write.row);
    return reportOutcome(warnOfCrossedLimits(*session, rows, invocation.io.err), invocation.io.err,
                         "reading the limits to compare");
}
