#pragma once

// Drives a running Windows program from outside, as a user would: finds its
// windows, reads and sets control texts, chooses list entries and clicks
// buttons through window messages. Used by the GUI tests and by the tour that
// scripts/run takes the programs through.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace windriver {

// Polls done() every pollMs until it is true or timeoutMs have passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 20);

// A program started for driving, with additions to the environment. It is
// ended, if still running, when the object goes.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool start(const std::string& path, const std::map<std::string, std::string>& environment);
    DWORD processId() const { return info_.dwProcessId; }
    bool running() const;
    bool waitForExit(int timeoutMs);
    DWORD exitCode() const;
    void terminate();

private:
    PROCESS_INFORMATION info_{};
};

// A program next to this one: `relative` is taken from the directory of the
// running executable.
std::string besideThisProgram(const std::string& relative);
// A fresh file name in the temporary directory.
std::string temporaryFile(const std::string& stem);
// The number of threads of this process.
int threadsOfThisProcess();

// The process's visible top-level dialog (class #32770) whose caption begins
// with captionPrefix; null when none appears within timeoutMs.
HWND findDialog(DWORD processId, const std::string& captionPrefix, int timeoutMs);
// The process's message box (or any dialog) that shows text in a control.
HWND findMessageBox(DWORD processId, const std::string& text, int timeoutMs);
// True when the process has a visible dialog showing text.
bool hasMessageBox(DWORD processId, const std::string& text);

std::string windowText(HWND window);
std::string itemText(HWND dialog, int id);
bool itemEnabled(HWND dialog, int id);
void setItemText(HWND dialog, int id, const std::string& text);
RECT itemRectInClient(HWND dialog, int id);

int comboCount(HWND dialog, int id);
int comboSelection(HWND dialog, int id);
std::string comboText(HWND dialog, int id, int position);
// Position of the entry with this exact text, or -1.
int comboFind(HWND dialog, int id, const std::string& text);
// Chooses an entry as a user does: selection, then the selection-change
// notification. Returns once the program has handled it.
void chooseComboEntry(HWND dialog, int id, int position);
void showComboList(HWND dialog, int id, bool show);

// A button click as its notification. Posted: returns at once, so that a
// message box it opens does not hold the driver up.
void clickButton(HWND dialog, int id);
// The same, returning once the program has handled it.
void clickButtonAndWait(HWND dialog, int id);
// Sets a check box as a click does: toggled and notified in one go, so the
// program never sees the one without the other. Returns once it is handled.
void setCheckByClick(HWND dialog, int id, bool checked);
bool isChecked(HWND dialog, int id);
// OK on a message box or dialog.
void pressOk(HWND box);
void postClose(HWND window);
void postSystemCommand(HWND window, WPARAM command);

// The simulated supply's wire log: one line per report, "> " for what the
// program wrote, "< " for what the supply sent, bytes in hexadecimal.
struct WireRecord {
    bool toDevice = false;
    std::vector<unsigned char> bytes;

    // True when the report begins with these bytes and the rest is zero.
    bool is(std::initializer_list<unsigned char> front) const;
    bool startsWith(std::initializer_list<unsigned char> front) const;
};
std::vector<WireRecord> readWireLog(const std::string& path);
// How many records written by the program begin with these bytes.
int countWritten(const std::vector<WireRecord>& log, std::initializer_list<unsigned char> front);

} // namespace windriver
