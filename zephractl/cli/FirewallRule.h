#pragma once

#include <string>
#include <vector>

// The Windows Firewall rule of zephractl's service: inbound TCP to the ports
// serve listens on beyond this computer (the page, NUT), for zephractl.exe
// alone. Plain data; the service command runs the commands with netsh.

inline constexpr const char* firewallRuleName = "Zephra (zephractl serve)";

struct ServeGiven;

// The ports of serve's options that listen beyond loopback: --listen
// ADDR:PORT (default 127.0.0.1:9790) and --nut [ADDR:]PORT (--nut alone:
// 127.0.0.1:3493).
std::vector<int> portsBeyondLoopback(const ServeGiven& serve);

// netsh's arguments that add the rule for ports and program, and that delete it.
std::vector<std::string> firewallAddArguments(const std::vector<int>& ports,
                                              const std::string& program);
std::vector<std::string> firewallDeleteArguments();
