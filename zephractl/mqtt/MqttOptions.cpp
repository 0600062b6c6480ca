#include "MqttOptions.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <unistd.h>
#endif

bool validMqttId(const std::string& id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

std::string defaultMqttId(const std::string& hostName, const std::string& devicePath) {
    std::string id;
    for (char c : hostName.substr(0, 48)) {
        const unsigned char u = static_cast<unsigned char>(c);
        id += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : (c == '_' ? '_' : '-');
    }
    if (id.empty())
        id = "zephra";
    if (!devicePath.empty()) {
        // FNV-1a: short, stable across builds and platforms.
        uint32_t hash = 2166136261u;
        for (unsigned char c : devicePath) {
            hash ^= c;
            hash *= 16777619u;
        }
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(hash));
        id += suffix;
    }
    return id;
}

std::string localHostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name != nullptr && *name != '\0' ? name : "zephra";
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "zephra";
    return name;
#endif
}
