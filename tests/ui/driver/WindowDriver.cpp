/*
 * Lets tests operate a program through its windows, using window messages and process handles.
 * Program owns the child process; the find functions poll for its dialogs by process ID, and the
 * item and combo helpers then read or change their controls. Actions are either sent, so that the
 * handler has finished on return, or posted, so that the caller goes on while a modal box is open.
 * The wire log functions parse a text file of reports into records that tests can match.
 */
#include "WindowDriver.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace windriver {

// The condition is tested before the clock, so a zero timeout still gives it one try, and it gets
// a last try after the final sleep. The calling thread handles no window messages while it waits.
bool waitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(static_cast<DWORD>(pollMs));
    }
}

namespace {
// The environment block of this process with the additions put in place of
// any variables of the same names.
std::vector<char> environmentWith(const std::map<std::string, std::string>& additions) {
    std::vector<char> block;
    char* current = GetEnvironmentStringsA();
    for (const char* entry = current; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string text = entry;
        // The search starts at index 1 because Windows keeps entries such as "=C:=C:\dir", whose
        // names begin with an equals sign.
        const std::string name = text.substr(0, text.find('=', 1));
        if (additions.count(name) != 0)
            continue;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back('\0');
    }
    FreeEnvironmentStringsA(current);
    for (const auto& [name, value] : additions) {
        const std::string text = name + "=" + value;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back('\0');
    }
    // An empty string ends the block; without this second null, CreateProcess would read on past
    // the last variable.
    block.push_back('\0');
    return block;
}

// Accepts both separators: "C:\a\b.exe" gives "C:\a", and a bare file name gives ".".
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

// Ends a child that is still running, so a failed test leaves no process behind. This comes before
// the handles are closed because terminate() needs the process handle.
Program::~Program() {
    if (running())
        terminate();
    if (info_.hProcess != nullptr)
        CloseHandle(info_.hProcess);
    if (info_.hThread != nullptr)
        CloseHandle(info_.hThread);
}

bool Program::start(const std::string& path,
                    const std::map<std::string, std::string>& environment) {
    std::vector<char> block = environmentWith(environment);
    // The quotes keep a path with spaces together as one argument. CreateProcess takes a writable
    // command line, hence the non-const string.
    std::string commandLine = "\"" + path + "\"";
    const std::string directory = directoryOf(path);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The environment block is in ANSI, which matches creation flags without
    // CREATE_UNICODE_ENVIRONMENT. The child starts in its own directory, not in that of the tests.
    return CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                          block.data(), directory.c_str(), &startup, &info_) != FALSE;
}

