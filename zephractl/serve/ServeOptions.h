#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Where `zephractl serve` listens.
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 9790; // 0: any free port
};

bool isIpv4Literal(const std::string& text);
bool isIpv6Literal(const std::string& text); // without brackets

// ADDR:PORT with ADDR an IPv4 address, [IPv6] in brackets or "localhost", and
// PORT 0 to 65535. False with what was wrong and what is accepted in error.
bool parseListenAddress(const std::string& text, ListenAddress& address, std::string& error);

// The kept history in hours: a number above 0 and at most a week.
inline constexpr double maxHistoryHours = 168;
bool parseHistoryHours(const std::string& text, double& hours, std::string& error);
// The points that keep `hours` of history at one point per poll interval.
size_t historyPointsFor(double hours, std::chrono::milliseconds interval);
// "127.0.0.1:9790", "[::1]:9790": an address and a port as URLs and peers write them.
std::string hostPortText(const std::string& host, int port);
// "http://127.0.0.1:9790/", "http://[::1]:9790/".
std::string listenUrl(const std::string& host, int port);

// --nut [ADDR:]PORT: PORT alone listens on 127.0.0.1; empty gives 127.0.0.1:3493.
inline constexpr int nutDefaultPort = 3493;
bool parseNutAddress(const std::string& text, ListenAddress& address, std::string& error);
// --nut-name: 1 to 64 letters, digits, '-', '_' or '.'.
bool parseNutName(const std::string& text, std::string& error);
// --nut-low-margin: volts from 0 to 5.
bool parseLowMargin(const std::string& text, double& volts, std::string& error);
