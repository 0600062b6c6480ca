#pragma once

#include "Cli.h"

#include <sstream>
#include <string>
#include <vector>

// What one run of the command line printed and returned.
struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs zephractl in process, with input as its standard input.
inline CliRun runZephractl(const std::vector<std::string>& arguments, const std::string& input = "",
                           bool terminal = false) {
    std::ostringstream out, err;
    std::istringstream in(input);
    CliIo io{out, err, in, terminal};
    CliRun run;
    run.code = runCli(arguments, io);
    run.out = out.str();
    run.err = err.str();
    return run;
}
