/*
 * Starts the shipped program, finds its window by caption, closes it again when the object goes,
 * and searches the virtual supply's wire log. start has to come first, then waitForMainWindow, as
 * waitForCaption reads the dialog it stores.
 */
#include "ShippedProgrammer.h"

using namespace windriver;

ShippedProgrammer::~ShippedProgrammer() {
    if (!program.running())
        return;
    if (dialog != nullptr && IsWindow(dialog))
        postClose(dialog);
    if (!program.waitForExit(5000))
        program.terminate();
}

bool ShippedProgrammer::start() {
    return program.start(shippedProgrammer(), {});
}

HWND ShippedProgrammer::waitForMainWindow(int timeoutMs) {
    dialog = findDialog(program.processId(), "Zephra ver:", timeoutMs);
    return dialog;
}

bool ShippedProgrammer::waitForCaption(const std::string& caption, int timeoutMs) const {
    return waitUntil([&] { return windowText(dialog) == caption; }, timeoutMs);
}

std::vector<WireRecord> supplyWire() {
    std::vector<WireRecord> log;
    for (const SimWireRecord& record : virtualSupply().wireLog())
        log.push_back({record.toDevice, record.bytes});
    return log;
}

bool waitForWritten(std::initializer_list<unsigned char> report, int timeoutMs) {
    return waitUntil(
        [&] {
            // The whole log is read anew on each poll, so a report written before the call counts
            // too.
            for (const WireRecord& r : supplyWire())
                if (r.toDevice && r.is(report))
                    return true;
            return false;
        },
        timeoutMs);
}
