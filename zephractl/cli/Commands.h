#pragma once

#include "Cli.h"

#include <string>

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
int runPeriods(Invocation& invocation);

// A usage error of the named command: the message and where help is.
int commandUsageError(Invocation& invocation, const char* commandName, const std::string& message);
