#include "Commands.h"
#include "ExitCodes.h"
#include "IsoTime.h"
#include "StatusFormats.h"
#include "SupplyAccess.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
    interrupted = true;
}

bool parsePositive(const std::string& text, long maximum, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && value >= 1 && value <= maximum;
}

// Sleeps until `until`, or less when interrupted.
void sleepUntil(std::chrono::steady_clock::time_point until) {
    while (!interrupted) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(20)));
    }
}

} // namespace

int runWatch(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "watch",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    long interval = 1000, count = 0;
    if (invocation.has("--interval") &&
        !parsePositive(invocation.option("--interval"), 86400000, interval))
        return commandUsageError(invocation, "watch",
                                 "--interval takes milliseconds from 1 to 86400000");
    if (invocation.has("--count") &&
        !parsePositive(invocation.option("--count"), 2147483647, count))
        return commandUsageError(invocation, "watch", "--count takes a number of lines from 1 on");
    if (invocation.has("--csv") && invocation.has("--json"))
        return commandUsageError(invocation, "watch", "--csv and --json exclude each other");
    const bool csv = invocation.has("--csv"), json = invocation.has("--json");

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;

    // --output appends, so a restarted logger continues its file; the header
    // goes only into an empty one.
    std::ofstream file;
    bool header = csv;
    std::string outputPath;
    if (invocation.has("--output")) {
        outputPath = invocation.option("--output");
        file.open(outputPath, std::ios::binary | std::ios::app);
        if (!file) {
            invocation.io.err << "zephractl: " << outputPath
                              << ": cannot be opened for appending: " << std::strerror(errno)
                              << '\n';
            return exitFailure;
        }
        std::error_code failure;
        // A device or a pipe has no size: it gets the header as standard output would.
        const auto size = std::filesystem::file_size(outputPath, failure);
        header = csv && (failure || size == 0);
    }
    std::ostream& out = file.is_open() ? file : invocation.io.out;
    const auto written = [&] {
        if (out)
            return true;
        invocation.io.err << "zephractl: " << (outputPath.empty() ? "standard output" : outputPath)
                          << ": writing failed\n";
        return false;
    };

    // SIGTERM is how a service manager stops it: the same clean end as Ctrl-C.
    interrupted = false;
    const auto previousInt = std::signal(SIGINT, onInterrupt);
    const auto previousTerm = std::signal(SIGTERM, onInterrupt);
    const auto restoreSignals = [&] {
        std::signal(SIGINT, previousInt);
        std::signal(SIGTERM, previousTerm);
    };
    if (header)
        out << "time," << statusCsvHeader() << '\n' << std::flush;
    if (!written()) {
        restoreSignals();
        return exitFailure;
    }
    auto next = std::chrono::steady_clock::now();
    for (long lines = 0; !interrupted && (count == 0 || lines < count);) {
        StatusReading reading;
        const Outcome outcome = session->readStatus(reading);
        const std::string time = isoTimeText(unixTimeMs());
        if (outcome == Outcome::disconnected) {
            exitCode = reportOutcome(outcome, invocation.io.err, time);
            break;
        }
        if (outcome == Outcome::timeout) {
            invocation.io.err << "zephractl: " << time << ": the supply did not answer in time\n";
        } else {
            std::string line;
            if (csv)
                line = time + "," + statusCsvRow(reading);
            else if (json)
                line = [&] {
                    nlohmann::json object = statusJson(reading);
                    object["time"] = time;
                    return object.dump();
                }();
            else
                line = time + "  " + statusLine(reading);
            out << line << '\n' << std::flush; // whole lines only, each flushed
            if (!written()) {
                exitCode = exitFailure;
                break;
            }
            ++lines;
        }
        if (count != 0 && lines >= count)
            break;
        next += std::chrono::milliseconds(interval);
        if (next < std::chrono::steady_clock::now())
            next = std::chrono::steady_clock::now(); // fell behind: no burst to catch up
        sleepUntil(next);
    }
    restoreSignals();
    return exitCode;
}
