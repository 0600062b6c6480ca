#include "ListenAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

bool isIpv4Literal(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (i <= text.size()) {
        const size_t dot = std::min(text.find('.', i), text.size());
        int value = -1;
        auto [end, error] = std::from_chars(text.data() + i, text.data() + dot, value);
        if (error != std::errc() || end != text.data() + dot || dot - i > 3 || value > 255)
            return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

bool isIpv6Literal(const std::string& text) {
    if (text.empty() || text.size() > 45)
        return false;
    int colons = 0;
    for (char c : text) {
        if (c == ':')
            ++colons;
        else if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.')
            return false;
    }
    return colons >= 2;
}

bool parseListenAddress(const std::string& text, ListenAddress& address, std::string& error) {
    const std::string accepted =
        "expected ADDR:PORT, e.g. 127.0.0.1:9790, 0.0.0.0:9790 or [::1]:9790";
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "'" + text + "': " + accepted;
            return false;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (!isIpv6Literal(host)) {
            error = "'" + host + "' is not an IPv6 address";
            return false;
        }
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            error = "'" + text + "': " + accepted;
            return false;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host != "localhost" && !isIpv4Literal(host)) {
            error = "'" + host + "' is not an IPv4 address (IPv6 goes in brackets: [::1]:9790)";
            return false;
        }
    }
    int number = -1;
    auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || failure != std::errc() || end != port.data() + port.size() || number < 0 ||
        number > 65535) {
        error = "'" + port + "' is not a port: expected 0 to 65535 (0: any free port)";
        return false;
    }
    address.host = host;
    address.port = number;
    return true;
}

std::string hostPortText(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string listenUrl(const std::string& host, int port) {
    return "http://" + hostPortText(host, port) + "/";
}
