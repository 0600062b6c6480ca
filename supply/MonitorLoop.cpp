#include "MonitorLoop.h"

#include "HIDZephra.h"
#include "ParamBytes.h"

#include <algorithm>
#include <string>

namespace {
// The value bytes of an answer, as a parameter of size takes them.
ParameterValue valueOf(unsigned char size, const ParameterValueEvent& answer) {
    const ParamBytes value = ParamBytes::onWire(size, answer.b1, answer.b2);
    return ParameterValue{value.first(), value.second()};
}
} // namespace

MonitorLoop::MonitorLoop(const Settings& settings) : settings_(settings) {}

MonitorLoop::~MonitorLoop() {
    stopWorker();
    disconnect();
    abandonExchanges(true);
}

bool MonitorLoop::open() {
    if (started_) {
        std::lock_guard<std::mutex> guard(stateMutex_);
        return deviceOpen_;
    }
    started_ = true;
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        takingExchanges_ = true;
    }
    bool opened = connect(); // before the worker exists, so the port is not shared
    nextSearch_ = Clock::now() + settings_.timing.searchInterval;
    start();
    return opened;
}

void MonitorLoop::close() {
    stopWorker();
    disconnect();
    abandonExchanges(true);
    started_ = false;
}

bool MonitorLoop::isConnected() const {
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(stateMutex_);
    return deviceOpen_ && lastReport_ && now - *lastReport_ < settings_.timing.reportTimeout;
}

StatusReading MonitorLoop::reading() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return reading_;
}

MonitorState MonitorLoop::state() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    MonitorState state;
    state.open = deviceOpen_;
    state.supply = supply_;
    state.reading = reading_;
    state.readings = readings_;
    state.scales = scales_;
    state.session = session_;
    state.parameters = parameters_;
    return state;
}

std::pair<bool, uint64_t> MonitorLoop::openAndReadings() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return {deviceOpen_, readings_};
}

std::optional<SupplyHistory> MonitorLoop::takeHistory() {
    std::lock_guard<std::mutex> guard(stateMutex_);
    std::optional<SupplyHistory> taken = history_;
    history_.reset();
    return taken;
}

MonitorLoop::Clock::time_point MonitorLoop::lastReport() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return lastReport_.value_or(Clock::time_point{});
}

MonitorLoop::Clock::time_point MonitorLoop::lastHeard() const {
    return std::max(openedAt_, lastReport());
}

void MonitorLoop::run() {
    const Timing& timing = settings_.timing;
    while (running) {
        Clock::time_point now = Clock::now();
        if (port_ == nullptr && now >= nextSearch_) {
            const bool opened = connect();
            nextSearch_ = Clock::now() + timing.searchInterval;
            if (!opened && settings_.onNews)
                settings_.onNews();
        }
        if (port_ != nullptr && (supplyGone_ || now - lastHeard() >= timing.reportTimeout)) {
            drop();
            nextSearch_ = now + timing.searchInterval;
        }
        if (port_ != nullptr && !firstRequestSent_) {
            // The reader's ticks ask from then on. The parameters go first, so
            // that their answers are in by the first status report.
            askParameters(*link_);
            link_->sendCommand(commandStatusRequest);
            firstRequestSent_ = true;
        }
        Clock::time_point due = port_ != nullptr ? lastHeard() + timing.reportTimeout : nextSearch_;
        if (port_ != nullptr && firstRequestSent_)
            due = std::min(due, askIfFaster(now));
        due = std::min(due, serviceExchanges(Clock::now()));
        // While a supply answers, the worker wakes only once per report
        // timeout to see that it still does (or when told it is gone), and
        // at each extra request while askFaster's time lasts.
        waitForWork(due);
    }
}

void MonitorLoop::askFaster(std::chrono::milliseconds every, std::chrono::milliseconds lasting) {
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        fastEvery_ = std::max<std::chrono::milliseconds>(every, std::chrono::milliseconds(10));
        fastUntil_ = Clock::now() + lasting;
    }
    wake();
}

