// The state folder under the faults of a car PC: killed at random moments and
// inside a write, the folder deleted while serve runs, a write of a period
// that fails once, and the clock set forward and back under a countdown.
#include "DiskFaults.h"
#include "PowerRecords.h"
#include "ReadingFeed.h"
#include "FixedSource.h"
#include "HistoryRecord.h"
#include "RecordFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int64_t startMs = 1700000000000;
constexpr int offDelaySeconds = 3600;

// A supply whose readings the test hands over one at a time, on its own thread
// (the source's thread, as the feed sees it).
class ManualSource : public ReadingSource {
public:
    double offDelay = offDelaySeconds; // of every mode
    float inputVolts = 0;              // 0: FixedSource's
    void start(std::chrono::milliseconds, Deliver deliver) override {
        deliver_ = std::move(deliver);
    }
    void stop() override {}
    void push(bool ignitionOn) {
        SourcePoll poll = FixedSource().poll();
        poll.status.ignitionVoltage = ignitionOn ? 13.5f : 0.2f;
        if (inputVolts > 0)
            poll.status.inputVoltage = inputVolts;
        poll.limits = SupplyLimits{9.0, 8.0, 10.5};
        for (auto& delay : poll.timers.offDelaySeconds)
            delay = offDelay;
        for (auto& hardOff : poll.timers.hardOffSeconds)
            hardOff = offDelay + 60;
        deliver_(poll);
    }

private:
    Deliver deliver_;
};

// A feed on the state folder whose clocks the test moves: one reading a
// second, a batch written every ten.
struct ClockedFeed {
    ManualSource source;
    int64_t wallMs = startMs;
    int64_t monotonicMs = 1000;
    std::mutex mutex;
    std::string logged;
    std::unique_ptr<ReadingFeed> feed;

    explicit ClockedFeed(const std::string& folder) {
        ReadingFeed::Options options;
        options.historyPoints = 100000;
        options.stateFolder = folder;
        options.historyFlushPeriod = 10s;
        options.wallClockMs = [this] { return wallMs; };
        options.monotonicMs = [this] { return monotonicMs; };
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logged += line + "\n";
        };
        feed = std::make_unique<ReadingFeed>(source, options);
    }
    bool start() { return feed->start(); }
    // One reading a second on both clocks, published and written.
    void tick(bool ignitionOn = true) {
        wallMs += 1000;
        monotonicMs += 1000;
        source.push(ignitionOn);
        feed->settle();
    }
    std::string log() {
        std::lock_guard lock(mutex);
        return logged;
    }
};

// The points a later start reads back (without the gap it adds after them).
std::vector<int64_t> keptTimes(const std::string& folder) {
    ClockedFeed later(folder);
    later.wallMs = startMs + 100'000'000;
    EXPECT_TRUE(later.feed->openHistory()) << later.feed->error();
    std::vector<int64_t> times;
    for (const HistoryPoint& point : later.feed->history(0, 1000000))
        if (point.reading.valid)
            times.push_back(point.timeMs);
    return times;
}

// The drives a later start knows of: finished ones and the one under way.
std::vector<Period> keptDrives(const std::string& folder) {
    ClockedFeed later(folder);
    later.wallMs = startMs + 100'000'000;
    EXPECT_TRUE(later.feed->openHistory()) << later.feed->error();
    std::vector<Period> drives;
    for (const Period& period : later.feed->periods())
        if (period.kind == PeriodKind::drive)
            drives.push_back(period);
    if (auto current = later.feed->currentPeriod(); current && current->kind == PeriodKind::drive)
        drives.push_back(*current);
    return drives;
}

