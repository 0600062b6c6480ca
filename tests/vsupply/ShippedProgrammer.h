#pragma once

#include "VSupplyFixture.h"
#include "WindowDriver.h"

#include <vector>

// The shipped Zephra.exe started against the virtual supply; closed, or
// ended, when the object goes.
class ShippedProgrammer {
public:
    ShippedProgrammer() = default;
    ~ShippedProgrammer();
    ShippedProgrammer(const ShippedProgrammer&) = delete;
    ShippedProgrammer& operator=(const ShippedProgrammer&) = delete;

    bool start();
    HWND waitForMainWindow(int timeoutMs = 20000);
    bool waitForCaption(const std::string& caption, int timeoutMs = 5000) const;
    DWORD processId() const { return program.processId(); }

    windriver::Program program;
    HWND dialog = nullptr;
};

// The virtual supply's wire log in the window driver's terms.
std::vector<windriver::WireRecord> supplyWire();
// Whether the program wrote this report (the rest zero) within timeoutMs.
bool waitForWritten(std::initializer_list<unsigned char> report, int timeoutMs = 3000);