MonitorLoop::Clock::time_point MonitorLoop::askIfFaster(Clock::time_point now) {
    std::chrono::milliseconds every;
    Clock::time_point until;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        every = fastEvery_;
        until = fastUntil_;
    }
    if (every.count() == 0 || now >= until)
        return Clock::time_point::max();
    if (now >= nextFastRequest_) {
        link_->sendCommand(commandStatusRequest);
        nextFastRequest_ += every;
        if (nextFastRequest_ <= now) // a late wake-up does not cause a burst after it
            nextFastRequest_ = now + every;
    }
    return std::min(nextFastRequest_, until);
}

void MonitorLoop::waitForWork(Clock::time_point due) {
    wakeUp_.waitUntil(due);
}

void MonitorLoop::wake() {
    wakeUp_.notify();
}

void MonitorLoop::stopWorker() {
    running = false;
    wake();
    finishThread();
}

bool MonitorLoop::connect() {
    std::string diagnostics;
    const SupplySearch search = chooseSupply(settings_.find(diagnostics), settings_.choice);
    if (search.outcome != SearchOutcome::chosen) {
        ConnectionChange change;
        change.error = std::move(diagnostics);
        change.kind = search.outcome == SearchOutcome::several
                          ? ConnectionChange::Kind::severalFound
                          : ConnectionChange::Kind::noneFound;
        tellSearch(change);
        return false;
    }
    std::string error;
    std::unique_ptr<HIDPort> port = settings_.openPort(search.chosen.path, error, portPacing());
    if (port == nullptr) {
        tellSearch({ConnectionChange::Kind::cannotOpen, search.chosen, {}, error});
        return false;
    }
    toldSearch_.reset();
    // A new session: the scale set follows the firmware of the supply now opened.
    reports_ = std::make_unique<SupplyReports>();
    port_ = std::move(port);
    supplyGone_ = false;
    {
        // Nothing of an earlier supply stays; reports of this one are
        // published from now on, and none arrives before its link is bound.
        std::lock_guard<std::mutex> guard(stateMutex_);
        lastReport_.reset();
        reading_ = StatusReading{};
        supply_ = search.chosen;
        scales_ = ScaleSet::first;
        ++session_;
        parameters_.assign(settings_.parameters.size(), std::nullopt);
        history_.reset();
        deviceOpen_ = true;
    }
    openedAt_ = Clock::now();
    firstRequestSent_ = false;
    // Each message is decoded on the thread that queues it, so a report
    // reaches the getters without waking the worker.
    link_ = std::make_unique<HIDZephra>(
        port_.get(), [this](HIDZephra& link) { onMessageQueued(link); },
        [this](HIDZephra& link) { onTick(link); });
    return true;
}

void MonitorLoop::disconnect() {
    {
        // From here on a delivery still under way publishes nothing.
        std::lock_guard<std::mutex> guard(stateMutex_);
        deviceOpen_ = false;
        lastReport_.reset();
        reading_ = StatusReading{};
        supply_ = SupplyInfo{};
        parameters_.clear();
        history_.reset();
    }
    // The link goes first: it unbinds from the port, waiting out a delivery
    // under way.
    link_.reset();
    port_.reset();
    reports_.reset();
}

void MonitorLoop::drop() {
    const bool gone = supplyGone_;
    ConnectionChange change;
    change.kind = gone ? ConnectionChange::Kind::gone : ConnectionChange::Kind::silent;
    bool answered = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        answered = lastReport_.has_value();
        change.supply = supply_;
    }
    if (port_)
        change.error = port_->failureReason();
    disconnect();
    abandonExchanges(false);
    if (answered)
        tell(change);
    if (settings_.onNews)
        settings_.onNews();
}

void MonitorLoop::tellSearch(const ConnectionChange& change) {
    if (toldSearch_ && toldSearch_->first == change.kind && toldSearch_->second == change.error)
        return;
    toldSearch_.emplace(change.kind, change.error);
    tell(change);
}

void MonitorLoop::tell(const ConnectionChange& change) const {
    if (settings_.onChange)
        settings_.onChange(change);
}

