/*
 * Helpers for tests that drive real windows on their own thread. Steps for a modal dialog wait in
 * one slot until a timer, dispatched by the dialog's own message loop, takes them out and runs
 * them. The scratch directory changes the current directory of the whole process, so tests using
 * it must not overlap.
 */
#include "ModalDriver.h"

#include <cstdio>
#include <string>

namespace {
std::function<void()> pendingSteps;

// The timer would repeat, so it is killed before the steps run; steps that pump messages would
// otherwise meet it again.
void CALLBACK runSteps(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    // The slot is emptied before the call, so steps may themselves call whileModal without their
    // new entry being wiped afterwards.
    auto steps = std::move(pendingSteps);
    pendingSteps = nullptr;
    if (steps)
        steps();
}
} // namespace

void whileModal(std::function<void()> steps, UINT delayMs) {
    pendingSteps = std::move(steps);
    ::SetTimer(nullptr, 0, delayMs, &runSteps);
}

void clickButton(HWND dialog, int id) {
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

void pumpMessages(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    while (::GetTickCount() - start < milliseconds) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(5);
    }
}

HWND createHiddenFrame() {
    // Registering the same class name twice in one module fails, so only the first call does it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA frameClass{};
        frameClass.lpfnWndProc = &::DefWindowProcA;
        frameClass.hInstance = ::GetModuleHandleA(nullptr);
        frameClass.lpszClassName = "ZephraTrayTestFrame";
        ::RegisterClassA(&frameClass);
        registered = true;
    }
    return ::CreateWindowExA(0, "ZephraTrayTestFrame", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
}

ScratchDirectory::ScratchDirectory() {
    ::GetCurrentDirectoryA(MAX_PATH, m_previous);
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // The temp path already ends in a backslash, so none is put before the name.
    std::snprintf(m_path, sizeof m_path, "%szephra-tray-%lu-%lu", temp, ::GetCurrentProcessId(),
                  ::GetTickCount());
    ::CreateDirectoryA(m_path, nullptr);
    ::SetCurrentDirectoryA(m_path);
}

// The folder is left first, as Windows does not remove a process's current directory, and emptied
// next, as RemoveDirectoryA takes only an empty one. Skipping directories also passes over the "."
// and ".." entries.
ScratchDirectory::~ScratchDirectory() {
    ::SetCurrentDirectoryA(m_previous);
    WIN32_FIND_DATAA found;
    const std::string pattern = std::string(m_path) + "\\*";
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileA((std::string(m_path) + "\\" + found.cFileName).c_str());
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(m_path);
}

// The name is relative, so the file lands in the scratch folder only while that is still the
// current directory. If it can't be opened, nothing is written and the test isn't told.
void ScratchDirectory::write(const char* name, const char* content) const {
    FILE* file = std::fopen(name, "w");
    if (file == nullptr)
        return;
    std::fputs(content, file);
    std::fclose(file);
}
