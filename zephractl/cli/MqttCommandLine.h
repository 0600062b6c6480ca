#pragma once

#include "MqttOptions.h"

#include <string>
#include <vector>

struct Invocation;
struct OptionSpec;

// serve's --mqtt options, for its entry in the command table.
const std::vector<OptionSpec>& mqttOptionSpecs();

// Reads the --mqtt options of serve. False with what was wrong in error (a
// usage error: exit 2). Reads the password file or the environment variable.
bool readMqttOptions(const Invocation& invocation, MqttOptions& options, std::string& error);