HIDDeviceTiming MonitorLoop::portPacing() const {
    const Timing& timing = settings_.timing;
    HIDDeviceTiming pacing;
    pacing.readPauseMs = 0; // the reader sleeps in its read until a report or a close
    pacing.failedReadWaitMs = static_cast<uint32_t>(timing.requestInterval.count());
    pacing.writeTimeoutMs = static_cast<uint32_t>(timing.writeTimeout.count());
    pacing.readNoticesRemoval = settings_.readNoticesRemoval;
    pacing.tickMs = static_cast<uint32_t>(timing.requestInterval.count());
    return pacing;
}

void MonitorLoop::onTick(HIDZephra& link) {
    if (supplyGone_)
        return;
    askParameters(link);
    link.sendCommand(commandStatusRequest);
}

void MonitorLoop::askParameters(HIDZephra& link) {
    if (settings_.parameters.empty() || exchanging_)
        return;
    std::vector<ParameterRead> unanswered;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        for (size_t i = 0; i < parameters_.size(); ++i) {
            if (!parameters_[i])
                unanswered.push_back(settings_.parameters[i]);
        }
    }
    for (const ParameterRead& parameter : unanswered)
        link.sendParameter(parameter.index, parameter.size, false, 0, 0);
}

void MonitorLoop::onMessageQueued(HIDZephra& link) {
    if (!takeMessages(link)) {
        supplyGone_ = true;
        wake();
    }
}

bool MonitorLoop::takeMessages(HIDZephra& link) {
    // The reader queues reports and the port's writer the disconnect message;
    // both read them through the session's reports, which keep its scale set.
    bool present = true;
    while (HArray* message = link.takeMessage()) {
        std::optional<SupplyEvent> event = reports_->read(message->data, message->length);
        delete message;
        if (!event)
            continue;
        if (std::holds_alternative<GoneEvent>(*event)) {
            present = false;
            continue;
        }
        if (std::holds_alternative<StatusEvent>(*event))
            onReadingDecoded();
        publish(*event);
        if (const auto* value = std::get_if<ParameterValueEvent>(&*event))
            matchExchange(*value);
    }
    return present;
}

void MonitorLoop::publish(const SupplyEvent& event) {
    const auto* status = std::get_if<StatusEvent>(&event);
    std::optional<ConnectionChange> answered;
    Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        if (!deviceOpen_)
            return; // dropped while this event was decoded
        if (status != nullptr) {
            if (!lastReport_)
                answered = ConnectionChange{
                    ConnectionChange::Kind::answered, supply_, status->reading, {}};
            reading_ = status->reading;
            lastReport_ = now;
            ++readings_;
            scales_ = reports_->scaleSet();
        } else if (const auto* value = std::get_if<ParameterValueEvent>(&event)) {
            for (size_t i = 0; i < parameters_.size(); ++i) {
                const ParameterRead& asked = settings_.parameters[i];
                if (asked.index == value->index && !parameters_[i])
                    parameters_[i] = valueOf(asked.size, *value);
            }
        } else if (const auto* history = std::get_if<HistoryEvent>(&event)) {
            history_ = history->history;
        }
    }
    if (answered)
        tell(*answered);
    if (status != nullptr && settings_.onNews)
        settings_.onNews();
}

void MonitorLoop::exchangeParameter(const ParameterExchange& exchange, ExchangeDone done) {
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        if (takingExchanges_) {
            exchanges_.push_back({exchange, std::move(done)});
            exchanging_ = true;
            done = nullptr;
        }
    }
    if (done) {
        done(ExchangeResult{});
        return;
    }
    wake();
}

size_t MonitorLoop::exchangesPending() const {
    std::lock_guard<std::mutex> guard(exchangeMutex_);
    return exchanges_.size() + (activeExchange_ ? 1 : 0);
}

namespace {
using Finished = std::vector<std::pair<MonitorLoop::ExchangeDone, ExchangeResult>>;

void tellFinished(Finished& finished) {
    for (auto& [done, result] : finished)
        done(result);
    finished.clear();
}
} // namespace

