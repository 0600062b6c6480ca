#pragma once

#include <string>

// Where the publisher connects: mqtt://host[:port] (plain, port 1883) or
// mqtts://host[:port] (TLS, port 8883). IPv6 hosts go in brackets.
struct MqttUrl {
    bool tls = false;
    std::string host;
    int port = 1883;
};

// False with what was wrong and what is accepted in error.
bool parseMqttUrl(const std::string& text, MqttUrl& url, std::string& error);
