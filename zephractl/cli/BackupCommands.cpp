#include "AtomicFile.h"
#include "CommandOptions.h"
#include "BackupFile.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "IsoTime.h"
#include "ParamListing.h"
#include "ParamLookup.h"
#include "ParamValue.h"
#include "RestorePlan.h"
#include "SessionSettingsAccess.h"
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

    WritePlan plan;
    plan.dryRun = dryRun;
    for (const RestoreChange& change : changes) {
        const int size = paramTable[change.target.row].size;
        plan.writes.push_back({change.target.row,
                               ParamBytes::onWire(size, change.target.b1, change.target.b2),
                               change.current});
    }
    SessionSettingsAccess access(*session, {});
    const WritesOutcome outcome = runWritesNow(access, std::move(plan));
    const auto warn = [&] {
        for (const std::string& warning : outcome.warnings)
            err << "zephractl: warning: " << warning << '\n';
        return reportOutcome(sessionOutcome(outcome.compared), err,
                             "reading the limits to compare");
    };
    if (dryRun)
        return warn();

    if (outcome.stopped) {
        // Exactly which values the supply holds now.
        const WriteStop& stop = *outcome.stopped;
        const ParamInfo row = paramRow(changes[stop.index].target.row, scales);
        const size_t done = outcome.written.size() + (stop.written() ? 1 : 0);
        int code = exitFailure;
        if (stop.step == WriteStep::keptOther) {
            err << "zephractl: " << keptOtherValueMessage(*stop.readBack, *stop.wanted) << '\n';
        } else {
            reportOutcome(sessionOutcome(stop.outcome), err,
                          std::string(stop.written() ? "reading back " : "writing ") + row.name,
                          session->failureReason());
            code = done > 0                                                ? int{exitPartialRestore}
                   : sessionOutcome(stop.outcome) == Outcome::disconnected ? int{exitDisconnected}
                                                                           : int{exitTimeout};
        }
        if (done == 0) {
            err << "zephractl: nothing was written\n";
            return code;
        }
        err << "zephractl: the restore is incomplete.\n";
        if (!outcome.written.empty()) {
            err << "Written and read back:\n";
            for (const WrittenSetting& written : outcome.written)
                err << "  " << paramTable[written.now.row].name << '\n';
        }
        if (stop.written())
            err << "Written, not read back:\n  " << row.name << '\n';
        err << "Not written: the other " << changes.size() - done << " of " << changes.size()
            << " changes.\n";
        return code;
    }
    out << "Restored " << outcome.written.size() << " parameters from " << path << ".\n"
        << std::flush;
    return warn();
}
