#include "SettingWrites.h"

#include "LimitPairs.h"
#include "SettingChange.h"

#include <memory>
#include <utility>

namespace {

struct Run {
    SupplySettingsAccess& access;
    SettingsSupply supply;
    WritePlan plan;
    WritesDone done;
    WritesOutcome outcome;
    size_t next = 0;              // the write under way
    std::vector<LimitPair> pairs; // to compare once every write went through
    size_t pair = 0;
    std::vector<ParamValueLine> limits; // of the pair under way, low then high
};
using RunPointer = std::shared_ptr<Run>;

ParamValueLine lineOf(const Run& run, int row, const ParameterValue& value) {
    return {row, value.b1, value.b2, run.supply.scales};
}

bool isCommand(int row) {
    return paramTable[row].type == ParamType::Action;
}

void nextWrite(const RunPointer& run);

void stop(const RunPointer& run, WriteStep step, ExchangeOutcome outcome,
          std::optional<ParamValueLine> readBack = {}, std::optional<ParamValueLine> wanted = {}) {
    run->outcome.stopped = WriteStop{step, run->next, outcome, readBack, wanted};
    run->done(run->outcome);
}

void finishWrite(const RunPointer& run, const ParamValueLine& now) {
    const SettingWrite& write = run->plan.writes[run->next];
    run->outcome.written.push_back({write.old.value_or(now), now});
    ++run->next;
    nextWrite(run);
}

void readBack(const RunPointer& run, bool again) {
    const SettingWrite& write = run->plan.writes[run->next];
    run->access.readSetting(
        write.row, run->supply.session, [run, again](const ExchangeResult& result) {
            const SettingWrite& write = run->plan.writes[run->next];
            if (result.outcome != ExchangeOutcome::ok)
                return stop(run, WriteStep::readingBack, result.outcome);
            const ParamValueLine now = lineOf(*run, write.row, result.value);
            const ParamValueLine wanted = wantedValue(write, run->supply.scales);
            const bool kept = keptAsWritten(now, wanted);
            if (!kept && !again)
                return readBack(run, true);
            if (run->plan.readBack)
                run->plan.readBack(run->next, {*write.old, now}, kept);
            if (!kept)
                return stop(run, WriteStep::keptOther, ExchangeOutcome::ok, now, wanted);
            finishWrite(run, now);
        });
}

void writeValue(const RunPointer& run) {
    const SettingWrite& write = run->plan.writes[run->next];
    run->access.writeSetting(
        write.row, write.value, run->supply.session, [run](const ExchangeResult& result) {
            const SettingWrite& write = run->plan.writes[run->next];
            if (result.outcome != ExchangeOutcome::ok)
                return stop(run, WriteStep::writing, result.outcome);
            if (isCommand(write.row))
                return finishWrite(run, wantedValue(write, run->supply.scales));
            readBack(run, false);
        });
}

void readOld(const RunPointer& run) {
    SettingWrite& write = run->plan.writes[run->next];
    run->access.readSetting(write.row, run->supply.session, [run](const ExchangeResult& result) {
        SettingWrite& write = run->plan.writes[run->next];
        if (result.outcome != ExchangeOutcome::ok)
            return stop(run, WriteStep::readingOld, result.outcome);
        write.old = lineOf(*run, write.row, result.value);
        writeValue(run);
    });
}

// A dry run's value for row: the one a write of the plan would leave.
std::optional<ParamValueLine> plannedValue(const Run& run, int row) {
    if (!run.plan.dryRun)
        return {};
    std::optional<ParamValueLine> planned;
    for (const SettingWrite& write : run.plan.writes) {
        if (write.row == row)
            planned = wantedValue(write, run.supply.scales);
    }
    return planned;
}

void compareLimits(const RunPointer& run) {
    if (run->pair == run->pairs.size())
        return run->done(run->outcome);
    const LimitPair& pair = run->pairs[run->pair];
    if (run->limits.size() == 2) {
        const std::string warning = run->plan.dryRun
                                        ? crossedLimitWarning(run->limits[0], run->limits[1], true)
                                        : crossedLimitWarning(run->limits[0], run->limits[1]);
        if (!warning.empty())
            run->outcome.warnings.push_back(warning);
        run->limits.clear();
        ++run->pair;
        return compareLimits(run);
    }
    const int row = run->limits.empty() ? pair.lowRow : pair.highRow;
    if (const std::optional<ParamValueLine> planned = plannedValue(*run, row)) {
        run->limits.push_back(*planned);
        return compareLimits(run);
    }
    run->access.readSetting(row, run->supply.session, [run, row](const ExchangeResult& result) {
        if (result.outcome != ExchangeOutcome::ok) {
            run->outcome.compared = result.outcome;
            return run->done(run->outcome);
        }
        run->limits.push_back(lineOf(*run, row, result.value));
        compareLimits(run);
    });
}

void nextWrite(const RunPointer& run) {
    if (run->plan.dryRun || run->next == run->plan.writes.size()) {
        std::vector<int> rows;
        for (const SettingWrite& write : run->plan.writes)
            rows.push_back(write.row);
        run->pairs = touchedLimitPairs(rows);
        return compareLimits(run);
    }
    const SettingWrite& write = run->plan.writes[run->next];
    if (write.old || isCommand(write.row))
        return writeValue(run);
    readOld(run);
}

} // namespace

ParamValueLine wantedValue(const SettingWrite& write, ScaleSet scales) {
    return {write.row, write.value.first(), write.value.second(), scales};
}

void runWrites(SupplySettingsAccess& access, const SettingsSupply& supply, WritePlan plan,
               WritesDone done) {
    nextWrite(std::make_shared<Run>(
        Run{access, supply, std::move(plan), std::move(done), {}, 0, {}, 0, {}}));
}
