/*
 * Runs the demo program as a separate process and lets a test follow it through its window and its
 * wire log, which is read afresh on each query.
 */
#include "DemoProgram.h"

#include "resource.h"

using namespace windriver;

DemoProgram::DemoProgram(Environment environment)
    : wireLogPath(temporaryFile("zephra-wire")), environment_(std::move(environment)) {
    // Set after the caller's entries are in place, so it replaces a path given there and wire()
    // reads the file named to this run.
    environment_["ZEPHRA_SIM_WIRELOG"] = wireLogPath;
}

DemoProgram::~DemoProgram() {
    if (program.running()) {
        if (dialog != nullptr && IsWindow(dialog))
            postClose(dialog);
        if (!program.waitForExit(5000))
            program.terminate();
    }
    // Deleted last, since a program still running could hold the file open.
    DeleteFileA(wireLogPath.c_str());
}

bool DemoProgram::start() {
    return program.start(besideThisProgram(ZEPHRA_DEMO_RELATIVE_PATH), environment_);
}

HWND DemoProgram::waitForMainWindow(int timeoutMs) {
    dialog = findDialog(program.processId(), "Zephra ver:", timeoutMs);
    return dialog;
}

bool DemoProgram::waitForCaption(const std::string& caption, int timeoutMs) const {
    // Needs waitForMainWindow to have run, as that stores the handle polled here.
    return waitUntil([&] { return windowText(dialog) == caption; }, timeoutMs);
}

std::vector<WireRecord> DemoProgram::wire() const {
    return readWireLog(wireLogPath);
}

WireRecord DemoProgram::lastSent(unsigned char kind) const {
    const std::vector<WireRecord> log = wire();
    // Searched from the back, so the first match is the newest.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (!it->toDevice && !it->bytes.empty() && it->bytes[0] == kind)
            return *it;
    }
    return {};
}

int DemoProgram::written(std::initializer_list<unsigned char> front) const {
    return countWritten(wire(), front);
}

int optionPosition(HWND dialog, const std::string& name) {
    return comboFind(dialog, IDC_OPTION_LIST, name);
}
