#pragma once

#include "GlobalOptions.h"

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// Where a command writes and reads. main() wires the process's streams;
// tests wire string streams.
struct CliIo {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool inIsTerminal = false;
};

struct Invocation {
    CliIo& io;
    GlobalOptions global;
    std::vector<std::string> arguments;         // the command's positional arguments
    std::map<std::string, std::string> options; // the command's own options given ("" when flag)
    // Every value of each option in the order given, for options that may repeat.
    std::map<std::string, std::vector<std::string>> repeated;

    bool has(const std::string& option) const { return options.count(option) != 0; }
    const std::string& option(const std::string& name) const { return options.at(name); }
};

struct OptionSpec {
    const char* name;      // with its dashes: "--json"
    const char* valueName; // null for a flag
    const char* help;
};

struct Command {
    const char* name;
    const char* arguments; // synopsis of the positional arguments
    const char* summary;
    const char* description; // more lines for --help; may be empty
    std::vector<OptionSpec> options;
    int (*run)(Invocation&);
    // Its arguments may hold a secret (a password typed where it does not
    // belong): no error of the command line repeats any of them.
    bool quietArguments = false;
};

// Every command, in the order --help lists them. A new command is one entry.
const std::vector<Command>& commandTable();

// Runs one command line (without the program name) and returns the exit code.
int runCli(const std::vector<std::string>& arguments, CliIo& io);
