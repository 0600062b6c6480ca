#pragma once

#include "SupplyMonitor.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

// The live view's HTTP server: the page and its assets, /api/status,
// /api/history, /api/events (Server-Sent Events) and /metrics. Read-only:
// every route only reads the monitor. Requests beyond the limits get 4xx/503.
class WebServer {
public:
    struct Limits {
        size_t maxBodyBytes = 1024;    // a GET needs none; larger bodies get 413
        size_t workerThreads = 16;     // connections served at once
        size_t queuedConnections = 64; // accepted and waiting; beyond this accepting pauses
        size_t maxEventStreams = 8;    // open /api/events streams; more get 503
        int keepAliveSeconds = 5;
        int ioTimeoutSeconds = 5;
        size_t maxHistoryPoints = 5000; // the most /api/history gives in one answer
    };

    WebServer(SupplyMonitor& monitor, const Limits& limits);
    ~WebServer();

    // Binds to host:port (port 0: any free port); false with the reason in error().
    bool bind(const std::string& host, int port);
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Serves until stop(); returns false when serving failed.
    bool run();
    void stop();

    uint64_t scrapes() const { return scrapes_; }

private:
    void addRoutes();

    SupplyMonitor& monitor_;
    const Limits limits_;
    std::unique_ptr<httplib::Server> server_;
    std::string error_;
    int port_ = -1;
    std::atomic<uint64_t> scrapes_{0};
    std::atomic<size_t> eventStreams_{0};
    std::atomic<bool> stopping_{false};
};
