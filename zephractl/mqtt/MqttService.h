#pragma once

#include "MqttOptions.h"

#include <memory>
#include <ostream>
#include <string>

class ReadingFeed;

// serve's MQTT side as ServeCommand holds it: started beside the HTTP server,
// stopped (with "offline" published) when destroyed.
class MqttService {
public:
    virtual ~MqttService() = default;
};

// Opens the spool and the client and starts publishing the feed's readings.
// Null with the reason in error when it cannot (then nothing was published).
std::unique_ptr<MqttService> startMqtt(ReadingFeed& feed, const MqttOptions& options,
                                       std::ostream& log, std::string& error);
