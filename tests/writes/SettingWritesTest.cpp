#include "FactoryReset.h"
#include "MonitorLoopSource.h"
#include "SettingChange.h"
#include "SettingWrites.h"
#include "SimBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

const int ignitionHigh = paramRowNamed("Ignition HIGH limit"); // index 0, 0.1552 V a unit here
const int ignitionLow = paramRowNamed("Ignition LOW limit");   // index 1

// How the supply misbehaves while the plan runs.
enum class Fault {
    none,
    earlierAnswerOnce,  // an answer of the value before the write comes before the read-back's
    otherValueKept,     // every read-back is answered by another value first
    readBackLost,       // the supply takes no request after the first write
    pulledBeforeSecond, // the cable is pulled before the second write
};

struct PlanCase {
    const char* name;
    std::vector<std::pair<int, int>> writes; // row and raw value
    bool dryRun;
    Fault fault;
    std::optional<WriteStep> stoppedAt;
    size_t written;      // read back as written
    size_t wireWrites;   // parameter writes that went out
    const char* warning; // part of the one warning expected; nullptr: none
};

const PlanCase planCases[] = {
    {"a write read back as written", {{ignitionHigh, 81}}, false, Fault::none, {}, 1, 1, nullptr},
    {"a write that leaves a pair crossed",
     {{ignitionLow, 129}},
     false,
     Fault::none,
     {},
     1,
     1,
     "Ignition LOW limit (20.02 [V]) is now above Ignition HIGH limit (9.93 [V]); the supply "
     "keeps both as they are."},
    {"a dry run that would cross a pair",
     {{ignitionLow, 129}},
     true,
     Fault::none,
     {},
     0,
     0,
     "Ignition LOW limit (20.02 [V]) would be above Ignition HIGH limit (9.93 [V]); the supply "
     "would keep both as they are."},
    {"a dry run that puts a pair right",
     {{ignitionLow, 129}, {ignitionHigh, 200}},
     true,
     Fault::none,
     {},
     0,
     0,
     nullptr},
    {"the factory reset, a command row",
     {{factoryResetRow, 0}},
     false,
     Fault::none,
     {},
     1,
     1,
     nullptr},
    {"an earlier answer between the write and its read-back",
     {{ignitionHigh, 81}},
     false,
     Fault::earlierAnswerOnce,
     {},
     1,
     1,
     nullptr},
    {"a supply that keeps another value",
     {{ignitionHigh, 81}, {ignitionLow, 50}},
     false,
     Fault::otherValueKept,
     WriteStep::keptOther,
     0,
     1,
     nullptr},
    {"a read-back that gets no answer",
     {{ignitionHigh, 81}, {ignitionLow, 50}},
     false,
     Fault::readBackLost,
     WriteStep::readingBack,
     0,
     1,
     nullptr},
    {"a supply pulled mid-plan",
     {{ignitionHigh, 81}, {ignitionLow, 50}},
     false,
     Fault::pulledBeforeSecond,
     WriteStep::writing,
     1,
     1,
     nullptr},
};

bool isParameterRequest(const SimWireRecord& record, uint8_t kind, uint8_t index) {
    return record.toDevice && record.bytes.size() > 2 && record.bytes[0] == 0xA4 &&
           record.bytes[1] == kind && record.bytes[2] == index;
}

// serve's access (the source's one monitor loop), with a fault brought in at
// the moment a case needs it.
class FaultyAccess : public SupplySettingsAccess {
public:
    FaultyAccess(SupplySettingsAccess& access, std::function<void(int writes)> beforeWrite,
                 std::function<void()> afterWrite)
        : access_(access), beforeWrite_(std::move(beforeWrite)),
          afterWrite_(std::move(afterWrite)) {}
    SettingsSupply settingsSupply() const override { return access_.settingsSupply(); }
    void readSetting(int row, uint64_t session, Done done) override {
        access_.readSetting(row, session, std::move(done));
    }
    void writeSetting(int row, ParamBytes value, uint64_t session, Done done) override {
        beforeWrite_(writes_++);
        access_.writeSetting(row, value, session,
                             [this, done = std::move(done)](const ExchangeResult& result) {
                                 afterWrite_();
                                 done(result);
                             });
    }

private:
    SupplySettingsAccess& access_;
    std::function<void(int)> beforeWrite_;
    std::function<void()> afterWrite_;
    int writes_ = 0;
};

class SettingWritesTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override { bus.reset(); }

    SimBus& bus = SimBus::instance();
    std::ostringstream log;
};

} // namespace

