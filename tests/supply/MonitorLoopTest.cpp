// The monitor loop as zephractl serve sets it up, on the simulated supply:
// the parameters it reads after each open, the histories it keeps, the
// supply it chooses and the connection changes it tells. (The library's use
// of it is tested in tests/lib.)
#include "MonitorLoop.h"
#include "SimBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = ConnectionChange::Kind;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// The changes a loop told, in order.
class ChangeLog {
public:
    void add(const ConnectionChange& change) {
        std::lock_guard lock(mutex_);
        changes_.push_back(change);
    }
    std::vector<ConnectionChange> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> kinds;
        for (const ConnectionChange& change : changes())
            kinds.push_back(change.kind);
        return kinds;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ConnectionChange> changes_;
};

constexpr ParameterRead twoByteParameter{0x10, 2};
constexpr ParameterRead oneByteParameter{0x12, 1};

class MonitorLoopTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override { bus.reset(); }

    MonitorLoop::Settings settings() {
        MonitorLoop::Settings settings;
        settings.timing.requestInterval = 100ms;
        settings.timing.searchInterval = 300ms;
        settings.timing.reportTimeout = 600ms;
        settings.readNoticesRemoval = true;
        settings.parameters = {twoByteParameter, oneByteParameter};
        settings.onChange = [this](const ConnectionChange& change) { log.add(change); };
        return settings;
    }
    int addSupply(uint8_t firmware = 0x21) {
        SimSupplyConfig config;
        config.firmware = firmware;
        config.historyIntervalMs = 150;
        return bus.addSupply(config);
    }
    bool answered(const MonitorLoop& loop) {
        const MonitorState state = loop.state();
        return state.parameters.size() == 2 && state.parameters[0] && state.parameters[1];
    }

    SimBus& bus = SimBus::instance();
    ChangeLog log;
};

} // namespace

TEST_F(MonitorLoopTest, ReadsTheParametersAfterEachOpenAndTellsWhatHappened) {
    MonitorLoop loop(settings());
    EXPECT_FALSE(loop.open());
    std::this_thread::sleep_for(700ms); // several searches, one told

    int id = addSupply(0x21);
    bus.setParameter(id, twoByteParameter.index, 2, 0x1234);
    bus.setParameter(id, oneByteParameter.index, 1, 0x56);
    ASSERT_TRUE(eventually([&] { return answered(loop); }, 2s));
    MonitorState state = loop.state();
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.parameters[0]->b1, 0x12);
    EXPECT_EQ(state.parameters[0]->b2, 0x34);
    EXPECT_EQ(state.parameters[1]->b1, 0x56);
    EXPECT_EQ(state.parameters[1]->b2, 0); // one byte: the second is not the supply's
    EXPECT_EQ(state.scales, ScaleSet::firmware2);
    EXPECT_EQ(state.supply.product, "ZEPHRA PSU");
    EXPECT_EQ(state.reading.firmwareMajor, 2);
    const uint64_t readings = state.readings;
    EXPECT_TRUE(eventually([&] { return loop.state().readings > readings + 2; }, 1s));
    // Histories the supply sends on its own are kept, and taken once.
    ASSERT_TRUE(eventually([&] { return loop.takeHistory().has_value(); }, 1s));
    EXPECT_FALSE(loop.takeHistory().has_value());

    bus.unplug(id);
    ASSERT_TRUE(eventually([&] { return !loop.state().open; }, 1s));
    EXPECT_TRUE(loop.state().parameters.empty());
    EXPECT_FALSE(loop.takeHistory().has_value());
    std::this_thread::sleep_for(400ms); // a search without a supply, told again

    // Another supply, other values: read again, in its own scale set.
    id = addSupply(0x13);
    bus.setParameter(id, twoByteParameter.index, 2, 0x0A0B);
    ASSERT_TRUE(eventually([&] { return answered(loop) && loop.state().reading.valid; }, 2s));
    state = loop.state();
    EXPECT_EQ(state.parameters[0]->b1, 0x0A);
    EXPECT_EQ(state.parameters[0]->b2, 0x0B);
    EXPECT_EQ(state.scales, ScaleSet::first);
    loop.close();

    const std::vector<ConnectionChange> changes = log.changes();
    const std::vector<Kind> expected = {Kind::noneFound, Kind::answered, Kind::gone,
                                        Kind::noneFound, Kind::answered};
    ASSERT_EQ(log.kinds(), expected);
    EXPECT_EQ(changes[1].first.firmwareMajor, 2);
    EXPECT_EQ(changes[1].first.firmwareMinor, 1);
    EXPECT_EQ(changes[2].supply.path, changes[1].supply.path);
    EXPECT_EQ(changes[4].first.firmwareMajor, 1);
    EXPECT_EQ(changes[4].first.firmwareMinor, 3);
}

