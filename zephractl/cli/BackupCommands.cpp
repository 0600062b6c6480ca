#include "AtomicFile.h"
#include "CommandOptions.h"
#include "BackupFile.h"
#include "LimitPairs.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "IsoTime.h"
#include "ParamListing.h"
#include "ParamLookup.h"
#include "ParamValue.h"
#include "RestorePlan.h"
#include "SettingChange.h"
#include "StatusFormats.h"
#include "SupplyAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace {

bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
        error = path + ": is a folder, not a backup file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot be opened for reading: " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot be read: " + std::strerror(reason);
        return false;
    }
    return true;
}

} // namespace

int runBackup(Invocation& invocation) {
    if (invocation.arguments.size() != 1)
        return commandUsageError(invocation, "backup", "expected one FILE");
    const std::string& path = invocation.arguments.front();
    std::error_code failure;
    if (!givenOptions(invocation, backupOptionFields()).force &&
        std::filesystem::exists(path, failure)) {
        invocation.io.err << "zephractl: " << path
                          << " exists; choose another name or give --force to replace it\n";
        return exitFailure;
    }
    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;
    Backup backup;
    backup.date = isoTimeText(unixTimeMs(), false);
    backup.firmwareMajor = session->firstStatus().firmwareMajor;
    backup.firmwareMinor = session->firstStatus().firmwareMinor;
    backup.mode = session->firstStatus().mode;
    for (int row : valueRows()) {
        BackupEntry entry;
        entry.row = row;
        exitCode = reportOutcome(session->readParameter(paramTable[row], entry.b1, entry.b2),
                                 invocation.io.err, std::string("reading ") + paramTable[row].name,
                                 session->failureReason());
        if (exitCode != exitOk) {
            invocation.io.err << "zephractl: " << path << " was not written\n";
            return exitCode;
        }
        backup.entries.push_back(entry);
    }
    std::string error;
    if (!writeFileAtomically(path, writeBackup(backup), error)) {
        invocation.io.err << "zephractl: " << error << '\n';
        return exitFailure;
    }
    invocation.io.out << "Saved " << backup.entries.size() << " parameters (firmware "
                      << firmwareText(session->firstStatus()) << ") to " << path << '\n'
                      << std::flush;
    return exitOk;
}

int runRestore(Invocation& invocation) {
    if (invocation.arguments.size() != 1)
        return commandUsageError(invocation, "restore", "expected one FILE");
    const std::string& path = invocation.arguments.front();
    std::ostream& err = invocation.io.err;
    std::ostream& out = invocation.io.out;
    std::string text, error;
    Backup backup;
    if (!readWholeFile(path, text, error) || !readBackup(text, backup, error)) {
        err << "zephractl: " << (error.rfind(path, 0) == 0 ? "" : path + ": ") << error
            << "\nNothing was written.\n";
        return exitFailure;
    }

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, err, exitCode);
    if (session == nullptr)
        return exitCode;
    const int supplyFirmware = session->firstStatus().firmwareMajor;
    const ScaleSet scales = session->scaleSet();

    // What to write, all decided before anything is written.
    std::vector<RestoreChange> changes;
    for (const BackupEntry& entry : backup.entries) {
        RestoreChange change;
        if (!restoreTarget(backup, entry, supplyFirmware, scales, change, error)) {
            err << "zephractl: " << error << '\n';
            return exitFailure;
        }
        const ParamInfo row = paramRow(entry.row, scales);
        exitCode = reportOutcome(session->readParameter(row, change.current.b1, change.current.b2),
                                 err, std::string("reading ") + row.name, session->failureReason());
        if (exitCode != exitOk) {
            err << "zephractl: nothing was written\n";
            return exitCode;
        }
        if (restoreChanges(change))
            changes.push_back(change);
    }

    if (backupNeedsConversion(backup, supplyFirmware))
        out << conversionNotice(backup, firmwareText(session->firstStatus())) << '\n';
    if (changes.empty()) {
        out << nothingToChangeLine(backup) << '\n' << std::flush;
        return exitOk;
    }
    const bool dryRun = givenOptions(invocation, restoreOptionFields()).dryRun;
    out << changesHeading(dryRun, changes.size(), backup) << '\n';
    for (const RestoreChange& change : changes)
        out << "  " << restoreChangeLine(change, scales) << '\n';
    out << std::flush;
    if (dryRun)
        return exitOk;

    std::vector<std::string> verified; // written and read back
    std::string unverified;            // written, not yet read back
    // Exactly which values the supply holds now, when the restore stops early.
    const auto reportWritten = [&] {
        if (verified.empty() && unverified.empty()) {
            err << "zephractl: nothing was written\n";
            return;
        }
        err << "zephractl: the restore is incomplete.\n";
        if (!verified.empty()) {
            err << "Written and read back:\n";
            for (const std::string& name : verified)
                err << "  " << name << '\n';
        }
        if (!unverified.empty())
            err << "Written, not read back:\n  " << unverified << '\n';
        const size_t done = verified.size() + (unverified.empty() ? 0 : 1);
        err << "Not written: the other " << changes.size() - done << " of " << changes.size()
            << " changes.\n";
    };
    const auto interrupted = [&](Outcome outcome, const std::string& what) {
        reportOutcome(outcome, err, what, session->failureReason());
        reportWritten();
        if (verified.empty() && unverified.empty())
            return outcome == Outcome::disconnected ? int{exitDisconnected} : int{exitTimeout};
        return int{exitPartialRestore};
    };
    for (const RestoreChange& change : changes) {
        const ParamInfo row = paramRow(change.target.row, scales);
        const unsigned char high = row.size == 2 ? change.target.b1 : 0;
        const unsigned char low = row.size == 2 ? change.target.b2 : change.target.b1;
        Outcome outcome = session->writeParameter(row, high, low);
        if (outcome != Outcome::ok)
            return interrupted(outcome, std::string("writing ") + row.name);
        unverified = row.name;
        unsigned char b1 = 0, b2 = 0;
        outcome = session->readParameter(row, b1, b2);
        if (outcome != Outcome::ok)
            return interrupted(outcome, std::string("reading back ") + row.name);
        const ParamValueLine readBack{change.target.row, b1, b2, scales};
        const ParamValueLine wanted{change.target.row, change.target.b1, change.target.b2, scales};
        if (!keptAsWritten(readBack, wanted)) {
            err << "zephractl: " << keptOtherValueMessage(readBack, wanted) << '\n';
            reportWritten();
            return exitFailure;
        }
        unverified.clear();
        verified.push_back(row.name);
    }
    out << "Restored " << verified.size() << " parameters from " << path << ".\n" << std::flush;
    // The crossed-limit warning, as `set` gives it.
    std::vector<int> rows;
    for (const RestoreChange& change : changes)
        rows.push_back(change.target.row);
    return reportOutcome(warnOfCrossedLimits(*session, rows, err), err,
                         "reading the limits to compare");
}