TEST_F(SettingWritesTest, RunsEachPlanToWhatTheSupplyHolds) {
    for (const PlanCase& c : planCases) {
        SCOPED_TRACE(c.name);
        bus.reset();
        SimSupplyConfig config;
        config.historyIntervalMs = 0;
        // Slow enough that an answer sent by the test comes before the supply's own.
        config.replyDelayMs = c.fault == Fault::none ? 2 : 200;
        const int id = bus.addSupply(config);
        MonitorLoopSource source({}, log);
        std::atomic<bool> limitsRead{false};
        source.start(100ms, [&](const SourcePoll& poll) {
            if (poll.limits)
                limitsRead = true;
        });
        for (int i = 0; i < 400 && !limitsRead; ++i)
            std::this_thread::sleep_for(10ms);
        const SettingsSupply supply = source.settingsSupply();
        ASSERT_TRUE(limitsRead && supply.ready) << log.str();
        // The reads after the open all answered: no answer of theirs is on its way.
        std::this_thread::sleep_for(2ms * config.replyDelayMs);
        const bool reset = c.writes.front().first == factoryResetRow;
        bus.setParameter(id, 0, 1, reset ? 81 : 64); // 9.93 V
        bus.setParameter(id, 1, 1, 60);
        bus.clearWireLog();

        // Answers a read of index with this value before the supply does,
        // once the read is on the wire, as often as asked.
        std::atomic<int> earlyAnswers{0};
        std::atomic<bool> watching{true};
        const uint8_t watched = 0; // Ignition HIGH limit
        std::thread answerer([&] {
            size_t seen = 0;
            while (watching) {
                const std::vector<SimWireRecord> wire = bus.wireLog();
                for (; seen < wire.size(); ++seen) {
                    if (earlyAnswers > 0 && isParameterRequest(wire[seen], 0xA1, watched)) {
                        --earlyAnswers;
                        std::vector<uint8_t> early(supplyReportLength, 0);
                        early[0] = 0x31;
                        early[1] = 0x01;
                        early[2] = watched;
                        early[3] = 1;
                        early[4] = 64;
                        bus.sendFromSupply(id, early);
                    }
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        FaultyAccess access(
            source,
            [&](int writes) {
                if (c.fault == Fault::pulledBeforeSecond && writes == 1)
                    bus.unplug(id);
            },
            [&] {
                if (c.fault == Fault::earlierAnswerOnce)
                    earlyAnswers = 1;
                if (c.fault == Fault::otherValueKept)
                    earlyAnswers = 2;
                if (c.fault == Fault::readBackLost)
                    bus.setWriteError(id, 31);
            });

        WritePlan plan;
        for (const auto& [row, raw] : c.writes)
            plan.writes.push_back({row,
                                   row == factoryResetRow
                                       ? typedBytes(row, factoryResetValue())
                                       : ParamBytes::ofNumber(paramTable[row].size, 0,
                                                              static_cast<unsigned char>(raw)),
                                   {}});
        plan.dryRun = c.dryRun;
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<WritesOutcome> outcome;
        runWrites(access, supply, plan, [&](const WritesOutcome& done) {
            std::lock_guard lock(mutex);
            outcome = done;
            finished.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(finished.wait_for(lock, 10s, [&] { return outcome.has_value(); }));
        }
        watching = false;
        answerer.join();
        size_t wireWrites = 0, readsAfterLastWrite = 0;
        for (const SimWireRecord& record : bus.wireLog()) {
            if (record.toDevice && record.bytes[0] == 0xA4 && record.bytes[1] == 0xA0) {
                ++wireWrites;
                readsAfterLastWrite = 0;
            } else if (record.toDevice && record.bytes[0] == 0xA4 && record.bytes[1] == 0xA1) {
                ++readsAfterLastWrite;
            }
        }
        source.stop();

        EXPECT_EQ(outcome->stopped ? std::optional(outcome->stopped->step) : std::nullopt,
                  c.stoppedAt);
        EXPECT_EQ(outcome->written.size(), c.written);
        EXPECT_EQ(wireWrites, c.wireWrites);
        if (c.warning == nullptr) {
            EXPECT_EQ(outcome->warnings, std::vector<std::string>{});
        } else {
            ASSERT_EQ(outcome->warnings.size(), 1u);
            EXPECT_EQ(outcome->warnings.front(), c.warning);
        }
        EXPECT_EQ(outcome->compared, ExchangeOutcome::ok);
        if (c.dryRun) {
            EXPECT_EQ(bus.parameter(id, 1, 1), 60);
            continue;
        }
        const bool pulled = c.fault == Fault::pulledBeforeSecond;
        if (c.fault == Fault::none && !reset) {
            // Stored, read back, and the old value is the one before.
            const auto& [row, raw] = c.writes.front();
            EXPECT_EQ(bus.parameter(id, static_cast<uint8_t>(paramTable[row].index), 1), raw);
            EXPECT_EQ(outcome->written.front().old.b1, row == ignitionHigh ? 64 : 60);
            EXPECT_EQ(outcome->written.front().now.b1, raw);
        }
        if (reset) {
            EXPECT_EQ(readsAfterLastWrite, 0u) << "a command is not read back";
            EXPECT_EQ(bus.parameter(id, 0, 1), 64); // the factory value again
        }
        if (c.fault == Fault::earlierAnswerOnce) {
            EXPECT_EQ(outcome->written.front().now.b1, 81);
            // The differing read-back read once more, then the pair's two limits.
            EXPECT_EQ(readsAfterLastWrite, 2u + 2u);
        }
        if (c.stoppedAt) {
            const WriteStop& stop = *outcome->stopped;
            EXPECT_EQ(stop.index, pulled ? 1u : 0u);
            EXPECT_EQ(stop.written(), !pulled);
            if (c.fault == Fault::otherValueKept) {
                ASSERT_TRUE(stop.readBack.has_value());
                EXPECT_EQ(stop.readBack->b1, 64);
                EXPECT_EQ(stop.outcome, ExchangeOutcome::ok);
            } else {
                EXPECT_NE(stop.outcome, ExchangeOutcome::ok);
            }
        }
        if (pulled) {
            ASSERT_EQ(outcome->written.size(), 1u);
            EXPECT_EQ(outcome->written.front().now.b1, 81);
        }
    }
}
