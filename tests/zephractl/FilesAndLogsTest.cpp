#include "CliTestSupport.h"
#include "ExitCodes.h"
#include "HistoryCsv.h"
#include "PowerRecords.h"
#include "StatusFormats.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::string tempPath(const std::string& name) {
    return testing::TempDir() + "zephractl-files-" + name;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace

TEST_F(CliTest, RestoreSaysWhyAFileCannotBeRead) {
    addSupply();
    const std::string missing = tempPath("missing");
    std::remove(missing.c_str());
    const std::string folder = tempPath("folder");
    std::filesystem::create_directories(folder);
    const std::string locked = tempPath("locked");
    writeText(locked, "[settings]\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const bool lockedIsLocked = !std::ifstream(locked).is_open(); // root reads it anyway

    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {missing, ": cannot be opened for reading: No such file or directory"},
        {folder, ": is a folder, not a backup file"},
        {locked, lockedIsLocked ? ": cannot be opened for reading: Permission denied"
                                : ": not a zephractl backup file"},
    };
    for (const auto& c : cases) {
        const CliRun result = run({"restore", c.path});
        EXPECT_EQ(result.code, exitFailure) << c.path;
        EXPECT_NE(result.err.find(c.path + c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Nothing was written."), std::string::npos) << result.err;
    }
    EXPECT_EQ(parameterWrites(), 0u);
    std::filesystem::remove(folder);
    // Windows keeps a read-only file from being removed.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    std::filesystem::remove(locked);
}

TEST_F(CliTest, BackupKeepsAnExistingFileUnlessForced) {
    const int id = addSupply();
    const std::string file = tempPath("known-good.zephra");
    std::remove(file.c_str());
    ASSERT_EQ(run({"backup", file}).code, exitOk);
    const std::string knownGood = readText(file);

    ASSERT_EQ(run({"set", "Maximum temperature", "60"}).code, exitOk);
    const CliRun again = run({"backup", file});
    EXPECT_EQ(again.code, exitFailure);
    EXPECT_NE(again.err.find(file + " exists; choose another name or give --force"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(readText(file), knownGood);

    const CliRun forced = run({"backup", "--force", file});
    ASSERT_EQ(forced.code, exitOk) << forced.err;
    EXPECT_NE(readText(file).find("\n28 3C 60 "), std::string::npos) << readText(file);
    EXPECT_EQ(bus.parameter(id, 28, 1), 60);
    std::remove(file.c_str());
}

TEST_F(CliTest, WatchEndsCleanlyOnInterruptAndTerminate) {
    addSupply();
    for (const int signal : {SIGINT, SIGTERM}) {
        bus.clearWireLog();
        // Raised once the loop is running: its third status request.
        std::thread stopper([&] {
            size_t requests = 0;
            while (requests < 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                requests = 0;
                for (const SimWireRecord& record : bus.wireLog())
                    requests += record.toDevice && record.bytes[0] == 0x81;
            }
            std::raise(signal);
        });
        const CliRun result = run({"watch", "--interval", "20"});
        stopper.join();
        EXPECT_EQ(result.code, exitOk) << signal << ": " << result.err;
        ASSERT_FALSE(result.out.empty()) << signal;
        EXPECT_EQ(result.out.back(), '\n') << signal;
    }
    // The handlers are given back: the default action again.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

TEST_F(CliTest, WatchOutputAppendsWithOneHeader) {
    addSupply();
    const std::string file = tempPath("log.csv");
    const std::string header = "time," + statusCsvHeader();
    const struct {
        const char* what;
        bool exists;
        std::string before;
        size_t headers; // header lines in the file after two runs of two lines
    } cases[] = {
        {"new file", false, "", 1},
        {"empty file", true, "", 1},
        {"a log without header", true, "2026-12-16T01:00:00.000Z,13.19\n", 0},
    };
    for (const auto& c : cases) {
        std::remove(file.c_str());
        if (c.exists)
            writeText(file, c.before);
        for (int restart = 0; restart < 2; ++restart) {
            const CliRun run2 =
                run({"watch", "--csv", "--count", "2", "--interval", "10", "--output", file});
            ASSERT_EQ(run2.code, exitOk) << c.what << ": " << run2.err;
            EXPECT_EQ(run2.out, "") << c.what;
        }
        const std::string text = readText(file);
        EXPECT_EQ(text.rfind(c.before, 0), 0u) << c.what;
        const auto all = lines(text);
        EXPECT_EQ(static_cast<size_t>(std::count(all.begin(), all.end(), header)), c.headers)
            << c.what << ":\n"
            << text;
        EXPECT_EQ(all.size(), c.headers + 4 + (c.before.empty() ? 0 : 1)) << c.what;
    }
    std::remove(file.c_str());

    const CliRun unwritable =
        run({"watch", "--count", "1", "--output", tempPath("no-such-folder/log.csv")});
    EXPECT_EQ(unwritable.code, exitFailure);
    EXPECT_NE(unwritable.err.find("cannot be opened for appending: No such file or directory"),
              std::string::npos)
        << unwritable.err;
}

TEST(CsvLogs, ServeLogHasTheFirstColumnsOfWatchCsv) {
    const std::string watchHeader = "time," + statusCsvHeader();
    EXPECT_EQ(watchHeader.rfind(historyCsvHeader() + ",", 0), 0u) << historyCsvHeader() << "\n"
                                                                  << watchHeader;

    HistoryPoint point;
    point.timeMs = 1797392400000; // 2026-12-16T03:40:00Z
    point.reading.valid = true;
    point.reading.inputVoltage = 13.19f;
    point.reading.ignitionVoltage = 12.88f;
    point.reading.rail3V3 = 3.3f;
    point.reading.rail5V = 5.02f;
    point.reading.rail12V = 12.0f;
    point.reading.temperature = -5;
    EXPECT_EQ(historyCsvLine(point), "2026-12-16T03:40:00.000Z,13.19,12.88,3.30,5.02,12.00,-5");
    point.reading.valid = false;
    EXPECT_EQ(historyCsvLine(point), "2026-12-16T03:40:00.000Z,,,,,,");
}

TEST_F(CliTest, SimulatedSupplyKeepsItsStoreInAFile) {
    const std::string store = tempPath("store.bin");
    std::remove(store.c_str());
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    config.storeFile = store;
    int id = bus.addSupply(config);
    ASSERT_EQ(run({"set", "Maximum temperature", "70", "off-delay-mode-3", "02:00:00"}).code,
              exitOk);
    EXPECT_EQ(std::filesystem::file_size(store), 256u);

    // The next supply on the same file, as the next run of zephractl-sim finds it.
    bus.unplug(id);
    id = bus.addSupply(config);
    EXPECT_EQ(bus.parameter(id, 28, 1), 70);
    EXPECT_EQ(bus.parameter(id, 44, 2), 7200);
    ASSERT_EQ(run({"reset", "--yes"}).code, exitOk);
    bus.unplug(id);
    id = bus.addSupply(config);
    EXPECT_EQ(bus.parameter(id, 28, 1), 85);

    // A file that is no store: factory values, and it is replaced at the next write.
    writeText(store, "not a store\n");
    bus.unplug(id);
    id = bus.addSupply(config);
    EXPECT_EQ(bus.parameter(id, 28, 1), 85);
    ASSERT_EQ(run({"set", "Maximum temperature", "75"}).code, exitOk);
    EXPECT_EQ(std::filesystem::file_size(store), 256u);
    std::remove(store.c_str());
}

// A night's resting charge, as `zephractl periods` shows it in its three forms.
TEST_F(CliTest, PeriodsShowTheRestingChargeOfANight) {
    const std::string folder = tempPath("nights");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Period night;
    night.kind = PeriodKind::parked;
    night.end = PeriodEnd::pcOff;
    night.startMs = 1798895270000;
    night.endMs = night.startMs + 3600'000;
    night.startVolts = night.endVolts = night.lowestVolts = night.highestVolts = 12.5;
    StateOfCharge charge;
    charge.percent = 76;
    charge.low = 70;
    charge.high = 81;
    charge.route = RestRoute::stood;
    charge.restedMs = 9 * 3600'000;
    charge.timeMs = night.endMs + charge.restedMs;
    night.restingCharge = charge;
    {
        PowerStore store(folder, 10);
        std::vector<Crank> starts;
        std::vector<Period> periods;
        ASSERT_TRUE(store.open(starts, periods)) << store.error();
        ASSERT_TRUE(store.add(night)) << store.error();
    }
    const CliRun table = run({"periods", "--state-dir", folder});
    ASSERT_EQ(table.code, exitOk) << table.err;
    EXPECT_NE(table.out.find("resting charge 76 % (70-81 %), after 9 h 00 min parked"),
              std::string::npos)
        << table.out;
    const CliRun json = run({"periods", "--json", "--state-dir", folder});
    ASSERT_EQ(json.code, exitOk) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 1u) << json.out;
    EXPECT_EQ(list[0]["restingCharge"]["percent"], 76);
    EXPECT_EQ(list[0]["restingCharge"]["route"], "stood");
    EXPECT_EQ(list[0]["restingCharge"]["restedSeconds"], 32400);
    EXPECT_EQ(list[0]["restingCharge"]["timeMs"], charge.timeMs);
    const CliRun csv = run({"periods", "--csv", "--state-dir", folder});
    ASSERT_EQ(csv.code, exitOk) << csv.err;
    const std::vector<std::string> csvRows = lines(csv.out);
    ASSERT_EQ(csvRows.size(), 2u) << csv.out;
    const std::string columns =
        ",resting_charge,resting_charge_low,resting_charge_high,rest_route,rested_seconds";
    EXPECT_EQ(csvRows[0].size() - csvRows[0].rfind(columns), columns.size())
        << "the new columns at the end: " << csvRows[0];
    EXPECT_EQ(csvRows[1].substr(csvRows[1].size() - 21), ",76,70,81,stood,32400") << csvRows[1];
    std::filesystem::remove_all(folder);
}

// The drives serve kept, as `zephractl periods` shows them: a weak start and
// a time the charging read high are in the drive's row in every form, and
// the period under way comes last.
TEST_F(CliTest, PeriodsShowWeakStartsOverchargingAndThePeriodUnderWay) {
    const std::string folder = tempPath("periods");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Period drive;
    drive.kind = PeriodKind::drive;
    drive.end = PeriodEnd::ignition;
    drive.startMs = 1798895270000;
    drive.endMs = drive.startMs + 1800'000;
    drive.startVolts = 12.6;
    drive.endVolts = 14.2;
    drive.lowestVolts = 8.1;
    drive.highestVolts = 15.2;
    drive.starts = 1;
    drive.weakStarts = 1;
    drive.meanChargingVolts = 14.18;
    drive.chargingVerdict = Verdict::normal;
    drive.highChargingSeconds = 125;
    Period parked = drive;
    parked.kind = PeriodKind::parked;
    parked.startMs = drive.endMs;
    parked.endMs = parked.startMs + 600'000;
    {
        PowerStore store(folder, 10);
        std::vector<Crank> starts;
        std::vector<Period> periods;
        ASSERT_TRUE(store.open(starts, periods)) << store.error();
        ASSERT_TRUE(store.add(drive)) << store.error();
        ASSERT_TRUE(store.checkpoint(KeptPeriod{parked, std::nullopt, 3600, parked.startMs}));
    }

    const CliRun table = run({"periods", "--state-dir", folder});
    ASSERT_EQ(table.code, exitOk) << table.err;
    const std::vector<std::string> rows = lines(table.out);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_EQ(rows[0].find("START"), rows[0].rfind("START")) << "one START: " << rows[0];
    EXPECT_NE(rows[0].find("START_V"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find("LOWEST_V"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("1 start (1 weak), charging 14.18 V normal, high for 2 min (up to "
                           "15.20 V)"),
              std::string::npos)
        << rows[1];
    EXPECT_EQ(rows[2].rfind("parked ", 0), 0u) << rows[2];
    EXPECT_NE(rows[2].find(" under-way "), std::string::npos) << rows[2];

    const CliRun json = run({"periods", "--json", "--state-dir", folder});
    ASSERT_EQ(json.code, exitOk) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 2u) << json.out;
    EXPECT_EQ(list[0]["weakStarts"], 1);
    EXPECT_EQ(list[0]["highChargingSeconds"], 125);
    EXPECT_TRUE(list[1]["ended"].is_null()) << "under way";

    const CliRun csv = run({"periods", "--csv", "--state-dir", folder});
    ASSERT_EQ(csv.code, exitOk) << csv.err;
    const std::vector<std::string> csvRows = lines(csv.out);
    ASSERT_EQ(csvRows.size(), 3u) << csv.out;
    EXPECT_NE(csvRows[0].find(",weak_starts,high_charging_seconds"), std::string::npos);
    EXPECT_NE(csvRows[1].find(",normal,1,125"), std::string::npos) << csvRows[1];
    EXPECT_NE(csvRows[2].find(",under-way,"), std::string::npos) << csvRows[2];
    std::filesystem::remove_all(folder);
}
