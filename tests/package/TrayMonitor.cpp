#include "TrayMonitor.h"

#include "TrayProbe.h"
#include "ZephraTrayRes.h"

#include <shellapi.h>

namespace {

constexpr char dialogClass[] = "#32770";
constexpr char mainTitle[] = "ZephraTray";
constexpr char popupTitle[] = "ZephraTitle";

} // namespace

std::optional<DWORD> traySetting(const char* name) {
    return registryNumber(HKEY_CURRENT_USER, traySettingsKey, name);
}

void setTraySetting(const char* name, DWORD value) {
    ::RegSetKeyValueA(HKEY_CURRENT_USER, traySettingsKey, name, REG_DWORD, &value, sizeof value);
}

void clearTraySetting(const char* name) {
    ::RegDeleteKeyValueA(HKEY_CURRENT_USER, traySettingsKey, name);
}

TrayMonitor TrayMonitor::startIn(const std::string& folder) {
    TrayMonitor monitor;
    monitor.m_program = Program::start(quoted(joinPath(folder, "ZephraTray.exe")), folder);
    return monitor;
}

TrayMonitor TrayMonitor::startFromShortcut(const std::string& link) {
    TrayMonitor monitor;
    HINSTANCE opened =
        ::ShellExecuteA(nullptr, "open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(opened) <= 32)
        return monitor;
    HWND main = nullptr;
    waitUntil([&] { return (main = findWindow(0, dialogClass, mainTitle)) != nullptr; }, 10000);
    monitor.m_program = Program::owningWindow(main);
    return monitor;
}

bool TrayMonitor::up() const {
    return m_main != nullptr && trayHasIcon(m_main) && m_popup != nullptr &&
           ::IsWindowVisible(m_popup);
}

bool TrayMonitor::waitUntilUp(DWORD milliseconds) {
    return waitUntil(
        [&] {
            m_main = findWindow(m_program.id(), dialogClass, mainTitle);
            m_popup = findWindow(m_program.id(), dialogClass, popupTitle);
            return m_program.id() != 0 && up();
        },
        milliseconds);
}

std::optional<SIZE> TrayMonitor::popupSize() const {
    RECT rect{};
    if (m_popup == nullptr || !::GetWindowRect(m_popup, &rect))
        return std::nullopt;
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

std::optional<DWORD> TrayMonitor::exitFromMenu(DWORD milliseconds) {
    if (m_main == nullptr)
        return std::nullopt;
    ::PostMessageA(m_main, WM_COMMAND, ID_TRAY_EXIT, 0);
    return m_program.waitForEnd(milliseconds);
}
