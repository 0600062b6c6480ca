#pragma once

#include "StatusReading.h"

#include <nlohmann/json.hpp>

#include <string>

// The status as `zephractl status` writes it, for the live view to serve.
nlohmann::json statusJson(const StatusReading& reading);
std::string statusPrometheus(const StatusReading& reading);