// Requests lost while the supply takes none are asked again at later ticks.
TEST_F(MonitorLoopTest, AsksAgainForParametersNotAnswered) {
    const int id = addSupply();
    bus.setWriteError(id, 31);
    MonitorLoop loop(settings());
    ASSERT_TRUE(loop.open()); // the requests after the open are lost
    std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(loop.state().reading.valid);
    bus.setWriteError(id, 0);
    EXPECT_TRUE(eventually([&] { return answered(loop); }, 1s));
}

TEST_F(MonitorLoopTest, ASupplyThatStopsAnsweringIsToldSilentAndDropped) {
    const int id = addSupply();
    MonitorLoop loop(settings());
    ASSERT_TRUE(loop.open());
    ASSERT_TRUE(eventually([&] { return loop.isConnected(); }, 1s));
    bus.setWriteError(id, 31);
    ASSERT_TRUE(eventually([&] { return !loop.state().open; }, 2s));
    const std::vector<Kind> expected = {Kind::answered, Kind::silent};
    EXPECT_TRUE(eventually([&] { return log.kinds() == expected; }, 500ms));
    bus.setWriteError(id, 0);
    EXPECT_TRUE(eventually([&] { return loop.isConnected(); }, 2s)); // found again
}

TEST_F(MonitorLoopTest, OfSeveralSuppliesOpensOnlyTheChosenOne) {
    addSupply();
    addSupply();
    std::string diagnostics;
    const std::vector<SupplyInfo> present = findSupplies(diagnostics);
    ASSERT_EQ(present.size(), 2u);
    {
        MonitorLoop loop(settings());
        EXPECT_FALSE(loop.open());
        std::this_thread::sleep_for(400ms);
        const std::vector<Kind> expected = {Kind::severalFound};
        EXPECT_EQ(log.kinds(), expected);
        EXPECT_EQ(bus.openFiles(), 0u);
    }
    MonitorLoop::Settings chosen = settings();
    chosen.choice.device = present[1].path;
    MonitorLoop loop(chosen);
    ASSERT_TRUE(loop.open());
    EXPECT_EQ(loop.state().supply.path, present[1].path);
    EXPECT_TRUE(eventually([&] { return loop.isConnected(); }, 1s));
}

TEST_F(MonitorLoopTest, ASupplyThatCannotBeOpenedIsToldOnce) {
    MonitorLoop::Settings failing = settings();
    // Found, then refused when opened, as a node without permission is (the
    // simulated bus leaves a device it cannot open out of the search).
    failing.find = [](std::string&) {
        return std::vector<SupplyInfo>{{"sim-path", supplyVendorId, 2, "", ""}};
    };
    failing.openPort = [](const std::string& path, std::string& error, const HIDDeviceTiming&) {
        error = path + ": cannot be opened for reading and writing";
        return std::unique_ptr<HIDPort>();
    };
    MonitorLoop loop(failing);
    EXPECT_FALSE(loop.open());
    std::this_thread::sleep_for(700ms);
    loop.close();
    const std::vector<ConnectionChange> changes = log.changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Kind::cannotOpen);
    EXPECT_EQ(changes[0].error, "sim-path: cannot be opened for reading and writing");
}

// While an engine start is likely the loop asks between its ticks; when the
// time is over it goes back to the ticks alone.
TEST_F(MonitorLoopTest, AsksFasterForAWhileWhenAskedTo) {
    addSupply();
    MonitorLoop::Settings slow = settings();
    slow.timing.requestInterval = 500ms;
    slow.timing.reportTimeout = 2s;
    MonitorLoop loop(slow);
    ASSERT_TRUE(loop.open());
    ASSERT_TRUE(eventually([&] { return loop.state().reading.valid; }, 2s));
    auto readingsDuring = [&](std::chrono::milliseconds time) {
        const uint64_t before = loop.state().readings;
        std::this_thread::sleep_for(time);
        return loop.state().readings - before;
    };
    loop.askFaster(50ms, 1500ms);
    const uint64_t fast = readingsDuring(1s);
    EXPECT_GE(fast, 8u);                // about 20; the ticks alone give 2
    std::this_thread::sleep_for(700ms); // the faster time is over
    const uint64_t after = readingsDuring(1s);
    EXPECT_LE(after, 4u);
    EXPECT_GE(after, 1u);
    loop.close();
}

