#pragma once

#include "OptionFields.h"
#include "StateDirectory.h"

#include <optional>
#include <string>

// --state-dir DIR, as the commands that keep state take it (serve, passwd).
#ifdef _WIN32
inline constexpr OptionSpec stateDirOption = {
    "--state-dir", "DIR", "where serve keeps its state (default: %LOCALAPPDATA%\\Zephra)"};
#else
inline constexpr OptionSpec stateDirOption = {
    "--state-dir", "DIR",
    "where serve keeps its state, the password too (default: $STATE_DIRECTORY, "
    "/var/lib/zephra if it is this user's, $XDG_STATE_HOME/zephra or ~/.local/state/zephra)"};
#endif

// The folder a service's StateDirectory=zephra gives serve (systemd makes it
// and gives it to the service's User=); none on Windows.
#ifdef _WIN32
inline constexpr const char* systemStateFolder = "";
#else
inline constexpr const char* systemStateFolder = "/var/lib/zephra";
#endif

// The state folder: option when given, else $STATE_DIRECTORY (serve as a
// service), else systemFolder when it is a folder of the user running this
// command (so that this user's status, periods and passwd find what the
// service keeps there), else the per-user defaults of StateDirectory.h.
// Empty when none applies.
std::string stateDirFor(const std::string& option, const Environment& environment,
                        const std::string& systemFolder);

// --state-dir as given, a part of the options of the commands that take it.
struct StateDirGiven {
    std::optional<std::string> stateDir;
};
const OptionFields<StateDirGiven>& stateDirField();

// The state folder: --state-dir, else the defaults above.
std::string stateDirFrom(const StateDirGiven& given);
