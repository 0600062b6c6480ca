#pragma once

// For the servers' own source files only: the loop's Asio context.
#include "ServeLoop.h"

#include <boost/asio/io_context.hpp>

struct ServeLoop::Context {
    boost::asio::io_context io{1};
};