bool Program::running() const {
    // A zero timeout only polls: the process handle stays unsignaled until the process ends.
    return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

bool Program::waitForExit(int timeoutMs) {
    return info_.hProcess != nullptr &&
           WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

// Gives STILL_ACTIVE (259) both for a running process and for one that never started, so call
// waitForExit() first.
DWORD Program::exitCode() const {
    DWORD code = STILL_ACTIVE;
    if (info_.hProcess != nullptr)
        GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

void Program::terminate() {
    if (info_.hProcess == nullptr)
        return;
    TerminateProcess(info_.hProcess, 255);
    // TerminateProcess returns before the process is gone, so wait for the end, at most 5 seconds.
    WaitForSingleObject(info_.hProcess, 5000);
}

int threadsOfThisProcess() {
    // A thread snapshot spans the whole system whatever process ID is passed, so the loop filters
    // by owner.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    CloseHandle(snapshot);
    return count;
}

std::string besideThisProgram(const std::string& relative) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return directoryOf(path) + "\\" + relative;
}

// The process ID and a counter make the name unique: stem "wire" in process 1234 gives
// "wire-1234-1.log" on the first call. A leftover of the same name is deleted, and the file itself
// is not created here.
std::string temporaryFile(const std::string& stem) {
    char directory[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, directory);
    static int counter = 0;
    char name[64];
    std::snprintf(name, sizeof name, "%s-%lu-%d.log", stem.c_str(), GetCurrentProcessId(),
                  ++counter);
    const std::string path = std::string(directory) + name;
    DeleteFileA(path.c_str());
    return path;
}

namespace {
std::vector<HWND> visibleDialogsOf(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char className[32] = {};
            GetClassNameA(window, className, sizeof className);
            // "#32770" is the system's window class for dialogs, which message boxes use too.
            if (owner == s->processId && IsWindowVisible(window) &&
                std::string(className) == "#32770")
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Looks at direct children and needs the exact text; in a message box the message is such a child,
// a static control.
bool showsText(HWND dialog, const std::string& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (windowText(child) == text)
            return true;
    }
    return false;
}

HWND messageBoxOf(DWORD processId, const std::string& text) {
    for (HWND dialog : visibleDialogsOf(processId)) {
        if (showsText(dialog, text))
            return dialog;
    }
    return nullptr;
}
} // namespace

HWND findDialog(DWORD processId, const std::string& captionPrefix, int timeoutMs) {
    HWND result = nullptr;
    waitUntil(
        [&] {
            for (HWND dialog : visibleDialogsOf(processId)) {
                // Searching backwards from position 0 can match only at the start, so this tests
                // for a prefix.
                if (windowText(dialog).rfind(captionPrefix, 0) == 0) {
                    result = dialog;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return result;
}

HWND findMessageBox(DWORD processId, const std::string& text, int timeoutMs) {
    HWND result = nullptr;
    // The assignment inside the condition keeps the handle that ended the wait; on timeout it
    // leaves nullptr.
    waitUntil([&] { return (result = messageBoxOf(processId, text)) != nullptr; }, timeoutMs);
    return result;
}

bool hasMessageBox(DWORD processId, const std::string& text) {
    return messageBoxOf(processId, text) != nullptr;
}

std::string windowText(HWND window) {
    char text[1024] = {};
    // WM_GETTEXT is sent directly because GetWindowText can't read a control in another process.
    // The buffer cuts the text at 1023 characters.
    const auto n = SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string itemText(HWND dialog, int id) {
    return windowText(GetDlgItem(dialog, id));
}

bool itemEnabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

void setItemText(HWND dialog, int id, const std::string& text) {
    SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

RECT itemRectInClient(HWND dialog, int id) {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    // Treats the rectangle as its two corner points and maps both from screen to client
    // coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int comboCount(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0));
}

int comboSelection(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

std::string comboText(HWND dialog, int id, int position) {
    // Asked for in UTF-16: Wine hands a list text to another process as
    // UTF-16 even when it was asked for in ANSI.
    wchar_t wide[512] = {};
    const auto n = SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(position),
                                       reinterpret_cast<LPARAM>(wide));
    // Covers CB_ERR (-1) for a position outside the list as well as an entry without text.
    if (n <= 0)
        return {};
    char text[1024] = {};
    const int length = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), text, sizeof text,
                                           nullptr, nullptr);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Compares the full text with case, unlike CB_FINDSTRINGEXACT. The first of equal entries wins,
// and -1 means none matched.
int comboFind(HWND dialog, int id, const std::string& text) {
    const int count = comboCount(dialog, id);
    for (int position = 0; position < count; ++position) {
        if (comboText(dialog, id, position) == text)
            return position;
    }
    return -1;
}

void chooseComboEntry(HWND dialog, int id, int position) {
    HWND combo = GetDlgItem(dialog, id);
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    // CB_SETCURSEL does not notify the parent, so the change is announced by hand. Both messages
    // are sent, so the dialog has handled the choice on return.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

void showComboList(HWND dialog, int id, bool show) {
    SendDlgItemMessageA(dialog, id, CB_SHOWDROPDOWN, show ? TRUE : FALSE, 0);
}

// Posted, so it returns at once even if the handler opens a modal box.
void clickButton(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Returns after the handler has finished; a handler that opens a modal box would hold up the
// caller until the box closes.
void clickButtonAndWait(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void setCheckByClick(HWND dialog, int id, bool checked) {
    // BM_CLICK toggles the box and notifies the dialog, which BM_SETCHECK would not do, so click
    // only when the state differs.
    if (isChecked(dialog, id) != checked)
        SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0);
}

bool isChecked(HWND dialog, int id) {
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void pressOk(HWND box) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

void postClose(HWND window) {
    PostMessageA(window, WM_CLOSE, 0, 0);
}

void postSystemCommand(HWND window, WPARAM command) {
    PostMessageA(window, WM_SYSCOMMAND, command, 0);
}

bool WireRecord::startsWith(std::initializer_list<unsigned char> front) const {
    // The size test must come first, since std::equal reads as many bytes as front holds.
    return bytes.size() >= front.size() && std::equal(front.begin(), front.end(), bytes.begin());
}

// Allows zero padding and nothing else: {A4, A1} matches A4 A1 00 00 but not A4 A1 2C 00.
bool WireRecord::is(std::initializer_list<unsigned char> front) const {
    return startsWith(front) && std::all_of(bytes.begin() + static_cast<long>(front.size()),
                                            bytes.end(), [](unsigned char b) { return b == 0; });
}

// Turns lines such as "> A4 A1" into records, where '>' marks a report to the device and '<' one
// from it. Other lines are skipped, and a file that can't be opened gives an empty list.
std::vector<WireRecord> readWireLog(const std::string& path) {
    std::vector<WireRecord> records;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    // Only whole lines: the program may be writing the last one right now.
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (line.empty() || (line[0] != '>' && line[0] != '<'))
            continue;
        WireRecord record;
        record.toDevice = line[0] == '>';
        std::istringstream bytes(line.substr(1));
        unsigned value = 0;
        // Stops at the end of the line or at the first token that is not a hex number.
        while (bytes >> std::hex >> value)
            record.bytes.push_back(static_cast<unsigned char>(value));
        records.push_back(std::move(record));
    }
    return records;
}

// Matches by prefix, so {A4, A0} counts writes whatever option and value follow.
int countWritten(const std::vector<WireRecord>& log, std::initializer_list<unsigned char> front) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const WireRecord& r) {
        return r.toDevice && r.startsWith(front);
    }));
}

} // namespace windriver
