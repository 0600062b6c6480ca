#include "MqttPublisher.h"
#include "ServeDocuments.h"
#include "StatusFormats.h"

#include <mosquitto.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <system_error>

namespace {
using namespace std::chrono_literals;

// Retry delays: from half a second, doubled up to half a minute; a refused
// login or an untrusted certificate does not fix itself, so once a minute.
constexpr auto firstRetry = 500ms;
constexpr auto longestRetry = 30s;
constexpr auto refusedRetry = 60s;
constexpr int keepAliveSeconds = 30;

// What errno says after libmosquitto failed with MOSQ_ERR_ERRNO. On Windows
// it leaves a socket's WSAGetLastError() code there, which only the system's
// messages know.
std::string errnoText(int code) {
#ifdef _WIN32
    if (code >= 10000)
        return std::system_category().message(code);
#endif
    return std::strerror(code);
}

size_t spoolCapacity(const MqttOptions& options) {
    const double readings =
        options.spoolHours * 3600.0 * 1000.0 / static_cast<double>(options.interval.count());
    return static_cast<size_t>(std::max(1.0, std::ceil(readings - 1e-9)));
}

// The ignition as the NUT status decides it (the monitor's state, by the
// stored limits); null while no supply answers or its limits are not read yet.
const char* ignitionPayload(const LiveSample& sample) {
    if (!sample.connected || sample.ignition == IgnitionState::unknown)
        return nullptr;
    return sample.ignition == IgnitionState::on ? "ON" : "OFF";
}

// A reading of an outage: the state document of that poll, without the
// supply's own history (the live state carries it) and without the poll
// counter of this process (the spool numbers readings across restarts).
nlohmann::json outageReading(const LiveSample& sample) {
    nlohmann::json reading = liveDocument(sample);
    reading.erase("supplyHistory");
    reading.erase("sequence");
    const char* ignition = ignitionPayload(sample);
    reading["ignition"] = ignition ? nlohmann::json(ignition) : nlohmann::json();
    return reading;
}
} // namespace

MqttPublisher::MqttPublisher(SupplyMonitor& monitor, const MqttOptions& options, std::ostream& log)
    : monitor_(monitor), options_(options), topics_(options.id), log_(log),
      spool_(spoolCapacity(options)) {}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_ != nullptr)
        mosquitto_destroy(client_);
}

void MqttPublisher::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ << "zephractl: serve: mqtt: " << line << std::endl;
}

bool MqttPublisher::open() {
    if (!options_.spoolDir.empty() && !spool_.open(options_.spoolDir)) {
        error_ = "--mqtt-spool: " + spool_.error();
        return false;
    }
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
#ifndef _WIN32
    // A broker that goes away must not end the program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    client_ = mosquitto_new(("zephra-" + options_.id).c_str(), true, this);
    if (client_ == nullptr) {
        error_ = "cannot create the MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    int rc = MOSQ_ERR_SUCCESS;
    if (!options_.user.empty())
        rc = mosquitto_username_pw_set(client_, options_.user.c_str(),
                                       options_.password.empty() ? nullptr
                                                                 : options_.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(client_, topics_.availability.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS && options_.url.tls) {
        if (options_.caFile.empty())
            rc = mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(client_, options_.caFile.c_str(), nullptr, nullptr, nullptr,
                                   nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error_ = "--mqtt-ca: '" + options_.caFile +
                     "' cannot be used for TLS: " + mosquitto_strerror(rc);
            return false;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error_ = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int code) {
        static_cast<MqttPublisher*>(self)->onConnect(code);
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int code) {
        static_cast<MqttPublisher*>(self)->onDisconnect(code);
    });
    mosquitto_publish_callback_set(client_, [](mosquitto*, void* self, int mid) {
        static_cast<MqttPublisher*>(self)->onPublish(mid);
    });
    mosquitto_message_callback_set(client_,
                                   [](mosquitto*, void* self, const mosquitto_message* message) {
                                       static_cast<MqttPublisher*>(self)->onMessage(*message);
                                   });
    mosquitto_log_callback_set(client_, [](mosquitto*, void* self, int level, const char* text) {
        static_cast<MqttPublisher*>(self)->onLog(level, text);
    });
    if (spool_.size() != 0)
        say(std::to_string(spool_.size()) + " readings of an earlier run wait in " +
            options_.spoolDir + " for the broker");
    return true;
}

void MqttPublisher::start() {
    network_ = std::thread([this] { networkLoop(); });
    publisher_ = std::thread([this] { publishLoop(); });
}

void MqttPublisher::stop() {
    if (!publisher_.joinable() && !network_.joinable())
        return;
    publisherStopping_ = true;
    if (publisher_.joinable())
        publisher_.join();
    bool connected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected = connected_;
    }
    if (connected) {
        // A clean goodbye has no last will: say offline ourselves.
        int mid = -1;
        if (publish(topics_.availability, "offline", true, &mid)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, 2s, [&] { return acknowledged_.count(mid) || !connected_; });
        }
        goodbye_ = true;
        mosquitto_disconnect(client_);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (network_.joinable())
        network_.join();
}

bool MqttPublisher::sleepUnlessStopped(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, time, [this] { return stopping_.load(); });
}

