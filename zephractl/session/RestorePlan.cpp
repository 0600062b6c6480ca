#include "RestorePlan.h"

#include "ParamBytes.h"
#include "ParamLookup.h"
#include "ParamValue.h"
#include "TextEncoding.h"
#include "TypedValue.h"

namespace {

std::string firmwareOf(const Backup& backup) {
    return std::to_string(backup.firmwareMajor) + "." + std::to_string(backup.firmwareMinor);
}

} // namespace

bool backupNeedsConversion(const Backup& backup, int supplyFirmwareMajor) {
    return (backup.firmwareMajor >= 2) != (supplyFirmwareMajor >= 2);
}

bool restoreTarget(const Backup& backup, const BackupEntry& entry, int supplyFirmwareMajor,
                   ScaleSet scales, RestoreChange& change, std::string& refusal) {
    change = RestoreChange{entry, {entry.row, 0, 0, scales}, {}};
    if (!backupNeedsConversion(backup, supplyFirmwareMajor))
        return true;
    // The raw bytes would mean other volts here: the value text is converted
    // for this supply's scale set instead.
    const ParamInfo row = paramRow(entry.row, scales);
    TypedValue converted;
    std::string problem;
    if (!readTypedValue(row, entry.value, converted, problem) || converted.clamped) {
        refusal = utf8FromWindows1252(row.name) + ": " + entry.value + ' ' +
                  utf8FromWindows1252(row.unit) + " from the firmware " + firmwareOf(backup) +
                  " backup is outside what this supply takes (" + acceptedForm(row) +
                  "). Nothing was written.";
        return false;
    }
    const ParamBytes bytes = ParamBytes::ofNumber(row.size, converted.high, converted.low);
    change.target.b1 = bytes.first();
    change.target.b2 = bytes.second();
    if (formatParamValue(row, change.target.b1, change.target.b2) != entry.value)
        change.note = " (" + entry.value + " in the firmware " + firmwareOf(backup) + " backup)";
    return true;
}

bool restoreChanges(const RestoreChange& change) {
    return change.current.b1 != change.target.b1 || change.current.b2 != change.target.b2;
}

std::string conversionNotice(const Backup& backup, const std::string& supplyFirmware) {
    return "The backup is from firmware " + firmwareOf(backup) + ", the supply has " +
           supplyFirmware + ": voltages are converted by their values for this supply's scale.";
}

std::string nothingToChangeLine(const Backup& backup) {
    return "Nothing to change: the supply holds the backup's " +
           std::to_string(backup.entries.size()) + " values.";
}

std::string changesHeading(bool dryRun, size_t changes, const Backup& backup) {
    return std::string(dryRun ? "Would change " : "Changing ") + std::to_string(changes) + " of " +
           std::to_string(backup.entries.size()) + " parameters:";
}

std::string restoreChangeLine(const RestoreChange& change, ScaleSet scales) {
    const ParamValueLine target{change.target.row, change.target.b1, change.target.b2, scales};
    return utf8FromWindows1252(paramTable[change.target.row].name) + ": " +
           paramValueWithUnit(change.current) + " -> " + paramValueWithUnit(target) + change.note;
}
