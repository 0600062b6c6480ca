#pragma once

#include "Cli.h"

#include <string>

// --state-dir DIR, as the commands that keep state take it (serve, passwd).
#ifdef _WIN32
inline constexpr OptionSpec stateDirOption = {
    "--state-dir", "DIR", "where serve keeps its state (default: %LOCALAPPDATA%\\Zephra)"};
#else
inline constexpr OptionSpec stateDirOption = {
    "--state-dir", "DIR",
    "where serve keeps its state, the password too (default: $STATE_DIRECTORY, "
    "$XDG_STATE_HOME/zephra or ~/.local/state/zephra)"};
#endif

// The state folder of the invocation: --state-dir, else the defaults of
// StateDirectory.h; empty when none applies.
std::string stateDirFrom(const Invocation& invocation);
