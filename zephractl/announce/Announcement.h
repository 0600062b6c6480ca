#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One DNS-SD service of serve: its type, where it listens and its TXT record.
struct AnnouncedService {
    std::string type; // "_http._tcp"
    std::string host; // the listen address; "0.0.0.0" or "::": every interface
    int port = 0;
    std::vector<std::string> txt; // "key=value" strings
};

// What serve announces on the local network: one instance name for all its
// services. No services: nothing to announce.
struct Announcement {
    std::string name; // "Zephra on carpc"
    std::vector<AnnouncedService> services;
};

// A listener of serve as the announcement sees it; port 0 or an empty host:
// not listening.
struct AnnouncedListener {
    std::string host;
    int port = 0;
};

struct AnnouncementInputs {
    std::string hostName; // this machine's name
    std::string mqttId;   // --mqtt-id when given, else empty
    AnnouncedListener http;
    AnnouncedListener nut;
    std::string upsName; // the NUT server's UPS
};

// DNS-SD limits an instance name to 63 bytes.
inline constexpr size_t maxInstanceNameBytes = 63;

// 127.0.0.0/8, ::1 (in any spelling), ::ffff:127.x.y.z and "localhost".
bool isLoopbackHost(const std::string& host);

// "Zephra on ID" with the MQTT id, else "Zephra on HOSTNAME", cut to 63 bytes
// at a character boundary.
std::string announcementName(const std::string& hostName, const std::string& mqttId);

// _http._tcp (TXT path=/) for the page, _nut._tcp and _upsd._tcp (NUT's TXT)
// for the NUT server; a listener on loopback only is left out.
Announcement planAnnouncement(const AnnouncementInputs& inputs);
