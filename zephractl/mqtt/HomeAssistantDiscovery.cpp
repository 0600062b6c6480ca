#include "HomeAssistantDiscovery.h"

namespace {
struct SensorSpec {
    const char* object;
    const char* name;
    const char* statusKey; // key in the state document's "status"
    const char* deviceClass;
    const char* unit;
    bool diagnostic;
};

const SensorSpec sensors[] = {
    {"input_voltage", "Input voltage", "input_volts", "voltage", "V", false},
    {"ignition_voltage", "Ignition voltage", "ignition_volts", "voltage", "V", false},
    {"rail_3v3", "3.3 V rail", "rail_3v3_volts", "voltage", "V", false},
    {"rail_5v", "5 V rail", "rail_5v_volts", "voltage", "V", false},
    {"rail_12v", "12 V rail", "rail_12v_volts", "voltage", "V", false},
    {"temperature", "Temperature", "temperature_celsius", "temperature",
     "\xC2\xB0"
     "C",
     false},
    {"state", "State", "state", nullptr, nullptr, true},
    {"mode", "Mode", "mode", nullptr, nullptr, true},
    {"firmware", "Firmware", "firmware", nullptr, nullptr, true},
};

// Node ids in discovery topics take letters, digits, '_' and '-'.
std::string nodeId(const std::string& id) {
    std::string node = "zephra_";
    for (char c : id)
        node += c == '.' ? '_' : c;
    return node;
}
} // namespace

std::vector<std::pair<std::string, nlohmann::json>>
homeAssistantDiscovery(const MqttTopics& topics, const DiscoveredDevice& device) {
    const std::string node = nodeId(topics.id);
    nlohmann::json deviceJson = {
        {"identifiers", nlohmann::json::array({node})},
        {"name", device.product.empty() ? "Zephra " + topics.id : device.product + " " + topics.id},
    };
    if (!device.manufacturer.empty())
        deviceJson["manufacturer"] = device.manufacturer;
    if (!device.product.empty())
        deviceJson["model"] = device.product;
    if (!device.firmware.empty())
        deviceJson["sw_version"] = device.firmware;

    // Unavailable while zephractl is offline (its last will) and while no
    // supply answers (the state says connected: false).
    const nlohmann::json availability = nlohmann::json::array({
        {{"topic", topics.availability}},
        {{"topic", topics.state},
         {"value_template", "{{ 'online' if value_json.connected else 'offline' }}"}},
    });

    std::vector<std::pair<std::string, nlohmann::json>> configs;
    for (const SensorSpec& sensor : sensors) {
        nlohmann::json config = {
            {"name", sensor.name},
            {"unique_id", node + "_" + sensor.object},
            {"object_id", node + "_" + sensor.object},
            {"state_topic", topics.state},
            {"value_template", std::string("{{ value_json.status.") + sensor.statusKey +
                                   " if value_json.status else none }}"},
            {"availability", availability},
            {"availability_mode", "all"},
            {"device", deviceJson},
        };
        if (sensor.deviceClass) {
            config["device_class"] = sensor.deviceClass;
            config["unit_of_measurement"] = sensor.unit;
            config["state_class"] = "measurement";
        }
        if (sensor.diagnostic)
            config["entity_category"] = "diagnostic";
        configs.emplace_back("homeassistant/sensor/" + node + "/" + sensor.object + "/config",
                             std::move(config));
    }
    nlohmann::json ignition = {
        {"name", "Ignition"},
        {"unique_id", node + "_ignition"},
        {"object_id", node + "_ignition"},
        {"state_topic", topics.ignition},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"device_class", "power"},
        {"availability", availability},
        {"availability_mode", "all"},
        {"device", deviceJson},
    };
    configs.emplace_back("homeassistant/binary_sensor/" + node + "/ignition/config",
                         std::move(ignition));
    return configs;
}
