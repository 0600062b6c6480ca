#include "Announcement.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost")
        return true;
    unsigned char v4[4];
    if (inet_pton(AF_INET, host.c_str(), v4) == 1)
        return v4[0] == 127;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, host.c_str(), v6) != 1)
        return false;
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6, loopback, 16) == 0)
        return true;
    return std::memcmp(v6, mappedPrefix, 12) == 0 && v6[12] == 127;
}

std::string announcementName(const std::string& hostName, const std::string& mqttId) {
    std::string name = "Zephra on " + (mqttId.empty() ? hostName : mqttId);
    if (name.size() > maxInstanceNameBytes) {
        size_t end = maxInstanceNameBytes;
        // Back off UTF-8 continuation bytes so that no character is split.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name;
}

namespace {
bool announced(const AnnouncedListener& listener) {
    return !listener.host.empty() && listener.port > 0 && !isLoopbackHost(listener.host);
}
} // namespace

Announcement planAnnouncement(const AnnouncementInputs& inputs) {
    Announcement plan;
    plan.name = announcementName(inputs.hostName, inputs.mqttId);
    if (announced(inputs.http))
        plan.services.push_back({"_http._tcp", inputs.http.host, inputs.http.port, {"path=/"}});
    if (announced(inputs.nut)) {
        const std::vector<std::string> nutTxt = {"txtvers=1", "protovers=1.0.0",
                                                 "device_list=" + inputs.upsName};
        plan.services.push_back({"_nut._tcp", inputs.nut.host, inputs.nut.port, nutTxt});
        plan.services.push_back({"_upsd._tcp", inputs.nut.host, inputs.nut.port, nutTxt});
    }
    return plan;
}
