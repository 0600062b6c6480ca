#include "MqttPublisher.h"
#include "StateCadence.h"
#include "LineLog.h"
#include "PowerDocuments.h"
#include "ReconnectPolicy.h"
#include "ReadingDocuments.h"
#include "SystemRoots.h"

#include <mosquitto.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>

namespace {
using namespace std::chrono_literals;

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

// The ignition as the NUT status decides it (the feed's state, by the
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

MqttPublisher::MqttPublisher(ReadingFeed& feed, const MqttOptions& options, std::ostream& log)
    : feed_(feed), options_(options), topics_(options.id), log_(log),
      spool_(spoolCapacity(options)) {}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_ != nullptr)
        mosquitto_destroy(client_);
}

void MqttPublisher::say(const std::string& line) {
    writeLine(log_, "zephractl: serve: mqtt: " + line);
}

bool MqttPublisher::open() {
    if (!options_.passwordFileWarning.empty())
        say("warning: " + options_.passwordFileWarning);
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
        if (options_.caFile.empty()) {
            rc = trustSystemRoots(client_, options_.url.host, error_);
        } else {
            rc = mosquitto_tls_set(client_, options_.caFile.c_str(), nullptr, nullptr, nullptr,
                                   nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                error_ = "--mqtt-ca: '" + options_.caFile +
                         "' cannot be used for TLS: " + mosquitto_strerror(rc);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            return false;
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
    if (!spool_.recoveryMessage().empty())
        say("spool: " + spool_.recoveryMessage());
    if (spool_.size() != 0)
        say(std::to_string(spool_.size()) + " readings of an earlier run wait in " +
            options_.spoolDir + " for the broker");
    return true;
}

void MqttPublisher::start() {
    sampleListener_ = feed_.subscribe([this](const Snapshot&) { tell(); });
    network_ = std::thread([this] { networkLoop(); });
    publisher_ = std::thread([this] { publishLoop(); });
}

void MqttPublisher::stop() {
    if (!publisher_.joinable() && !network_.joinable())
        return;
    publisherStopping_ = true;
    tell();
    if (publisher_.joinable())
        publisher_.join();
    if (sampleListener_ >= 0)
        feed_.unsubscribe(sampleListener_);
    sampleListener_ = -1;
    bool up;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        up = link_ == LinkStatus::up;
    }
    if (up) {
        // A clean goodbye has no last will: say offline ourselves.
        int mid = -1;
        if (publish(topics_.availability, "offline", true, &mid)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, 2s,
                           [&] { return acknowledged_.count(mid) || link_ != LinkStatus::up; });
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

void MqttPublisher::tell() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++news_;
    }
    wake_.notify_all();
}

void MqttPublisher::setLink(LinkStatus link) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link_ = link;
        ++news_;
    }
    wake_.notify_all();
}

bool MqttPublisher::sleepUnlessStopped(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, time, [this] { return stopping_.load(); });
}

std::string MqttPublisher::where() const {
    return options_.url.host + ":" + std::to_string(options_.url.port);
}