namespace {
// The results of exchanges, each kept under the number it was asked with.
class ExchangeResults {
public:
    MonitorLoop::ExchangeDone slot(int number) {
        return [this, number](const ExchangeResult& result) {
            std::lock_guard lock(mutex_);
            results_.push_back({number, result});
            changed_.notify_all();
        };
    }
    // The first result of number, once it came.
    std::optional<ExchangeResult> waitFor(int number, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        std::optional<ExchangeResult> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& [n, result] : results_)
                if (n == number)
                    found = result;
            return found.has_value();
        });
        return found;
    }
    std::vector<int> numbers() const {
        std::lock_guard lock(mutex_);
        std::vector<int> numbers;
        for (const auto& entry : results_)
            numbers.push_back(entry.first);
        return numbers;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, ExchangeResult>> results_;
};

ParameterExchange readOf(ParameterRead parameter) {
    ParameterExchange exchange;
    exchange.index = parameter.index;
    exchange.size = parameter.size;
    return exchange;
}

ParameterExchange writeOf(ParameterRead parameter, unsigned char high, unsigned char low) {
    ParameterExchange exchange = readOf(parameter);
    exchange.kind = ParameterExchange::Kind::write;
    exchange.high = high;
    exchange.low = low;
    return exchange;
}

constexpr ParameterRead otherTwoByteParameter{0x2C, 2};
} // namespace

