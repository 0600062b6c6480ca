// What the MQTT publisher publishes, spools and sends again, for sequences of
// readings, link changes and PUBACKs, with the spool in memory and no broker.
#include "PublishPlan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
using namespace std::chrono_literals;

enum class Kind { poll, replug, connecting, up, down, puback, homeAssistant, refuseNext, wake };

struct Event {
    Kind kind;
    int n = 0;
    std::string label;
};

// A reading of the feed with sequence n, taken at n seconds.
Event poll(int n) {
    return {Kind::poll, n, "poll " + std::to_string(n)};
}
// Likewise, from another supply (another product string).
Event replug(int n) {
    return {Kind::replug, n, "poll " + std::to_string(n) + " of Z2"};
}
Event puback(int mid) {
    return {Kind::puback, mid, "PUBACK " + std::to_string(mid)};
}
const Event connecting{Kind::connecting, 0, "connecting"};
const Event up{Kind::up, 0, "link up"};
const Event down{Kind::down, 0, "link down"};
const Event homeAssistant{Kind::homeAssistant, 0, "Home Assistant online"};
// The client will not take the next publish (as when its link just went).
const Event refuseNext{Kind::refuseNext, 0, "the next publish refused"};
// News of nothing the plan follows (a PUBACK of another publish).
const Event wake{Kind::wake, 0, "wake"};

struct Step {
    Event event;
    std::string done;    // what the plan did, in order, "; " between
    std::string waiting; // the polls in the spool afterwards
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::chrono::milliseconds interval = 1s; // of the state topic; polls once a second
    size_t capacity = 100;                   // of the spool
    size_t batch = 100;                      // readings in a history batch
};

std::string polls(const std::vector<Spool::Record>& records) {
    std::string text;
    for (const Spool::Record& record : records)
        text += (text.empty() ? "" : ",") +
                std::to_string(nlohmann::json::parse(record.json).at("poll").get<int>());
    return text;
}

// Does what the plan asks and writes it down; mids count from 1.
class Recorder final : public PlanActions {
public:
    explicit Recorder(Spool& spool) : spool_(spool) {}

    void announceOnline(size_t missed) override {
        said("online, " + std::to_string(missed) + " missed");
    }
    void publishDiscovery(const DiscoveredDevice& device) override {
        said("discovery " + device.product);
    }
    bool publishState(const LiveSample& sample, int& mid) override {
        if (refused())
            return false;
        mid = nextMid_++;
        said("state " + std::to_string(sample.sequence) + " mid " + std::to_string(mid));
        return true;
    }
    bool publishHistory(const std::vector<Spool::Record>& batch, uint64_t dropped,
                        int& mid) override {
        if (refused())
            return false;
        mid = nextMid_++;
        said("history " + polls(batch) + " mid " + std::to_string(mid) +
             (dropped ? ", " + std::to_string(dropped) + " dropped" : ""));
        return true;
    }
    void publishEvents(const LiveSample&) override {}
    uint64_t spool(const LiveSample& sample) override {
        spool_.append({{"poll", sample.sequence}});
        said("spool " + std::to_string(sample.sequence));
        return spool_.lastSequence();
    }
    void spoolFailed() override { said("spool failed: " + spool_.error()); }
    void spoolFull() override {
        said("spool full, " + std::to_string(spool_.dropped()) + " dropped");
    }

    int refusals = 0; // publishes still to refuse
    std::string done;

private:
    bool refused() {
        if (refusals == 0)
            return false;
        --refusals;
        return true;
    }
    void said(const std::string& what) { done += (done.empty() ? "" : "; ") + what; }

    Spool& spool_;
    int nextMid_ = 1;
};

void run(const Case& c) {
    Spool spool(c.capacity);
    Recorder actions(spool);
    PublishPlan plan(spool, StateCadence(c.interval, 1s), c.batch);
    LinkReport report; // connecting, no link yet
    Snapshot latest = std::make_shared<const LiveSample>();
    for (const Step& step : c.steps) {
        const Event& event = step.event;
        report.acknowledged.clear();
        report.discoveryWanted = false;
        switch (event.kind) {
        case Kind::poll:
        case Kind::replug: {
            auto sample = std::make_shared<LiveSample>();
            sample->sequence = static_cast<uint64_t>(event.n);
            sample->monotonicMs = event.n * 1000;
            sample->connected = true;
            sample->ignition = IgnitionState::on;
            sample->manufacturer = "Zephra";
            sample->product = event.kind == Kind::replug ? "Z2" : "Z1";
            latest = sample;
            break;
        }
        case Kind::connecting:
            report.link = LinkStatus::connecting;
            break;
        case Kind::up:
            report.link = LinkStatus::up;
            ++report.connection;
            break;
        case Kind::down:
            report.link = LinkStatus::down;
            break;
        case Kind::puback:
            report.acknowledged = {event.n};
            break;
        case Kind::homeAssistant:
            report.discoveryWanted = true;
            break;
        case Kind::refuseNext:
            ++actions.refusals;
            break;
        case Kind::wake:
            break;
        }
        plan.step(report, latest, actions);
        EXPECT_EQ(actions.done, step.done) << c.name << ", at " << event.label;
        EXPECT_EQ(polls(spool.oldest(1000)), step.waiting) << c.name << ", at " << event.label;
        actions.done.clear();
    }
}
} // namespace