// Runs body in a child process that ends by SIGKILL (body's own or the
// parent's after `after`); the child's progress comes back through a pipe.
struct KilledChild {
    std::vector<int64_t> reported; // what the child wrote to `out` before it died
    bool killed = false;
};
KilledChild runKilled(const std::function<void(int out)>& body,
                      std::optional<std::chrono::milliseconds> after = std::nullopt) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        body(pipeFds[1]);
        ::raise(SIGKILL);
    }
    ::close(pipeFds[1]);
    KilledChild result;
    if (after) {
        std::this_thread::sleep_for(*after);
        ::kill(child, SIGKILL);
    }
    int64_t value;
    while (::read(pipeFds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value))
        result.reported.push_back(value);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

void report(int out, int64_t value) {
    [[maybe_unused]] const ssize_t n = ::write(out, &value, sizeof value);
}

std::string pathOf(int fd) {
    std::error_code failure;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failure).string();
}

// A drive of 25 s killed inside the write of its second batch: the next start
// knows the drive from its first reading to the last batch written, and holds
// every point of the batches written.
TEST(StateFaults, AKillInsideAWriteLosesAtMostTheBatchBeingWritten) {
    ScratchFolder scratch;
    const KilledChild child = runKilled([&](int out) {
        ClockedFeed run(scratch.path());
        if (!run.start())
            return;
        int batches = 0;
        durable::setWriteHook([&](int fd, const std::string& data) {
            if (pathOf(fd).find("/history") != std::string::npos && ++batches == 2)
                ::raise(SIGKILL); // inside the second batch's write
            (void)data;
            return durable::WriteFault{};
        });
        for (int n = 1; n <= 30; ++n) {
            report(out, run.wallMs + 1000);
            run.tick();
        }
    });
    ASSERT_TRUE(child.killed);
    ASSERT_FALSE(child.reported.empty());
    const std::vector<int64_t> times = keptTimes(scratch.path());
    ASSERT_EQ(times.size(), 11u) << "the first batch: the period counts from the first point";
    EXPECT_EQ(times.front(), startMs + 1000);
    const std::vector<Period> drives = keptDrives(scratch.path());
    ASSERT_EQ(drives.size(), 1u) << "the drive under way is lost";
    EXPECT_EQ(drives[0].startMs, startMs + 1000);
    EXPECT_GE(drives[0].endMs, times.back());
}

// Killed at random moments of a drive (the seed is in the output): what the
// next start reads is whole, and lacks at most the batch under way: every point
// older than ten readings is there, and the drive reaches that far.
TEST(StateFaults, RandomKillsLoseAtMostOneBatch) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "seed " << seed << "\n";
    for (int kill = 0; kill < 24; ++kill) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
        ScratchFolder scratch;
        const auto after =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 250)(random));
        const KilledChild child = runKilled(
            [&](int out) {
                ClockedFeed run(scratch.path());
                if (!run.start())
                    return;
                for (;;) {
                    report(out, run.wallMs + 1000);
                    run.tick();
                }
            },
            after);
        ASSERT_TRUE(child.killed);
        if (child.reported.size() < 12)
            continue; // killed before its first batch: nothing owed
        const int64_t lastReported = child.reported.back();
        const std::vector<int64_t> times = keptTimes(scratch.path());
        ASSERT_FALSE(times.empty());
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_EQ(times[i], startMs + 1000 * static_cast<int64_t>(i + 1)) << "point " << i;
        EXPECT_GE(times.back(), lastReported - 11000) << "more than a batch lost";
        const std::vector<Period> drives = keptDrives(scratch.path());
        ASSERT_EQ(drives.size(), 1u) << "the drive under way is lost";
        EXPECT_GE(drives[0].endMs, lastReported - 11000);
    }
}