// Reads and writes through the loop that holds the supply: a read after a
// write gives it back, and a parameter the loop keeps takes the value read.
TEST_F(MonitorLoopTest, ExchangesParametersWithTheOpenSupply) {
    const int id = addSupply();
    bus.setParameter(id, otherTwoByteParameter.index, 2, 0x0102);
    MonitorLoop loop(settings());
    ASSERT_TRUE(loop.open());
    ASSERT_TRUE(eventually([&] { return answered(loop) && loop.state().reading.valid; }, 2s));
    const uint64_t session = loop.state().session;
    ExchangeResults results;

    loop.exchangeParameter(readOf(otherTwoByteParameter), results.slot(1));
    auto read = results.waitFor(1, 2s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(read->value.b1, 0x01);
    EXPECT_EQ(read->value.b2, 0x02);
    EXPECT_EQ(read->scales, ScaleSet::firmware2);
    EXPECT_EQ(read->session, session);

    ParameterExchange write = writeOf(twoByteParameter, 0x0A, 0x0B);
    write.session = session;
    loop.exchangeParameter(write, results.slot(2));
    loop.exchangeParameter(writeOf(oneByteParameter, 0, 0x77), results.slot(3));
    const auto wrote = results.waitFor(2, 2s);
    const auto wroteOneByte = results.waitFor(3, 2s);
    ASSERT_TRUE(wrote && wroteOneByte);
    EXPECT_EQ(wrote->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(wroteOneByte->outcome, ExchangeOutcome::ok);
    loop.exchangeParameter(readOf(twoByteParameter), results.slot(6));
    loop.exchangeParameter(readOf(oneByteParameter), results.slot(7));
    const auto written = results.waitFor(6, 2s);
    const auto oneByte = results.waitFor(7, 2s);
    ASSERT_TRUE(written && oneByte);
    EXPECT_EQ(written->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(written->value.b1, 0x0A);
    EXPECT_EQ(written->value.b2, 0x0B);
    EXPECT_EQ(bus.parameter(id, twoByteParameter.index, 2), 0x0A0B);
    EXPECT_EQ(oneByte->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(oneByte->value.b1, 0x77);
    EXPECT_EQ(oneByte->value.b2, 0);
    EXPECT_EQ(bus.parameter(id, oneByteParameter.index, 1), 0x77);
    const MonitorState state = loop.state();
    EXPECT_EQ(state.parameters[0]->b1, 0x0A);
    EXPECT_EQ(state.parameters[0]->b2, 0x0B);
    EXPECT_EQ(state.parameters[1]->b1, 0x77);

    // A write is written and nothing read back.
    bus.clearWireLog();
    loop.exchangeParameter(writeOf(otherTwoByteParameter, 0x03, 0x04), results.slot(4));
    const auto command = results.waitFor(4, 2s);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(bus.parameter(id, otherTwoByteParameter.index, 2), 0x0304);
    for (const SimWireRecord& record : bus.wireLog())
        EXPECT_FALSE(record.toDevice && record.bytes.size() > 2 && record.bytes[0] == 0xA4 &&
                     record.bytes[1] == 0xA1 && record.bytes[2] == otherTwoByteParameter.index)
            << "a read after the write";

    // Meant for another open of the supply: not sent.
    ParameterExchange stale = writeOf(otherTwoByteParameter, 0x09, 0x09);
    stale.session = session + 1;
    loop.exchangeParameter(stale, results.slot(5));
    const auto refused = results.waitFor(5, 2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->outcome, ExchangeOutcome::noSupply);
    EXPECT_EQ(bus.parameter(id, otherTwoByteParameter.index, 2), 0x0304);
    loop.close();
    EXPECT_EQ(results.numbers(), (std::vector<int>{1, 2, 3, 6, 7, 4, 5}));
}

// A supply that takes no requests does not answer: the exchange times out,
// and the next one after it works again.
TEST_F(MonitorLoopTest, AnExchangeWithoutAnAnswerTimesOut) {
    const int id = addSupply();
    MonitorLoop::Settings patient = settings();
    patient.timing.reportTimeout = 3s; // not dropped meanwhile
    patient.timing.exchangeTimeout = 300ms;
    MonitorLoop loop(patient);
    ASSERT_TRUE(loop.open());
    ASSERT_TRUE(eventually([&] { return answered(loop) && loop.state().reading.valid; }, 2s));
    ExchangeResults results;
    bus.setWriteError(id, 31);
    const auto asked = Clock::now();
    loop.exchangeParameter(readOf(twoByteParameter), results.slot(1));
    const auto timedOut = results.waitFor(1, 2s);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->outcome, ExchangeOutcome::timeout);
    EXPECT_GE(Clock::now() - asked, 300ms);
    bus.setWriteError(id, 0);
    loop.exchangeParameter(readOf(twoByteParameter), results.slot(2));
    const auto again = results.waitFor(2, 2s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->outcome, ExchangeOutcome::ok);
    EXPECT_EQ(results.numbers(), (std::vector<int>{1, 2}));
}

TEST_F(MonitorLoopTest, ExchangesEndOnceWhenTheSupplyGoesOrTheLoopCloses) {
    ExchangeResults results;
    {
        // Not open: at once, no supply.
        MonitorLoop loop(settings());
        loop.exchangeParameter(readOf(twoByteParameter), results.slot(1));
        const auto notOpen = results.waitFor(1, 0ms);
        ASSERT_TRUE(notOpen);
        EXPECT_EQ(notOpen->outcome, ExchangeOutcome::noSupply);
        // Open, no supply present.
        EXPECT_FALSE(loop.open());
        loop.exchangeParameter(readOf(twoByteParameter), results.slot(2));
        const auto none = results.waitFor(2, 2s);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->outcome, ExchangeOutcome::noSupply);
    }

    // Pulled while an exchange waits for its answer: gone.
    int id = addSupply();
    MonitorLoop::Settings patient = settings();
    patient.timing.exchangeTimeout = 5s;
    MonitorLoop loop(patient);
    ASSERT_TRUE(loop.open());
    ASSERT_TRUE(eventually([&] { return answered(loop) && loop.state().reading.valid; }, 2s));
    bus.setWriteError(id, 31);
    loop.exchangeParameter(readOf(twoByteParameter), results.slot(3));
    std::this_thread::sleep_for(200ms);
    bus.unplug(id);
    const auto gone = results.waitFor(3, 2s);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->outcome, ExchangeOutcome::gone);

    // Closed with many queued: each ends once, none is left.
    id = addSupply();
    ASSERT_TRUE(eventually([&] { return loop.state().reading.valid; }, 4s));
    for (int n = 10; n < 40; ++n)
        loop.exchangeParameter(readOf(n % 2 ? twoByteParameter : oneByteParameter),
                               results.slot(n));
    std::this_thread::sleep_for(20ms); // some done, one under way, the rest queued
    loop.close();
    EXPECT_EQ(loop.exchangesPending(), 0u);
    std::vector<int> numbers = results.numbers();
    ASSERT_EQ(numbers.size(), 33u);
    std::sort(numbers.begin() + 3, numbers.end());
    for (int n = 10; n < 40; ++n)
        EXPECT_EQ(numbers[static_cast<size_t>(n - 7)], n);
    // Closed: at once, no supply.
    loop.exchangeParameter(readOf(twoByteParameter), results.slot(50));
    const auto closed = results.waitFor(50, 0ms);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->outcome, ExchangeOutcome::noSupply);
}