void MqttPublisher::networkLoop() {
    const std::string where = options_.url.host + ":" + std::to_string(options_.url.port);
    auto retry = std::chrono::milliseconds(firstRetry);
    std::string lastSaid;
    const auto sayOnce = [&](const std::string& line) {
        if (line != lastSaid)
            say(line);
        lastSaid = line;
    };
    // The TLS handshake fails in mosquitto_connect or, when it finishes in
    // the network loop, there: either way libmosquitto logged OpenSSL's reason.
    std::string tlsError;
    const auto takeTlsError = [&]() -> const std::string& {
        std::lock_guard<std::mutex> lock(mutex_);
        tlsError = lastTlsError_;
        return tlsError;
    };
    const auto sayTlsFailure = [&] {
        sayOnce("TLS with " + where + " failed" + (tlsError.empty() ? "" : ": " + tlsError) +
                " (is the broker's certificate signed by " +
                (options_.caFile.empty() ? "a CA this system trusts" : "the CA of --mqtt-ca") +
                ", for this host name?); retrying every " + std::to_string(refusedRetry.count()) +
                " s");
        sleepUnlessStopped(refusedRetry);
    };
    while (!stopping_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastTlsError_.clear();
            refused_ = false;
        }
        errno = 0;
        const int rc = mosquitto_connect(client_, options_.url.host.c_str(), options_.url.port,
                                         keepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            const int savedErrno = errno;
            if (!takeTlsError().empty() || rc == MOSQ_ERR_TLS) {
                sayTlsFailure();
                continue;
            }
            sayOnce("cannot reach " + where + ": " +
                    (rc == MOSQ_ERR_ERRNO && savedErrno ? errnoText(savedErrno)
                                                        : mosquitto_strerror(rc)) +
                    "; retrying, readings are kept until it answers");
            sleepUnlessStopped(retry);
            retry = std::min<std::chrono::milliseconds>(retry * 2, longestRetry);
            continue;
        }
        uint64_t before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            before = connection_;
        }
        int loopRc = MOSQ_ERR_SUCCESS;
        while (!stopping_ && (loopRc = mosquitto_loop(client_, 200, 1)) == MOSQ_ERR_SUCCESS) {
        }
        bool refused, accepted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected_ = false;
            refused = refused_;
            accepted = connection_ != before;
        }
        if (stopping_ || goodbye_)
            break;
        if (refused) {
            lastSaid.clear();
            sleepUnlessStopped(refusedRetry);
            continue;
        }
        if (!accepted && (!takeTlsError().empty() || loopRc == MOSQ_ERR_TLS)) {
            sayTlsFailure();
            continue;
        }
        if (accepted) {
            retry = firstRetry;
            lastSaid.clear();
            sayOnce(std::string("lost the broker: ") +
                    (loopRc == MOSQ_ERR_ERRNO ? errnoText(errno) : mosquitto_strerror(loopRc)) +
                    "; readings are kept until it answers again");
        } else {
            sayOnce("the broker at " + where + " closed the connection before accepting it (" +
                    mosquitto_strerror(loopRc) + "); retrying, readings are kept until it answers");
        }
        sleepUnlessStopped(retry);
        retry = std::min<std::chrono::milliseconds>(retry * 2, longestRetry);
    }
}

void MqttPublisher::onConnect(int code) {
    if (code != 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            refused_ = true;
        }
        say("the broker " + options_.url.host + ":" + std::to_string(options_.url.port) +
            " refused the login (" + mosquitto_connack_string(code) +
            "): check --mqtt-user and the password; retrying every " +
            std::to_string(refusedRetry.count()) + " s");
        return;
    }
    mosquitto_subscribe(client_, nullptr, homeAssistantStatusTopic, 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = true;
        ++connection_;
        acknowledged_.clear();
    }
    wake_.notify_all();
}

void MqttPublisher::onDisconnect(int) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
    }
    wake_.notify_all();
}

void MqttPublisher::onPublish(int mid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        acknowledged_.insert(mid);
    }
    wake_.notify_all();
}

void MqttPublisher::onMessage(const mosquitto_message& message) {
    const std::string payload(static_cast<const char*>(message.payload),
                              static_cast<size_t>(std::max(message.payloadlen, 0)));
    if (std::strcmp(message.topic, homeAssistantStatusTopic) == 0 && payload == "online") {
        std::lock_guard<std::mutex> lock(mutex_);
        discoveryWanted_ = true;
    }
}

