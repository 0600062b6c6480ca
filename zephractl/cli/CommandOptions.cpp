#include "CommandOptions.h"

const OptionFields<ListGiven>& listOptionFields() {
    static const OptionFields<ListGiven> fields = {
        {{"--json", nullptr, "an array of objects instead of lines"}, &ListGiven::json}};
    return fields;
}

const OptionFields<StatusGiven>& statusOptionFields() {
    static const OptionFields<StatusGiven> fields = {
        {{"--json", nullptr, "one JSON object"}, &StatusGiven::json},
        {{"--format", "FORMAT", "text (default), json or prometheus"}, &StatusGiven::format},
        {{"--output", "FILE", "write FILE atomically instead of standard output"},
         &StatusGiven::output},
        {{"--state-dir", "DIR",
          "where a running serve tells of a shutdown countdown (default as serve's)"},
         &StatusGiven::stateDir},
    };
    return fields;
}

const OptionFields<WatchGiven>& watchOptionFields() {
    static const OptionFields<WatchGiven> fields = {
        {{"--interval", "MS", "time between reports (default 1000)"}, &WatchGiven::interval},
        {{"--count", "N", "stop after N lines"}, &WatchGiven::count},
        {{"--csv", nullptr, "comma-separated values with a header line"}, &WatchGiven::csv},
        {{"--json", nullptr, "one JSON object a line"}, &WatchGiven::json},
        {{"--output", "FILE", "append to FILE (the CSV header only into an empty file)"},
         &WatchGiven::output},
    };
    return fields;
}

const OptionFields<GetGiven>& getOptionFields() {
    static const OptionFields<GetGiven> fields = {
        {{"--json", nullptr, "an array of objects with index, name, slug, value, unit, raw"},
         &GetGiven::json}};
    return fields;
}

const OptionFields<BackupGiven>& backupOptionFields() {
    static const OptionFields<BackupGiven> fields = {
        {{"--force", nullptr, "replace FILE if it exists"}, &BackupGiven::force}};
    return fields;
}

const OptionFields<RestoreGiven>& restoreOptionFields() {
    static const OptionFields<RestoreGiven> fields = {
        {{"--dry-run", nullptr, "show what would change; write nothing"}, &RestoreGiven::dryRun}};
    return fields;
}

const OptionFields<ResetGiven>& resetOptionFields() {
    static const OptionFields<ResetGiven> fields = {
        {{"--yes", nullptr, "do not ask"}, &ResetGiven::yes}};
    return fields;
}

const OptionFields<PeriodsGiven>& periodsOptionFields() {
    static const OptionFields<PeriodsGiven> fields = [] {
        OptionFields<PeriodsGiven> all = widened<PeriodsGiven>(stateDirField());
        all.push_back({{"--json", nullptr, "an array of objects"}, &PeriodsGiven::json});
        all.push_back(
            {{"--csv", nullptr, "comma-separated values with a header line"}, &PeriodsGiven::csv});
        return all;
    }();
    return fields;
}
