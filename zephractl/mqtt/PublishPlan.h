#pragma once

#include "HomeAssistantDiscovery.h"
#include "ReadingFeed.h"
#include "Spool.h"
#include "StateCadence.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

enum class LinkStatus { connecting, up, down };

// The link as the network thread left it, and what the broker did since the
// plan's last step.
struct LinkReport {
    LinkStatus link = LinkStatus::connecting;
    uint64_t connection = 0;      // accepted connections so far: a new one is a new link
    std::set<int> acknowledged;   // mids of QoS 1 publishes the broker acknowledged (PUBACK)
    bool discoveryWanted = false; // Home Assistant came online
};

// What a step of the plan has done: the publisher does it with its MQTT client
// and the spool's files.
class PlanActions {
public:
    virtual ~PlanActions() = default;
    // A new link: availability "online", and the line that says how many
    // readings it missed (they follow as history).
    virtual void announceOnline(size_t missed) = 0;
    virtual void publishDiscovery(const DiscoveredDevice& device) = 0;
    // The reading on the state topic (QoS 1): false when the client did not
    // take it, else mid is its message id.
    virtual bool publishState(const LiveSample& sample, int& mid) = 0;
    virtual bool publishHistory(const std::vector<Spool::Record>& batch, uint64_t dropped,
                                int& mid) = 0;
    // The engine start and finished period, each once on its topic.
    virtual void publishEvents(const LiveSample& sample) = 0;
    // Stores the reading in the spool; its sequence there.
    virtual uint64_t spool(const LiveSample& sample) = 0;
    // The spool could not record a delivery (its error says why).
    virtual void spoolFailed() = 0;
    // The full spool dropped readings: time to say so.
    virtual void spoolFull() = 0;
};

// What the publisher does with each reading and each PUBACK, as plain state:
// the reading due on the state topic, the spool, what is in flight.
//
// A due reading is spooled and goes to the state topic when the link is up.
// While a connection attempt is under way it waits as the pending one (the
// broker may be about to accept); a newer due reading supersedes it and leaves
// it to the spool, and so does a link that is down. A reading the client did
// not take stays pending and goes as soon as the link takes it. A reading on
// the state topic stays in the spool until its PUBACK; one still in flight
// when the link ends goes as history on the next link. History goes in
// batches of the oldest spooled readings, one in flight at a time, leaving
// out those pending or in flight on the state topic; a batch leaves the spool
// at its PUBACK, and is sent again on the next link when the link ended
// before. A new link says how many readings it missed, has discovery published
// once a reading names the supply, and puts the latest reading on the state
// topic at once (the next one if the spool holds the latest). Discovery goes
// again when Home Assistant comes online and when another supply answers.
class PublishPlan {
public:
    PublishPlan(Spool& spool, StateCadence cadence, size_t batchReadings)
        : spool_(spool), cadence_(cadence), batchReadings_(batchReadings) {}

    // One wake of the publisher: what the link reports and the feed's latest
    // reading (never null; sequence 0 while nothing was read).
    void step(const LinkReport& report, const Snapshot& latest, PlanActions& actions);

private:
    void acknowledged(const std::set<int>& mids, PlanActions& actions);
    void newLink(const Snapshot& latest, PlanActions& actions);
    bool deviceChanged(const LiveSample& sample) const;
    void deliverHistory(PlanActions& actions);

    Spool& spool_;
    StateCadence cadence_;
    DropNotice dropNotice_;
    const size_t batchReadings_;

    uint64_t connection_ = 0;      // the accepted connection last seen up
    uint64_t seen_ = 0;            // the feed's sequence of the latest reading looked at
    uint64_t lastSpooled_ = 0;     // the feed's sequence of the newest reading spooled
    Snapshot pending_;             // the reading due on the state topic; none: null
    uint64_t pendingSequence_ = 0; // its sequence in the spool (0: not spooled)
    bool stateWanted_ = false;     // a new link whose state is still to come
    bool discoveryDue_ = false;    // a new link whose discovery is still to come
    DiscoveredDevice announced_;
    // Readings on the state topic that wait for their PUBACK: by mid, their
    // sequence in the spool.
    std::map<int, uint64_t> stateInFlight_;
    struct Batch {
        int mid = -1; // -1: none in flight
        std::vector<uint64_t> sequences;
        uint64_t dropped = 0; // the drops it reported
    } history_;
};
