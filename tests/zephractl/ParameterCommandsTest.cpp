#include "BackupFile.h"
#include "CliTestSupport.h"
#include "ExitCodes.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::string tempPath(const std::string& name) {
    return testing::TempDir() + "zephractl-" + name;
}

} // namespace

TEST_F(CliTest, GetFindsParametersByNameSlugPrefixAndIndex) {
    addSupply();
    const CliRun all = run({"get", "--json"});
    ASSERT_EQ(all.code, exitOk) << all.err;
    EXPECT_EQ(nlohmann::json::parse(all.out).size(), 37u); // the listed rows but the reset

    const CliRun some = run({"get", "off-delay-mode-3", "PWRSW \"PUSH-DOWN\" TIME", "28",
                             "Max. limit for 3", "--json"});
    ASSERT_EQ(some.code, exitOk) << some.err;
    const auto values = nlohmann::json::parse(some.out);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0]["index"], 44);
    EXPECT_EQ(values[1]["index"], 16);
    EXPECT_EQ(values[1]["value"], "500"); // 50 units of 10 ms
    EXPECT_EQ(values[1]["raw"], "0032");
    EXPECT_EQ(values[2]["value"], "85");
    EXPECT_EQ(values[2]["unit"], "[\xC2\xB0"
                                 "C]");
    EXPECT_EQ(values[3]["index"], 12);

    for (const char* wrong : {"Off-delay", "Ignition Debounce", "255", "17", "nothing"}) {
        const CliRun refused = run({"get", wrong});
        EXPECT_EQ(refused.code, exitUsage) << wrong;
        EXPECT_TRUE(refused.out.empty()) << wrong;
    }
    // Nothing was asked of the supply for the refused names.
    const CliRun text = run({"get", "Maximum temperature"});
    EXPECT_EQ(text.out, "  28  Maximum temperature                   85 [\xC2\xB0"
                        "C]\n");
}

