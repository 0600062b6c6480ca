// Builds without libmosquitto: readMqttOptions refuses --mqtt before this is reached.
#include "MqttService.h"

std::unique_ptr<MqttService> startMqtt(SupplyMonitor&, const MqttOptions&, std::ostream&,
                                       std::string& error) {
    error = mqttUnavailableReason;
    return nullptr;
}
