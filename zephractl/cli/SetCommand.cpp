#include "Commands.h"
#include "ExitCodes.h"
#include "ParamListing.h"
#include "ParamLookup.h"
#include "SessionSettingsAccess.h"
#include "SettingChange.h"
#include "SupplyAccess.h"
#include "TypedValue.h"

#include <ostream>

namespace {

struct TypedWrite {
    int row;
    std::string text;
    TypedValue value;
};

} // namespace

int runSet(Invocation& invocation) {
    const auto& arguments = invocation.arguments;
    if (arguments.empty() || arguments.size() % 2 != 0)
        return commandUsageError(invocation, "set", "expected pairs of NAME VALUE");
    std::vector<TypedWrite> typed;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        std::string error;
        const int row = findValueRow(arguments[i], error);
        if (row < 0)
            return commandUsageError(invocation, "set", error);
        for (const TypedWrite& earlier : typed) {
            if (earlier.row == row)
                return commandUsageError(invocation, "set",
                                         std::string("'") + paramTable[row].name +
                                             "' is given twice");
        }
        typed.push_back({row, arguments[i + 1], {}});
    }

    int exitCode = exitOk;
    SupplyInfo supply;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode, &supply);
    if (session == nullptr)
        return exitCode;
    // Converted only now: the supply's firmware chooses the scale set.
    const ScaleSet scales = session->scaleSet();
    WritePlan plan;
    for (TypedWrite& write : typed) {
        std::string refusal;
        if (!readSettingValue(paramRow(write.row, scales), write.text, write.value, refusal)) {
            invocation.io.err << "zephractl: " << refusal << '\n';
            return exitFailure;
        }
        plan.writes.push_back({write.row, typedBytes(write.row, write.value), {}});
    }
    plan.readBack = [&](size_t index, const WrittenSetting& change, bool kept) {
        if (kept)
            invocation.io.out << settingChangeLine(change.old, change.now, typed[index].text,
                                                   typed[index].value.clamped)
                              << '\n'
                              << std::flush;
    };

    SessionSettingsAccess access(*session, supply.path);
    const WritesOutcome outcome = runWritesNow(access, std::move(plan));
    std::ostream& err = invocation.io.err;
    if (outcome.stopped) {
        const WriteStop& stop = *outcome.stopped;
        const int row = typed[stop.index].row;
        const std::string name = paramRow(row, scales).name;
        if (stop.step == WriteStep::keptOther) {
            err << "zephractl: " << keptOtherValueMessage(*stop.readBack, *stop.wanted) << '\n';
            exitCode = exitFailure;
        } else {
            const char* doing = stop.step == WriteStep::readingOld ? "reading "
                                : stop.step == WriteStep::writing  ? "writing "
                                                                   : "reading back ";
            exitCode = reportOutcome(sessionOutcome(stop.outcome), err, doing + name,
                                     session->failureReason());
        }
        if (!outcome.written.empty() || stop.written()) {
            err << "zephractl: written before stopping:";
            for (const WrittenSetting& written : outcome.written)
                err << "\n  " << paramRow(written.now.row, scales).name;
            if (stop.written())
                err << "\n  " << name;
            err << '\n';
        }
        return exitCode;
    }
    for (const std::string& warning : outcome.warnings)
        err << "zephractl: warning: " << warning << '\n';
    return reportOutcome(sessionOutcome(outcome.compared), err, "reading the limits to compare",
                         session->failureReason());
}
