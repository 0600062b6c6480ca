#pragma once

#include <map>
#include <string>

// Where `zephractl serve` keeps what it learnt, so that it survives a restart.

// Environment variables by name; a variable not in the map is unset.
using Environment = std::map<std::string, std::string>;

// The variables stateDirectory() reads, as this process has them.
Environment processEnvironment();

enum class PathStyle { posix, windows };
#ifdef _WIN32
constexpr PathStyle nativePathStyle = PathStyle::windows;
#else
constexpr PathStyle nativePathStyle = PathStyle::posix;
#endif

// The state folder: option (--state-dir) when given; else on POSIX the first
// of the paths in $STATE_DIRECTORY (systemd's StateDirectory=), else
// $XDG_STATE_HOME/zephra, else $HOME/.local/state/zephra; on Windows
// %LOCALAPPDATA%\Zephra. An empty variable counts as unset, and so does a
// relative path in one (XDG's rule). Empty when none applies.
std::string stateDirectory(const std::string& option, const Environment& environment,
                           PathStyle style = nativePathStyle);

// Creates the folder (and its parents) if needed and proves it writable with
// a probe file written, synced and removed. False with error saying which
// folder and why ("cannot write the state folder '/x': Permission denied").
bool prepareStateDirectory(const std::string& path, std::string& error);
