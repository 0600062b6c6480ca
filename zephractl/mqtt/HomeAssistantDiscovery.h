#pragma once

#include "MqttTopics.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// What Home Assistant shows as the device; the strings the supply reports on USB.
struct DiscoveredDevice {
    std::string manufacturer; // empty while no supply has answered yet
    std::string product;
    std::string firmware;
};

// Home Assistant's MQTT discovery: one retained config per entity, topic
// homeassistant/<component>/zephra_<id>/<object>/config. Sensors for the input
// and ignition voltages, the three rails and the temperature; state, mode and
// firmware as diagnostics; a binary sensor for the ignition. All of them one
// device, and unavailable while zephractl is offline or no supply answers.
std::vector<std::pair<std::string, nlohmann::json>>
homeAssistantDiscovery(const MqttTopics& topics, const DiscoveredDevice& device);
