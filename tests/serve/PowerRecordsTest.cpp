// Engine starts and periods as the state folder keeps them: every field
// back as it went in, records that cannot be one refused, and the files read
// again by a later run and by another process.
#include "PowerRecords.h"
#include "RecordFile.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
Crank someStart() {
    Crank start;
    start.timeMs = 1798895276108;
    start.beforeVolts = 12.52;
    start.minimumVolts = 9.78;
    start.secondsBelowLow = 0.73;
    start.afterVolts = 13.73;
    start.verdict = Verdict::low;
    return start;
}

Period someDrive() {
    Period period;
    period.kind = PeriodKind::drive;
    period.end = PeriodEnd::ignition;
    period.startMs = 1798895270000;
    period.endMs = 1798898870000;
    period.startVolts = 12.6;
    period.endVolts = 14.1;
    period.lowestVolts = 9.78;
    period.highestVolts = 14.4;
    period.highestTemperature = -12;
    period.starts = 2;
    period.meanChargingVolts = 14.05;
    period.chargingVerdict = Verdict::normal;
    period.weakStarts = 1;
    period.highChargingSeconds = 40;
    return period;
}

void expectSame(const Period& a, const Period& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.startMs, b.startMs);
    EXPECT_EQ(a.endMs, b.endMs);
    EXPECT_FLOAT_EQ(a.startVolts, b.startVolts);
    EXPECT_FLOAT_EQ(a.endVolts, b.endVolts);
    EXPECT_FLOAT_EQ(a.lowestVolts, b.lowestVolts);
    EXPECT_FLOAT_EQ(a.highestVolts, b.highestVolts);
    EXPECT_EQ(a.highestTemperature, b.highestTemperature);
    EXPECT_EQ(a.starts, b.starts);
    ASSERT_EQ(a.meanChargingVolts.has_value(), b.meanChargingVolts.has_value());
    if (a.meanChargingVolts) {
        EXPECT_FLOAT_EQ(*a.meanChargingVolts, *b.meanChargingVolts);
    }
    EXPECT_EQ(a.chargingVerdict, b.chargingVerdict);
    EXPECT_EQ(a.weakStarts, b.weakStarts);
    EXPECT_FLOAT_EQ(a.highChargingSeconds, b.highChargingSeconds);
    ASSERT_EQ(a.restingCharge.has_value(), b.restingCharge.has_value());
    if (a.restingCharge) {
        EXPECT_EQ(a.restingCharge->percent, b.restingCharge->percent);
        EXPECT_EQ(a.restingCharge->low, b.restingCharge->low);
        EXPECT_EQ(a.restingCharge->high, b.restingCharge->high);
        EXPECT_EQ(a.restingCharge->rough, b.restingCharge->rough);
        EXPECT_EQ(a.restingCharge->route, b.restingCharge->route);
        EXPECT_EQ(a.restingCharge->restedMs, b.restingCharge->restedMs);
        EXPECT_EQ(a.restingCharge->timeMs, b.restingCharge->timeMs);
    }
}

// A night parked, with the charge the first reading after it gave.
Period someNight() {
    Period period = someDrive();
    period.kind = PeriodKind::parked;
    period.end = PeriodEnd::pcOff;
    period.meanChargingVolts.reset();
    period.starts = period.weakStarts = 0;
    period.highChargingSeconds = 0;
    StateOfCharge charge;
    charge.percent = 76;
    charge.low = 70;
    charge.high = 81;
    charge.route = RestRoute::stood;
    charge.restedMs = 9 * 3600'000;
    charge.timeMs = period.endMs + charge.restedMs;
    period.restingCharge = charge;
    return period;
}
} // namespace

