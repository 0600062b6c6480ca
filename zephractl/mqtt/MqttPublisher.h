#pragma once

#include "HomeAssistantDiscovery.h"
#include "MqttOptions.h"
#include "MqttTopics.h"
#include "Spool.h"
#include "SupplyMonitor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// Publishes the monitor's readings to an MQTT broker (libmosquitto):
// the state (retained) every interval and at once when the ignition or the
// supply changes, availability with a last will of "offline", Home Assistant
// discovery, and readings taken while the broker could not be reached from
// the spool as batches on the history topic (QoS 1, removed once acknowledged).
//
// Two threads of its own: one connects and runs libmosquitto's network loop
// (with backoff), one takes the monitor's readings and publishes or spools them,
// so readings are kept while a connection attempt blocks.
class MqttPublisher {
public:
    MqttPublisher(SupplyMonitor& monitor, const MqttOptions& options, std::ostream& log);
    ~MqttPublisher();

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

    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid);
    void publishDiscovery(const LiveSample& sample);
    bool publishState(const LiveSample& sample);
    void deliverHistory();
    bool sleepUnlessStopped(std::chrono::milliseconds time);
    void say(const std::string& line);

    SupplyMonitor& monitor_;
    const MqttOptions options_;
    const MqttTopics topics_;
    std::ostream& log_;
    std::string error_;
    Spool spool_;
    mosquitto* client_ = nullptr;

    std::atomic<bool> stopping_{false};
    std::atomic<bool> publisherStopping_{false};
    std::atomic<bool> goodbye_{false}; // disconnecting on purpose: no "lost" message
    std::mutex mutex_;                 // guards what the network thread's callbacks change
    std::condition_variable wake_;
    bool connected_ = false;       // CONNACK accepted, link up
    uint64_t connection_ = 0;      // counts accepted connections
    bool discoveryWanted_ = false; // Home Assistant came online
    bool refused_ = false;         // the broker refused the login: retry slowly
    std::set<int> acknowledged_;   // mids of QoS 1 publishes the broker acknowledged
    std::string lastTlsError_;
    std::mutex logMutex_;

    // Publisher thread only.
    uint64_t publishedConnection_ = 0;
    int historyMid_ = -1; // the batch in flight
    uint64_t historyThrough_ = 0;
    uint64_t historyDropped_ = 0;
    DiscoveredDevice announced_;
    bool spoolErrorSaid_ = false;

    std::thread network_;
    std::thread publisher_;
};
