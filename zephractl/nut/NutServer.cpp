#include "NutServer.h"
#include "ConnectionCaps.h"
#include "NutVariables.h"
#include "ServeListen.h"
#include "ServeLoopContext.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

struct NutServer::Impl : std::enable_shared_from_this<NutServer::Impl> {
    Impl(asio::io_context& io, ReadingFeed& feed, Options options)
        : io(io), acceptor(io), retry(io), feed(feed), options(std::move(options)),
          caps(this->options.maxConnections, this->options.maxConnectionsPerPeer) {}

    void accept();
    // The UPS as it reads now.
    NutUpsState state() {
        const Snapshot sample = feed.latest();
        const bool holds = nutForcedShutdownHolds(shared.forcedShutdown, sample->ignition);
        if (shared.forcedShutdown && !holds)
            log("NUT: forced shutdown (FSD) of " + options.config.upsName +
                " ends: the ignition is on");
        shared.forcedShutdown = holds;
        return nutUpsState(*sample, options.lowBatteryMargin, shared.forcedShutdown);
    }
    void log(const std::string& line) const {
        if (!line.empty() && options.log)
            options.log(line);
    }

    asio::io_context& io;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    ReadingFeed& feed;
    const Options options;
    ConnectionCaps caps;
    NutServerShared shared;
    bool stopped = false;
};

namespace {
class NutConnection : public std::enable_shared_from_this<NutConnection> {
public:
    NutConnection(tcp::socket socket, std::shared_ptr<NutServer::Impl> server, std::string peer)
        : socket_(std::move(socket)), deadline_(socket_.get_executor()), server_(std::move(server)),
          peer_(std::move(peer)), reader_(nutMaxLineLength),
          session_(server_->options.config, server_->shared, peer_) {}
    ~NutConnection() {
        server_->log(session_.closingLog());
        server_->caps.release(peer_);
    }

    void start() {
        watchDeadline();
        read();
    }

private:
    void read() {
        // Idle between commands; once a line has begun it must end soon.
        const int seconds =
            reader_.pending() > 0 ? server_->options.lineSeconds : server_->options.idleSeconds;
        if (reader_.pending() == 0 || !lineDeadlineSet_) {
            deadline_.expires_after(std::chrono::seconds(seconds));
            lineDeadlineSet_ = reader_.pending() > 0;
        }
        socket_.async_read_some(asio::buffer(input_),
                                [self = shared_from_this()](const ErrorCode& ec, size_t n) {
                                    if (ec)
                                        return self->close();
                                    self->received(n);
                                });
    }

    void received(size_t n) {
        lines_.clear();
        reader_.feed(input_.data(), n, lines_);
        if (reader_.pending() == 0)
            lineDeadlineSet_ = false;
        output_.clear();
        bool closing = false;
        if (!lines_.empty()) {
            const NutUpsState ups = server_->state();
            for (const NutLineReader::Line& line : lines_) {
                NutSession::Answer answer = session_.handle(line, ups);
                server_->log(answer.log);
                output_ += answer.text;
                if (answer.close) {
                    closing = true;
                    break;
                }
            }
        }
        if (output_.empty())
            return read();
        // No reading while an answer is under way: a client that does not
        // read its answers stops being read, so nothing piles up here.
        deadline_.expires_after(std::chrono::seconds(server_->options.lineSeconds));
        lineDeadlineSet_ = false;
        asio::async_write(socket_, asio::buffer(output_),
                          [self = shared_from_this(), closing](const ErrorCode& ec, size_t) {
                              if (ec || closing)
                                  return self->close();
                              self->read();
                          });
    }

    void watchDeadline() {
        deadline_.async_wait([self = shared_from_this()](const ErrorCode&) {
            if (self->closed_)
                return;
            if (self->deadline_.expiry() <= asio::steady_timer::clock_type::now())
                return self->close();
            self->watchDeadline();
        });
    }

    void close() {
        if (closed_)
            return;
        closed_ = true;
        ErrorCode ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        deadline_.cancel();
    }

    tcp::socket socket_;
    asio::steady_timer deadline_;
    std::shared_ptr<NutServer::Impl> server_;
    const std::string peer_;
    NutLineReader reader_;
    NutSession session_;
    std::array<char, 1024> input_{};
    std::vector<NutLineReader::Line> lines_;
    std::string output_;
    bool lineDeadlineSet_ = false;
    bool closed_ = false;
};
} // namespace

void NutServer::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](const ErrorCode& ec, tcp::socket socket) {
        if (self->stopped || ec == asio::error::operation_aborted)
            return;
        if (ec) {
            self->retry.expires_after(std::chrono::milliseconds(100));
            self->retry.async_wait([self](const ErrorCode& waited) {
                if (!waited)
                    self->accept();
            });
            return;
        }
        ErrorCode peerError;
        const auto remote = socket.remote_endpoint(peerError);
        if (!peerError) {
            std::string peer = remote.address().to_string();
            if (self->caps.admit(peer)) {
                std::make_shared<NutConnection>(std::move(socket), self, std::move(peer))->start();
            }
            // Over a cap: the socket closes as it goes out of scope; NUT has
            // no error word for it and the client sees the connection end.
        }
        self->accept();
    });
}

NutServer::NutServer(ServeLoop& loop, ReadingFeed& feed, Options options)
    : impl_(std::make_shared<Impl>(loop.context().io, feed, std::move(options))) {}

NutServer::~NutServer() {
    impl_->stopped = true;
    ErrorCode ignored;
    impl_->acceptor.close(ignored);
    impl_->retry.cancel();
}

bool NutServer::bind(const std::string& host, int port) {
    if (!listenOn(impl_->acceptor, host, port, error_, addressInUse_))
        return false;
    ErrorCode ec;
    port_ = impl_->acceptor.local_endpoint(ec).port();
    return true;
}

void NutServer::start() {
    impl_->accept();
}
