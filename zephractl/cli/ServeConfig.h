#pragma once

#include "GlobalOptions.h"
#include "ListenAddress.h"
#include "MqttCommandLine.h"
#include "MqttOptions.h"
#include "NutServer.h"
#include "ServeOptions.h"
#include "OptionFields.h"
#include "PowerInsight.h"
#include "PowerOptions.h"
#include "ServeSettings.h"
#include "StateDirOption.h"

#include <optional>
#include <string>
#include <vector>

// serve's options as given on its command line (or the service's stored one).
struct ServeGiven : PowerGiven, StateDirGiven, MqttGiven {
    std::optional<std::string> listen, history, log, trustProxy, nut, nutName, nutUsers,
        nutLowMargin;
    std::vector<std::string> allowHost;
    bool noAnnounce = false;
    bool settings = false;
};

// serve's entries of the command table, in the order its help lists them.
const OptionFields<ServeGiven>& serveOptionFields();

// The NUT server of --nut.
struct NutServe {
    ListenAddress address{"127.0.0.1", nutDefaultPort};
    NutServer::Options options; // all but the log, which the wiring gives
};

// What serve is to do, every option read into its type once.
struct ServeConfig {
    GlobalOptions supply;                  // --device, --timeout
    bool http = true;                      // false with --listen none
    ListenAddress listen;                  // the page's, when http
    double historyHours = 24;              // the chart's, when http
    std::string logFile;                   // --log: every poll as CSV; empty: none
    std::vector<std::string> allowedHosts; // besides this machine's names
    std::string trustedProxy;              // as the login limiter counts peers; empty: none
    std::optional<NutServe> nut;
    std::optional<SettingsStart> settings;
    MqttOptions mqtt;         // enabled with --mqtt
    bool mqttIdGiven = false; // --mqtt-id: announced with the page
    PowerSettings power;
    std::string stateFolder;           // when http
    bool announce = true;              // DNS-SD, unless --no-announce
    std::vector<std::string> warnings; // said at the start, before anything runs
};

// Reads given into config, checking each option and the options together in
// the order serve always has. False with the usage error (exit 2) in error.
// Reads the files it names (the NUT users, the MQTT password and CA, the
// settings page's password) and the environment (the state folder, the MQTT
// password).
bool readServeConfig(const ServeGiven& given, const GlobalOptions& supply, ServeConfig& config,
                     std::string& error);
