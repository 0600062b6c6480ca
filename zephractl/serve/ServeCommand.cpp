#include "Commands.h"
#include "ExitCodes.h"
#include "MqttService.h"
#include "ServeOptions.h"
#include "SessionStatusSource.h"
#include "SupplyAccess.h"
#include "SupplyMonitor.h"
#include "WebServer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>

namespace {
// Set by the signal handler, read by the stopper thread: a lock-free atomic
// is both async-signal-safe and free of a data race between the threads.
std::atomic<int> stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void onStopSignal(int) {
    stopRequested = 1;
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
} // namespace

int runServe(Invocation& invocation) {
    std::ostream& err = invocation.io.err;
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "serve",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    ListenAddress address;
    double hours = 24;
    std::string error;
    // MQTT (zephractl/mqtt): its options, and "--listen none" to serve over MQTT only.
    MqttOptions mqtt;
    if (!readMqttOptions(invocation, mqtt, error))
        return commandUsageError(invocation, "serve", error);
    const bool httpOff = invocation.has("--listen") && invocation.option("--listen") == "none";
    if (httpOff && !mqtt.enabled)
        return commandUsageError(invocation, "serve", "--listen none needs --mqtt URL");
    if (invocation.has("--listen") && !httpOff &&
        !parseListenAddress(invocation.option("--listen"), address, error))
        return commandUsageError(invocation, "serve", "--listen: " + error);
    if (invocation.has("--history") &&
        !parseHistoryHours(invocation.option("--history"), hours, error))
        return commandUsageError(invocation, "serve", "--history: " + error);

    SupplyMonitor::Options options;
    options.historyPoints = static_cast<size_t>(std::llround(hours * 3600.0 / 1.0));
    if (invocation.has("--log"))
        options.csvPath = invocation.option("--log");
    if (mqtt.enabled)
        options.interval = std::min(options.interval, mqtt.interval);

    SessionStatusSource source(invocation.global, err);
    // Several supplies and no --device is a mistake to say at once; no supply
    // yet is not: the view shows "no supply" until one comes.
    const std::vector<SupplyInfo> supplies = discoverSupplies();
    if (supplies.size() > 1 || !invocation.global.device.empty()) {
        int exitCode = exitOk;
        SupplyInfo opened;
        auto session = openSession(invocation.global, err, exitCode, &opened);
        if (session == nullptr && (supplies.size() > 1 || exitCode != exitNoSupply))
            return exitCode;
        if (session != nullptr)
            source.adopt(std::move(session), opened);
    }

    SupplyMonitor monitor(source, options);
    WebServer server(monitor, WebServer::Limits{});
    if (!httpOff && !server.bind(address.host, address.port)) {
        err << "zephractl: serve: " << server.error() << '\n';
        return exitFailure;
    }
    if (!monitor.openLog()) {
        err << "zephractl: serve: " << monitor.error() << '\n';
        return exitFailure;
    }
    std::unique_ptr<MqttService> mqttService;
    if (mqtt.enabled && !(mqttService = startMqtt(monitor, mqtt, err, error))) {
        err << "zephractl: serve: " << error << '\n';
        return exitFailure;
    }
    // Before polling starts: a search for the supply points standard output
    // at standard error while it runs, and the address belongs on stdout.
    if (!httpOff)
        invocation.io.out << "Serving the live view at " << listenUrl(address.host, server.port())
                          << " (metrics at /metrics)" << std::endl;
    if (mqtt.enabled)
        invocation.io.out << "Publishing to " << (mqtt.url.tls ? "mqtts://" : "mqtt://")
                          << mqtt.url.host << ':' << mqtt.url.port << " as zephra/" << mqtt.id
                          << '/' << std::endl;
    monitor.startPolling();
    err << "zephractl: serve: history of " << hoursText(hours) << " (" << monitor.historyCapacity()
        << " points, " << mebibytes(monitor.historyMemoryBytes()) << ")"
        << (options.csvPath.empty() ? "" : ", logged to " + options.csvPath) << "; Ctrl-C stops"
        << std::endl;

    stopRequested = 0;
    const auto previousInt = std::signal(SIGINT, onStopSignal);
    const auto previousTerm = std::signal(SIGTERM, onStopSignal);
    std::atomic<bool> served{false};
    std::thread stopper([&] {
        while (!stopRequested && !served)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.stop();
    });
    bool ok = true;
    if (httpOff) {
        while (!stopRequested)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
        ok = server.run();
    }
    served = true;
    stopper.join();
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    mqttService.reset();
    monitor.stop();
    if (!ok && !stopRequested) {
        err << "zephractl: serve: the server stopped unexpectedly\n";
        return exitFailure;
    }
    return exitOk;
}
