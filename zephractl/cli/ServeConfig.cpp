#include "ServeConfig.h"

#include "HostCheck.h"
#include "NutUsers.h"
#include "ZephractlVersion.h"

namespace {
const OptionFields<ServeGiven> ownFields = {
    {{"--listen", "ADDR:PORT",
      "where to listen (default 127.0.0.1:9790; 0.0.0.0:9790: every network; "
      "none: no HTTP, with --nut or --mqtt)"},
     &ServeGiven::listen},
    {{"--history", "HOURS",
      "history kept for the chart (default 24, at most 168), also across restarts"},
     &ServeGiven::history},
    {{"--log", "FILE", "also append every poll to FILE as CSV"}, &ServeGiven::log},
    {{"--allow-host", "NAME",
      "also answer requests for host NAME (repeatable; IP addresses and localhost "
      "always)"},
     &ServeGiven::allowHost},
    {{"--trust-proxy", "ADDR",
      "the proxy at ADDR (e.g. a TLS proxy on 127.0.0.1) names its clients in "
      "X-Forwarded-For: logins are limited per client, not per proxy"},
     &ServeGiven::trustProxy},
    {{"--nut", "[[ADDR:]PORT]",
      "also serve the supply to NUT clients (upsc, upsmon; default 127.0.0.1:3493)"},
     &ServeGiven::nut},
    {{"--nut-name", "NAME", "the UPS name NUT clients ask for (default zephra)"},
     &ServeGiven::nutName},
    {{"--nut-users", "FILE", "NUT logins, one 'NAME PASSWORD primary|secondary' a line"},
     &ServeGiven::nutUsers},
    {{"--nut-low-margin", "VOLTS", "LB within this of the cut-off voltage (default 0.3)"},
     &ServeGiven::nutLowMargin},
    {{"--no-announce", nullptr,
      "do not announce the page and the NUT server on the local network (DNS-SD)"},
     &ServeGiven::noAnnounce},
};

const OptionFields<ServeGiven> settingsField = {
    {{"--settings", nullptr,
      "let the page change the supply's settings, after a login with the password "
      "of `zephractl passwd`"},
     &ServeGiven::settings},
};

// The NUT server's options, when --nut is given.
bool readNut(const ServeGiven& given, ServeConfig& config, std::string& error) {
    const std::pair<const char*, bool> parts[] = {
        {"--nut-name", given.nutName.has_value()},
        {"--nut-users", given.nutUsers.has_value()},
        {"--nut-low-margin", given.nutLowMargin.has_value()}};
    for (const auto& [option, present] : parts) {
        if (present && !given.nut) {
            error = std::string(option) + " needs --nut (the NUT server)";
            return false;
        }
    }
    if (!given.nut)
        return true;
    NutServe& nut = config.nut.emplace();
    nut.options.config.serverVersion = std::string("zephractl ") + zephractlVersion;
    if (!parseNutAddress(*given.nut, nut.address, error)) {
        error = "--nut: " + error;
        return false;
    }
    if (given.nutName) {
        nut.options.config.upsName = *given.nutName;
        if (!parseNutName(nut.options.config.upsName, error)) {
            error = "--nut-name: " + error;
            return false;
        }
    }
    if (given.nutLowMargin &&
        !parseLowMargin(*given.nutLowMargin, nut.options.lowBatteryMargin, error)) {
        error = "--nut-low-margin: " + error;
        return false;
    }
    std::string warning;
    if (given.nutUsers &&
        !readNutUsersFile(*given.nutUsers, nut.options.config.users, error, warning)) {
        error = "--nut-users: " + error;
        return false;
    }
    if (!warning.empty())
        config.warnings.push_back("warning: --nut-users: " + warning);
    return true;
}
} // namespace

const OptionFields<ServeGiven>& serveOptionFields() {
    static const OptionFields<ServeGiven> fields = [] {
        OptionFields<ServeGiven> all = joined(ownFields, widened<ServeGiven>(powerOptionFields()));
        all = joined(all, settingsField);
        all = joined(all, widened<ServeGiven>(stateDirField()));
        return joined(all, widened<ServeGiven>(mqttOptionFields()));
    }();
    return fields;
}

bool readServeConfig(const ServeGiven& given, const GlobalOptions& supply, ServeConfig& config,
                     std::string& error) {
    ServeConfig read;
    read.supply = supply;
    // MQTT (zephractl/mqtt): its options, and "--listen none" to serve over MQTT only.
    if (!readMqttOptions(given, supply, read.mqtt, error))
        return false;
    read.mqttIdGiven = given.mqttId.has_value();
    read.http = given.listen != "none";
    if (!read.http && !read.mqtt.enabled && !given.nut) {
        error = "--listen none needs --mqtt URL or --nut";
        return false;
    }
    if (read.http && given.listen && !parseListenAddress(*given.listen, read.listen, error)) {
        error = "--listen: " + error;
        return false;
    }
    if (given.history && !parseHistoryHours(*given.history, read.historyHours, error)) {
        error = "--history: " + error;
        return false;
    }
    for (const std::string& text : given.allowHost) {
        std::string name;
        if (!parseAllowedHost(text, name, error)) {
            error = "--allow-host: " + error;
            return false;
        }
        read.allowedHosts.push_back(name);
    }
    if (!readNut(given, read, error))
        return false;
    const std::string stateFolder = stateDirFrom(given);
    if (given.settings && !settingsStartFrom(stateFolder, !read.http, read.settings, error))
        return false;
    if (read.http)
        read.stateFolder = stateFolder;
    if (!readPowerOptions(given, read.power, error))
        return false;
    read.logFile = given.log.value_or("");
    if (given.trustProxy) {
        if (!read.http) {
            error = "--trust-proxy needs the page (--listen)";
            return false;
        }
        if (!parseTrustedProxy(*given.trustProxy, read.trustedProxy, error)) {
            error = "--trust-proxy: " + error;
            return false;
        }
    }
    read.announce = !given.noAnnounce;
    config = std::move(read);
    return true;
}
