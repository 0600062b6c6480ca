#include "MqttUrl.h"

#include <cctype>

namespace {
const char* const accepted = "accepted: mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";

bool fail(std::string& error, const std::string& what) {
    error = what + " (" + accepted + ")";
    return false;
}

bool validHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}
} // namespace

bool parseMqttUrl(const std::string& text, MqttUrl& url, std::string& error) {
    MqttUrl parsed;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        parsed.tls = true;
        parsed.port = 8883;
        rest = text.substr(8);
    } else {
        return fail(error, "'" + text + "' is not an MQTT URL");
    }
    // A trailing slash is harmless; a path, query or credentials are not ours.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find_first_of("/?#") != std::string::npos)
        return fail(error, "'" + text + "' has a path; topics are set by zephractl");
    if (rest.find('@') != std::string::npos)
        return fail(error,
                    "'" + text + "' holds credentials; use --mqtt-user and --mqtt-password-file");

    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close == 1)
            return fail(error, "'" + text + "' has an unclosed or empty [IPv6] host");
        parsed.host = rest.substr(1, close - 1);
        for (char c : parsed.host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return fail(error, "'" + parsed.host + "' is not an IPv6 address");
        rest = rest.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return fail(error, "'" + text + "' has text after the host");
            portText = rest.substr(1);
            if (portText.empty())
                return fail(error, "'" + text + "' has an empty port");
        }
    } else {
        const size_t colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return fail(error, "'" + text + "' has an empty port");
        }
        for (char c : parsed.host)
            if (!validHostCharacter(c))
                return fail(error, "'" + parsed.host + "' is not a host name or address");
    }
    if (parsed.host.empty())
        return fail(error, "'" + text + "' has no host");
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return fail(error, "port '" + portText + "' is not a number from 1 to 65535");
        const int port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return fail(error, "port '" + portText + "' is not a number from 1 to 65535");
        parsed.port = port;
    }
    url = parsed;
    return true;
}
