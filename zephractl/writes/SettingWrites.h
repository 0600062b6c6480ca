#pragma once

#include "ParamBytes.h"
#include "ParamListing.h"
#include "SupplySettingsAccess.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes to the supply's settings as `set`, `restore`, `reset` and the
// settings page make them. For each value: the old one read (unless the
// caller read it already), the new one written, read back and compared; a
// read-back that differs is read once more, since an answer to an earlier
// read may come between. Then, for each limit pair a write belongs to, both
// limits are read and compared. A command row (the factory reset) is written
// and nothing read. Each step starts when the one before it is done, all for
// the supply the plan began with; the first that fails ends the plan. The
// plan only yields what happened: each side words it.

struct SettingWrite {
    int row = 0; // a row of the parameter table
    ParamBytes value;
    std::optional<ParamValueLine> old; // what the supply holds, when read already
};

enum class WriteStep {
    readingOld,
    writing,
    readingBack,
    keptOther, // read back, and the supply holds another value
};

struct WriteStop {
    WriteStep step = WriteStep::writing;
    size_t index = 0;                              // of the write in the plan
    ExchangeOutcome outcome = ExchangeOutcome::ok; // the failed exchange's (ok for keptOther)
    std::optional<ParamValueLine> readBack;        // keptOther: what the supply kept,
    std::optional<ParamValueLine> wanted;          // and what was written
    // The write went out (it may have changed the supply).
    bool written() const { return step == WriteStep::readingBack || step == WriteStep::keptOther; }
};

struct WrittenSetting {
    ParamValueLine old;
    ParamValueLine now; // a command: what was sent
};

struct WritesOutcome {
    std::vector<WrittenSetting> written; // read back as written, in the plan's order
    std::optional<WriteStop> stopped;    // empty: every write went through
    // Once every write went through: how the limits' reads ended, and a
    // crossedLimitWarning for each pair found crossed (before a failed read).
    ExchangeOutcome compared = ExchangeOutcome::ok;
    std::vector<std::string> warnings;
};

struct WritePlan {
    std::vector<SettingWrite> writes;
    // Nothing is written: the limits are compared as the writes would leave them.
    bool dryRun = false;
    // After each value is read back, before the plan goes on: kept is whether
    // it is the value written.
    std::function<void(size_t index, const WrittenSetting& change, bool kept)> readBack;
};

using WritesDone = std::function<void(const WritesOutcome&)>;

// Runs the plan on supply (as settingsSupply() gave it); done is called once,
// after the last step, on the thread of the last completion.
void runWrites(SupplySettingsAccess& access, const SettingsSupply& supply, WritePlan plan,
               WritesDone done);

// What a write leaves the supply holding, as a read of it answers.
ParamValueLine wantedValue(const SettingWrite& write, ScaleSet scales);
