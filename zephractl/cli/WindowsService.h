#pragma once

#ifdef _WIN32
#include <functional>
#include <string>

struct CliIo;

// zephractl's Windows service: its name and what the service manager runs.
inline constexpr const wchar_t* serviceName = L"ZephraServe";
inline constexpr const wchar_t* eventSource = L"Zephra";

// Runs serve (with the stored options, its output to io) under the service
// control dispatcher, as the service manager starts it ("service run").
// Reports start pending, running, stop pending and stopped with serve's exit
// code; the stop and pre-shutdown controls stop serve as Ctrl-C does. serve's
// lines go to the Event Log and, with logFile, to that file as well (renamed
// to FILE.1 when it passes 1 MiB). False when not started by the service
// manager (the dispatcher says so at once).
bool runServiceDispatcher(std::function<int(CliIo& io)> serve, const std::string& logFile,
                          std::string& error);
#endif
