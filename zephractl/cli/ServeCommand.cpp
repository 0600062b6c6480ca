#include "Announcer.h"
#include "Commands.h"
#include "OptionFields.h"
#include "ExitCodes.h"
#include "HostCheck.h"
#include "LineLog.h"
#include "MqttService.h"
#include "NutServer.h"
#include "ServeConfig.h"
#include "ServeLoop.h"
#include "ServeParts.h"
#include "ServeStop.h"
#include "MonitorLoopSource.h"
#include "SupplyAccess.h"
#include "ReadingFeed.h"
#include "StateDirectory.h"
#include "WebServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {
// What to do about a port that another socket holds: most often a serve
// already running (the service, or one started by hand).
std::string portTakenHint(const char* option) {
    return std::string(" (another zephractl serve or program is listening there: stop it, or "
                       "give this one a free port with ") +
           option + ")";
}

std::string mebibytes(size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

std::string hoursText(double hours) {
    char text[32];
    std::snprintf(text, sizeof text, "%g h", hours);
    return text;
}

// Each connection is a descriptor: raises the soft limit as far as the
// connection cap needs (the hard limit permitting) and lowers the cap to what
// the limit allows, keeping some for the supply, the log and the listeners.
void fitConnectionsToDescriptors(ServeLimits& limits, size_t otherConnections) {
#ifndef _WIN32
    // The other servers' connections (NUT) come out of the reserve's side.
    const rlim_t reserve = 64 + static_cast<rlim_t>(otherConnections);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = static_cast<rlim_t>(limits.maxConnections) + reserve;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < wanted)
        limits.maxConnections = limit.rlim_cur > 2 * reserve ? limit.rlim_cur - reserve : reserve;
#else
    (void)limits;
    (void)otherConnections;
#endif
}

// A server's bind: a port another socket holds is a usage error.
template <class Server>
int bound(Server& server, const ListenAddress& address, const char* what, const char* option,
          std::string& why) {
    if (server.bind(address.host, address.port))
        return exitOk;
    why = what + server.error() + (server.addressInUse() ? portTakenHint(option) : "");
    return server.addressInUse() ? exitUsage : exitFailure;
}

// The page, its API and /metrics, with the settings routes when asked for.
class WebPart : public ServePart {
public:
    WebPart(const ServeConfig& config, ServeLoop& loop, ReadingFeed& feed,
            SupplySettingsAccess& access, const ServeLimits& limits, std::ostream& err)
        : address_(config.listen),
          // The settings reach the supply through the source's own monitor loop.
          settings_(config.settings ? startSettingsRoutes(*config.settings, loop, access, err)
                                    : nullptr),
          server_(loop, feed, limits, allowedHosts(config), settings_.get()) {}

    int prepare(std::string& why) override {
        return bound(server_, address_, "", "--listen ADDR:PORT", why);
    }
    void start() override { server_.start(); }

    WebServer& server() { return server_; }

private:
    // This machine's own names are answered by default (HostCheck.h says why).
    static std::vector<std::string> allowedHosts(const ServeConfig& config) {
        std::vector<std::string> hosts = thisMachinesHostNames();
        hosts.insert(hosts.end(), config.allowedHosts.begin(), config.allowedHosts.end());
        return hosts;
    }

    ListenAddress address_;
    std::unique_ptr<WebExtension> settings_;
    WebServer server_;
};

// The NUT server of --nut.
class NutPart : public ServePart {
public:
    NutPart(const NutServe& nut, ServeLoop& loop, ReadingFeed& feed, const LineLog& say)
        : address_(nut.address), server_(loop, feed, withLog(nut.options, say)) {}

    int prepare(std::string& why) override {
        return bound(server_, address_, "NUT server: ", "--nut PORT", why);
    }
    void start() override { server_.start(); }

    NutServer& server() { return server_; }
    const ListenAddress& address() const { return address_; }

private:
    static NutServer::Options withLog(NutServer::Options options, const LineLog& say) {
        options.log = [say](const std::string& line) { say(line); };
        return options;
    }

    ListenAddress address_;
    NutServer server_;
};

