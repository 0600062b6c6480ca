#pragma once

#include "GlobalOptions.h"
#include "MqttOptions.h"
#include "OptionFields.h"

#include <optional>
#include <string>

// serve's --mqtt options as given.
struct MqttGiven {
    std::optional<std::string> mqtt, mqttUser, mqttPasswordFile, mqttCa, mqttId, mqttInterval,
        mqttSpool, mqttSpoolHours;
};

// Their entries of serve's command table.
const OptionFields<MqttGiven>& mqttOptionFields();

// Reads the --mqtt options of serve. False with what was wrong in error (a
// usage error: exit 2). Reads the password file or the environment variable.
bool readMqttOptions(const MqttGiven& given, const GlobalOptions& global, MqttOptions& options,
                     std::string& error);
// The same, from a command line's options.
bool readMqttOptions(const Invocation& invocation, MqttOptions& options, std::string& error);
