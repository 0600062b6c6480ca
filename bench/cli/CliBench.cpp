// zephractl on the simulated supply (2 ms reply delay): the status round trip
// through the supply session, and a whole `zephractl backup` in process.
#include "Cli.h"
#include "HIDSupplies.h"
#include "SimBus.h"
#include "SupplySession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller keeps its order, and picks the nearest rank without
// interpolating: 20 values at 0.5 give 0.5 * 19 + 0.5 = 10, the eleventh smallest. The values must
// not be empty, because size() - 1 would wrap, and fraction must stay within 0 to 1.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Both counts must be at least 1, since percentile needs a sample; atoi turns text that is no
    // number into 0.
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 500;
    const int backups = argc > 2 ? std::atoi(argv[2]) : 20;
    SimBus& bus = SimBus::instance();
    bus.reset();
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    bus.addSupply(config);
    std::printf("simulated supply, reply delay %u ms\n", config.replyDelayMs);

    {
        std::string diagnostics;
        const std::vector<SupplyInfo> supplies = findSupplies(diagnostics);
        std::string error;
        // The session lives only in this block, so it is destroyed before the first backup runs.
        // at(0) throws when no supply was found.
        SupplySession session(openSupply(supplies.at(0).path, error),
                              std::chrono::milliseconds(1000));
        if (session.start() != Outcome::ok)
            return 1;
        std::vector<double> times;
        for (int i = 0; i < roundTrips; ++i) {
            StatusReading reading;
            const auto start = Clock::now();
            if (session.readStatus(reading) != Outcome::ok)
                return 1;
            times.push_back(msSince(start));
        }
        std::printf("status round trip (%d): median %.2f ms, 99th percentile %.2f ms\n", roundTrips,
                    percentile(times, 0.5), percentile(times, 0.99));
    }

    const std::string file = "zephractl-bench-backup.txt";
    std::vector<double> times;
    for (int i = 0; i < backups; ++i) {
        // Fresh streams for each run, built before the clock starts, so err holds only the
        // messages of the run that failed.
        std::ostringstream out, err;
        std::istringstream in;
        CliIo io{out, err, in, false};
        const auto start = Clock::now();
        if (runCli({"backup", file}, io) != 0) {
            std::fprintf(stderr, "%s", err.str().c_str());
            return 1;
        }
        times.push_back(msSince(start));
    }
    std::remove(file.c_str());
    // The 37 is fixed text, not a count taken from the runs. Fraction 1.0 selects the last sorted
    // value, the slowest run.
    std::printf("zephractl backup, 37 parameters read (%d runs): median %.1f ms, worst %.1f ms\n",
                backups, percentile(times, 0.5), percentile(times, 1.0));
    bus.reset();
    return 0;
}