TEST(PowerRecords, EveryFieldComesBackAndNonsenseIsRefused) {
    const Crank start = someStart();
    const std::string record = encodeStart(start);
    EXPECT_EQ(record.size(), startRecordFormat().recordSize);
    const std::optional<Crank> back = decodeStart(record);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->timeMs, start.timeMs);
    EXPECT_FLOAT_EQ(back->minimumVolts, start.minimumVolts);
    EXPECT_FLOAT_EQ(back->secondsBelowLow, start.secondsBelowLow);
    EXPECT_EQ(back->verdict, Verdict::low);

    Period parked = someDrive();
    parked.kind = PeriodKind::parked;
    parked.end = PeriodEnd::cutOff;
    parked.meanChargingVolts.reset();
    for (const Period& period : {someDrive(), parked, someNight()}) {
        const std::string bytes = encodePeriod(period);
        EXPECT_EQ(bytes.size(), periodRecordFormat().recordSize);
        const std::optional<Period> decoded = decodePeriod(bytes);
        ASSERT_TRUE(decoded.has_value());
        expectSame(*decoded, period);
    }

    std::string badKind = encodePeriod(someDrive());
    badKind[0] = 7;
    std::string badVerdict = encodeStart(start);
    badVerdict.back() = 9;
    std::string badRoute = encodePeriod(someNight());
    badRoute[periodRecordFormat().recordSize - 17] = 5;
    EXPECT_FALSE(decodePeriod(badRoute));
    EXPECT_FALSE(decodePeriod(badKind));
    EXPECT_FALSE(decodeStart(badVerdict));
    EXPECT_FALSE(decodeStart(record.substr(1)));
    EXPECT_FALSE(decodePeriod(""));
}

TEST(PowerRecords, ALaterRunAndAnotherProcessReadWhatWasKept) {
    ScratchFolder folder;
    {
        PowerStore store(folder.path(), 3);
        std::vector<Crank> starts;
        std::vector<Period> periods;
        ASSERT_TRUE(store.open(starts, periods)) << store.error();
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(periods.empty());
        ASSERT_TRUE(store.add(someStart()));
        for (int i = 0; i < 5; ++i) {
            Period period = someDrive();
            period.startMs += i;
            ASSERT_TRUE(store.add(period)) << store.error();
        }
    }
    // Another process, while nothing writes: the newest periods, oldest first.
    std::vector<Period> seen;
    std::string error;
    ASSERT_TRUE(readKeptPeriods(folder.path(), seen, error)) << error;
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back().startMs, someDrive().startMs + 4);

    PowerStore again(folder.path(), 3);
    std::vector<Crank> starts;
    std::vector<Period> periods;
    ASSERT_TRUE(again.open(starts, periods)) << again.error();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].timeMs, someStart().timeMs);
    ASSERT_EQ(periods.size(), 3u); // the limit: the newest three
    EXPECT_EQ(periods.front().startMs, someDrive().startMs + 2);
    expectSame(periods.back(), [] {
        Period period = someDrive();
        period.startMs += 4;
        return period;
    }());

    // No folder yet: none kept, not an error.
    std::vector<Period> none;
    EXPECT_TRUE(readKeptPeriods(folder.path() + "/nothing-here", none, error)) << error;
    EXPECT_TRUE(none.empty());
}

