#include "MonitorLoopSource.h"
#include "LineLog.h"
#include "ParamValue.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <sstream>

namespace {
// The limits the power status is judged by, as SupplyLimits holds them.
const char* const limitNames[] = {"Ignition HIGH limit", "Ignition LOW limit",
                                  "Min. VIN voltage while all rails ON"};
} // namespace

MonitorLoopSource::MonitorLoopSource(const Settings& settings, std::ostream& log)
    : settings_(settings), log_(log) {
    // The limits first, in SupplyLimits order, then each mode's two timers.
    std::vector<std::string> names(std::begin(limitNames), std::end(limitNames));
    for (int mode = 0; mode < operatingModeCount; ++mode) {
        names.push_back(offDelayRowName(mode));
        names.push_back(hardOffRowName(mode));
    }
    for (const std::string& name : names)
        rows_.push_back(paramRowNamed(name)); // -1 for a misspelt name: never read, which tests see
}

MonitorLoopSource::~MonitorLoopSource() {
    stop();
}

MonitorLoop::Settings MonitorLoopSource::loopSettings(std::chrono::milliseconds interval) {
    MonitorLoop::Settings settings;
    settings.timing.requestInterval = interval;
    // As three unanswered polls of a second each did.
    settings.timing.reportTimeout =
        std::max<std::chrono::milliseconds>(std::chrono::seconds(3), 3 * interval);
    settings.timing.writeTimeout = std::chrono::milliseconds(settings_.timeoutMs);
    settings.timing.exchangeTimeout = std::chrono::milliseconds(settings_.timeoutMs);
    settings.choice.device = settings_.device;
    settings.readNoticesRemoval = true; // a pulled cable shows at once
    for (const int row : rows_) {
        if (row < 0)
            continue;
        const ParamInfo info = paramRow(row, ScaleSet::first); // index and size: any set
        settings.parameters.push_back(
            {static_cast<unsigned char>(info.index), static_cast<unsigned char>(info.size)});
    }
    settings.onChange = [this](const ConnectionChange& change) { tell(change); };
    settings.onNews = [this] { onNews(); };
    return settings;
}

void MonitorLoopSource::start(std::chrono::milliseconds interval, Deliver deliver) {
    if (loop_)
        return;
    {
        std::lock_guard lock(deliverMutex_);
        deliver_ = std::move(deliver);
    }
    const MonitorLoop::Settings settings = loopSettings(interval);
    searchInterval_ = settings.timing.searchInterval;
    loop_ = std::make_unique<MonitorLoop>(settings);
    if (!loop_->open())
        onNews();
}

void MonitorLoopSource::askFaster(std::chrono::milliseconds every,
                                  std::chrono::milliseconds lasting) {
    if (loop_)
        loop_->askFaster(every, lasting);
}

void MonitorLoopSource::stop() {
    if (loop_)
        loop_->close();
    std::lock_guard lock(deliverMutex_);
    deliver_ = nullptr;
}

void MonitorLoopSource::tell(const ConnectionChange& change) {
    std::ostringstream searching;
    searching << "searching every " << static_cast<double>(searchInterval_.count()) / 1000 << " s";
    using Kind = ConnectionChange::Kind;
    std::ostringstream line;
    switch (change.kind) {
    case Kind::answered:
        line << "supply at " << change.supply.path << ", firmware " << change.first.firmwareMajor
             << "." << change.first.firmwareMinor;
        break;
    case Kind::gone:
        line << "supply at " << change.supply.path << " is gone"
             << (change.error.empty() ? "" : ": " + change.error) << "; searching again";
        break;
    case Kind::silent:
        line << "supply at " << change.supply.path << " does not answer"
             << (change.error.empty() ? " (it is still connected)" : ": " + change.error)
             << "; searching again";
        break;
    case Kind::noneFound:
        line << "no supply found; " << searching.str();
        break;
    case Kind::severalFound:
        line << "several supplies found; choose one with --device; " << searching.str();
        break;
    case Kind::cannotOpen:
        line << change.error << "; " << searching.str();
        break;
    }
    const LineLog say(log_, "zephractl: serve: ");
    say(line.str());
    // What the search had to say, if anything, a line each.
    if (change.kind == Kind::noneFound || change.kind == Kind::severalFound) {
        std::istringstream lines(change.error);
        for (std::string text; std::getline(lines, text);)
            say("searching for the supply: " + text);
    }
}