TEST(PublishPlan, LinkAndSpool) {
    const std::vector<Case> cases = {
        {"a reading taken while the first connection is made waits for it: state, not history",
         {{poll(1), "spool 1", "1"},
          {up, "online, 0 missed; discovery Z1; state 1 mid 1", "1"},
          {puback(1), "", ""},
          {poll(2), "spool 2; state 2 mid 2", "2"}}},
        {"one taken while an attempt fails goes as history; a newer one supersedes it",
         {{poll(1), "spool 1", "1"},
          {poll(2), "spool 2", "1,2"},
          {down, "", "1,2"},
          {connecting, "", "1,2"},
          {poll(3), "spool 3", "1,2,3"},
          {up, "online, 2 missed; discovery Z1; state 3 mid 1; history 1,2 mid 2", "1,2,3"},
          {puback(2), "", "3"},
          {puback(1), "", ""}}},
        {"an outage spools every reading; the next link sends them in order, the next poll on "
         "the state topic",
         {{up, "online, 0 missed", ""},
          {poll(1), "discovery Z1; spool 1; state 1 mid 1", "1"},
          {puback(1), "", ""},
          {down, "", ""},
          {poll(2), "spool 2", "2"},
          {poll(3), "spool 3", "2,3"},
          {connecting, "", "2,3"},
          {up, "online, 2 missed; discovery Z1; history 2,3 mid 2", "2,3"},
          {poll(4), "spool 4; state 4 mid 3", "2,3,4"},
          {puback(2), "", "4"},
          {puback(3), "", ""}}},
        {"history in batches, each after the PUBACK of the one before",
         {{down, "", ""},
          {poll(1), "spool 1", "1"},
          {poll(2), "spool 2", "1,2"},
          {poll(3), "spool 3", "1,2,3"},
          {poll(4), "spool 4", "1,2,3,4"},
          {poll(5), "spool 5", "1,2,3,4,5"},
          {up, "online, 5 missed; discovery Z1; history 1,2 mid 1", "1,2,3,4,5"},
          {puback(1), "history 3,4 mid 2", "3,4,5"},
          {puback(2), "history 5 mid 3", "5"},
          {puback(3), "", ""}},
         1s,
         100,
         2},
        {"a PUBACK lost, then the link: the batch goes again; the old message's PUBACK on the "
         "new link is not taken for the new one",
         {{down, "", ""},
          {poll(1), "spool 1", "1"},
          {poll(2), "spool 2", "1,2"},
          {up, "online, 2 missed; discovery Z1; history 1,2 mid 1", "1,2"},
          {down, "", "1,2"},
          {up, "online, 2 missed; discovery Z1; history 1,2 mid 2", "1,2"},
          {puback(1), "", "1,2"},
          {puback(2), "", ""}}},
        {"a state reading whose PUBACK never came goes as history on the next link",
         {{up, "online, 0 missed", ""},
          {poll(1), "discovery Z1; spool 1; state 1 mid 1", "1"},
          {down, "", "1"},
          {up, "online, 1 missed; discovery Z1; history 1 mid 2", "1"},
          {puback(1), "", "1"},
          {puback(2), "", ""}}},
        {"a full spool drops the oldest, said at the first drop and at each doubling; the batch "
         "carries the count",
         {{down, "", ""},
          {poll(1), "spool 1", "1"},
          {poll(2), "spool 2", "1,2"},
          {poll(3), "spool 3", "1,2,3"},
          {poll(4), "spool 4; spool full, 1 dropped", "2,3,4"},
          {poll(5), "spool 5; spool full, 2 dropped", "3,4,5"},
          {poll(6), "spool 6", "4,5,6"},
          {poll(7), "spool 7; spool full, 4 dropped", "5,6,7"},
          {up, "online, 3 missed; discovery Z1; history 5,6,7 mid 1, 4 dropped", "5,6,7"},
          {puback(1), "", ""},
          {down, "", ""},
          {poll(8), "spool 8", "8"},
          {poll(9), "spool 9", "8,9"},
          {poll(10), "spool 10", "8,9,10"},
          {poll(11), "spool 11; spool full, 1 dropped", "9,10,11"}},
         1s,
         3},
        {"a publish the client did not take stays pending, kept from history, and goes at the "
         "next wake; a newer reading supersedes it and leaves it to history",
         {{up, "online, 0 missed", ""},
          {refuseNext, "", ""},
          {poll(1), "discovery Z1; spool 1", "1"},
          {wake, "state 1 mid 1", "1"},
          {refuseNext, "", "1"},
          {poll(2), "spool 2", "1,2"},
          {poll(3), "spool 3; state 3 mid 2; history 2 mid 3", "1,2,3"},
          {puback(3), "", "1,3"},
          {puback(1), "", "3"},
          {puback(2), "", ""}}},
        {"a new link puts the latest reading on the state topic at once, or, when the spool "
         "has it, the next one",
         {{up, "online, 0 missed", ""},
          {poll(1), "discovery Z1; spool 1; state 1 mid 1", "1"},
          {puback(1), "", ""},
          {poll(2), "", ""},
          {down, "", ""},
          {up, "online, 0 missed; discovery Z1; state 2 mid 2", ""},
          {down, "", ""},
          {poll(12), "spool 12", "12"},
          {up, "online, 1 missed; discovery Z1; history 12 mid 3", "12"},
          {poll(13), "spool 13; state 13 mid 4", "12,13"},
          {poll(14), "", "12,13"}},
         10s},
        {"discovery at the first reading of a link, when Home Assistant asks, and for another "
         "supply",
         {{up, "online, 0 missed", ""},
          {poll(1), "discovery Z1; spool 1; state 1 mid 1", "1"},
          {poll(2), "spool 2; state 2 mid 2", "1,2"},
          {homeAssistant, "discovery Z1", "1,2"},
          {replug(3), "discovery Z2; spool 3; state 3 mid 3", "1,2,3"}}},
    };
    for (const Case& c : cases)
        run(c);
}