// Files an earlier version wrote (periods without weak starts and high
// charging time, a checkpoint without the ignition-off moment) still load,
// without those fields, and are written again in this version.
TEST(PowerRecords, FilesOfTheEarlierVersionStillLoad) {
    ScratchFolder scratch;
    const std::string folder = scratch.path();
    Period drive = someDrive();
    const std::string v1Period = encodePeriod(drive).substr(0, 43);
    {
        RecordFile periods(folder + "/periods", {"periods", 1, 43}, 10);
        std::vector<std::string> none;
        ASSERT_TRUE(periods.open(none)) << periods.error();
        ASSERT_TRUE(periods.append(v1Period));
        ASSERT_TRUE(periods.flush());
        Period parked = drive;
        parked.kind = PeriodKind::parked;
        parked.startMs = drive.endMs;
        std::string checkpoint = encodePeriod(parked).substr(0, 43);
        checkpoint += '\x02';                                         // serve stopped
        checkpoint += std::string("\x10\x20\x30\x40\x50\x01\0\0", 8); // when
        checkpoint += std::string("\x10\x0e\0\0", 4);                 // 3600 s
        RecordFile current(folder + "/period", {"period", 1, 56}, 8);
        ASSERT_TRUE(current.open(none)) << current.error();
        ASSERT_TRUE(current.append(checkpoint));
        ASSERT_TRUE(current.flush());
    }
    PowerStore store(folder, 10);
    std::vector<Crank> starts;
    std::vector<Period> periods;
    ASSERT_TRUE(store.open(starts, periods)) << store.error();
    EXPECT_EQ(store.recoveryMessage(), "") << "nothing set aside";
    drive.weakStarts = 0;
    drive.highChargingSeconds = 0;
    ASSERT_EQ(periods.size(), 1u);
    expectSame(periods[0], drive);
    ASSERT_TRUE(store.unfinished());
    EXPECT_EQ(store.unfinished()->period.startMs, drive.endMs);
    EXPECT_EQ(store.unfinished()->offDelaySeconds, 3600);
    EXPECT_TRUE(store.unfinished()->stoppedAtMs);
    EXPECT_FALSE(store.unfinished()->ignitionOffMs);

    // Written again in this version: another process reads them as such.
    std::vector<Period> read;
    std::string error;
    ASSERT_TRUE(readKeptPeriods(folder, read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    RecordFile now(folder + "/periods",
                   {"periods", periodRecordFormat().version, periodRecordFormat().recordSize}, 10);
    std::vector<std::string> records;
    ASSERT_TRUE(now.read(records)) << now.error() << ": not written again in this version";
    EXPECT_EQ(records.size(), 1u);
    const std::optional<KeptPeriod> underWay = readPeriodUnderWay(folder, read);
    ASSERT_TRUE(underWay);
    EXPECT_EQ(underWay->period.kind, PeriodKind::parked);
}

// The resting charge of the first reading after a night comes once the night
// is kept: written again, the later record stands for the period, for serve
// and for another process; a file of the version before (no resting charge)
// still loads.
TEST(PowerRecords, ANightWrittenAgainWithItsRestingChargeIsOnePeriod) {
    ScratchFolder scratch;
    const std::string folder = scratch.path();
    Period night = someNight();
    night.restingCharge.reset();
    {
        RecordFile periods(folder + "/periods", {"periods", 2, 49}, 10);
        std::vector<std::string> none;
        ASSERT_TRUE(periods.open(none)) << periods.error();
        ASSERT_TRUE(periods.append(encodePeriod(someDrive()).substr(0, 49)));
        ASSERT_TRUE(periods.append(encodePeriod(night).substr(0, 49)));
        ASSERT_TRUE(periods.flush());
    }
    {
        PowerStore store(folder, 10);
        std::vector<Crank> starts;
        std::vector<Period> periods;
        ASSERT_TRUE(store.open(starts, periods)) << store.error();
        EXPECT_EQ(store.recoveryMessage(), "") << "nothing set aside";
        ASSERT_EQ(periods.size(), 2u);
        expectSame(periods[1], night);
        ASSERT_TRUE(store.add(someNight()));
    }
    std::vector<Period> read;
    std::string error;
    ASSERT_TRUE(readKeptPeriods(folder, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    expectSame(read[0], someDrive());
    expectSame(read[1], someNight());
    PowerStore again(folder, 10);
    std::vector<Crank> starts;
    std::vector<Period> periods;
    ASSERT_TRUE(again.open(starts, periods)) << again.error();
    ASSERT_EQ(periods.size(), 2u);
    expectSame(periods[1], someNight());
}

// Where the kept readings stopped, and whether the ignition was off then: only
// a kept period that reaches the last reading says so.
TEST(PowerRecords, TheStandBeginsWhereTheKeptReadingsStopped) {
    constexpr int64_t minute = 60'000;
    const int64_t last = 1798898870000;
    struct Case {
        const char* name;
        std::optional<PeriodKind> latest; // the latest kept period, ending at `latest end`
        int64_t latestEndBeforeLast;      // how long before the last reading it ended
        bool parked;
        bool known;
    };
    const Case cases[] = {
        {"a parked period up to the last reading", PeriodKind::parked, 0, true, true},
        {"a drive up to the last reading", PeriodKind::drive, 0, false, true},
        {"a parked period, readings 10 min on without one", PeriodKind::parked, 10 * minute, false,
         false},
        {"no period kept, only readings", std::nullopt, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryPoint point;
        point.timeMs = last;
        point.reading.valid = true;
        std::optional<Period> latest;
        if (c.latest) {
            latest = someDrive();
            latest->kind = *c.latest;
            latest->endMs = last - c.latestEndBeforeLast;
        }
        const std::optional<StandBefore> stand = standBefore({point}, latest);
        ASSERT_TRUE(stand.has_value());
        EXPECT_EQ(stand->lastReadingMs, last);
        EXPECT_EQ(stand->parked, c.parked);
        EXPECT_EQ(stand->ignitionKnown, c.known);
    }
}