// One rule for "connected": a new, whole status report of the open supply.
// A supply that is open but has sent nothing new says nothing.
void MonitorLoopSource::onNews() {
    std::lock_guard lock(deliverMutex_);
    if (!deliver_ || !loop_)
        return;
    // The whole state is copied only for a new reading or a supply gone.
    if (const auto [open, readings] = loop_->openAndReadings(); open && readings <= seen_)
        return;
    MonitorState state = loop_->state();
    SourcePoll poll;
    if (state.open) {
        if (state.readings <= seen_ || !state.reading.valid)
            return;
        seen_ = state.readings;
        poll.connected = true;
        poll.status = state.reading;
        poll.device = std::move(state.supply.path);
        poll.manufacturer = std::move(state.supply.manufacturer);
        poll.product = std::move(state.supply.product);
        poll.limits = limits(state);
        poll.timers = timers(state);
        poll.history = loop_->takeHistory();
    }
    deliver_(std::move(poll));
}

std::optional<double> MonitorLoopSource::storedNumber(const MonitorState& state,
                                                      size_t index) const {
    // The loop reads the rows that exist, in order: find this one's answer.
    size_t asked = 0;
    for (size_t i = 0; i < index; ++i)
        asked += rows_[i] >= 0 ? 1 : 0;
    if (rows_[index] < 0 || asked >= state.parameters.size() || !state.parameters[asked])
        return std::nullopt;
    // In this supply's scale set, as `get` converts them.
    const ParamInfo info = paramRow(rows_[index], state.scales);
    const ParameterValue value = *state.parameters[asked];
    return paramNumber(info, value.b1, value.b2);
}

std::optional<SupplyLimits> MonitorLoopSource::limits(const MonitorState& state) const {
    const std::optional<double> high = storedNumber(state, 0);
    const std::optional<double> low = storedNumber(state, 1);
    const std::optional<double> cutOff = storedNumber(state, 2);
    if (!high || !low || !cutOff)
        return std::nullopt;
    return SupplyLimits{*high, *low, *cutOff};
}

ModeTimers MonitorLoopSource::timers(const MonitorState& state) const {
    ModeTimers timers;
    const size_t first = std::size(limitNames);
    for (int mode = 0; mode < operatingModeCount; ++mode) {
        timers.offDelaySeconds[mode] = storedNumber(state, first + 2 * mode);
        timers.hardOffSeconds[mode] = storedNumber(state, first + 2 * mode + 1);
    }
    return timers;
}

SettingsSupply MonitorLoopSource::settingsSupply() const {
    SettingsSupply supply;
    if (!loop_)
        return supply;
    const MonitorState state = loop_->state();
    supply.ready = state.open && state.reading.valid;
    if (!supply.ready)
        return supply;
    supply.session = state.session;
    supply.scales = state.scales;
    supply.firmwareMajor = state.reading.firmwareMajor;
    supply.firmwareMinor = state.reading.firmwareMinor;
    supply.mode = state.reading.mode;
    supply.path = state.supply.path;
    return supply;
}

void MonitorLoopSource::readSetting(int row, uint64_t session, Done done) {
    ParameterExchange asked;
    asked.index = static_cast<unsigned char>(paramTable[row].index);
    asked.size = static_cast<unsigned char>(paramTable[row].size);
    asked.session = session;
    exchange(asked, std::move(done));
}

void MonitorLoopSource::writeSetting(int row, ParamBytes value, uint64_t session, Done done) {
    ParameterExchange asked;
    asked.kind = ParameterExchange::Kind::write;
    asked.index = static_cast<unsigned char>(paramTable[row].index);
    asked.size = static_cast<unsigned char>(paramTable[row].size);
    asked.high = value.high();
    asked.low = value.low();
    asked.session = session;
    exchange(asked, std::move(done));
}

void MonitorLoopSource::exchange(const ParameterExchange& exchange, Done done) {
    if (!loop_) {
        done(ExchangeResult{});
        return;
    }
    loop_->exchangeParameter(exchange, std::move(done));
}
