#pragma once

// For the servers' own source files only: the loop's Asio context.
#include "ServeLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <functional>
#include <optional>

struct ServeLoop::Context {
    boost::asio::io_context io{1};
    std::optional<boost::asio::signal_set> signals;
    std::function<void()> onStop, onHangup;
    void waitForSignal();
};
