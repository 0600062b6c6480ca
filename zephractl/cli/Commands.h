#pragma once

#include "Cli.h"

#include <string>
#include <vector>

// The commands' bodies; Commands.cpp puts them in the command table.
int runList(Invocation& invocation);
int runStatus(Invocation& invocation);
int runWatch(Invocation& invocation);
int runGet(Invocation& invocation);
int runSet(Invocation& invocation);
int runBackup(Invocation& invocation);
int runRestore(Invocation& invocation);
int runReset(Invocation& invocation);
int runServe(Invocation& invocation); // zephractl/serve
struct ServeGiven;
// serve with its options read already (the service's); usage errors to the invocation's io.
int runServeWith(Invocation& invocation, const ServeGiven& given);
int runPeriods(Invocation& invocation);
int runService(Invocation& invocation); // Windows: serve under the service manager

// serve's own options, which `service install` takes as well.
const std::vector<OptionSpec>& serveOptionSpecs();
// `service`'s: serve's, and where the service logs besides the Event Log.
const std::vector<OptionSpec>& serviceOptionSpecs();

// A usage error of the named command: the message and where help is.
int commandUsageError(Invocation& invocation, const char* commandName, const std::string& message);
