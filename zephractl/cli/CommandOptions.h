#pragma once

#include "OptionFields.h"
#include "StateDirOption.h"

#include <optional>
#include <string>

// The one-shot commands' options as given (serve's: ServeConfig.h).
struct ListGiven {
    bool json = false;
};
struct StatusGiven : StateDirGiven {
    bool json = false;
    std::optional<std::string> format, output;
};
struct WatchGiven {
    std::optional<std::string> interval, count, output;
    bool csv = false, json = false;
};
struct GetGiven {
    bool json = false;
};
struct BackupGiven {
    bool force = false;
};
struct RestoreGiven {
    bool dryRun = false;
};
struct ResetGiven {
    bool yes = false;
};
struct PeriodsGiven : StateDirGiven {
    bool json = false, csv = false;
};

// Their entries of the command table.
const OptionFields<ListGiven>& listOptionFields();
const OptionFields<StatusGiven>& statusOptionFields();
const OptionFields<WatchGiven>& watchOptionFields();
const OptionFields<GetGiven>& getOptionFields();
const OptionFields<BackupGiven>& backupOptionFields();
const OptionFields<RestoreGiven>& restoreOptionFields();
const OptionFields<ResetGiven>& resetOptionFields();
const OptionFields<PeriodsGiven>& periodsOptionFields();
