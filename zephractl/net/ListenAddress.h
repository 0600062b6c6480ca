#pragma once

#include <string>

// Where a server of serve listens.
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 9790; // 0: any free port
};

bool isIpv4Literal(const std::string& text);
bool isIpv6Literal(const std::string& text); // without brackets

// ADDR:PORT with ADDR an IPv4 address, [IPv6] in brackets or "localhost", and
// PORT 0 to 65535. False with what was wrong and what is accepted in error.
bool parseListenAddress(const std::string& text, ListenAddress& address, std::string& error);

// "127.0.0.1:9790", "[::1]:9790": an address and a port as URLs and peers write them.
std::string hostPortText(const std::string& host, int port);
// "http://127.0.0.1:9790/", "http://[::1]:9790/".
std::string listenUrl(const std::string& host, int port);