MonitorLoop::Clock::time_point MonitorLoop::serviceExchanges(Clock::time_point now) {
    uint64_t session = 0;
    ScaleSet scales = ScaleSet::first;
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        session = session_;
        scales = scales_;
    }
    Finished finished;
    std::optional<ParameterExchange> writeNow, readNow;
    Clock::time_point due = Clock::time_point::max();
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        if (port_ == nullptr) {
            for (QueuedExchange& queued : exchanges_)
                finished.emplace_back(std::move(queued.done), ExchangeResult{});
            exchanges_.clear();
        }
        if (activeExchange_ && now >= activeExchange_->deadline) {
            finished.emplace_back(std::move(activeExchange_->queued.done),
                                  ExchangeResult{ExchangeOutcome::timeout,
                                                 {},
                                                 activeExchange_->scales,
                                                 activeExchange_->session});
            activeExchange_.reset();
        }
        // Sent once the supply had its first requests: its parameters are
        // asked for before any exchange.
        while (!activeExchange_ && !exchanges_.empty() && port_ != nullptr && firstRequestSent_) {
            QueuedExchange next = std::move(exchanges_.front());
            exchanges_.pop_front();
            if (next.exchange.session != 0 && next.exchange.session != session) {
                finished.emplace_back(
                    std::move(next.done),
                    ExchangeResult{ExchangeOutcome::noSupply, {}, scales, session});
                continue;
            }
            ActiveExchange active{std::move(next), now + settings_.timing.exchangeTimeout, scales,
                                  session};
            if (active.queued.exchange.kind == ParameterExchange::Kind::read) {
                active.awaitingValue = true;
                readNow = active.queued.exchange;
            } else {
                writeNow = active.queued.exchange;
            }
            activeExchange_ = std::move(active);
        }
        if (activeExchange_)
            due = activeExchange_->deadline;
        exchanging_ = activeExchange_.has_value() || !exchanges_.empty();
    }
    tellFinished(finished);
    if (writeNow) {
        link_->sendParameter(writeNow->index, writeNow->size, true, writeNow->high, writeNow->low);
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        if (activeExchange_) {
            // Nothing comes back: done once it went out to a supply still there.
            finished.emplace_back(
                std::move(activeExchange_->queued.done),
                ExchangeResult{supplyGone_ ? ExchangeOutcome::gone : ExchangeOutcome::ok,
                               {},
                               scales,
                               session});
            activeExchange_.reset();
            exchanging_ = !exchanges_.empty();
            due = now; // the next one at once
        }
    }
    tellFinished(finished);
    if (readNow)
        sendExchangeRead(*readNow);
    return due;
}

void MonitorLoop::sendExchangeRead(const ParameterExchange& exchange) {
    link_->sendParameter(exchange.index, exchange.size, false, 0, 0);
}

void MonitorLoop::matchExchange(const ParameterValueEvent& answer) {
    ExchangeDone done;
    ExchangeResult result;
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        if (!activeExchange_ || !activeExchange_->awaitingValue ||
            activeExchange_->queued.exchange.index != answer.index)
            return;
        ActiveExchange& active = *activeExchange_;
        const ParameterExchange& exchange = active.queued.exchange;
        done = std::move(active.queued.done);
        result = ExchangeResult{ExchangeOutcome::ok, valueOf(exchange.size, answer),
                                reports_->scaleSet(), active.session};
        activeExchange_.reset();
        exchanging_ = !exchanges_.empty();
    }
    rememberParameter(answer.index, result.value);
    done(result);
    wake(); // the next exchange
}

void MonitorLoop::rememberParameter(unsigned char index, const ParameterValue& value) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (!deviceOpen_)
        return;
    for (size_t i = 0; i < parameters_.size(); ++i) {
        if (settings_.parameters[i].index == index)
            parameters_[i] = value;
    }
}

void MonitorLoop::abandonExchanges(bool closing) {
    Finished finished;
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        if (activeExchange_) {
            finished.emplace_back(
                std::move(activeExchange_->queued.done),
                ExchangeResult{
                    ExchangeOutcome::gone, {}, activeExchange_->scales, activeExchange_->session});
            activeExchange_.reset();
        }
        for (QueuedExchange& queued : exchanges_)
            finished.emplace_back(std::move(queued.done), ExchangeResult{});
        exchanges_.clear();
        exchanging_ = false;
        if (closing)
            takingExchanges_ = false;
    }
    tellFinished(finished);
}
