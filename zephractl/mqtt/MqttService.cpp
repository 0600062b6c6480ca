#include "MqttService.h"
#include "MqttPublisher.h"

namespace {
class PublishingService : public MqttService {
public:
    PublishingService(ReadingFeed& feed, const MqttOptions& options, std::ostream& log)
        : publisher(feed, options, log) {}
    ~PublishingService() override { publisher.stop(); }
    MqttPublisher publisher;
};
} // namespace

std::unique_ptr<MqttService> startMqtt(ReadingFeed& feed, const MqttOptions& options,
                                       std::ostream& log, std::string& error) {
    auto service = std::make_unique<PublishingService>(feed, options, log);
    if (!service->publisher.open()) {
        error = service->publisher.error();
        return nullptr;
    }
    service->publisher.start();
    return service;
}
