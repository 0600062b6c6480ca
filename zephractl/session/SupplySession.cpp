#include "SupplySession.h"

#include "ParamBytes.h"

#include <cstring>

SupplySession::SupplySession(std::unique_ptr<HIDPort> port, Milliseconds timeout)
    : port_(std::move(port)), timeout_(timeout) {
    link_ = std::make_unique<HIDZephra>(port_.get(), [this](HIDZephra&) { onQueued(); });
}

SupplySession::~SupplySession() {
    link_.reset();
    port_.reset();
}

void SupplySession::onQueued() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++queuedCount_;
    }
    queued_.notify_one();
}

void SupplySession::dropPending() {
    while (HArray* message = link_->takeMessage()) {
        const std::unique_ptr<HArray> owned(message);
        const std::optional<SupplyEvent> event = reports_.read(message->data, message->length);
        if (!event)
            continue;
        if (std::holds_alternative<GoneEvent>(*event))
            gone_ = true;
    }
}

template <class Matches> Outcome SupplySession::awaitReply(Matches&& matches, SupplyEvent& reply) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = queuedCount_;
        }
        while (HArray* message = link_->takeMessage()) {
            const std::unique_ptr<HArray> owned(message);
            std::optional<SupplyEvent> event = reports_.read(message->data, message->length);
            if (!event)
                continue;
            if (std::holds_alternative<GoneEvent>(*event)) {
                gone_ = true;
                return Outcome::disconnected;
            }
            if (matches(*event)) {
                reply = std::move(*event);
                return Outcome::ok;
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!queued_.wait_until(lock, deadline, [&] { return queuedCount_ != seen; }))
            return Outcome::timeout;
    }
}

Outcome SupplySession::start() {
    firstStatus_ = StatusReading{};
    StatusReading reading;
    const Outcome outcome = readStatus(reading);
    if (outcome == Outcome::ok)
        firstStatus_ = reading;
    return outcome;
}

Outcome SupplySession::readStatus(StatusReading& reading) {
    dropPending();
    if (gone_)
        return Outcome::disconnected;
    link_->sendCommand(commandStatusRequest);
    SupplyEvent reply;
    const Outcome outcome = awaitReply(
        [](const SupplyEvent& event) { return std::holds_alternative<StatusEvent>(event); }, reply);
    if (outcome == Outcome::ok)
        reading = std::get<StatusEvent>(reply).reading;
    return outcome;
}

Outcome SupplySession::readParameter(const ParamInfo& row, unsigned char& b1, unsigned char& b2) {
    dropPending();
    if (gone_)
        return Outcome::disconnected;
    const auto index = static_cast<unsigned char>(row.index);
    link_->sendParameter(index, static_cast<unsigned char>(row.size), false, 0, 0);
    SupplyEvent reply;
    const Outcome outcome = awaitReply(
        [index](const SupplyEvent& event) {
            const auto* value = std::get_if<ParameterValueEvent>(&event);
            return value != nullptr && value->index == index;
        },
        reply);
    if (outcome == Outcome::ok) {
        const auto& answer = std::get<ParameterValueEvent>(reply);
        const ParamBytes value = ParamBytes::onWire(row.size, answer.b1, answer.b2);
        b1 = value.first();
        b2 = value.second();
    }
    return outcome;
}
Outcome SupplySession::writeParameter(const ParamInfo& row, unsigned char high, unsigned char low) {
    dropPending();
    if (gone_)
        return Outcome::disconnected;
    link_->sendParameter(static_cast<unsigned char>(row.index),
                         static_cast<unsigned char>(row.size), true, high, low);
    // A write that found the supply gone has queued the disconnect message by now.
    dropPending();
    return gone_ ? Outcome::disconnected : Outcome::ok;
}