// The state folder, made and checked once the ports are taken, before
// anything is served.
class StateFolderPart : public ServePart {
public:
    explicit StateFolderPart(std::string folder) : folder_(std::move(folder)) {}

    int prepare(std::string& why) override {
        return prepareStateDirectory(folder_, why) ? exitOk : exitFailure;
    }

private:
    std::string folder_;
};

// The feed's log and history files, then its reading of the supply; at the
// stop, the final history write.
class FeedPart : public ServePart {
public:
    explicit FeedPart(ReadingFeed& feed) : feed_(feed) {}

    int prepare(std::string& why) override {
        if (feed_.openLog() && feed_.openHistory())
            return exitOk;
        why = feed_.error();
        return exitFailure;
    }
    void start() override { feed_.startReading(); }
    void stop() override { feed_.stop(); }

private:
    ReadingFeed& feed_;
};

// The MQTT link, publishing the feed.
class MqttPart : public ServePart {
public:
    MqttPart(ReadingFeed& feed, const MqttOptions& options, std::ostream& err)
        : feed_(feed), options_(options), err_(err) {}

    int prepare(std::string& why) override {
        service_ = startMqtt(feed_, options_, err_, why);
        return service_ ? exitOk : exitFailure;
    }
    void stop() override { service_.reset(); }

private:
    ReadingFeed& feed_;
    const MqttOptions& options_;
    std::ostream& err_;
    std::unique_ptr<MqttService> service_;
};

// The page and the NUT server on the local network (DNS-SD), once they listen.
class AnnouncePart : public ServePart {
public:
    AnnouncePart(const ServeConfig& config, WebPart* web, NutPart* nut, std::ostream& err)
        : config_(config), web_(web), nut_(nut), err_(err) {}

    void start() override {
        announcer_ = startAnnouncing(
            planAnnouncement({localHostName(),
                              config_.mqttIdGiven ? config_.mqtt.id : "",
                              {web_ ? config_.listen.host : "", web_ ? web_->server().port() : 0},
                              {nut_ ? nut_->address().host : "", nut_ ? nut_->server().port() : 0},
                              nut_ ? config_.nut->options.config.upsName : ""}),
            err_, [web = web_](const std::string& hostName) {
                if (web)
                    web->server().allowHostName(hostName);
            });
    }
    void stop() override { announcer_.reset(); }

private:
    const ServeConfig& config_;
    WebPart* web_;
    NutPart* nut_;
    std::ostream& err_;
    std::unique_ptr<Announcer> announcer_;
};

// What serve says once it serves: where, and what it keeps.
void sayServing(const ServeConfig& config, WebPart* web, NutPart* nut, std::ostream& out,
                const LineLog& say) {
    if (web)
        writeLine(out, "Serving the live view at " +
                           listenUrl(config.listen.host, web->server().port()) +
                           " (metrics at /metrics" +
                           (config.settings ? "; settings behind a login" : "") + ")");
    if (config.settings)
        say(settingsStartLine(config.listen.host));
    if (nut)
        writeLine(out, "Serving NUT clients at " +
                           hostPortText(nut->address().host, nut->server().port()) + " (UPS " +
                           config.nut->options.config.upsName + ")");
    if (config.mqtt.enabled)
        writeLine(out, std::string("Publishing to ") +
                           (config.mqtt.url.tls ? "mqtts://" : "mqtt://") +
                           hostPortText(config.mqtt.url.host, config.mqtt.url.port) +
                           " as zephra/" + config.mqtt.id + "/");
}

std::string startedLine(const ServeConfig& config, const ReadingFeed& feed) {
    std::string started =
        !config.http ? std::string("no history (--listen none)")
                     : "history of " + hoursText(config.historyHours) + " (" +
                           std::to_string(feed.historyCapacity()) + " points, " +
                           mebibytes(feed.historyMemoryBytes()) + "), kept in the state folder " +
                           config.stateFolder + " (" + std::to_string(feed.historyResumed()) +
                           (feed.historyResumed() == 1 ? " point" : " points") + " read back)";
    if (!config.logFile.empty())
#ifdef _WIN32
        started += ", logged to " + config.logFile;
#else
        started += ", logged to " + config.logFile + " (SIGHUP reopens it)";
#endif
    return started + "; Ctrl-C stops";
}

