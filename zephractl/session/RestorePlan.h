#pragma once

#include "BackupFile.h"
#include "ParamListing.h"

#include <string>

// What `zephractl restore` writes for a backup, decided before anything is
// written; the command line and serve's settings page restore through these.

struct RestoreChange {
    BackupEntry target;     // the bytes to write, as a reply carries them
    ParamValueLine current; // what the supply holds now
    std::string note;       // the backup's own value text, when converted
};

// The backup is from the other scale set than the supply (firmware 1.x
// against 2.x): its voltages are restored by their values, converted.
bool backupNeedsConversion(const Backup& backup, int supplyFirmwareMajor);

// The bytes entry restores on the supply (change.target; change.current is
// only given its row and scale set): the backup's bytes as they are, or its
// value text converted for this supply's scale set. False with the refusal
// when the value does not fit: "NAME: V UNIT from the firmware X.Y backup is
// outside what this supply takes (...). Nothing was written."
bool restoreTarget(const Backup& backup, const BackupEntry& entry, int supplyFirmwareMajor,
                   ScaleSet scales, RestoreChange& change, std::string& refusal);

// The supply holds something else than the backup.
bool restoreChanges(const RestoreChange& change);

// "The backup is from firmware 1.3, the supply has 2.1: voltages are
// converted by their values for this supply's scale."
std::string conversionNotice(const Backup& backup, const std::string& supplyFirmware);
// "Nothing to change: the supply holds the backup's N values."
std::string nothingToChangeLine(const Backup& backup);
// "Would change N of M parameters:" or "Changing N of M parameters:".
std::string changesHeading(bool dryRun, size_t changes, const Backup& backup);
// "NAME: OLD -> NEW" and the note.
std::string restoreChangeLine(const RestoreChange& change, ScaleSet scales);
