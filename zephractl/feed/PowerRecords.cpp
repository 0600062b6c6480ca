#include "PowerRecords.h"
#include "ShutdownCountdown.h"

#include <algorithm>
#include <bit>

namespace {
constexpr uint32_t startRecordSize = 25;
constexpr uint32_t periodRecordSizeV1 = 43;
constexpr uint32_t periodRecordSizeV2 = periodRecordSizeV1 + 4 + 2;
constexpr uint32_t periodRecordSize = periodRecordSizeV2 + 1 + 4 + 4 + 8;
constexpr uint32_t keptTailSizeV1 = 1 + 8 + 4;
constexpr uint32_t keptTailSize = keptTailSizeV1 + 8;
constexpr uint32_t keptPeriodRecordSizeV1 = periodRecordSizeV1 + keptTailSizeV1;
constexpr uint32_t keptPeriodRecordSizeV2 = periodRecordSizeV2 + keptTailSize;
constexpr uint32_t keptPeriodRecordSize = periodRecordSize + keptTailSize;
constexpr uint32_t unknownOffDelay = 0xFFFFFFFF;

void put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putVolts(std::string& out, double volts) {
    put(out, std::bit_cast<uint32_t>(static_cast<float>(volts)), 4);
}

// Reads little-endian fields in order.
class Fields {
public:
    explicit Fields(std::string_view in) : in_(in) {}
    uint64_t take(int bytes) {
        uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(in_[at_ + i]);
        at_ += bytes;
        return value;
    }
    double volts() { return std::bit_cast<float>(static_cast<uint32_t>(take(4))); }
    int64_t time() { return static_cast<int64_t>(take(8)); }

private:
    std::string_view in_;
    size_t at_ = 0;
};

bool validVerdict(uint64_t value) {
    return value <= static_cast<uint64_t>(Verdict::high);
}

std::string joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + "; " + b;
}

// The period under way in the last checkpoint, unless it is among `finished`.
std::optional<KeptPeriod> underWay(const std::vector<std::string>& records,
                                   const std::vector<Period>& finished) {
    const std::string_view last = records.empty() ? std::string_view() : records.back();
    const uint8_t state = last.empty() ? 0 : static_cast<uint8_t>(last[periodRecordSize]);
    std::optional<Period> current =
        state == 0 ? std::nullopt : decodePeriod(last.substr(0, periodRecordSize));
    // Ended and kept by then, or left under way.
    const bool kept =
        current && std::any_of(finished.begin(), finished.end(), [&](const Period& p) {
            return p.startMs == current->startMs && p.kind == current->kind;
        });
    if (!current || kept)
        return std::nullopt;
    Fields in(last.substr(periodRecordSize + 1));
    KeptPeriod period{*current, std::nullopt, std::nullopt, std::nullopt};
    const int64_t stoppedAt = in.time();
    const uint64_t offDelay = in.take(4);
    const int64_t ignitionOff = in.time();
    if (state == 2)
        period.stoppedAtMs = stoppedAt;
    if (offDelay != unknownOffDelay)
        period.offDelaySeconds = static_cast<double>(offDelay);
    if (ignitionOff != 0)
        period.ignitionOffMs = ignitionOff;
    return period;
}
} // namespace

RecordFormat startRecordFormat() {
    return {"starts", 1, startRecordSize};
}

// A period of an earlier version: none of the fields that came after it.
static std::string upgradedPeriod(std::string_view record, uint32_t version) {
    std::string out(record);
    if (version < 2) {
        putVolts(out, 0);
        put(out, 0, 2);
    }
    out.append(periodRecordSize - periodRecordSizeV2, '\0'); // no resting charge
    return out;
}

RecordFormat periodRecordFormat() {
    RecordFormat format{"periods", 3, periodRecordSize};
    format.older = {{1, periodRecordSizeV1}, {2, periodRecordSizeV2}};
    format.upgrade = [](std::string_view record, uint32_t version) {
        return upgradedPeriod(record, version);
    };
    return format;
}

static RecordFormat keptPeriodRecordFormat() {
    RecordFormat format{"period", 3, keptPeriodRecordSize};
    format.older = {{1, keptPeriodRecordSizeV1}, {2, keptPeriodRecordSizeV2}};
    format.upgrade = [](std::string_view record, uint32_t version) {
        const size_t size = version < 2 ? periodRecordSizeV1 : periodRecordSizeV2;
        std::string out = upgradedPeriod(record.substr(0, size), version);
        out += record.substr(size);
        if (version < 2)
            put(out, 0, 8); // no ignition-off moment
        return out;
    };
    return format;
}

// A later record of the same period (its resting charge found after it
// ended) stands in for the earlier one.
static void addPeriod(std::vector<Period>& periods, const Period& period) {
    for (Period& kept : periods)
        if (kept.startMs == period.startMs && kept.kind == period.kind) {
            kept = period;
            return;
        }
    periods.push_back(period);
}

