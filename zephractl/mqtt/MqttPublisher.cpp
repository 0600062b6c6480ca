#include "MqttPublisher.h"
#include "StateCadence.h"
#include "LineLog.h"
#include "PowerDocuments.h"
#include "ReconnectPolicy.h"
#include "ReadingDocuments.h"
#include "StatusFormats.h"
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
        up = link_ == Link::up;
    }
    if (up) {
        // A clean goodbye has no last will: say offline ourselves.
        int mid = -1;
        if (publish(topics_.availability, "offline", true, &mid)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, 2s, [&] { return acknowledged_.count(mid) || link_ != Link::up; });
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

void MqttPublisher::setLink(Link link) {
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
        setLink(Link::connecting);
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
        setLink(Link::down);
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
        link_ = Link::up;
        ++connection_;
        acknowledged_.clear();
        ++news_;
    }
    wake_.notify_all();
}

void MqttPublisher::onDisconnect(int) {
    setLink(Link::down);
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

void MqttPublisher::publishDiscovery(const LiveSample& sample) {
    if (sample.connected)
        announced_ = {sample.manufacturer, sample.product, firmwareText(sample.status)};
    for (const auto& [topic, config] : homeAssistantDiscovery(topics_, announced_))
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

bool MqttPublisher::publishState(const LiveSample& sample) {
    int mid = -1;
    if (!publish(topics_.state, liveDocumentText(sample), true, &mid))
        return false;
    if (pendingSequence_ != 0)
        stateInFlight_[mid] = pendingSequence_;
    if (const char* ignition = ignitionPayload(sample))
        publish(topics_.ignition, ignition, true, nullptr);
    return true;
}

uint64_t MqttPublisher::spoolReading(const LiveSample& sample) {
    lastSpooled_ = sample.sequence;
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

void MqttPublisher::deliverHistory() {
    if (historyMid_ >= 0 || spool_.size() == 0)
        return;
    // Not those on the state topic: they are delivered there or come back.
    const std::vector<Spool::Record> batch =
        spool_.oldest(batchReadings, [this](uint64_t sequence) {
            if (sequence == pendingSequence_)
                return true;
            for (const auto& [mid, inFlight] : stateInFlight_)
                if (inFlight == sequence)
                    return true;
            return false;
        });
    if (batch.empty())
        return;
    std::string payload = nlohmann::json(topics_.id).dump();
    payload = "{\"id\":" + payload + ",\"dropped\":" + std::to_string(spool_.dropped()) +
              ",\"readings\":[";
    for (size_t i = 0; i < batch.size(); ++i)
        payload += (i ? "," : "") + batch[i].json;
    payload += "]}";
    int mid = -1;
    if (publish(topics_.history, payload, false, &mid)) {
        historyMid_ = mid;
        historySequences_.clear();
        for (const Spool::Record& record : batch)
            historySequences_.push_back(record.sequence);
        historyDropped_ = spool_.dropped();
    }
}

// A due reading goes to the state topic when the link is up. While a
// connection attempt is under way it waits as the pending one (the broker may
// be about to accept); a newer due reading supersedes it and sends it to the
// spool, and so does a link that is down. A reading that could not be
// published stays pending and goes out as soon as the link takes it: it is
// never left for the next interval.
void MqttPublisher::publishLoop() {
    StateCadence cadence(options_.interval, feed_.interval());
    DropNotice dropNotice;
    uint64_t seen = 0, newsSeen = 0;
    Snapshot pending;          // none: null
    bool stateWanted = false;  // a new link whose state is still to come
    bool discoveryDue = false; // a new link whose discovery is still to come
    while (!publisherStopping_) {
        Link link;
        bool discoveryWanted, batchAcknowledged = false;
        std::vector<uint64_t> stateDelivered;
        uint64_t connection;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return news_ != newsSeen || publisherStopping_; });
            newsSeen = news_;
            link = link_;
            connection = connection_;
            discoveryWanted = discoveryWanted_;
            discoveryWanted_ = false;
            if (historyMid_ >= 0 && acknowledged_.count(historyMid_))
                batchAcknowledged = true;
            for (auto inFlight = stateInFlight_.begin(); inFlight != stateInFlight_.end();) {
                if (acknowledged_.count(inFlight->first)) {
                    stateDelivered.push_back(inFlight->second);
                    inFlight = stateInFlight_.erase(inFlight);
                } else {
                    ++inFlight;
                }
            }
            acknowledged_.clear();
        }
        if (publisherStopping_)
            break;
        const Snapshot snapshot = feed_.latest();
        const LiveSample& sample = *snapshot;
        if (batchAcknowledged) {
            if (!spool_.delivered(historySequences_, historyDropped_))
                say("spool: " + spool_.error());
            historyMid_ = -1;
        }
        if (!stateDelivered.empty() && !spool_.delivered(stateDelivered, 0))
            say("spool: " + spool_.error());

        const bool up = link == Link::up;
        if (up && connection != publishedConnection_) {
            // A new link: what was in flight on the old one goes again.
            publishedConnection_ = connection;
            historyMid_ = -1;
            stateInFlight_.clear();
            std::string login;
            if (!options_.user.empty() && options_.user != options_.id)
                login = " (user " + options_.user +
                        ": a broker whose access list allows "
                        "zephra/<user name>/ refuses every publish here without a word; give "
                        "--mqtt-id " +
                        options_.user + " then)";
            // The reading pending goes on the state topic, not as history.
            const size_t missed = spool_.size() - (pendingSequence_ != 0 ? 1 : 0);
            say("connected to " + where() + " as zephra/" + options_.id + login +
                (missed ? "; delivering " + std::to_string(missed) +
                              " readings taken while it was unreachable"
                        : std::string()));
            publish(topics_.availability, "online", true, nullptr);
            discoveryDue = true;
            // The latest reading on the state topic, unless the spool has it:
            // then the next one goes there at once.
            if (!pending && sample.sequence != 0 && sample.sequence == seen &&
                sample.sequence != lastSpooled_)
                pending = snapshot;
            else if (!pending)
                stateWanted = true;
        }
        // Discovery names the supply: after the first poll.
        if (up && sample.sequence != 0 &&
            (discoveryDue || discoveryWanted ||
             (sample.connected && (sample.manufacturer != announced_.manufacturer ||
                                   sample.product != announced_.product ||
                                   firmwareText(sample.status) != announced_.firmware)))) {
            publishDiscovery(sample);
            discoveryDue = false;
        }

        if (sample.sequence != seen && sample.sequence != 0) {
            seen = sample.sequence;
            if (cadence.due(sample, stateWanted)) {
                // Kept until the broker acknowledges it: a reading superseded
                // before it was published, or never acknowledged, goes as history.
                pending = snapshot;
                pendingSequence_ = spoolReading(*pending);
            }
        }
        if (pending && up) {
            if (publishState(*pending)) {
                pending.reset();
                pendingSequence_ = 0;
                stateWanted = false;
            }
        } else if (pending && link == Link::down) {
            pending.reset(); // the spool has it
            pendingSequence_ = 0;
        }

        if (dropNotice.due(spool_.dropped()))
            say("spool full (" + std::to_string(spool_.capacity()) +
                " readings): dropped the oldest, " + std::to_string(spool_.dropped()) +
                " so far since the last delivery");
        if (up) {
            publishEvents(sample);
            deliverHistory();
        }
    }
    // Stopping: a reading pending or unacknowledged is in the spool, for the
    // next run's history.
}
