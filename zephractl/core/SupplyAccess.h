#pragma once

#include "Cli.h"
#include "HIDSupplies.h"
#include "SupplySession.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The supplies present. The discovery code's diagnostics, which it prints to
// standard output, go to standard error instead, so that standard output
// carries only results.
std::vector<SupplyInfo> discoverSupplies();
// Opens the supply at path as openSupply does, the diagnostics likewise on
// standard error.
std::unique_ptr<HIDPort> openSupplyPort(const std::string& path, std::string& error,
                                        const HIDDeviceTiming& pacing = replyPacing);

// Exit code for an outcome other than ok, after writing what happened to err.
int reportOutcome(Outcome outcome, std::ostream& err, const std::string& what);

// Finds the supply that the options name (or the only one), opens it and
// starts a session, so the firmware's scale set is in force. On failure the
// reason is written to err, exitCode set and null returned.
std::unique_ptr<SupplySession> openSession(const GlobalOptions& options, std::ostream& err,
                                           int& exitCode, SupplyInfo* opened = nullptr);

// Opens and starts a session on one supply found by discoverSupplies.
std::unique_ptr<SupplySession> openSessionOn(const SupplyInfo& supply, const GlobalOptions& options,
                                             std::ostream& err, int& exitCode);
