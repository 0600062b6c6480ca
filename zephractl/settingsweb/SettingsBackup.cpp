// Backup and restore on the settings page, as `zephractl backup` and
// `zephractl restore` do them: the same file text, the same checks, only
// what differs written, each value read back.
#include "SettingsRoutes.h"

#include "BackupFile.h"
#include "IsoTime.h"
#include "ParamLookup.h"
#include "RestorePlan.h"
#include "SettingChange.h"
#include "SettingsDocuments.h"
#include "SettingsRequests.h"
#include "SupplySteps.h"
#include "TextEncoding.h"

#include <memory>

namespace {

std::string nameOf(int row) {
    return utf8FromWindows1252(paramTable[row].name);
}

std::string firmwareOf(const SettingsSupply& supply) {
    return std::to_string(supply.firmwareMajor) + "." + std::to_string(supply.firmwareMinor);
}

// "zephra-2026-12-16T03-40-00Z.zephra": the backup's date, nothing of the request.
std::string backupFileName(const std::string& date) {
    std::string name = "zephra-";
    for (const char c : date)
        name += c == ':' ? '-' : c;
    return name + ".zephra";
}

} // namespace

void SettingsRoutes::backup(Allowed allowed) {
    const SettingsSupply supply = access_.settingsSupply();
    if (!supply.ready)
        return allowed.reply(settingsError(503, "no supply is connected"));
    readSettings(
        access_, loop_, supply, valueRows(),
        guarded([supply, reply = allowed.reply](ExchangeOutcome outcome,
                                                std::vector<ParamValueLine> values) {
            if (outcome != ExchangeOutcome::ok)
                return reply(settingsError(
                    supplyFailureStatus(outcome),
                    supplyFailureText(outcome, "reading " + nameOf(valueRows()[values.size()]))));
            Backup backup;
            backup.date = isoTimeText(unixTimeMs(), false);
            backup.firmwareMajor = supply.firmwareMajor;
            backup.firmwareMinor = supply.firmwareMinor;
            backup.mode = supply.mode;
            for (const ParamValueLine& value : values)
                backup.entries.push_back({value.row, value.b1, value.b2, {}});
            HttpAnswer answer =
                contentAnswer(200, writeBackup(backup), "text/plain; charset=utf-8");
            answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"" +
                                                                   backupFileName(backup.date) +
                                                                   "\"");
            reply(std::move(answer));
        }));
}

void SettingsRoutes::restore(Allowed allowed) {
    const std::string& query = allowed.request.query;
    if (!query.empty() && query != "dry_run=1")
        return allowed.reply(settingsError(400, "the only query is dry_run=1"));
    const bool dryRun = !query.empty();
    BodyProblem problem;
    if (!backupTextBody(allowed.request, problem))
        return allowed.reply(settingsError(problem.status, problem.message));
    Backup backup;
    std::string error;
    if (!readBackup(allowed.request.body, backup, error))
        return allowed.reply(settingsError(400, error + ". Nothing was written."));
    const SettingsSupply supply = access_.settingsSupply();
    if (!supply.ready)
        return allowed.reply(settingsError(503, "no supply is connected"));

    // What to write, all decided before anything is written.
    std::vector<RestoreChange> planned;
    std::vector<int> rows;
    for (const BackupEntry& entry : backup.entries) {
        RestoreChange change;
        if (!restoreTarget(backup, entry, supply.firmwareMajor, supply.scales, change, error))
            return allowed.reply(settingsError(400, error));
        planned.push_back(change);
        rows.push_back(entry.row);
    }
    const std::string peer = allowed.request.peer;
    readSettings(
        access_, loop_, supply, rows,
        guarded([this, supply, backup, planned, dryRun, peer, reply = allowed.reply](
                    ExchangeOutcome outcome, std::vector<ParamValueLine> current) mutable {
            if (outcome != ExchangeOutcome::ok)
                return reply(settingsError(
                    supplyFailureStatus(outcome),
                    supplyFailureText(outcome,
                                      "reading " + nameOf(planned[current.size()].target.row)) +
                        "; nothing was written"));
            nlohmann::json document;
            document["dry_run"] = dryRun;
            document["notice"] = backupNeedsConversion(backup, supply.firmwareMajor)
                                     ? nlohmann::json(conversionNotice(backup, firmwareOf(supply)))
                                     : nlohmann::json(nullptr);
            document["changes"] = nlohmann::json::array();
            auto changes = std::make_shared<std::vector<RestoreChange>>();
            WritePlan plan;
            plan.dryRun = dryRun;
            for (size_t i = 0; i < planned.size(); ++i) {
                planned[i].current = current[i];
                if (!restoreChanges(planned[i]))
                    continue;
                changes->push_back(planned[i]);
                document["changes"].push_back(restoreChangeDocument(planned[i], supply.scales));
                const BackupEntry& target = planned[i].target;
                plan.writes.push_back(
                    {target.row,
                     ParamBytes::onWire(paramTable[target.row].size, target.b1, target.b2),
                     planned[i].current});
            }
            document["heading"] = changes->empty()
                                      ? nothingToChangeLine(backup)
                                      : changesHeading(dryRun, changes->size(), backup);
            if (changes->empty())
                return reply(settingsAnswer(200, document));
            plan.readBack = [this, peer](size_t, const WrittenSetting& change, bool) {
                say("settings: " + peer + " restored " +
                    settingChangeLine(change.old, change.now, "", false));
            };
            runWrites(posted_, supply, std::move(plan),
                      guarded([supply, changes, document, dryRun,
                               reply](const WritesOutcome& outcome) mutable {
                          document["warnings"] = limitWarnings(outcome);
                          if (dryRun)
                              return reply(settingsAnswer(200, document));
                          std::vector<std::string> written;
                          for (const WrittenSetting& change : outcome.written)
                              written.push_back(nameOf(change.now.row));
                          document["written"] = written;
                          if (!outcome.stopped) {
                              document["heading"] =
                                  "Restored " + std::to_string(written.size()) + " parameters.";
                              return reply(settingsAnswer(200, document));
                          }
                          // What stopped it says what was written, and what not.
                          const WriteStop& stop = *outcome.stopped;
                          const BackupEntry& target = (*changes)[stop.index].target;
                          document.erase("warnings");
                          document["not_written"] = changes->size() - written.size();
                          if (stop.step == WriteStep::keptOther) {
                              document["error"] =
                                  keptOtherValueMessage(*stop.readBack, *stop.wanted) +
                                  "; the restore is incomplete";
                              return reply(settingsAnswer(409, document));
                          }
                          document["error"] =
                              supplyFailureText(stop.outcome, "writing " + nameOf(target.row)) +
                              "; the restore is incomplete";
                          reply(settingsAnswer(supplyFailureStatus(stop.outcome), document));
                      }));
        }));
}
