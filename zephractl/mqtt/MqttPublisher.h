#pragma once

#include "HomeAssistantDiscovery.h"
#include "MqttOptions.h"
#include "MqttTopics.h"
#include "PublishPlan.h"
#include "Spool.h"
#include "ReadingFeed.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <vector>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// Publishes the feed's readings to an MQTT broker (libmosquitto):
// the state (retained) every interval and at once when the ignition or the
// supply changes, availability with a last will of "offline", Home Assistant
// discovery, and readings the broker missed from the spool as batches on the
// history topic (QoS 1, removed once acknowledged).
//
// Two threads of its own: the network thread connects, runs libmosquitto's
// network loop (its callbacks run there) and waits between attempts as
// nextReconnect() says; the publisher thread takes the feed's readings and
// publishes or spools them, so readings are kept while a connection attempt
// blocks. libmosquitto's own threaded loop is not used: it ends for good on a
// TLS or name resolution failure, and it retries without saying why an
// attempt failed. What to publish, spool or send again is PublishPlan's to
// decide; the publisher thread feeds it the link's news and carries out its
// actions.
//
// What the two threads share is under mutex_: link_, connection_,
// discoveryWanted_, acknowledged_, news_ and attemptErrors_; stopping_,
// publisherStopping_ and goodbye_ are atomic. Everything else belongs to one
// thread, as marked.
class MqttPublisher : private PlanActions {
public:
    MqttPublisher(ReadingFeed& feed, const MqttOptions& options, std::ostream& log);
    ~MqttPublisher() override;

    // Opens the spool and sets up the client (TLS, login, last will). False
    // with the reason in error(): then nothing was started or published.
    bool open();
    void start();
    // Publishes "offline", disconnects and joins the threads.
    void stop();
    const std::string& error() const { return error_; }

    // Readings in a history batch at most.
    static constexpr size_t batchReadings = 100;

private:
    void networkLoop();
    void publishLoop();
    void onConnect(int code);
    void onDisconnect(int code);
    void onPublish(int mid);
    void onMessage(const mosquitto_message& message);
    void onLog(int level, const char* text);
    void setLink(LinkStatus link);
    void tell(); // wakes the publisher thread

    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid);
    // What the plan asks for (publisher thread).
    void announceOnline(size_t missed) override;
    void publishDiscovery(const DiscoveredDevice& device) override;
    bool publishState(const LiveSample& sample, int& stateMid) override;
    bool publishHistory(const std::vector<Spool::Record>& batch, uint64_t dropped,
                        int& batchMid) override;
    void publishEvents(const LiveSample& sample) override;
    // Also says when the disk refuses readings and when it takes them again.
    uint64_t spool(const LiveSample& sample) override;
    void spoolFailed() override;
    void spoolFull() override;
    bool sleepUnlessStopped(std::chrono::milliseconds time);
    void say(const std::string& line);
    std::string where() const;

    ReadingFeed& feed_;
    const MqttOptions options_;
    const MqttTopics topics_;
    std::ostream& log_;
    std::string error_;
    Spool spool_;
    mosquitto* client_ = nullptr;
    int sampleListener_ = -1;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> publisherStopping_{false};
    std::atomic<bool> goodbye_{false}; // disconnecting on purpose: no "lost" message
    std::mutex mutex_;
    std::condition_variable wake_;
    LinkStatus link_ = LinkStatus::connecting;
    uint64_t connection_ = 0;      // counts accepted connections
    bool discoveryWanted_ = false; // Home Assistant came online
    std::set<int> acknowledged_;   // mids of QoS 1 publishes the broker acknowledged
    uint64_t news_ = 0;            // counts what the publisher thread should look at
    std::string attemptErrors_;    // what libmosquitto logged as errors in this attempt

    // Network thread only.
    int refusal_ = 0; // the CONNACK code of a refused login
    std::chrono::steady_clock::time_point acceptedAt_;

    // Publisher thread only.
    int64_t publishedStartMs_ = 0;     // the engine start last published on its topic
    int64_t publishedPeriodEndMs_ = 0; // the period likewise
    bool spoolErrorSaid_ = false;

    std::thread network_;
    std::thread publisher_;
};
