#include "ServeOptions.h"
#include "LoginLimiter.h"
#include "NumberOption.h"

#include <algorithm>
#include <cctype>
#include <cmath>

bool parseHistoryHours(const std::string& text, double& hours, std::string& error) {
    const std::optional<double> value = numberInRange(text, 0, maxHistoryHours, true);
    if (!value) {
        error = "'" + text + "' is not a history length: expected hours above 0 and at most 168, " +
                "e.g. 24 or 0.5";
        return false;
    }
    hours = *value;
    return true;
}

size_t historyPointsFor(double hours, std::chrono::milliseconds interval) {
    const double points = hours * 3600e3 / static_cast<double>(interval.count());
    return static_cast<size_t>(std::llround(std::max(points, 1.0)));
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
    const std::optional<double> value = numberInRange(text, 0, 5);
    if (!value) {
        error = "'" + text + "' is not a margin: expected volts from 0 to 5, e.g. 0.3";
        return false;
    }
    volts = *value;
    return true;
}

bool parseTrustedProxy(const std::string& text, std::string& key, std::string& error) {
    std::string address = text;
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    if (!isIpv4Literal(address) && !isIpv6Literal(address)) {
        error = "'" + text + "' is not an IP address: expected the proxy's address, e.g. " +
                "127.0.0.1 or ::1 (no port)";
        return false;
    }
    key = limiterPeerKey(address);
    return true;
}
