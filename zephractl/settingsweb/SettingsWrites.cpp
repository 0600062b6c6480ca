// The settings routes that read and change values: the list, one value as
// `zephractl set` changes it, and the factory reset.
#include "SettingsRoutes.h"

#include "FactoryReset.h"
#include "ParamLookup.h"
#include "SettingChange.h"
#include "SettingsDocuments.h"
#include "SettingWrites.h"
#include "SettingsRequests.h"
#include "SupplySteps.h"
#include "TextEncoding.h"

namespace {

HttpAnswer supplyFailure(ExchangeOutcome outcome, const std::string& what) {
    return settingsError(supplyFailureStatus(outcome), supplyFailureText(outcome, what));
}

std::string nameOf(int row) {
    return utf8FromWindows1252(paramTable[row].name);
}

} // namespace

void SettingsRoutes::listSettings(Allowed allowed) {
    const SettingsSupply supply = access_.settingsSupply();
    if (!supply.ready)
        return allowed.reply(settingsError(503, "no supply is connected"));
    readSettings(access_, loop_, supply, valueRows(),
                 guarded([supply, reply = allowed.reply](ExchangeOutcome outcome,
                                                         std::vector<ParamValueLine> values) {
                     if (outcome != ExchangeOutcome::ok)
                         return reply(supplyFailure(
                             outcome, "reading " + nameOf(valueRows()[values.size()])));
                     nlohmann::json settings = nlohmann::json::array();
                     for (const ParamValueLine& value : values)
                         settings.push_back(settingDocument(value, supply.mode));
                     reply(settingsAnswer(
                         200, {{"supply", supplyDocument(supply)}, {"settings", settings}}));
                 }));
}

void SettingsRoutes::changeSetting(Allowed allowed, const std::string& name) {
    std::string error;
    const int row = findValueRow(name, error);
    if (row < 0)
        return allowed.reply(settingsError(404, error));
    std::string text;
    BodyProblem problem;
    if (!valueFromBody(allowed.request, text, problem))
        return allowed.reply(settingsError(problem.status, problem.message));
    const SettingsSupply supply = access_.settingsSupply();
    if (!supply.ready)
        return allowed.reply(settingsError(503, "no supply is connected"));
    // Converted in this supply's scale set, as `set` converts it.
    TypedValue value;
    if (!readSettingValue(paramRow(row, supply.scales), text, value, error))
        return allowed.reply(settingsError(400, error));

    const std::string peer = allowed.request.peer;
    WritePlan plan;
    plan.writes.push_back({row, typedBytes(row, value), {}});
    plan.readBack = [this, peer](size_t, const WrittenSetting& change, bool) {
        say("settings: " + peer + " set " + settingChangeLine(change.old, change.now, "", false));
    };
    runWrites(
        posted_, supply, std::move(plan),
        guarded([supply, row, value, text, reply = allowed.reply](const WritesOutcome& outcome) {
            if (outcome.stopped) {
                const WriteStop& stop = *outcome.stopped;
                if (stop.step == WriteStep::keptOther)
                    return reply(
                        settingsError(409, keptOtherValueMessage(*stop.readBack, *stop.wanted)));
                // The read-back is part of the write here, as the page has always said.
                return reply(supplyFailure(
                    stop.outcome,
                    (stop.step == WriteStep::readingOld ? "reading " : "writing ") + nameOf(row)));
            }
            const WrittenSetting& change = outcome.written.front();
            nlohmann::json answer = settingDocument(change.now, supply.mode);
            answer["old"] = paramValueWithUnit(change.old);
            answer["line"] = settingChangeLine(change.old, change.now, text, value.clamped);
            answer["clamped"] = value.clamped;
            answer["warnings"] = limitWarnings(outcome);
            reply(settingsAnswer(200, answer));
        }));
}

void SettingsRoutes::reset(Allowed allowed) {
    BodyProblem problem;
    if (!confirmedInBody(allowed.request, problem))
        return allowed.reply(settingsError(problem.status, problem.message));
    const SettingsSupply supply = access_.settingsSupply();
    if (!supply.ready)
        return allowed.reply(settingsError(503, "no supply is connected"));
    const std::string peer = allowed.request.peer;
    WritePlan plan;
    plan.writes.push_back({factoryResetRow, typedBytes(factoryResetRow, factoryResetValue()), {}});
    runWrites(posted_, supply, std::move(plan),
              guarded([this, peer, reply = allowed.reply](const WritesOutcome& outcome) {
                  if (outcome.stopped)
                      return reply(supplyFailure(outcome.stopped->outcome, "reset"));
                  say("settings: " + peer + " reset every setting to its factory value");
                  reply(settingsAnswer(200, {{"message", factoryResetSentLine()}}));
              }));
}
