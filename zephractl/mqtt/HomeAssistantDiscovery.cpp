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

    // The battery and the shutdown, from the state document's "power".
    auto powerSensor = [&](const char* object, const char* name, const std::string& value,
                           const char* deviceClass, const char* unit) {
        nlohmann::json config = {
            {"name", name},
            {"unique_id", node + "_" + object},
            {"object_id", node + "_" + object},
            {"state_topic", topics.state},
            {"value_template", "{{ (" + value + ") if value_json.power else none }}"},
            {"availability", availability},
            {"availability_mode", "all"},
            {"device", deviceJson},
        };
        if (deviceClass)
            config["device_class"] = deviceClass;
        if (unit) {
            config["unit_of_measurement"] = unit;
            config["state_class"] = "measurement";
        }
        return config;
    };
    auto addSensor = [&](const char* object, nlohmann::json config) {
        configs.emplace_back("homeassistant/sensor/" + node + "/" + object + "/config",
                             std::move(config));
    };
    addSensor("shutdown_countdown",
              powerSensor("shutdown_countdown", "Rails off in",
                          "value_json.power.countdown.railsOff.seconds", "duration", "s"));
    addSensor("runtime", powerSensor("runtime", "Runtime to cut-off",
                                     "value_json.power.runtime.seconds", "duration", "s"));
    addSensor("start_risk", powerSensor("start_risk", "Time until a start is at risk",
                                        "value_json.power.startRisk.seconds", "duration", "s"));
    nlohmann::json verdict = powerSensor("charging_verdict", "Charging",
                                         "value_json.power.charging.verdict", "enum", nullptr);
    verdict["options"] = {"unknown", "low", "normal", "high"};
    addSensor("charging_verdict", std::move(verdict));
    nlohmann::json start = powerSensor(
        "last_start_minimum", "Last start minimum",
        "value_json.power.lastStart.minimumVolts if value_json.power.lastStart else none",
        "voltage", "V");
    addSensor("last_start_minimum", std::move(start));
    addSensor("last_start_cranking",
              powerSensor("last_start_cranking", "Last start cranking voltage",
                          "value_json.power.lastStart.crankingVolts if value_json.power.lastStart "
                          "else none",
                          "voltage", "V"));
    // Unavailable, not 0 %, while the battery has not rested long enough.
    nlohmann::json charge = powerSensor(
        "state_of_charge", "Battery charge",
        "value_json.power.stateOfCharge.percent if value_json.power.stateOfCharge else none",
        "battery", "%");
    charge["availability"].push_back(
        {{"topic", topics.state},
         {"value_template",
          "{{ 'online' if value_json.power and value_json.power.stateOfCharge else 'offline' }}"}});
    // How the figure was had, its rest and its time, as the sensor's attributes.
    charge["json_attributes_topic"] = topics.state;
    charge["json_attributes_template"] =
        "{{ {'route': value_json.power.stateOfCharge.route, 'rested_seconds': "
        "value_json.power.stateOfCharge.restedSeconds, 'taken': "
        "value_json.power.stateOfCharge.time} | tojson if value_json.power and "
        "value_json.power.stateOfCharge else '{}' }}";
    addSensor("state_of_charge", std::move(charge));
    nlohmann::json problem = {
        {"name", "Charging problem"},
        {"unique_id", node + "_charging_problem"},
        {"object_id", node + "_charging_problem"},
        {"state_topic", topics.state},
        {"value_template",
         "{{ 'ON' if value_json.power and value_json.power.charging.problem else 'OFF' }}"},
        {"payload_on", "ON"},
        {"payload_off", "OFF"},
        {"device_class", "problem"},
        {"availability", availability},
        {"availability_mode", "all"},
        {"device", deviceJson},
    };
    nlohmann::json risk = problem;
    configs.emplace_back("homeassistant/binary_sensor/" + node + "/charging_problem/config",
                         std::move(problem));
    risk["name"] = "Cut-off below start risk";
    risk["unique_id"] = risk["object_id"] = node + "_cutoff_below_start_risk";
    risk["value_template"] =
        "{{ 'ON' if value_json.power and value_json.power.startRisk.cutOffBelow else 'OFF' }}";
    configs.emplace_back("homeassistant/binary_sensor/" + node + "/cutoff_below_start_risk/config",
                         std::move(risk));
    return configs;
}