std::string encodeStart(const Crank& start) {
    std::string out;
    put(out, static_cast<uint64_t>(start.timeMs), 8);
    for (double volts :
         {start.beforeVolts, start.minimumVolts, start.secondsBelowLow, start.afterVolts})
        putVolts(out, volts);
    put(out, static_cast<uint64_t>(start.verdict), 1);
    return out;
}

std::optional<Crank> decodeStart(std::string_view record) {
    if (record.size() != startRecordSize)
        return std::nullopt;
    Fields in(record);
    Crank start;
    start.timeMs = in.time();
    start.beforeVolts = in.volts();
    start.minimumVolts = in.volts();
    start.secondsBelowLow = in.volts();
    start.afterVolts = in.volts();
    const uint64_t verdict = in.take(1);
    if (!validVerdict(verdict))
        return std::nullopt;
    start.verdict = static_cast<Verdict>(verdict);
    return start;
}

std::string encodePeriod(const Period& period) {
    std::string out;
    put(out, static_cast<uint64_t>(period.kind), 1);
    put(out, static_cast<uint64_t>(period.end), 1);
    put(out, static_cast<uint64_t>(period.startMs), 8);
    put(out, static_cast<uint64_t>(period.endMs), 8);
    for (double volts :
         {period.startVolts, period.endVolts, period.lowestVolts, period.highestVolts})
        putVolts(out, volts);
    put(out, static_cast<uint8_t>(static_cast<int8_t>(period.highestTemperature)), 1);
    put(out, static_cast<uint64_t>(std::min(period.starts, 65535)), 2);
    put(out, period.meanChargingVolts ? 1 : 0, 1);
    putVolts(out, period.meanChargingVolts.value_or(0));
    put(out, static_cast<uint64_t>(period.chargingVerdict), 1);
    putVolts(out, period.highChargingSeconds);
    put(out, static_cast<uint64_t>(std::clamp(period.weakStarts, 0, 65535)), 2);
    const std::optional<StateOfCharge>& charge = period.restingCharge;
    put(out, charge ? static_cast<uint64_t>(charge->route) + 1 : 0, 1);
    for (int percent :
         {charge ? charge->percent : 0, charge ? charge->low : 0, charge ? charge->high : 0})
        put(out, static_cast<uint64_t>(std::clamp(percent, 0, 100)), 1);
    put(out, charge && charge->rough ? 1 : 0, 1);
    put(out,
        charge ? static_cast<uint64_t>(std::clamp<int64_t>(charge->restedMs / 1000, 0, 0xFFFFFFFF))
               : 0,
        4);
    put(out, charge ? static_cast<uint64_t>(charge->timeMs) : 0, 8);
    return out;
}

std::optional<Period> decodePeriod(std::string_view record) {
    if (record.size() != periodRecordSize)
        return std::nullopt;
    Fields in(record);
    Period period;
    const uint64_t kind = in.take(1), end = in.take(1);
    if (kind > static_cast<uint64_t>(PeriodKind::parked) ||
        end > static_cast<uint64_t>(PeriodEnd::serveStopped))
        return std::nullopt;
    period.kind = static_cast<PeriodKind>(kind);
    period.end = static_cast<PeriodEnd>(end);
    period.startMs = in.time();
    period.endMs = in.time();
    period.startVolts = in.volts();
    period.endVolts = in.volts();
    period.lowestVolts = in.volts();
    period.highestVolts = in.volts();
    period.highestTemperature = static_cast<int8_t>(in.take(1));
    period.starts = static_cast<int>(in.take(2));
    const bool hasMean = in.take(1) == 1;
    const double mean = in.volts();
    if (hasMean)
        period.meanChargingVolts = mean;
    const uint64_t verdict = in.take(1);
    if (!validVerdict(verdict))
        return std::nullopt;
    period.chargingVerdict = static_cast<Verdict>(verdict);
    period.highChargingSeconds = std::max(0.0, in.volts());
    period.weakStarts = static_cast<int>(in.take(2));
    const uint64_t route = in.take(1);
    if (route > static_cast<uint64_t>(RestRoute::stood) + 1)
        return std::nullopt;
    StateOfCharge charge;
    charge.percent = static_cast<int>(in.take(1));
    charge.low = static_cast<int>(in.take(1));
    charge.high = static_cast<int>(in.take(1));
    charge.rough = in.take(1) == 1;
    charge.restedMs = static_cast<int64_t>(in.take(4)) * 1000;
    charge.timeMs = in.time();
    if (route != 0) {
        charge.route = static_cast<RestRoute>(route - 1);
        period.restingCharge = charge;
    }
    return period;
}

