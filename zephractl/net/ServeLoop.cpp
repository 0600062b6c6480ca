#include "ServeLoopContext.h"

#include <boost/asio/executor_work_guard.hpp>

#include <csignal>

ServeLoop::ServeLoop() : context_(std::make_unique<Context>()) {}

ServeLoop::~ServeLoop() = default;

void ServeLoop::run() {
    // Serving goes on while nothing is pending (no listener started yet).
    auto work = boost::asio::make_work_guard(context_->io);
    context_->io.run();
}

void ServeLoop::stop() {
    context_->io.stop();
}

void ServeLoop::handleSignals(std::function<void()> onStop, std::function<void()> onHangup) {
    Context& context = *context_;
    context.onStop = std::move(onStop);
    context.onHangup = std::move(onHangup);
    context.signals.emplace(context.io, SIGINT, SIGTERM);
#ifdef SIGHUP
    if (context.onHangup)
        context.signals->add(SIGHUP);
#endif
    context.waitForSignal();
}

void ServeLoop::Context::waitForSignal() {
    signals->async_wait([this](const boost::system::error_code& ec, int number) {
        if (ec)
            return;
#ifdef SIGHUP
        if (number == SIGHUP) {
            onHangup();
            waitForSignal();
            return;
        }
#else
        (void)number;
#endif
        onStop();
    });
}
