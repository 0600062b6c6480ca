#pragma once

#include <string>

// The topics of one supply: everything under zephra/<id>/.
struct MqttTopics {
    explicit MqttTopics(const std::string& id)
        : id(id), root("zephra/" + id), state(root + "/state"),
          availability(root + "/availability"), ignition(root + "/ignition"),
          history(root + "/history"), start(root + "/start"), period(root + "/period") {}

    std::string id;
    std::string root;
    std::string state;        // the latest reading (retained), as /api/status
    std::string availability; // "online" / "offline" (retained; offline is the last will)
    std::string ignition;     // "ON" / "OFF" (retained), the decision the NUT status uses
    std::string history;      // batches of readings taken while the broker was unreachable
    std::string start;        // the latest engine start seen (retained), as /api/starts lists it
    std::string period;       // the latest finished drive or parked period (retained)
};

// Home Assistant announces its own restart here with "online".
inline constexpr const char* homeAssistantStatusTopic = "homeassistant/status";
