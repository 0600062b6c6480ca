#pragma once

// What the package tests look at on the Windows side: folders and files,
// shortcuts, the registry, version resources, and programs with their windows.
#include <windows.h>

#include "TrayProbe.h" // findWindow

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

std::string environmentText(const char* name);
// A shell folder of the current user (CSIDL_...), without a trailing backslash.
std::string shellFolder(int csidl);
std::string joinPath(const std::string& folder, const std::string& name);
// The path in double quotes, as a command line needs a path with blanks.
std::string quoted(const std::string& path);

bool pathExists(const std::string& path);
// Names of the files (not folders) in a folder, sorted.
std::vector<std::string> filesIn(const std::string& folder);
std::optional<std::string> fileContents(const std::string& path);
uint64_t totalFileSize(const std::string& folder);
// Paths under a folder, at any depth, whose last part contains the text
// (letter case ignored).
std::vector<std::string> pathsNamed(const std::string& folder, const std::string& part);

struct ShortcutInfo {
    std::string target;
    std::string arguments;
    std::string workingDirectory;
};
std::optional<ShortcutInfo> readShortcut(const std::string& path);

std::optional<std::string> registryText(HKEY root, const std::string& key, const char* name);
std::optional<DWORD> registryNumber(HKEY root, const std::string& key, const char* name);
bool registryKeyExists(HKEY root, const std::string& key);
// Every value of a key as "name=value" lines, sorted; empty when the key is missing.
std::vector<std::string> registryValues(HKEY root, const std::string& key);
// Keys under root, at any depth, whose name contains the text (letter case ignored).
std::vector<std::string> registryKeysNamed(HKEY root, const std::string& part);

// The fixed file version of a version resource as "a.b.c.d"; empty without one.
std::string fileVersion(const std::string& path);
std::optional<SIZE> bitmapSize(const std::string& path);
// The corner bitmap a skin file names on its second line ("label=file").
std::string cornerBitmapOf(const std::string& skinFile);

// A child control of the window that shows exactly this text.
HWND findChildWithText(HWND parent, const char* text);
// A top-level window of the process and class with a child showing the text.
HWND findWindowShowing(DWORD processId, const char* className, const char* text);

// A program run by a test: started directly, or adopted by one of its
// windows. Terminated at the end if it is still running then.
class Program {
public:
    Program() = default;
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    static Program start(const std::string& commandLine, const std::string& workingFolder);
    static Program owningWindow(HWND window);

    bool running() const;
    DWORD id() const { return m_id; }
    // Waits for a window of this program; null when none came in time.
    HWND waitForWindow(const char* className, const char* title, DWORD milliseconds) const;
    // Exit code once the program has ended within the time, else nothing.
    std::optional<DWORD> waitForEnd(DWORD milliseconds) const;

private:
    HANDLE m_process = nullptr;
    DWORD m_id = 0;
};

// Polls a condition every 50 ms until it holds or the time is up.
template <typename Condition> bool waitUntil(Condition condition, DWORD milliseconds) {
    for (DWORD waited = 0;; waited += 50) {
        if (condition())
            return true;
        if (waited >= milliseconds)
            return false;
        ::Sleep(50);
    }
}