// The state folder removed while serve runs: made again at the next batch,
// with the points since and its lock, so a second serve cannot take it.
TEST(StateFaults, ADeletedStateFolderIsMadeAgainWithItsLock) {
    ScratchFolder scratch;
    const std::string folder = scratch / "state";
    fs::create_directories(folder);
    ClockedFeed run(folder);
    ASSERT_TRUE(run.start()) << run.feed->error();
    for (int n = 0; n < 15; ++n)
        run.tick();
    fs::remove_all(folder);
    for (int n = 0; n < 25; ++n)
        run.tick();
    ASSERT_TRUE(fs::is_directory(folder)) << run.log();
    HistoryStore second(folder, 1000, 10s);
    std::vector<HistoryPoint> points;
    EXPECT_FALSE(second.open(points));
    EXPECT_NE(second.error().find("in use by another process"), std::string::npos)
        << second.error();
    const int64_t last = run.wallMs;
    const std::string log = run.log();
    run.feed.reset(); // written and unlocked
    const std::vector<int64_t> times = keptTimes(folder);
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), last);
    EXPECT_LE(times.front(), startMs + 17000) << "the points since the deletion are kept";
    EXPECT_NE(log.find("made again"), std::string::npos) << log;
}

// The state folder removed and taken by another serve before the next batch:
// serve is told (it stops with that line) and writes nothing into it.
TEST(StateFaults, ADeletedStateFolderTakenByAnotherServeIsSaid) {
    ScratchFolder scratch;
    const std::string folder = scratch / "state";
    fs::create_directories(folder);
    ClockedFeed run(folder);
    std::string lost;
    // Set before start; called on the writer, read after settle().
    std::mutex lostMutex;
    ReadingFeed::Options options;
    options.historyPoints = 100000;
    options.stateFolder = folder;
    options.historyFlushPeriod = 10s;
    options.wallClockMs = [&] { return run.wallMs; };
    options.monotonicMs = [&] { return run.monotonicMs; };
    options.stateLost = [&](const std::string& line) {
        std::lock_guard lock(lostMutex);
        lost += line + "\n";
    };
    run.feed = std::make_unique<ReadingFeed>(run.source, options);
    ASSERT_TRUE(run.start()) << run.feed->error();
    for (int n = 0; n < 15; ++n)
        run.tick();
    fs::remove_all(folder);
    fs::create_directories(folder);
    HistoryStore other(folder, 1000, 10s);
    std::vector<HistoryPoint> points;
    ASSERT_TRUE(other.open(points)) << other.error();
    for (int n = 0; n < 25; ++n)
        run.tick();
    {
        std::lock_guard lock(lostMutex);
        EXPECT_EQ(std::count(lost.begin(), lost.end(), '\n'), 1) << lost;
        EXPECT_NE(lost.find("another process holds it now"), std::string::npos) << lost;
    }
    run.feed->stop();
    std::vector<std::string> records;
    RecordFile file(folder + "/" + HistoryStore::fileName, historyRecordFormat(), 1000);
    ASSERT_TRUE(file.read(records)) << file.error();
    EXPECT_TRUE(records.empty()) << "written into the other serve's folder";
    for (const char* name :
         {PowerStore::startsName, PowerStore::periodsName, PowerStore::currentName})
        EXPECT_FALSE(fs::exists(folder + "/" + name)) << name;
}

// A drive that ends while the periods file cannot be written: written with the
// next batch once it can, not only at the next period or a clean stop.
TEST(StateFaults, APeriodWhoseWriteFailedIsWrittenAgain) {
    ScratchFolder scratch;
    ClockedFeed run(scratch.path());
    ASSERT_TRUE(run.start()) << run.feed->error();
    std::atomic<bool> full{true};
    durable::setWriteHook([&](int fd, const std::string&) {
        return full && pathOf(fd).find("/periods") != std::string::npos
                   ? durable::WriteFault{0, ENOSPC}
                   : durable::WriteFault{};
    });
    for (int n = 0; n < 12; ++n)
        run.tick(true);
    for (int n = 0; n < 3; ++n)
        run.tick(false); // the drive ends here
    full = false;
    for (int n = 0; n < 22; ++n)
        run.tick(false);
    durable::setWriteHook(nullptr);
    std::vector<Period> periods;
    std::string error;
    ASSERT_TRUE(readKeptPeriods(scratch.path(), periods, error)) << error;
    ASSERT_EQ(periods.size(), 1u) << run.log();
    EXPECT_EQ(periods[0].kind, PeriodKind::drive);
    EXPECT_EQ(periods[0].startMs, startMs + 1000);
    run.feed->stop();
}

