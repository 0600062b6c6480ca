#pragma once

#include "CrankDetector.h"
#include "HistoryRing.h"
#include "PeriodTracker.h"
#include "RecordFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Engine starts and drives and parked periods as the state folder keeps them,
// little-endian, volts as IEEE 754 single precision:
// "starts" (version 1, 25 bytes): int64 time ms, float32 volts before,
//   minimum, seconds below 10.5 V, volts after, uint8 verdict (Verdict).
// "periods" (version 3, 66 bytes): uint8 kind, uint8 end, int64 start ms,
//   int64 end ms, float32 volts at start, at end, lowest, highest, int8
//   highest temperature, uint16 starts, uint8 1 when a charging mean
//   follows, float32 that mean, uint8 charging verdict, float32 seconds the
//   charging verdict was high, uint16 weak starts, then the resting charge:
//   uint8 0 none, 1 an hour's rest, 2 after the car stood (RestRoute + 1),
//   uint8 percent, low, high, uint8 1 rough, uint32 seconds rested, int64
//   ms when taken. Version 2 (49 bytes) had no resting charge, version 1
//   (43 bytes) neither the seconds high nor the weak starts: read as none.
//   A later record of a period (same kind and start) replaces the earlier:
//   a resting charge from the first reading after the stand comes once the
//   period is kept.
RecordFormat startRecordFormat();
RecordFormat periodRecordFormat();
std::string encodeStart(const Crank& start);
std::optional<Crank> decodeStart(std::string_view record);
std::string encodePeriod(const Period& period);
std::optional<Period> decodePeriod(std::string_view record);

// The period under way as the state folder keeps it, with what the next start
// needs to decide whether it goes on.
struct KeptPeriod {
    Period period;                         // as it stood at the last checkpoint
    std::optional<int64_t> stoppedAtMs;    // serve stopped then; none: killed, or the power went
    std::optional<double> offDelaySeconds; // the mode's stored off-delay at the last reading
    // Parked: when the ignition was seen going off, if it was (the countdown's start).
    std::optional<int64_t> ignitionOffMs;
};

// Whether the computer went off with the period: serve stopped while parked
// and the off-delay had run out since the ignition went off (the supply cut
// the rails as set; from the ignition-off moment when known, else from the
// period's start). Otherwise the period goes on at the next start, and the
// next reading ends it if the time between is too long.
bool computerWentOff(const KeptPeriod& kept);

// The last `limit` starts and periods in the state folder's files "starts"
// and "periods". Each is written and synced as it comes: a few a day; one
// whose write failed stays pending and goes with the next retry(). The
// period under way is checkpointed in "period" (a "periods" record, a byte
// 0: none, 1: under way, 2: serve stopped, int64 when serve stopped, uint32
// the off-delay in seconds, 0xFFFFFFFF: not known, int64 when the ignition
// went off, 0: not seen; version 1 had no ignition-off moment), so that neither a kill
// nor a stop of serve ends it. The caller holds the folder's lock (the history's).
class PowerStore {
public:
    static constexpr const char* startsName = "starts";
    static constexpr const char* periodsName = "periods";
    static constexpr const char* currentName = "period";

    PowerStore(const std::string& folder, size_t limit);
    // Reads the files (creating them); false with error(). A period under way
    // that an earlier process left without ending it is in unfinished().
    bool open(std::vector<Crank>& starts, std::vector<Period>& periods);
    const std::optional<KeptPeriod>& unfinished() const { return unfinished_; }
    const std::string& recoveryMessage() const { return recoveryMessage_; }
    const std::string& error() const { return error_; }
    bool add(const Crank& start);
    bool add(const Period& period);
    // Writes what an earlier add() could not.
    bool retry();
    bool pending() const { return starts_.pending() + periods_.pending() > 0; }
    // The period under way as it stands (none: none is).
    bool checkpoint(const std::optional<KeptPeriod>& current);
    uint64_t bytesWritten() const {
        return starts_.bytesWritten() + periods_.bytesWritten() + current_.bytesWritten();
    }

private:
    RecordFile starts_;
    RecordFile periods_;
    RecordFile current_;
    std::optional<KeptPeriod> unfinished_;
    std::string error_;
    std::string recoveryMessage_;
};

// When the readings kept in the state folder stopped: the newest history
// point a supply answered in, or the latest period's end (the one under way
// or the last kept); parked when that period was parked up to then.
std::optional<StandBefore> standBefore(const std::vector<HistoryPoint>& points,
                                       const std::optional<Period>& latest);
// Gives the figure of the first reading after a stand to the parked period
// the stand ended (its last reading is where the stand began); false, and
// nothing changed, for another period.
bool giveStandCharge(Period& period, const StandBefore& stand, const StateOfCharge& charge);

// The periods a state folder holds, for a process other than serve (which
// may be writing them); none when there are none yet. False with error.
bool readKeptPeriods(const std::string& folder, std::vector<Period>& periods, std::string& error);
// The period under way as serve last checkpointed it, if it is not among
// `finished` (kept by then); none when there is none or it cannot be read.
std::optional<KeptPeriod> readPeriodUnderWay(const std::string& folder,
                                             const std::vector<Period>& finished);
