#include "ServeOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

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

bool parseHistoryHours(const std::string& text, double& hours, std::string& error) {
    double value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value <= 0 || value > maxHistoryHours) {
        error = "'" + text + "' is not a history length: expected hours above 0 and at most 168, " +
                "e.g. 24 or 0.5";
        return false;
    }
    hours = value;
    return true;
}

size_t historyPointsFor(double hours, std::chrono::milliseconds interval) {
    const double points = hours * 3600e3 / static_cast<double>(interval.count());
    return static_cast<size_t>(std::llround(std::max(points, 1.0)));
}

std::string hostPortText(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string listenUrl(const std::string& host, int port) {
    return "http://" + hostPortText(host, port) + "/";
}

bool parseNutAddress(const std::string& text, ListenAddress& address, std::string& error) {
    if (text.empty()) {
        address = ListenAddress{"127.0.0.1", nutDefaultPort};
        return true;
    }
    const bool portOnly = text.find_first_not_of("0123456789") == std::string::npos;
    if (!parseListenAddress(portOnly ? "127.0.0.1:" + text : text, address, error)) {
        error =
            "'" + text + "': expected PORT or ADDR:PORT, e.g. 3493 or 0.0.0.0:3493 (" + error + ")";
        return false;
    }
    return true;
}

bool parseNutName(const std::string& text, std::string& error) {
    const bool ok = !text.empty() && text.size() <= 64 &&
                    std::all_of(text.begin(), text.end(), [](unsigned char c) {
                        return std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.';
                    });
    if (!ok)
        error = "'" + text + "' is not a UPS name: expected 1 to 64 letters, digits, '-', '_', '.'";
    return ok;
}

bool parseLowMargin(const std::string& text, double& volts, std::string& error) {
    double value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 0 || value > 5) {
        error = "'" + text + "' is not a margin: expected volts from 0 to 5, e.g. 0.3";
        return false;
    }
    volts = value;
    return true;
}
