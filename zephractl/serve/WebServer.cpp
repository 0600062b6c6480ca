#include "WebServer.h"
#include "BoundedTaskQueue.h"
#include "EmbeddedAssets.h"
#include "ServeDocuments.h"

#include <httplib.h>

#include <charconv>
#include <limits>

namespace {
constexpr const char* jsonType = "application/json";
constexpr const char* metricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* eventType = "text/event-stream";
// How often an idle event stream sends a comment, so proxies and the browser keep it.
constexpr auto heartbeat = std::chrono::seconds(15);

// Headers every answer carries: the page loads only its own files, is not
// framed and sends no referrer; no CORS header, so other sites' pages cannot
// read the API from a browser.
void secure(httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' data:; style-src 'self'; "
                        "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                        "form-action 'none'");
}

void sendJson(httplib::Response& response, const nlohmann::json& document) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(document.dump(), jsonType);
}

void sendError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(nlohmann::json{{"error", message}}.dump(), jsonType);
}

// A query parameter as a whole decimal number in [low, high]; absent gives fallback.
bool numberParam(const httplib::Request& request, const char* name, int64_t low, int64_t high,
                 int64_t fallback, int64_t& value) {
    if (!request.has_param(name)) {
        value = fallback;
        return true;
    }
    const std::string text = request.get_param_value(name);
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

std::string eventText(const LiveSample& sample) {
    return "id: " + std::to_string(sample.sequence) +
           "\nevent: status\ndata: " + liveDocument(sample).dump() + "\n\n";
}
} // namespace

WebServer::WebServer(SupplyMonitor& monitor, const Limits& limits)
    : monitor_(monitor), limits_(limits), server_(std::make_unique<httplib::Server>()) {
    const size_t workers = limits_.workerThreads;
    const size_t queued = limits_.queuedConnections;
    server_->new_task_queue = [workers, queued] { return new BoundedTaskQueue(workers, queued); };
    server_->set_payload_max_length(limits_.maxBodyBytes);
    // Answers go out whole at once: without this, Nagle's algorithm and the
    // client's delayed acknowledgement hold each small answer back ~40 ms.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(limits_.keepAliveSeconds);
    server_->set_keep_alive_max_count(1000);
    server_->set_read_timeout(limits_.ioTimeoutSeconds, 0);
    server_->set_write_timeout(limits_.ioTimeoutSeconds, 0);
    addRoutes();
}

WebServer::~WebServer() {
    stop();
}

void WebServer::addRoutes() {
    httplib::Server& server = *server_;

    // Before any body is read: nothing served changes anything, so only GET
    // and HEAD are taken, and a request body over the limit is refused unread.
    const size_t maxBody = limits_.maxBodyBytes;
    server.set_pre_routing_handler(
        [maxBody](const httplib::Request& request, httplib::Response& response) {
            secure(response);
            if (request.method != "GET" && request.method != "HEAD") {
                response.set_header("Allow", "GET, HEAD");
                sendError(response, 405, "read-only: only GET and HEAD are served");
                return httplib::Server::HandlerResponse::Handled;
            }
            const bool chunked = request.has_header("Transfer-Encoding");
            if (chunked || request.get_header_value<uint64_t>("Content-Length") > maxBody) {
                sendError(response, 413, "request body too large");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

    server.Get("/api/status", [this](const httplib::Request&, httplib::Response& response) {
        sendJson(response, liveDocument(monitor_.latest()));
    });

    server.Get("/api/history", [this](const httplib::Request& request,
                                      httplib::Response& response) {
        int64_t since = 0, points = 0;
        if (!numberParam(request, "since", 0, std::numeric_limits<int64_t>::max() / 2, 0, since))
            return sendError(response, 400, "since: Unix time in milliseconds, 0 or more");
        const int64_t most = static_cast<int64_t>(limits_.maxHistoryPoints);
        if (!numberParam(request, "points", 1, most, 1000, points))
            return sendError(response, 400,
                             "points: a whole number from 1 to " + std::to_string(most));
        sendJson(response,
                 historyDocument(monitor_.history(since, static_cast<size_t>(points)),
                                 monitor_.historyCapacity(), monitor_.interval().count()));
    });

    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        const uint64_t count = ++scrapes_;
        response.set_header("Cache-Control", "no-store");
        response.set_content(metricsText(monitor_.latest(), count), metricsType);
    });

    server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
        if (++eventStreams_ > limits_.maxEventStreams) {
            --eventStreams_;
            response.set_header("Retry-After", "5");
            return sendError(response, 503, "too many open event streams");
        }
        uint64_t lastSent = 0;
        // A reconnecting browser says what it saw; it still gets the current sample at once.
        (void)request;
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            eventType,
            [this, lastSent, lastWrite = std::chrono::steady_clock::time_point{}](
                size_t, httplib::DataSink& sink) mutable {
                if (lastSent == 0) {
                    // First call: tell the browser how soon to reconnect, then the current sample.
                    const std::string retry = "retry: 2000\n\n";
                    if (!sink.write(retry.data(), retry.size()))
                        return false;
                    lastWrite = std::chrono::steady_clock::now();
                }
                const LiveSample sample =
                    monitor_.waitForNewer(lastSent, std::chrono::milliseconds(1000));
                if (stopping_ || monitor_.stopping()) {
                    sink.done();
                    return true;
                }
                std::string text;
                if (sample.sequence > lastSent) {
                    text = eventText(sample);
                    lastSent = sample.sequence;
                } else if (std::chrono::steady_clock::now() - lastWrite >= heartbeat) {
                    text = ": keep-alive\n\n";
                }
                if (!text.empty()) {
                    if (!sink.is_writable() || !sink.write(text.data(), text.size()))
                        return false;
                    lastWrite = std::chrono::steady_clock::now();
                }
                return true;
            },
            [this](bool) { --eventStreams_; });
    });

    server.Get(R"(/[A-Za-z0-9._-]*)",
               [](const httplib::Request& request, httplib::Response& response) {
                   const EmbeddedAsset* asset = findEmbeddedAsset(request.path);
                   if (asset == nullptr)
                       return sendError(response, 404, "no such page");
                   response.set_header("Cache-Control", "no-cache");
                   response.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                                        std::string(asset->contentType));
               });

    // Errors found by the library itself (a request line too long or malformed)
    // get the same JSON body and headers as the routes' own.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            secure(response);
            sendError(response, response.status, httplib::detail::status_message(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            sendError(response, 500, "internal error");
        });
}

bool WebServer::bind(const std::string& host, int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ < 0) {
            error_ = "cannot listen on " + host;
            return false;
        }
        return true;
    }
    if (!server_->bind_to_port(host, port)) {
        error_ = "cannot listen on " + host + ":" + std::to_string(port) +
                 " (address in use, not an address of this machine, or no permission)";
        return false;
    }
    port_ = port;
    return true;
}

bool WebServer::run() {
    return server_->listen_after_bind();
}

void WebServer::stop() {
    stopping_ = true;
    if (server_)
        server_->stop();
}
