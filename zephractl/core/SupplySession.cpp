#include "SupplySession.h"

#include <cstring>

namespace {

bool isDisconnect(const HArray& message) {
    return message.length >= 2 && message.data[0] == kindDisconnect && message.data[1] == 0x01;
}

} // namespace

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

void SupplySession::passOn(const HArray& message) {
    if (unasked_ && message.length >= reportLength && !isDisconnect(message))
        unasked_(message.data);
}

void SupplySession::dropPending() {
    while (HArray* message = link_->takeMessage()) {
        if (isDisconnect(*message))
            gone_ = true;
        else
            passOn(*message);
        delete message;
    }
}

template <class Matches>
Outcome SupplySession::awaitReply(Matches&& matches, unsigned char (&reply)[reportLength]) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = queuedCount_;
        }
        while (HArray* message = link_->takeMessage()) {
            const std::unique_ptr<HArray> owned(message);
            if (isDisconnect(*message)) {
                gone_ = true;
                return Outcome::disconnected;
            }
            if (message->length >= reportLength && matches(message->data)) {
                std::memcpy(reply, message->data, reportLength);
                return Outcome::ok;
            }
            passOn(*message);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (!queued_.wait_until(lock, deadline, [&] { return queuedCount_ != seen; }))
            return Outcome::timeout;
    }
}

Outcome SupplySession::start() {
    restoreFirstScales();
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
    unsigned char reply[reportLength];
    const Outcome outcome =
        awaitReply([](const unsigned char* bytes) { return bytes[0] == kindStatusReport; }, reply);
    if (outcome == Outcome::ok)
        reading = decodeStatus(reply, reportLength);
    return outcome;
}

Outcome SupplySession::readParameter(const ParamInfo& row, unsigned char& b1, unsigned char& b2) {
    dropPending();
    if (gone_)
        return Outcome::disconnected;
    const auto index = static_cast<unsigned char>(row.index);
    link_->sendParameter(index, static_cast<unsigned char>(row.size), false, 0, 0);
    unsigned char reply[reportLength];
    const Outcome outcome = awaitReply(
        [index](const unsigned char* bytes) {
            return bytes[0] == kindParameterReply && bytes[2] == index;
        },
        reply);
    if (outcome == Outcome::ok) {
        b1 = reply[4];
        b2 = row.size == 2 ? reply[5] : 0;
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