PowerStore::PowerStore(const std::string& folder, size_t limit)
    : starts_(folder + "/" + startsName, startRecordFormat(), limit),
      periods_(folder + "/" + periodsName, periodRecordFormat(), limit),
      current_(folder + "/" + currentName, keptPeriodRecordFormat(), 8) {}

bool PowerStore::open(std::vector<Crank>& starts, std::vector<Period>& periods) {
    std::vector<std::string> records;
    if (!starts_.open(records)) {
        error_ = starts_.error();
        return false;
    }
    for (const std::string& record : records)
        if (std::optional<Crank> start = decodeStart(record))
            starts.push_back(*start);
    recoveryMessage_ = starts_.recovery().message;
    if (!periods_.open(records)) {
        error_ = periods_.error();
        return false;
    }
    for (const std::string& record : records)
        if (std::optional<Period> period = decodePeriod(record))
            addPeriod(periods, *period);
    recoveryMessage_ = joined(recoveryMessage_, periods_.recovery().message);
    if (!current_.open(records)) {
        error_ = current_.error();
        return false;
    }
    recoveryMessage_ = joined(recoveryMessage_, current_.recovery().message);
    unfinished_ = underWay(records, periods);
    return true;
}

bool computerWentOff(const KeptPeriod& kept) {
    const int64_t offMs = kept.ignitionOffMs.value_or(kept.period.startMs);
    return kept.stoppedAtMs && kept.period.kind == PeriodKind::parked && kept.offDelaySeconds &&
           *kept.offDelaySeconds < neverClockSeconds &&
           *kept.stoppedAtMs - offMs >= static_cast<int64_t>(*kept.offDelaySeconds * 1000);
}

bool PowerStore::retry() {
    if (starts_.flush() && periods_.flush())
        return true;
    error_ = starts_.pending() ? starts_.error() : periods_.error();
    return false;
}

bool PowerStore::checkpoint(const std::optional<KeptPeriod>& current) {
    std::string record = encodePeriod(current ? current->period : Period{});
    record += static_cast<char>(!current ? 0 : current->stoppedAtMs ? 2 : 1);
    put(record, static_cast<uint64_t>(current ? current->stoppedAtMs.value_or(0) : 0), 8);
    const std::optional<double> offDelay = current ? current->offDelaySeconds : std::nullopt;
    put(record,
        offDelay && *offDelay >= 0 && *offDelay < unknownOffDelay ? static_cast<uint64_t>(*offDelay)
                                                                  : unknownOffDelay,
        4);
    put(record, static_cast<uint64_t>(current ? current->ignitionOffMs.value_or(0) : 0), 8);
    if (current_.append(record) && current_.flush())
        return true;
    error_ = current_.error();
    return false;
}

bool PowerStore::add(const Crank& start) {
    if (starts_.append(encodeStart(start)) && starts_.flush())
        return true;
    error_ = starts_.error();
    return false;
}

bool PowerStore::add(const Period& period) {
    if (periods_.append(encodePeriod(period)) && periods_.flush())
        return true;
    error_ = periods_.error();
    return false;
}

std::optional<StandBefore> standBefore(const std::vector<HistoryPoint>& points,
                                       const std::optional<Period>& latest) {
    std::optional<int64_t> lastMs;
    for (auto point = points.rbegin(); point != points.rend() && !lastMs; ++point)
        if (point->reading.valid)
            lastMs = point->timeMs;
    if (latest)
        lastMs = std::max(lastMs.value_or(latest->endMs), latest->endMs);
    if (!lastMs)
        return std::nullopt;
    const bool known = latest && *lastMs - latest->endMs <= PeriodSettings{}.maxGapMs;
    return StandBefore{*lastMs, known && latest->kind == PeriodKind::parked, known};
}

bool giveStandCharge(Period& period, const StandBefore& stand, const StateOfCharge& charge) {
    if (period.kind != PeriodKind::parked || !stand.parked ||
        stand.lastReadingMs - period.endMs > PeriodSettings{}.maxGapMs)
        return false;
    keepRestingCharge(period, charge);
    return true;
}

bool readKeptPeriods(const std::string& folder, std::vector<Period>& periods, std::string& error) {
    RecordFile file(folder + "/" + PowerStore::periodsName, periodRecordFormat(), 1000000);
    std::vector<std::string> records;
    if (!file.read(records)) {
        error = file.error();
        return false;
    }
    for (const std::string& record : records)
        if (std::optional<Period> period = decodePeriod(record))
            addPeriod(periods, *period);
    return true;
}

std::optional<KeptPeriod> readPeriodUnderWay(const std::string& folder,
                                             const std::vector<Period>& finished) {
    RecordFile file(folder + "/" + PowerStore::currentName, keptPeriodRecordFormat(), 8);
    std::vector<std::string> records;
    if (!file.read(records))
        return std::nullopt;
    return underWay(records, finished);
}