ReadingFeed::Options feedOptions(const ServeConfig& config, const LineLog& say) {
    ReadingFeed::Options options;
    options.power = config.power;
    options.csvPath = config.logFile;
    if (config.mqtt.enabled)
        options.interval = std::min(options.interval, config.mqtt.interval);
    // One point a poll; only the web side's chart reads the history, and only
    // then is it kept in the state folder across restarts.
    options.historyPoints =
        config.http ? historyPointsFor(config.historyHours, options.interval) : 0;
    if (config.http) {
        options.stateFolder = config.stateFolder;
        options.log = [say](const std::string& line) { say(line); };
    }
    return options;
}

// Several supplies and no --device is a mistake to say at once; no supply
// yet is not: the view shows "no supply" until one comes. The session only
// checks; the source's loop opens the supply once polling starts.
int checkSupplies(const GlobalOptions& supply, std::ostream& err) {
    const std::vector<SupplyInfo> supplies = discoverSupplies(err);
    if (supplies.size() > 1 || !supply.device.empty()) {
        int exitCode = exitOk;
        auto session = openSession(supply, err, exitCode);
        if (session == nullptr && (supplies.size() > 1 || exitCode != exitNoSupply))
            return exitCode;
    }
    return exitOk;
}

int serve(const ServeConfig& config, CliIo& io) {
    std::ostream& err = io.err;
    // From here on other threads log too: every line goes out whole.
    const LineLog say(err, "zephractl: serve: ");
    for (const std::string& warning : config.warnings)
        say(warning);
    if (const int code = checkSupplies(config.supply, err); code != exitOk)
        return code;
    MonitorLoopSource source({config.supply.device, config.supply.timeoutMs}, err);
    ServeLimits limits;
    limits.trustedProxy = config.trustedProxy;
    fitConnectionsToDescriptors(limits, config.nut ? config.nut->options.maxConnections : 0);
    // Windows' other ends of a console program stop as Ctrl-C does; gone last.
    const ServeStopRequests stopRequests;
    ServeLoop loop;
    ReadingFeed::Options options = feedOptions(config, say);
    // The state folder deleted and taken by another serve: this one stops.
    std::atomic<bool> stateLost{false};
    if (config.http)
        options.stateLost = [&, say](const std::string& line) {
            say(line + "; stopping");
            stateLost = true;
            loop.stop();
        };
    ReadingFeed feed(source, options);

    ServeParts parts;
    WebPart* web =
        config.http ? &parts.add<WebPart>(config, loop, feed, source, limits, err) : nullptr;
    NutPart* nut = config.nut ? &parts.add<NutPart>(*config.nut, loop, feed, say) : nullptr;
    if (config.http)
        parts.add<StateFolderPart>(config.stateFolder);
    parts.add<FeedPart>(feed);
    if (config.mqtt.enabled)
        parts.add<MqttPart>(feed, config.mqtt, err);
    if (config.announce)
        parts.add<AnnouncePart>(config, web, nut, err);
    if (std::string why; const int code = parts.prepare(why)) {
        say(why);
        return code;
    }
    // The MQTT thread may log already: these lines go out whole as well.
    sayServing(config, web, nut, io.out, say);
    // Before the first line is logged: a SIGHUP from then on reopens the log.
    std::function<void()> reopenLog;
    if (!config.logFile.empty())
        reopenLog = [&] {
            std::string reason;
            if (!feed.reopenLog(reason))
                say(reason);
        };
    loop.handleSignals([&] { loop.stop(); }, reopenLog);
    stopRequests.onStop([&] { loop.stop(); });
    parts.start();
    say(startedLine(config, feed));
    loop.run();
    parts.stop();
    return stateLost ? exitFailure : exitOk;
}
} // namespace

int runServe(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "serve",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    return runServeWith(invocation, givenOptions(invocation, serveOptionFields()));
}

int runServeWith(Invocation& invocation, const ServeGiven& given) {
    ServeConfig config;
    std::string error;
    if (!readServeConfig(given, invocation.global, config, error))
        return commandUsageError(invocation, "serve", error);
    return serve(config, invocation.io);
}