void MqttPublisher::onLog(int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::strstr(text, "SSL") != nullptr || std::strstr(text, "TLS") != nullptr)
        lastTlsError_ = text;
}

bool MqttPublisher::publish(const std::string& topic, const std::string& payload, bool retain,
                            int* mid) {
    return mosquitto_publish(client_, mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::publishDiscovery(const LiveSample& sample) {
    if (sample.connected)
        announced_ = {sample.manufacturer, sample.product, firmwareText(sample.status)};
    for (const auto& [topic, config] : homeAssistantDiscovery(topics_, announced_))
        publish(topic, config.dump(), true, nullptr);
}

bool MqttPublisher::publishState(const LiveSample& sample) {
    if (!publish(topics_.state, liveDocument(sample).dump(), true, nullptr))
        return false;
    if (const char* ignition = ignitionPayload(sample))
        publish(topics_.ignition, ignition, true, nullptr);
    return true;
}

void MqttPublisher::deliverHistory() {
    if (historyMid_ >= 0 || spool_.size() == 0)
        return;
    const std::vector<Spool::Record> batch = spool_.oldest(batchReadings);
    std::string payload = nlohmann::json(topics_.id).dump();
    payload = "{\"id\":" + payload + ",\"dropped\":" + std::to_string(spool_.dropped()) +
              ",\"readings\":[";
    for (size_t i = 0; i < batch.size(); ++i)
        payload += (i ? "," : "") + batch[i].json;
    payload += "]}";
    int mid = -1;
    if (publish(topics_.history, payload, false, &mid)) {
        historyMid_ = mid;
        historyThrough_ = batch.back().sequence;
        historyDropped_ = spool_.dropped();
    }
}

void MqttPublisher::publishLoop() {
    const auto monitorInterval = monitor_.interval();
    uint64_t seen = 0;
    int64_t lastStateMs = 0;
    bool haveState = false;
    bool previousConnected = false;
    IgnitionState previousIgnition{};
    uint64_t droppedNextSay = 1;
    while (!publisherStopping_) {
        const LiveSample sample = monitor_.waitForNewer(seen, 200ms);
        if (publisherStopping_)
            break;
        bool connected, discoveryWanted, batchAcknowledged = false;
        uint64_t connection;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected = connected_;
            connection = connection_;
            discoveryWanted = discoveryWanted_;
            discoveryWanted_ = false;
            if (historyMid_ >= 0 && acknowledged_.count(historyMid_))
                batchAcknowledged = true;
            acknowledged_.clear();
        }
        if (batchAcknowledged) {
            if (!spool_.acknowledge(historyThrough_, historyDropped_))
                say("spool: " + spool_.error());
            historyMid_ = -1;
        }

        bool forceState = false;
        if (connected && connection != publishedConnection_) {
            // A new link: what was in flight on the old one goes again.
            publishedConnection_ = connection;
            historyMid_ = -1;
            say("connected to " + options_.url.host + ":" + std::to_string(options_.url.port) +
                " as zephra/" + options_.id +
                (spool_.size() ? "; delivering " + std::to_string(spool_.size()) +
                                     " readings taken while it was unreachable"
                               : std::string()));
            publish(topics_.availability, "online", true, nullptr);
            publishDiscovery(sample);
            forceState = sample.sequence != 0;
        } else if (connected &&
                   (discoveryWanted ||
                    (sample.connected && (sample.manufacturer != announced_.manufacturer ||
                                          sample.product != announced_.product ||
                                          firmwareText(sample.status) != announced_.firmware)))) {
            publishDiscovery(sample);
        }

        if (sample.sequence != seen && sample.sequence != 0) {
            seen = sample.sequence;
            const bool changed = !haveState || sample.connected != previousConnected ||
                                 (sample.connected && sample.ignition != previousIgnition);
            const bool due = changed || sample.timeMs - lastStateMs + monitorInterval.count() / 2 >=
                                            options_.interval.count();
            if (due) {
                haveState = true;
                lastStateMs = sample.timeMs;
                previousConnected = sample.connected;
                previousIgnition = sample.ignition;
                // A link lost a moment ago refuses the publish: kept for history.
                if (connected && publishState(sample)) {
                    forceState = false;
                } else if (!spool_.append(outageReading(sample)) && !spoolErrorSaid_) {
                    say("spool: " + spool_.error() + "; readings are kept in memory only");
                    spoolErrorSaid_ = true;
                }
            }
        }
        if (forceState)
            publishState(sample);

        if (spool_.dropped() >= droppedNextSay) {
            say("spool full (" + std::to_string(spool_.capacity()) +
                " readings): dropped the oldest, " + std::to_string(spool_.dropped()) +
                " so far since the last delivery");
            droppedNextSay = spool_.dropped() * 2;
        } else if (spool_.dropped() == 0) {
            droppedNextSay = 1;
        }
        if (connected)
            deliverHistory();
    }
}
