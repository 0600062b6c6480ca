#pragma once

// The tour that scripts/run takes the demo programs through on a display of
// its own. It talks to the script on standard output, one line each:
//   step <text>          what the tour is doing, for the script to print;
//   screenshot <name>    the screen is ready for a picture: the script saves
//                        it as <name>.png and answers with one line on
//                        standard input, after which the tour goes on.
#include <string>

class Tour {
public:
    // wireLog: where the simulated supply writes its wire log (may be empty).
    explicit Tour(std::string wireLog) : wireLog_(std::move(wireLog)) {}

    void step(const std::string& text);
    void screenshot(const std::string& name);
    // A failure of the tour: reported as a step; makes the tour's exit code 1.
    void fail(const std::string& text);

    const std::string& wireLog() const { return wireLog_; }
    bool failed() const { return failed_; }

private:
    std::string wireLog_;
    bool failed_ = false;
};

// The parts of the tour, each on its program; run in this order by main.
void programmerTour(Tour& tour);
