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
    for (const char* name : limitNames) {
        const int row = paramRowNamed(name);
        if (row >= 0) // a misspelt name: the limits stay unknown, which the tests see
            limitRows_.push_back(row);
    }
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
    for (const int row : limitRows_) {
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
    loop_ = std::make_unique<MonitorLoop>(loopSettings(interval));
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
    using Kind = ConnectionChange::Kind;
    std::ostringstream line;
    switch (change.kind) {
    case Kind::answered:
        line << "supply at " << change.supply.path << ", firmware " << change.first.firmwareMajor
             << "." << change.first.firmwareMinor;
        break;
    case Kind::gone:
        line << "supply at " << change.supply.path << " is gone; searching again";
        break;
    case Kind::silent:
        line << "supply at " << change.supply.path << " does not answer; searching again";
        break;
    case Kind::noneFound:
        line << "no supply found; searching every 2 s";
        break;
    case Kind::severalFound:
        line << "several supplies found; choose one with --device; searching every 2 s";
        break;
    case Kind::cannotOpen:
        line << change.error << "; searching every 2 s";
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
    const MonitorState state = loop_->state();
    SourcePoll poll;
    if (state.open) {
        if (state.readings <= seen_ || !state.reading.valid)
            return;
        seen_ = state.readings;
        poll.connected = true;
        poll.status = state.reading;
        poll.device = state.supply.path;
        poll.manufacturer = state.supply.manufacturer;
        poll.product = state.supply.product;
        poll.limits = limits(state);
        poll.history = loop_->takeHistory();
    }
    deliver_(poll);
}

std::optional<SupplyLimits> MonitorLoopSource::limits(const MonitorState& state) const {
    if (limitRows_.size() != std::size(limitNames) || state.parameters.size() != limitRows_.size())
        return std::nullopt;
    double volts[std::size(limitNames)] = {};
    for (size_t i = 0; i < limitRows_.size(); ++i) {
        if (!state.parameters[i])
            return std::nullopt;
        // In this supply's scale set, as `get` converts them.
        const ParamInfo info = paramRow(limitRows_[i], state.scales);
        const ParameterValue value = *state.parameters[i];
        volts[i] = paramNumber(info, value.b1, value.b2);
    }
    return SupplyLimits{volts[0], volts[1], volts[2]};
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

void MonitorLoopSource::writeSetting(int row, unsigned char high, unsigned char low,
                                     uint64_t session, Done done) {
    ParameterExchange asked;
    asked.kind = paramTable[row].type == ParamType::Action ? ParameterExchange::Kind::command
                                                           : ParameterExchange::Kind::write;
    asked.index = static_cast<unsigned char>(paramTable[row].index);
    asked.size = static_cast<unsigned char>(paramTable[row].size);
    asked.high = high;
    asked.low = low;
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