TEST_F(CliTest, SetWritesReadsBackAndRefusesWholly) {
    const int id = addSupply(0x13);
    const CliRun set = run({"set", "Maximum temperature", "90", "off-delay-mode-3", "01:00:00"});
    ASSERT_EQ(set.code, exitOk) << set.err;
    EXPECT_EQ(set.out, "Maximum temperature: 85 [\xC2\xB0"
                       "C] -> 90 [\xC2\xB0"
                       "C]\n"
                       "Off-delay MODE 3: " +
                           std::string(set.out.substr(set.out.find("MODE 3: ") + 8, 8)) +
                           " [hh:mm:ss] -> 01:00:00 [hh:mm:ss]\n");
    EXPECT_EQ(bus.parameter(id, 28, 1), 90);
    EXPECT_EQ(bus.parameter(id, 44, 2), 3600);

    // One refused value writes none of the pairs.
    const size_t writes = parameterWrites();
    const CliRun refused =
        run({"set", "Maximum temperature", "70", "off-delay-mode-3", "18:00:00"});
    EXPECT_EQ(refused.code, exitFailure);
    EXPECT_NE(refused.err.find("expected a time hh:mm:ss from 00:00:00 to 17:59:59, or Never"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(parameterWrites(), writes);
    EXPECT_EQ(bus.parameter(id, 28, 1), 90);

    // A clamped value is written clamped and said so; firmware 1.3 volts.
    const CliRun clamped =
        run({"set", "Minimum temperature", "-200", "Ignition HIGH limit", "11.24"});
    ASSERT_EQ(clamped.code, exitOk) << clamped.err;
    EXPECT_NE(clamped.out.find("-> -128 [\xC2\xB0"
                               "C] ('-200' is out of range; clamped)"),
              std::string::npos)
        << clamped.out;
    EXPECT_NE(clamped.out.find("-> 11.23 [V]\n"), std::string::npos) << clamped.out;
    EXPECT_EQ(bus.parameter(id, 0, 1), 100);
    EXPECT_EQ(bus.parameter(id, 29, 1), 0x80);
}

TEST_F(CliTest, BackupChangeRestoreGivesBackTheStoredBytes) {
    const int id = addSupply();
    const std::string file = tempPath("backup.txt");
    ASSERT_EQ(run({"backup", file}).code, exitOk);
    const std::string text = readText(file);
    EXPECT_NE(text.find("\nfirmware 2.1\n"), std::string::npos);
    EXPECT_NE(text.find("\n16 0032 500 [ms] PWRSW \"push-down\" time\n"), std::string::npos)
        << text;

    std::vector<uint16_t> before;
    for (int index = 0; index < 64; ++index)
        before.push_back(bus.parameter(id, static_cast<uint8_t>(index), 1));
    ASSERT_EQ(
        run({"set", "Maximum temperature", "60", "Ignition HIGH limit", "12.5", "thump", "990"})
            .code,
        exitOk);

    const size_t writes = parameterWrites();
    const CliRun dry = run({"restore", file, "--dry-run"});
    ASSERT_EQ(dry.code, exitOk) << dry.err;
    EXPECT_NE(dry.out.find("Would change 3 of 37 parameters:\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("  Maximum temperature: 60 [\xC2\xB0"
                           "C] -> 85 [\xC2\xB0"
                           "C]\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(parameterWrites(), writes);

    const CliRun restored = run({"restore", file});
    ASSERT_EQ(restored.code, exitOk) << restored.err;
    EXPECT_EQ(parameterWrites(), writes + 3); // only what changed
    for (int index = 0; index < 64; ++index)
        EXPECT_EQ(bus.parameter(id, static_cast<uint8_t>(index), 1), before[index]) << index;
    EXPECT_NE(run({"restore", file}).out.find("Nothing to change"), std::string::npos);
    std::remove(file.c_str());
}

TEST_F(CliTest, RestoreRefusesBadFilesAndWritesNothing) {
    addSupply();
    const std::string good = tempPath("good.txt");
    ASSERT_EQ(run({"backup", good}).code, exitOk);
    const std::string text = readText(good);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const auto withoutLine = [&](const std::string& start) {
        std::string changed = text;
        const size_t at = changed.find("\n" + start) + 1;
        changed.erase(at, changed.find('\n', at) + 1 - at);
        return changed;
    };
    const std::string clockLine = text.substr(
        text.find("\n44 ") + 1, text.find('\n', text.find("\n44 ") + 1) - text.find("\n44 "));
    const struct {
        const char* what;
        std::string content;
        const char* message;
    } cases[] = {
        {"foreign", "[settings]\nvolume=3\n", "not a zephractl backup file"},
        {"empty", "", "not a zephractl backup file"},
        {"later format", replaced("zephractl-backup 1", "zephractl-backup 2"), "backup format 2"},
        {"truncated", text.substr(0, text.find("\n20 ") + 1), "truncated"},
        {"no end", replaced("\nend\n", "\n"), "truncated"},
        {"unlisted index", replaced("\n3 ", "\n2 "), "index 2 is not a parameter"},
        {"reset row", replaced("\n3 03 3 [s] Delay before PSU startup", "\n255 FF - [s] x"),
         "index 255"},
        {"duplicate", withoutLine("3 ").insert(text.find("\n0 ") + 1, clockLine), "given twice"},
        {"size", replaced("\n16 0032", "\n16 32"), "needs 2 raw byte(s)"},
        {"name", replaced("PWRSW \"push-down\" time", "Push time"),
         "is 'PWRSW \"push-down\" time'"},
        {"value edited", replaced("\n16 0032 500", "\n16 0032 510"),
         "is not what the raw bytes 0032 show"},
    };
    const size_t writes = parameterWrites();
    for (const auto& bad : cases) {
        const std::string path = tempPath("bad.txt");
        writeText(path, bad.content);
        const CliRun result = run({"restore", path});
        EXPECT_EQ(result.code, exitFailure) << bad.what;
        EXPECT_NE(result.err.find(bad.message), std::string::npos)
            << bad.what << ": " << result.err;
        EXPECT_NE(result.err.find("Nothing was written."), std::string::npos) << bad.what;
        std::remove(path.c_str());
    }
    // A raw value that the clock conversion refuses (18:12:14 is past 17:59:59).
    {
        std::string content = text;
        const size_t at = content.find("\n44 ") + 1;
        content.replace(at, content.find('\n', at) - at,
                        "44 FFFE 18:12:14 [hh:mm:ss] Off-delay MODE 3");
        const std::string path = tempPath("bad.txt");
        writeText(path, content);
        const CliRun result = run({"restore", path});
        EXPECT_EQ(result.code, exitFailure);
        EXPECT_NE(result.err.find("raw value FFFE of index 44 is not one the parameter takes"),
                  std::string::npos)
            << result.err;
        std::remove(path.c_str());
    }
    EXPECT_EQ(parameterWrites(), writes);
    std::remove(good.c_str());
}

TEST_F(CliTest, RestoreAcrossScaleSetsConvertsByValue) {
    // A backup from a firmware 1.3 supply onto a 2.1 one: same volts, other bytes.
    const int old = addSupply(0x13);
    const std::string file = tempPath("fw1.txt");
    ASSERT_EQ(run({"set", "Ignition HIGH limit", "11.24"}).code, exitOk); // raw 100 at 0.1123
    ASSERT_EQ(run({"backup", file}).code, exitOk);
    bus.unplug(old);
    const int now = addSupply(0x21);
    const CliRun restored = run({"restore", file});
    ASSERT_EQ(restored.code, exitOk) << restored.err;
    EXPECT_NE(restored.out.find("voltages are converted"), std::string::npos) << restored.out;
    EXPECT_EQ(bus.parameter(now, 0, 1), 72); // 11.23 V / 0.1552, rounded
    EXPECT_NE(run({"get", "Ignition HIGH limit"}).out.find("11.17 [V]"), std::string::npos);
    std::remove(file.c_str());
}

TEST_F(CliTest, SupplyPulledMidRestoreReportsWhatWasWritten) {
    const int id = addSupply();
    const std::string file = tempPath("pulled.txt");
    ASSERT_EQ(run({"backup", file}).code, exitOk);
    ASSERT_EQ(run({"reset", "--yes"}).code, exitOk);
    // Make every value differ from the backup, then pull the cable during the writes.
    ASSERT_EQ(run({"set", "0", "12", "1", "7", "3", "9", "4", "12", "5", "8", "6", "12"}).code,
              exitOk);
    const size_t writesBefore = parameterWrites();
    // The cable is pulled as soon as the first value has gone out.
    std::thread puller([&] {
        while (parameterWrites() == writesBefore)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        bus.unplug(id);
    });
    const CliRun result = run({"restore", file});
    puller.join();
    EXPECT_EQ(result.code, exitPartialRestore) << result.err;
    const size_t written = parameterWrites() - writesBefore;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 6u);
    EXPECT_NE(result.err.find("the restore is incomplete"), std::string::npos) << result.err;
    // The first change was written (read back or not, as the cable went) and the rest not.
    EXPECT_NE(result.err.find(":\n  Ignition HIGH limit\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Not written: the other " + std::to_string(6 - written) + " of 6"),
              std::string::npos)
        << result.err;
    std::remove(file.c_str());
}

TEST_F(CliTest, ResetAsksOnATerminalOnly) {
    const int id = addSupply();
    ASSERT_EQ(run({"set", "Maximum temperature", "60"}).code, exitOk);
    // No terminal and no --yes: not confirmed, like a "no" on a terminal.
    const CliRun unasked = run({"reset"});
    EXPECT_EQ(unasked.code, exitFailure);
    EXPECT_NE(unasked.err.find("not reset"), std::string::npos) << unasked.err;
    EXPECT_NE(unasked.err.find("--yes"), std::string::npos) << unasked.err;
    EXPECT_EQ(run({"reset"}, "n\n", true).code, exitFailure);
    EXPECT_EQ(bus.parameter(id, 28, 1), 60);
    const CliRun yes = run({"reset"}, "yes\n", true);
    EXPECT_EQ(yes.code, exitOk) << yes.err;
    EXPECT_NE(yes.err.find("[y/N]"), std::string::npos);
    EXPECT_EQ(bus.parameter(id, 28, 1), 85);
}

TEST_F(CliTest, WatchPrintsWholeLinesUntilCountInterruptOrPulledCable) {
    const int id = addSupply();
    const CliRun csv = run({"watch", "--csv", "--count", "3", "--interval", "10"});
    ASSERT_EQ(csv.code, exitOk) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("time,input_volts,ignition_volts,", 0), 0u) << line;
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        EXPECT_EQ(line[10], 'T');
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << line;
    }
    EXPECT_EQ(rows, 3);

    // Ctrl-C: the line under way is finished, then exit 0. The third status
    // request comes from the loop, after the handler is in place.
    bus.clearWireLog();
    std::thread interrupter([&] {
        size_t requests = 0;
        while (requests < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            requests = 0;
            for (const SimWireRecord& record : bus.wireLog())
                requests += record.toDevice && record.bytes[0] == 0x81;
        }
        std::raise(SIGINT);
    });
    const CliRun interrupted = run({"watch", "--json", "--interval", "20"});
    interrupter.join();
    EXPECT_EQ(interrupted.code, exitOk) << interrupted.err;
    ASSERT_FALSE(interrupted.out.empty());
    EXPECT_EQ(interrupted.out.back(), '\n');
    std::istringstream objects(interrupted.out);
    while (std::getline(objects, line))
        EXPECT_TRUE(nlohmann::json::parse(line).contains("time"));

    bus.unplugAfter(id, 100);
    const CliRun pulled = run({"watch", "--interval", "20"});
    EXPECT_EQ(pulled.code, exitDisconnected);
    EXPECT_NE(pulled.err.find("disconnected"), std::string::npos);
    EXPECT_EQ(pulled.out.back(), '\n');
}

// A restore that leaves a lower limit above its upper one says so, as set does.
TEST_F(CliTest, RestoreWarnsOfALowerLimitAboveItsUpperOne) {
    addSupply();
    ASSERT_EQ(run({"set", "Ignition LOW limit", "13", "Ignition HIGH limit", "12"}).code, exitOk);
    const std::string file = tempPath("crossed-limits.txt");
    ASSERT_EQ(run({"backup", file}).code, exitOk);
    ASSERT_EQ(run({"reset", "--yes"}).code, exitOk);

    // The dry run says it before anything is written.
    const CliRun dryRun = run({"restore", "--dry-run", file});
    ASSERT_EQ(dryRun.code, exitOk) << dryRun.err;
    EXPECT_EQ(dryRun.err, "zephractl: warning: Ignition LOW limit (13.04 [V]) would be above "
                          "Ignition HIGH limit (11.95 [V]); the supply would keep both as they "
                          "are.\n");

    const CliRun restored = run({"restore", file});
    ASSERT_EQ(restored.code, exitOk) << restored.err;
    EXPECT_EQ(restored.err,
              "zephractl: warning: Ignition LOW limit (13.04 [V]) is now above "
              "Ignition HIGH limit (11.95 [V]); the supply keeps both as they are.\n");
    std::remove(file.c_str());
}
