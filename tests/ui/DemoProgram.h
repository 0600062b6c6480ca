#pragma once

#include "WindowDriver.h"

#include <map>
#include <string>
#include <vector>

// The demo programmer (on the simulated supply) started for one test, with
// its wire log in a file of its own. Closed, or ended, when the object goes.
class DemoProgram {
public:
    using Environment = std::map<std::string, std::string>;

    explicit DemoProgram(Environment environment = {});
    ~DemoProgram();
    DemoProgram(const DemoProgram&) = delete;
    DemoProgram& operator=(const DemoProgram&) = delete;

    bool start();
    // The main window once it is shown; null when it does not appear.
    HWND waitForMainWindow(int timeoutMs = 20000);
    // Waits for the caption that the first status report sets.
    bool waitForCaption(const std::string& caption, int timeoutMs = 5000) const;

    std::vector<windriver::WireRecord> wire() const;
    // The newest report of this kind that the supply sent, or an empty one.
    windriver::WireRecord lastSent(unsigned char kind) const;
    int written(std::initializer_list<unsigned char> front) const;

    DWORD processId() const { return program.processId(); }

    windriver::Program program;
    std::string wireLogPath;
    HWND dialog = nullptr;

private:
    Environment environment_;
};

// The option list position of the entry with this name; -1 if none.
int optionPosition(HWND dialog, const std::string& name);
