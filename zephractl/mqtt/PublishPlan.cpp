#include "PublishPlan.h"
#include "StatusFormats.h"

void PublishPlan::step(const LinkReport& report, const Snapshot& latest, PlanActions& actions) {
    const LiveSample& sample = *latest;
    acknowledged(report.acknowledged, actions);

    const bool up = report.link == LinkStatus::up;
    if (up && report.connection != connection_) {
        connection_ = report.connection;
        newLink(latest, actions);
    }
    // Discovery names the supply: after the first poll.
    if (up && sample.sequence != 0 &&
        (discoveryDue_ || report.discoveryWanted || deviceChanged(sample))) {
        if (sample.connected)
            announced_ = {sample.manufacturer, sample.product, firmwareText(sample.status)};
        actions.publishDiscovery(announced_);
        discoveryDue_ = false;
    }

    if (sample.sequence != seen_ && sample.sequence != 0) {
        seen_ = sample.sequence;
        if (cadence_.due(sample, stateWanted_)) {
            // Kept until the broker acknowledges it: a reading superseded
            // before it was published, or never acknowledged, goes as history.
            pending_ = latest;
            lastSpooled_ = sample.sequence;
            pendingSequence_ = actions.spool(sample);
        }
    }
    if (pending_ && up) {
        int mid = -1;
        if (actions.publishState(*pending_, mid)) {
            if (pendingSequence_ != 0)
                stateInFlight_[mid] = pendingSequence_;
            pending_.reset();
            pendingSequence_ = 0;
            stateWanted_ = false;
        }
    } else if (pending_ && report.link == LinkStatus::down) {
        pending_.reset(); // the spool has it
        pendingSequence_ = 0;
    }

    if (dropNotice_.due(spool_.dropped()))
        actions.spoolFull();
    if (up) {
        actions.publishEvents(sample);
        deliverHistory(actions);
    }
}

void PublishPlan::acknowledged(const std::set<int>& mids, PlanActions& actions) {
    if (history_.mid >= 0 && mids.count(history_.mid)) {
        if (!spool_.delivered(history_.sequences, history_.dropped))
            actions.spoolFailed();
        history_.mid = -1;
    }
    std::vector<uint64_t> stateDelivered;
    for (auto inFlight = stateInFlight_.begin(); inFlight != stateInFlight_.end();) {
        if (mids.count(inFlight->first)) {
            stateDelivered.push_back(inFlight->second);
            inFlight = stateInFlight_.erase(inFlight);
        } else {
            ++inFlight;
        }
    }
    if (!stateDelivered.empty() && !spool_.delivered(stateDelivered, 0))
        actions.spoolFailed();
}

// What was in flight on the old link goes again: a batch as it is, a state
// reading as history.
void PublishPlan::newLink(const Snapshot& latest, PlanActions& actions) {
    history_.mid = -1;
    stateInFlight_.clear();
    // The reading pending goes on the state topic, not as history.
    actions.announceOnline(spool_.size() - (pendingSequence_ != 0 ? 1 : 0));
    discoveryDue_ = true;
    // The latest reading on the state topic, unless the spool has it: then
    // the next one goes there at once.
    const uint64_t sequence = latest->sequence;
    if (!pending_ && sequence != 0 && sequence == seen_ && sequence != lastSpooled_)
        pending_ = latest;
    else if (!pending_)
        stateWanted_ = true;
}

bool PublishPlan::deviceChanged(const LiveSample& sample) const {
    return sample.connected && (sample.manufacturer != announced_.manufacturer ||
                                sample.product != announced_.product ||
                                firmwareText(sample.status) != announced_.firmware);
}

void PublishPlan::deliverHistory(PlanActions& actions) {
    if (history_.mid >= 0 || spool_.size() == 0)
        return;
    // Not those on the state topic: they are delivered there or come back.
    std::vector<Spool::Record> batch = spool_.oldest(batchReadings_, [this](uint64_t sequence) {
        if (sequence == pendingSequence_)
            return true;
        for (const auto& [mid, inFlight] : stateInFlight_)
            if (inFlight == sequence)
                return true;
        return false;
    });
    if (batch.empty())
        return;
    int mid = -1;
    if (!actions.publishHistory(batch, spool_.dropped(), mid))
        return;
    history_.mid = mid;
    history_.sequences.clear();
    for (const Spool::Record& record : batch)
        history_.sequences.push_back(record.sequence);
    history_.dropped = spool_.dropped();
}