// The clock set forward or back by an hour (as GPS or NTP set it after boot)
// while the ignition is off: the countdown goes on by the time that passed.
TEST(StateFaults, AClockStepDoesNotBendTheCountdown) {
    for (const int64_t stepMs : {int64_t{3600'000}, int64_t{-3600'000}}) {
        SCOPED_TRACE("clock step " + std::to_string(stepMs / 1000) + " s");
        ScratchFolder scratch;
        ClockedFeed run(scratch.path());
        ASSERT_TRUE(run.start());
        run.tick(true);
        run.tick(false); // off: the countdown starts
        for (int n = 0; n < 4; ++n)
            run.tick(false);
        const TimerLeft before = run.feed->latest()->power.countdown.railsOff;
        ASSERT_EQ(before.state, TimerState::counting);
        EXPECT_DOUBLE_EQ(before.seconds, offDelaySeconds - 4);
        run.wallMs += stepMs;
        run.tick(false);
        const TimerLeft after = run.feed->latest()->power.countdown.railsOff;
        EXPECT_EQ(after.state, TimerState::counting);
        EXPECT_DOUBLE_EQ(after.seconds, offDelaySeconds - 5);
        run.feed->stop();
    }
}

// serve stopped (SIGTERM) with a period under way and started again: the
// period goes on, unless the time between was too long (then it ended at its
// last reading, for no reason the readings show) or, parked, the off-delay
// had run out (the computer went off with it).
TEST(StateFaults, AStopOfServeIsNotTheEndOfAPeriod) {
    struct Case {
        const char* name;
        bool ignitionOn;
        double offDelay;
        int64_t offForMs;               // between the stop and the next start
        std::optional<PeriodEnd> ended; // none: goes on
    };
    const Case cases[] = {
        {"a drive, back within a minute", true, 3600, 60'000, std::nullopt},
        {"a drive, back after an hour", true, 3600, 3600'000, PeriodEnd::serveStopped},
        {"parked, stopped before the off-delay ran out", false, 3600, 60'000, std::nullopt},
        {"parked, stopped once the off-delay ran out", false, 20, 60'000, PeriodEnd::pcOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        int64_t startedMs = 0, lastMs = 0;
        {
            ClockedFeed run(scratch.path());
            run.source.offDelay = c.offDelay;
            ASSERT_TRUE(run.start());
            run.tick(!c.ignitionOn);
            for (int n = 0; n < 30; ++n)
                run.tick(c.ignitionOn);
            startedMs = run.feed->currentPeriod()->startMs;
            lastMs = run.wallMs;
            run.feed->stop();
            EXPECT_EQ(run.feed->periods().size(), 1u) << "only the one before ended";
        }
        ClockedFeed next(scratch.path());
        next.source.offDelay = c.offDelay;
        next.wallMs = lastMs + c.offForMs;
        ASSERT_TRUE(next.start());
        next.tick(c.ignitionOn);
        const std::vector<Period> periods = next.feed->periods();
        ASSERT_FALSE(periods.empty());
        const std::optional<Period> current = next.feed->currentPeriod();
        ASSERT_TRUE(current);
        if (!c.ended) {
            EXPECT_EQ(periods.size(), 1u);
            EXPECT_EQ(current->startMs, startedMs) << "the period goes on";
            EXPECT_EQ(current->endMs, next.wallMs);
        } else {
            ASSERT_EQ(periods.size(), 2u);
            EXPECT_EQ(periods.back().startMs, startedMs);
            EXPECT_EQ(periods.back().end, *c.ended);
            EXPECT_EQ(periods.back().endMs, lastMs);
            EXPECT_EQ(current->startMs, next.wallMs) << "a new period";
        }
    }
}

// serve stopped (SIGTERM) or killed (SIGKILL) while parked and started again
// a minute later: the countdown goes on from the moment the ignition went off,
// for every output (the snapshot) and for `status` (the countdown notice), and
// the parked period goes on as one.
TEST(StateFaults, ARestartWhileParkedKeepsTheCountdown) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "SIGKILL" : "SIGTERM");
        ScratchFolder scratch;
        const auto park = [&](ClockedFeed& run) {
            run.tick(true);
            run.tick(false); // off: the countdown starts
            const int64_t offMs = run.wallMs;
            for (int n = 0; n < 30; ++n)
                run.tick(false);
            return offMs;
        };
        int64_t offMs = 0, lastMs = 0;
        if (killed) {
            const KilledChild child = runKilled([&](int out) {
                ClockedFeed run(scratch.path());
                if (!run.start())
                    return;
                report(out, park(run));
                report(out, run.wallMs);
            });
            ASSERT_TRUE(child.killed);
            ASSERT_EQ(child.reported.size(), 2u);
            offMs = child.reported[0];
            lastMs = child.reported[1];
        } else {
            ClockedFeed run(scratch.path());
            ASSERT_TRUE(run.start());
            offMs = park(run);
            lastMs = run.wallMs;
            run.feed->stop();
        }
        ClockedFeed next(scratch.path());
        next.wallMs = lastMs + 60'000;
        ASSERT_TRUE(next.start());
        next.tick(false);
        const Countdown countdown = next.feed->latest()->power.countdown;
        ASSERT_EQ(countdown.railsOff.state, TimerState::counting);
        EXPECT_DOUBLE_EQ(countdown.railsOff.seconds,
                         offDelaySeconds - static_cast<double>(next.wallMs - offMs) / 1000);
        EXPECT_DOUBLE_EQ(countdown.standbyOff.seconds,
                         offDelaySeconds + 60 - static_cast<double>(next.wallMs - offMs) / 1000);
        const std::optional<CountdownNotice> notice = readCountdownNotice(scratch.path());
        ASSERT_TRUE(notice) << "status finds the countdown";
        EXPECT_EQ(notice->railsOffAtMs, offMs + offDelaySeconds * 1000);
        const std::vector<Period> periods = next.feed->periods();
        ASSERT_EQ(periods.size(), 1u) << "only the drive before ended";
        EXPECT_EQ(periods[0].kind, PeriodKind::drive);
        ASSERT_TRUE(next.feed->currentPeriod());
        EXPECT_EQ(next.feed->currentPeriod()->startMs, offMs) << "the parked period goes on";
        next.feed->stop();
    }
}

// Back after the gap rule's 5 minutes: the period ended when serve stopped
// (its end says so), and the countdown is not known.
TEST(StateFaults, ALongStopWhileParkedEndsThePeriodAsServeStopped) {
    ScratchFolder scratch;
    int64_t lastMs = 0;
    {
        ClockedFeed run(scratch.path());
        ASSERT_TRUE(run.start());
        run.tick(true);
        for (int n = 0; n < 30; ++n)
            run.tick(false);
        lastMs = run.wallMs;
        run.feed->stop();
    }
    ClockedFeed next(scratch.path());
    next.wallMs = lastMs + 600'000;
    ASSERT_TRUE(next.start());
    next.tick(false);
    const std::vector<Period> periods = next.feed->periods();
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(periods.back().kind, PeriodKind::parked);
    EXPECT_EQ(periods.back().end, PeriodEnd::serveStopped);
    EXPECT_EQ(periods.back().endMs, lastMs);
    EXPECT_EQ(next.feed->latest()->power.countdown.railsOff.state, TimerState::unknown);
    next.feed->stop();
}

// The car stood for hours with the computer off, and serve's first reading
// comes with the key on before the engine starts: that reading gives the
// resting charge, which every output reads from the snapshot, and the parked
// period the stand ended keeps it (on disk too, for `zephractl periods`).
// Whether that period ended as the computer went off (written at the start)
// or at the first reading (the gap) makes no difference.
TEST(StateFaults, TheFirstReadingAfterANightParkedGivesTheRestingCharge) {
    struct Case {
        const char* name;
        double offDelay;  // the computer went off with the period when it ran out
        int64_t standMs;  // from the last reading to the next start's first
        float firstVolts; // the next start's first reading, the key on
        std::optional<StandMiss> miss;
    };
    constexpr int64_t hourMs = 3600'000;
    const Case cases[] = {
        {"9 h, the computer went off", 10, 9 * hourMs, 12.45f, std::nullopt},
        {"9 h, serve stopped before the off-delay", 3600, 9 * hourMs, 12.45f, std::nullopt},
        {"2 h", 10, 2 * hourMs, 12.45f, StandMiss::tooShort},
        {"9 h, the engine already running", 10, 9 * hourMs, 14.2f, StandMiss::charged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        int64_t parkedMs = 0, lastMs = 0;
        {
            ClockedFeed evening(scratch.path());
            evening.source.offDelay = c.offDelay;
            evening.source.inputVolts = 12.6f;
            ASSERT_TRUE(evening.start());
            evening.tick(true);
            for (int n = 0; n < 20; ++n)
                evening.tick(false);
            parkedMs = evening.feed->currentPeriod()->startMs;
            lastMs = evening.wallMs;
            evening.feed->stop();
        }
        ClockedFeed morning(scratch.path());
        morning.source.offDelay = c.offDelay;
        morning.source.inputVolts = c.firstVolts;
        morning.wallMs = lastMs + c.standMs - 1000;
        ASSERT_TRUE(morning.start());
        morning.tick(true);
        const PowerState power = morning.feed->latest()->power;
        EXPECT_EQ(power.standMiss, c.miss);
        const auto night = [&](const std::vector<Period>& periods) -> std::optional<Period> {
            for (const Period& p : periods)
                if (p.kind == PeriodKind::parked && p.startMs == parkedMs)
                    return p;
            return std::nullopt;
        };
        std::vector<Period> kept;
        std::string error;
        ASSERT_TRUE(readKeptPeriods(scratch.path(), kept, error)) << error;
        morning.feed->stop();
        const std::optional<Period> shown = night(morning.feed->periods());
        const std::optional<Period> onDisk = night(kept);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(onDisk);
        EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                                [&](const Period& p) { return p.startMs == parkedMs; }),
                  1)
            << "one period, however often it was written";
        if (c.miss) {
            EXPECT_FALSE(power.stateOfCharge);
            EXPECT_FALSE(shown->restingCharge);
            EXPECT_EQ(power.stoodMs, c.standMs);
            continue;
        }
        ASSERT_TRUE(power.stateOfCharge);
        EXPECT_EQ(power.stateOfCharge->route, RestRoute::stood);
        EXPECT_EQ(power.stateOfCharge->restedMs, c.standMs);
        // One reading of firmware 2: its band widened by half a step either way.
        const StateOfCharge expected = stateOfChargeAtRest(
            BatteryKind::leadAcid, 12.45f, inputVoltageStep(ScaleSet::firmware2) / 2);
        EXPECT_EQ(power.stateOfCharge->percent, expected.percent);
        EXPECT_EQ(power.stateOfCharge->low, expected.low);
        EXPECT_EQ(power.stateOfCharge->high, expected.high);
        for (const std::optional<Period>& period : {shown, onDisk}) {
            ASSERT_TRUE(period->restingCharge);
            EXPECT_EQ(period->restingCharge->percent, power.stateOfCharge->percent);
            EXPECT_EQ(period->restingCharge->restedMs, c.standMs);
            EXPECT_EQ(period->restingCharge->timeMs, morning.wallMs);
        }
    }
}
} // namespace
