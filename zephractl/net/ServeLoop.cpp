#include "ServeLoopContext.h"

#include <boost/asio/executor_work_guard.hpp>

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
