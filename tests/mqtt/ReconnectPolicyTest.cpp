// When the MQTT publisher tries again, and what it says, for sequences of
// link ends.
#include "ReconnectPolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

struct Event {
    LinkEnd end;
    ms connectedFor;
    ms wait;
    LinkNews news;
};

struct Case {
    const char* name;
    std::vector<Event> events;
};

constexpr auto none = LinkNews::none;
constexpr auto first = LinkNews::firstOfKind;
constexpr auto takenOver = LinkNews::takenOver;
} // namespace

TEST(ReconnectPolicy, WaitsAndNews) {
    const std::vector<Case> cases = {
        {"unreachable: doubling from 0.5 s up to 30 s, said once",
         {{LinkEnd::unreachable, {}, 500ms, first},
          {LinkEnd::unreachable, {}, 1s, none},
          {LinkEnd::unreachable, {}, 2s, none},
          {LinkEnd::unreachable, {}, 4s, none},
          {LinkEnd::unreachable, {}, 8s, none},
          {LinkEnd::unreachable, {}, 16s, none},
          {LinkEnd::unreachable, {}, 30s, none},
          {LinkEnd::unreachable, {}, 30s, none}}},
        {"refused and TLS: once a minute, each said once",
         {{LinkEnd::refused, {}, 60s, first},
          {LinkEnd::refused, {}, 60s, none},
          {LinkEnd::tlsFailed, {}, 60s, first},
          {LinkEnd::tlsFailed, {}, 60s, none}}},
        {"a link that held: lost again from 0.5 s, said each time",
         {{LinkEnd::lost, 20s, 500ms, first},
          {LinkEnd::unreachable, {}, 1s, first},
          {LinkEnd::lost, 60s, 500ms, first}}},
        {"lost soon again and again: the id is likely taken, said once, backing off",
         {{LinkEnd::lost, 1s, 500ms, first},
          {LinkEnd::lost, 1s, 1s, none},
          {LinkEnd::lost, 2s, 2s, takenOver},
          {LinkEnd::lost, 3s, 4s, none},
          {LinkEnd::lost, 5s, 8s, none},
          {LinkEnd::lost, 9s, 16s, none},
          {LinkEnd::lost, 9s, 30s, none}}},
        {"after an outage a quick loss starts from 0.5 s",
         {{LinkEnd::unreachable, {}, 500ms, first},
          {LinkEnd::unreachable, {}, 1s, none},
          {LinkEnd::unreachable, {}, 2s, none},
          {LinkEnd::lost, 1s, 500ms, first}}},
        {"closed before accepting: as unreachable, said once",
         {{LinkEnd::closedEarly, {}, 500ms, first}, {LinkEnd::closedEarly, {}, 1s, none}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectState state;
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            const Event& e = c.events[i];
            const ReconnectStep step = nextReconnect(state, e.end, e.connectedFor);
            EXPECT_EQ(step.wait.count(), e.wait.count());
            EXPECT_EQ(static_cast<int>(step.news), static_cast<int>(e.news));
        }
    }
}