void MqttPublisher::networkLoop() {
    ReconnectState reconnect;
    // A TLS handshake fails with MOSQ_ERR_TLS in mosquitto_connect, or in the
    // network loop with errno EPROTO; libmosquitto then logs OpenSSL's reasons
    // as errors, which attemptErrors_ collects.
    const auto tlsFailure = [&](int rc, int error) {
        return options_.url.tls &&
               (rc == MOSQ_ERR_TLS || (rc == MOSQ_ERR_ERRNO && error == EPROTO));
    };
    const auto failureText = [](int rc, int error) {
        return rc == MOSQ_ERR_ERRNO && error ? errnoText(error)
                                             : std::string(mosquitto_strerror(rc));
    };
    while (!stopping_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            attemptErrors_.clear();
        }
        setLink(LinkStatus::connecting);
        refusal_ = 0;
        errno = 0;
        int rc = mosquitto_connect(client_, options_.url.host.c_str(), options_.url.port,
                                   keepAliveSeconds);
        int error = errno;
        bool accepted = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            const uint64_t before = [&] {
                std::lock_guard<std::mutex> lock(mutex_);
                return connection_;
            }();
            while (!stopping_ && (rc = mosquitto_loop(client_, 1000, 1)) == MOSQ_ERR_SUCCESS) {
            }
            error = errno;
            std::lock_guard<std::mutex> lock(mutex_);
            accepted = connection_ != before;
        }
        setLink(LinkStatus::down);
        if (stopping_ || goodbye_)
            break;
        LinkEnd end;
        std::chrono::milliseconds connectedFor{};
        std::string reason;
        if (refusal_ != 0) {
            end = LinkEnd::refused;
        } else if (accepted) {
            end = LinkEnd::lost;
            connectedFor = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - acceptedAt_);
            reason = failureText(rc, error);
        } else if (tlsFailure(rc, error)) {
            end = LinkEnd::tlsFailed;
            std::lock_guard<std::mutex> lock(mutex_);
            reason = attemptErrors_.empty() ? mosquitto_strerror(MOSQ_ERR_TLS) : attemptErrors_;
        } else {
            end = rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_CONN_LOST ? LinkEnd::closedEarly
                                                                     : LinkEnd::unreachable;
            reason = failureText(rc, error);
        }
        const ReconnectStep step = nextReconnect(reconnect, end, connectedFor);
        const std::string retrySlowly =
            "; retrying every " + std::to_string(ReconnectPolicy::refusedRetry.count() / 1000) +
            " s";
        if (step.news == LinkNews::takenOver) {
            say("the broker keeps closing the link soon after accepting it: another client with "
                "the id zephra-" +
                options_.id + " may be connected (a second zephractl with --mqtt-id " +
                options_.id + "?); retrying less and less often, up to every " +
                std::to_string(ReconnectPolicy::longestRetry.count() / 1000) + " s");
        } else if (step.news == LinkNews::firstOfKind) {
            switch (end) {
            case LinkEnd::unreachable:
                say("cannot reach " + where() + ": " + reason +
                    "; retrying, readings are kept until it answers");
                break;
            case LinkEnd::closedEarly:
                say("the broker at " + where() + " closed the connection before accepting it (" +
                    reason + ")" +
                    (options_.url.tls ? std::string()
                                      : " (does that port want TLS? then use mqtts://)") +
                    "; retrying, readings are kept until it answers");
                break;
            case LinkEnd::tlsFailed:
                say("TLS with " + where() + " failed: " + reason + " (does " + where() +
                    " speak TLS, or only plain MQTT? is the broker's certificate signed by " +
                    (options_.caFile.empty() ? "a CA this system trusts" : "the CA of --mqtt-ca") +
                    ", for this host name?)" + retrySlowly);
                break;
            case LinkEnd::refused:
                say("the broker " + where() + " refused the login (" +
                    mosquitto_connack_string(refusal_) + "): " +
                    (options_.user.empty() ? std::string("it may want one: give --mqtt-user")
                     : options_.password.empty()
                         ? std::string("no password was given (--mqtt-password-file FILE or ") +
                               mqttPasswordVariable + "); check --mqtt-user and the password"
                         : std::string("check --mqtt-user and the password")) +
                    retrySlowly);
                break;
            case LinkEnd::lost:
                say("lost the broker: " + reason + "; readings are kept until it answers again");
                break;
            }
        }
        sleepUnlessStopped(step.wait);
    }
}

void MqttPublisher::onConnect(int code) {
    if (code != 0) {
        refusal_ = code;
        return;
    }
    acceptedAt_ = std::chrono::steady_clock::now();
    mosquitto_subscribe(client_, nullptr, homeAssistantStatusTopic, 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link_ = LinkStatus::up;
        ++connection_;
        acknowledged_.clear();
        ++news_;
    }
    wake_.notify_all();
}

void MqttPublisher::onDisconnect(int) {
    setLink(LinkStatus::down);
}

void MqttPublisher::onPublish(int mid) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        acknowledged_.insert(mid);
        ++news_;
    }
    wake_.notify_all();
}

void MqttPublisher::onMessage(const mosquitto_message& message) {
    const std::string payload(static_cast<const char*>(message.payload),
                              static_cast<size_t>(std::max(message.payloadlen, 0)));
    if (std::strcmp(message.topic, homeAssistantStatusTopic) == 0 && payload == "online") {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            discoveryWanted_ = true;
            ++news_;
        }
        wake_.notify_all();
    }
}

