#pragma once

#include "NutServer.h"
#include "ServeLoop.h"
#include "ReadingSource.h"
#include "ReadingFeed.h"
#include "WebServer.h"

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A server on 127.0.0.1 (any free port) over a monitor of the given source,
// its loop on a thread of its own.
class RunningServer {
public:
    RunningServer(ReadingSource& source, ReadingFeed::Options options = {},
                  WebServer::Limits limits = {}, std::vector<std::string> allowedHosts = {},
                  std::optional<NutServer::Options> nutOptions = std::nullopt,
                  WebExtension* extension = nullptr)
        : monitor(source, options),
          server(loop, monitor, limits, std::move(allowedHosts), extension) {
        if (!server.bind("127.0.0.1", 0))
            return;
        server.start();
        if (nutOptions) {
            nut.emplace(loop, monitor, *nutOptions);
            if (!nut->bind("127.0.0.1", 0))
                return;
            nut->start();
        }
        if (!monitor.start())
            return;
        thread_ = std::thread([this] { loop.run(); });
        bound = true;
    }
    ~RunningServer() {
        loop.stop();
        if (thread_.joinable())
            thread_.join();
        monitor.stop();
        nut.reset();
    }
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", server.port());
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        return client;
    }

    ServeLoop loop;
    ReadingFeed monitor;
    WebServer server;
    std::optional<NutServer> nut;
    bool bound = false;

private:
    std::thread thread_;
};

// Whatever one raw request over a fresh connection gets back (the status line
// and everything after it), for requests no HTTP client would send.
std::string rawExchange(int port, const std::string& request);
// The same, read until the server closes the connection (or 5 s pass without a byte).
std::string rawUntilClosed(int port, const std::string& request);
// The same, read until the answer holds at least `events` whole server-sent events.
std::string rawStream(int port, const std::string& request, size_t events);
// The status code of a raw answer, 0 when there is none.
int rawStatus(const std::string& answer);
