// A snapshot's documents are rendered once, whoever asks and however often,
// and a copy of a snapshot renders its own.
#include "FixedSource.h"
#include "ReadingDocuments.h"
#include "ServeFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace std::chrono_literals;

// One reading at the start, then none for an hour: the snapshot stays the same.
ReadingFeed::Options oneReading() {
    ReadingFeed::Options options;
    options.interval = std::chrono::hours(1);
    options.historyPoints = 10;
    return options;
}

LiveSample connectedSample() {
    LiveSample sample;
    static_cast<SupplyReading&>(sample) = FixedSource().poll();
    sample.sequence = 7;
    sample.timeMs = 1'797'000'000'000;
    return sample;
}

// The data of the first event in a raw event stream.
std::string firstEventData(const std::string& stream) {
    const size_t start = stream.find("data: ");
    if (start == std::string::npos)
        return {};
    return stream.substr(start + 6, stream.find('\n', start) - start - 6);
}
} // namespace

TEST(SnapshotDocuments, EachIsRenderedOnceByTheFirstOfManyThreadsAsking) {
    const LiveSample sample = connectedSample();
    const uint64_t json = liveDocumentsRendered();
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 100; ++round)
                seen[i] = &liveDocumentText(sample);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(liveDocumentsRendered() - json, 1u);
    EXPECT_EQ(std::set<const std::string*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(*seen.front(), liveDocument(sample).dump());

    // /metrics: the scrape counter changes with each scrape, the rest is made once.
    const uint64_t status = Renderings::made(Rendering::metricsStatus);
    const uint64_t power = Renderings::made(Rendering::metricsPower);
    const std::string first = metricsText(sample, 1), second = metricsText(sample, 2);
    EXPECT_EQ(Renderings::made(Rendering::metricsStatus) - status, 1u);
    EXPECT_EQ(Renderings::made(Rendering::metricsPower) - power, 1u);
    EXPECT_NE(first.find("zephra_up 1\n"), std::string::npos);
    EXPECT_NE(first.find("\nzephra_serve_scrapes_total 1\n"), std::string::npos);
    EXPECT_NE(second.find("\nzephra_serve_scrapes_total 2\n"), std::string::npos);
    EXPECT_EQ(first.size(), second.size());
}

TEST(SnapshotDocuments, ACopyRendersItsOwnFields) {
    const LiveSample sample = connectedSample();
    const std::string original = liveDocumentText(sample);
    LiveSample copy = sample;
    copy.sequence = 8;
    copy.connected = false;
    const std::string& copied = liveDocumentText(copy);
    EXPECT_NE(copied, original);
    EXPECT_EQ(copied, liveDocument(copy).dump());
    EXPECT_EQ(liveDocumentText(sample), original);
    EXPECT_EQ(metricsText(copy, 1).find("zephra_up 1\n"), std::string::npos);
}

TEST(SnapshotDocuments, EveryOutputOfTheWebServerSharesTheOneRendering) {
    FixedSource source;
    RunningServer running(source, oneReading());
    ASSERT_TRUE(running.bound);
    for (int i = 0; i < 250 && running.monitor.latest()->sequence == 0; ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(running.monitor.latest()->sequence, 1u);
    const uint64_t json = liveDocumentsRendered();
    const uint64_t metrics = Renderings::made(Rendering::metricsStatus);

    auto client = running.client();
    std::set<std::string> bodies;
    for (int i = 0; i < 3; ++i) {
        auto status = client.Get("/api/status");
        ASSERT_TRUE(status);
        ASSERT_EQ(status->status, 200);
        bodies.insert(status->body);
    }
    const std::string events = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < 2; ++i)
        bodies.insert(firstEventData(rawStream(running.server.port(), events, 1)));
    for (int i = 0; i < 2; ++i) {
        auto scrape = client.Get("/metrics");
        ASSERT_TRUE(scrape);
        EXPECT_NE(scrape->body.find("zephra_up 1\n"), std::string::npos);
    }

    EXPECT_EQ(liveDocumentsRendered() - json, 1u);
    EXPECT_EQ(Renderings::made(Rendering::metricsStatus) - metrics, 1u);
    EXPECT_EQ(bodies.size(), 1u) << "the status and the events serve one text";
    EXPECT_EQ(*bodies.begin(), liveDocument(*running.monitor.latest()).dump());
}