void MqttPublisher::onLog(int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    attemptErrors_ += (attemptErrors_.empty() ? "" : "; ") + std::string(text);
}

bool MqttPublisher::publish(const std::string& topic, const std::string& payload, bool retain,
                            int* mid) {
    return mosquitto_publish(client_, mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::announceOnline(size_t missed) {
    std::string login;
    if (!options_.user.empty() && options_.user != options_.id)
        login = " (user " + options_.user +
                ": a broker whose access list allows "
                "zephra/<user name>/ refuses every publish here without a word; give "
                "--mqtt-id " +
                options_.user + " then)";
    say("connected to " + where() + " as zephra/" + options_.id + login +
        (missed
             ? "; delivering " + std::to_string(missed) + " readings taken while it was unreachable"
             : std::string()));
    publish(topics_.availability, "online", true, nullptr);
}

void MqttPublisher::publishDiscovery(const DiscoveredDevice& device) {
    for (const auto& [topic, config] : homeAssistantDiscovery(topics_, device))
        publish(topic, config.dump(), true, nullptr);
}

void MqttPublisher::publishEvents(const LiveSample& sample) {
    const PowerState& power = sample.power;
    if (power.lastStart && power.lastStart->timeMs != publishedStartMs_ &&
        publish(topics_.start, startJson(*power.lastStart).dump(), true, nullptr))
        publishedStartMs_ = power.lastStart->timeMs;
    if (power.lastPeriod && power.lastPeriod->endMs != publishedPeriodEndMs_ &&
        publish(topics_.period, periodJson(*power.lastPeriod).dump(), true, nullptr))
        publishedPeriodEndMs_ = power.lastPeriod->endMs;
}

bool MqttPublisher::publishState(const LiveSample& sample, int& stateMid) {
    int mid = -1;
    if (!publish(topics_.state, liveDocumentText(sample), true, &mid))
        return false;
    stateMid = mid;
    if (const char* ignition = ignitionPayload(sample))
        publish(topics_.ignition, ignition, true, nullptr);
    return true;
}

uint64_t MqttPublisher::spool(const LiveSample& sample) {
    const bool stored = spool_.append(outageReading(sample));
    if (!stored && !spoolErrorSaid_) {
        say("spool: " + spool_.error() +
            "; readings are kept in memory until the disk takes them again");
        spoolErrorSaid_ = true;
    } else if (stored && spoolErrorSaid_) {
        say("spool: readings are written to the disk again (" + options_.spoolDir + ")");
        spoolErrorSaid_ = false;
    }
    return spool_.lastSequence();
}

void MqttPublisher::spoolFailed() {
    say("spool: " + spool_.error());
}

void MqttPublisher::spoolFull() {
    say("spool full (" + std::to_string(spool_.capacity()) + " readings): dropped the oldest, " +
        std::to_string(spool_.dropped()) + " so far since the last delivery");
}

bool MqttPublisher::publishHistory(const std::vector<Spool::Record>& batch, uint64_t dropped,
                                   int& batchMid) {
    std::string payload = nlohmann::json(topics_.id).dump();
    payload = "{\"id\":" + payload + ",\"dropped\":" + std::to_string(dropped) + ",\"readings\":[";
    for (size_t i = 0; i < batch.size(); ++i)
        payload += (i ? "," : "") + batch[i].json;
    payload += "]}";
    return publish(topics_.history, payload, false, &batchMid);
}

// Feeds the plan each wake's news and the latest reading; the plan publishes
// and spools through this object's PlanActions.
void MqttPublisher::publishLoop() {
    PublishPlan plan(spool_, StateCadence(options_.interval, feed_.interval()), batchReadings);
    uint64_t newsSeen = 0;
    while (!publisherStopping_) {
        LinkReport report;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return news_ != newsSeen || publisherStopping_; });
            newsSeen = news_;
            report.link = link_;
            report.connection = connection_;
            report.discoveryWanted = discoveryWanted_;
            discoveryWanted_ = false;
            report.acknowledged.swap(acknowledged_);
        }
        if (publisherStopping_)
            break;
        plan.step(report, feed_.latest(), *this);
    }
    // Stopping: a reading pending or unacknowledged is in the spool, for the
    // next run's history.
}
