#pragma once

#include "Cli.h"
#include "ServeLoop.h"
#include "SupplySettingsAccess.h"
#include "WebExtension.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

// serve --settings: the settings page behind a password, never by default.
struct SettingsStart {
    std::string passwordFile;
};

// What --settings asks for, checked before anything starts: a password set
// in the state folder (else "no password set: run zephractl passwd first")
// and the web page on (not --listen none). False with the usage error.
bool settingsStartFrom(const std::string& stateFolder, bool httpOff,
                       std::optional<SettingsStart>& settings, std::string& error);

// The settings routes for the web server, on the loop, reaching the supply
// through access; changes are logged to log.
std::unique_ptr<WebExtension> startSettingsRoutes(const SettingsStart& settings, ServeLoop& loop,
                                                  SupplySettingsAccess& access, std::ostream& log);

// The log line of the start: where the password is, and a warning when the
// page is reached over a network (plain HTTP).
std::string settingsStartLine(const std::string& listenHost);

// `zephractl passwd`: the settings page's password, stored in the state folder.
int runPasswd(Invocation& invocation);
