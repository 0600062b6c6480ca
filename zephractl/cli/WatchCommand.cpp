#include "CommandSignals.h"
#include "CommandOptions.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "IsoTime.h"
#include "LogFile.h"
#include "StatusFormats.h"
#include "SupplyAccess.h"

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <thread>

namespace {

bool parsePositive(const std::string& text, long maximum, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && value >= 1 && value <= maximum;
}

// Sleeps until `until`, or less when asked to stop.
void sleepUntil(std::chrono::steady_clock::time_point until, const CommandSignals& signals) {
    while (!signals.stopRequested()) {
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
    const WatchGiven given = givenOptions(invocation, watchOptionFields());
    long interval = 1000, count = 0;
    if (given.interval && !parsePositive(*given.interval, 86400000, interval))
        return commandUsageError(invocation, "watch",
                                 "--interval takes milliseconds from 1 to 86400000");
    if (given.count && !parsePositive(*given.count, 2147483647, count))
        return commandUsageError(invocation, "watch", "--count takes a number of lines from 1 on");
    if (given.csv && given.json)
        return commandUsageError(invocation, "watch", "--csv and --json exclude each other");
    const bool csv = given.csv, json = given.json;

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;

    // --output appends, so a restarted logger continues its file; the header
    // goes only into an empty one (LogFile), and SIGHUP reopens it (logrotate).
    const std::string header = csv ? "time," + statusCsvHeader() : std::string();
    LogFile file;
    std::string error;
    if (given.output && !file.open(*given.output, header, error)) {
        invocation.io.err << "zephractl: " << error << '\n';
        return exitFailure;
    }
    const auto written = [&](const std::string& line) {
        if (file.isOpen() && file.write(line))
            return true;
        if (!file.isOpen() && invocation.io.out << line << '\n' << std::flush)
            return true;
        invocation.io.err << "zephractl: "
                          << (file.isOpen() ? file.path() : std::string("standard output"))
                          << ": writing failed\n";
        return false;
    };
    CommandSignals signals(file.isOpen());
    if (!file.isOpen() && csv && !written(header))
        return exitFailure;
    auto next = std::chrono::steady_clock::now();
    for (long lines = 0; !signals.stopRequested() && (count == 0 || lines < count);) {
        if (signals.takeReopenRequest() && !file.reopen(error)) {
            invocation.io.err << "zephractl: " << error << '\n';
            exitCode = exitFailure;
            break;
        }
        StatusReading reading;
        const Outcome outcome = session->readStatus(reading);
        const std::string time = isoTimeText(unixTimeMs());
        if (outcome == Outcome::disconnected) {
            exitCode = reportOutcome(outcome, invocation.io.err, time, session->failureReason());
            break;
        }
        if (outcome == Outcome::timeout) {
            reportOutcome(outcome, invocation.io.err, time, session->failureReason());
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
            if (!written(line)) { // whole lines only, each flushed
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
        sleepUntil(next, signals);
    }
    return exitCode;
}
