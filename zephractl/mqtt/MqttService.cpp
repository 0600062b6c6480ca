#include "MqttService.h"
#include "MqttPublisher.h"

namespace {
class PublishingService : public MqttService {
public:
    PublishingService(SupplyMonitor& monitor, const MqttOptions& options, std::ostream& log)
        : publisher(monitor, options, log) {}
    ~PublishingService() override { publisher.stop(); }
    MqttPublisher publisher;
};
} // namespace

std::unique_ptr<MqttService> startMqtt(SupplyMonitor& monitor, const MqttOptions& options,
                                       std::ostream& log, std::string& error) {
    auto service = std::make_unique<PublishingService>(monitor, options, log);
    if (!service->publisher.open()) {
        error = service->publisher.error();
        return nullptr;
    }
    service->publisher.start();
    return service;
}
