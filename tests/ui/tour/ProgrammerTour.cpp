// The programmer's part of the tour: live values, the option list, reading a
// parameter, writing one and reading it back, a refused value, the about box.
#include "Tour.h"
#include "WindowDriver.h"

#include "resource.h"

using namespace windriver;

namespace {
// Reads the whole log again on each call, so it can be polled while the supply is still appending.
// Records the supply sent are passed over, and is() also wants the bytes after the given ones to
// be zero, so a longer write with the same beginning does not count.
bool written(const std::string& wireLog, std::initializer_list<unsigned char> report) {
    for (const WireRecord& r : readWireLog(wireLog))
        if (r.toDevice && r.is(report))
            return true;
    return false;
}

// Chooses the option and waits for the supply's reply to fill the value field.
bool readOption(Tour& tour, HWND dialog, const std::string& name) {
    const int position = comboFind(dialog, IDC_OPTION_LIST, name);
    // Besides -1 for an unknown name this turns down position 0, so an option has to stand at
    // position 1 or later to be read.
    if (position <= 0) {
        tour.fail("no option \"" + name + "\"");
        return false;
    }
    chooseComboEntry(dialog, IDC_OPTION_LIST, position);
    // The value field being enabled is taken as the sign that the reply came. The choice has
    // already been handled when this poll starts, so it does not look at the state from before it.
    if (!waitUntil([&] { return itemEnabled(dialog, IDC_OPTION_VALUE); }, 3000)) {
        tour.fail("no reply for \"" + name + "\"");
        return false;
    }
    tour.step("read \"" + name + "\": " + itemText(dialog, IDC_OPTION_VALUE) + " " +
              itemText(dialog, IDC_OPTION_UNIT));
    return true;
}

void showLiveValues(Tour& tour, HWND dialog) {
    // Any caption other than this placeholder ends the wait. It shares the beginning "Zephra ver:"
    // with the later captions, which is why programmerTour can find the window before a report has
    // come.
    if (!waitUntil([&] { return windowText(dialog) != "Zephra ver: --"; }, 5000)) {
        tour.fail("no status report arrived");
        return;
    }
    Sleep(1200); // a second report, so the picture shows values that move
    tour.step(
        windowText(dialog) + ": in " + itemText(dialog, IDC_VOLTAGE_IN) + " V, ignition " +
        itemText(dialog, IDC_IGNITION) + " V, 3.3 V rail " + itemText(dialog, IDC_VOLTAGE_3V) +
        " V, 5 V rail " + itemText(dialog, IDC_VOLTAGE_5V) + " V, 12 V rail " +
        itemText(dialog, IDC_VOLTAGE_12V) + " V, " + itemText(dialog, IDC_TEMPERATURE) + " C");
    tour.screenshot("programmer-01-live-values");
}

void showOptionList(Tour& tour, HWND dialog) {
    showComboList(dialog, IDC_OPTION_LIST, true);
    Sleep(300);
    tour.step("the option list has " + std::to_string(comboCount(dialog, IDC_OPTION_LIST)) +
              " entries");
    tour.screenshot("programmer-02-option-list");
    showComboList(dialog, IDC_OPTION_LIST, false);
}

void readAndWriteParameter(Tour& tour, HWND dialog) {
    if (!readOption(tour, dialog, "Off-delay MODE 3"))
        return;
    tour.screenshot("programmer-03-read-parameter");

    // 00:30:00 is 1800 seconds, 0x0708, and the write awaited below ends in those two bytes, high
    // byte first: 07 08.
    setItemText(dialog, IDC_OPTION_VALUE, "00:30:00");
    clickButton(dialog, IDC_SEND);
    // The click is only posted, so the write may come well after clickButton returns; the wire log
    // is polled for it.
    if (!waitUntil(
            [&] {
                return written(tour.wireLog(), {0xA4, 0xA0, 0x2C, 0x02, 0x07, 0x08});
            },
            3000)) {
        tour.fail("the write of 00:30:00 did not reach the supply");
        return;
    }
    tour.step("wrote 00:30:00: A4 A0 2C 02 07 08 on the wire");
    // Going to another option and back has the field filled from a new reply, so the picture shows
    // what the supply returned and not the text typed above. The results can be dropped because
    // readOption reports its own failures.
    readOption(tour, dialog, "Hard-off MODE 3");
    readOption(tour, dialog, "Off-delay MODE 3");
    tour.screenshot("programmer-04-written-parameter");
}

void refuseValue(Tour& tour, HWND dialog, DWORD processId) {
    if (!readOption(tour, dialog, "Maximum temperature"))
        return;
    setItemText(dialog, IDC_OPTION_VALUE, "hot");
    clickButton(dialog, IDC_SEND);
    HWND box = findMessageBox(processId, "Invalid or too big value!", 3000);
    if (box == nullptr) {
        tour.fail("the value \"hot\" was not refused");
        return;
    }
    tour.step("\"hot\" refused: Invalid or too big value!");
    tour.screenshot("programmer-05-refused-value");
    pressOk(box);
    // The box has to be gone before the next part uses the dialog. The result is not checked: a
    // box that stays open costs three seconds and is not counted as a failure here.
    waitUntil([&] { return !IsWindow(box); }, 3000);
}

void showAbout(Tour& tour, HWND dialog, DWORD processId) {
    postSystemCommand(dialog, IDM_ABOUTBOX);
    HWND about = findDialog(processId, "About Zephra", 3000);
    if (about == nullptr) {
        tour.fail("the about box did not open");
        return;
    }
    tour.step("about box open from the system menu");
    tour.screenshot("programmer-06-about");
    pressOk(about);
    waitUntil([&] { return !IsWindow(about); }, 3000);
}
} // namespace

// Only a program that does not start or shows no window ends the tour early. A failure inside one
// of the parts is recorded in the Tour and the next part still runs. On each way out the
// destructor of demo ends a program that is still running, including one that ignored the close
// request.
void programmerTour(Tour& tour) {
    Program demo;
    std::map<std::string, std::string> environment;
    if (!tour.wireLog().empty())
        environment["ZEPHRA_SIM_WIRELOG"] = tour.wireLog();
    tour.step("starting the programmer on the simulated supply");
    if (!demo.start(besideThisProgram(ZEPHRA_DEMO_RELATIVE_PATH), environment)) {
        tour.fail("ZephraDemo.exe did not start");
        return;
    }
    HWND dialog = findDialog(demo.processId(), "Zephra ver:", 20000);
    if (dialog == nullptr) {
        tour.fail("the programmer's window did not appear");
        return;
    }
    showLiveValues(tour, dialog);
    showOptionList(tour, dialog);
    readAndWriteParameter(tour, dialog);
    refuseValue(tour, dialog, demo.processId());
    showAbout(tour, dialog, demo.processId());

    postClose(dialog);
    if (!demo.waitForExit(5000))
        tour.fail("the programmer did not end when closed");
    else
        tour.step("programmer closed");
}
