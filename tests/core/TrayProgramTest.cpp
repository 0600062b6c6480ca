// ZephraTray.exe itself, the demo build on the simulated supply, run as its
// own process and driven from outside through window messages.
#include "TrayProbe.h"
#include "ZephraTrayRes.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <optional>
#include <string>

namespace {

constexpr char settingsRoot[] = "Software\\Quellbright\\ZephraTray";
constexpr char settingsKey[] = "Software\\Quellbright\\ZephraTray\\ZephraTray";

std::string demoFolder() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    folder.erase(folder.find_last_of('\\') + 1);
    return folder + "..\\..\\demo\\";
}

std::optional<int> storedSetting(const char* name) {
    return storedTraySetting(settingsKey, name);
}

// One running ZephraTray.exe.
class TrayProgram {
public:
    explicit TrayProgram(const char* supplies) {
        ::SetEnvironmentVariableA("ZEPHRA_SIM_SUPPLIES", supplies);
        const std::string folder = demoFolder();
        std::string command = "\"" + folder + "ZephraTray.exe\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        m_started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     folder.c_str(), &startup, &m_process) != FALSE;
        ::SetEnvironmentVariableA("ZEPHRA_SIM_SUPPLIES", nullptr);
        if (!m_started)
            return;
        ::WaitForInputIdle(m_process.hProcess, 10000);
        // Up once its icon is in the area and its popup is shown, the last
        // steps of its start-up.
        for (int i = 0; i < 200 && !up(); ++i) {
            m_main = find("#32770", "ZephraTray");
            ::Sleep(50);
        }
    }
    ~TrayProgram() {
        if (!m_started)
            return;
        if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            ::TerminateProcess(m_process.hProcess, 1);
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }

    bool up() const {
        HWND popup = find("#32770", "ZephraTitle");
        return m_main != nullptr && trayHasIcon(m_main) && popup != nullptr &&
               ::IsWindowVisible(popup);
    }
    HWND find(const char* className, const char* title) const {
        return findWindow(m_process.dwProcessId, className, title);
    }
    // Exit code once the program has ended within the time, else nothing.
    std::optional<DWORD> waitForEnd(DWORD milliseconds) const {
        if (::WaitForSingleObject(m_process.hProcess, milliseconds) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    bool m_started = false;
    PROCESS_INFORMATION m_process{};
    HWND m_main = nullptr;
};

class TrayProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, settingsRoot);
        // The pointer away from the corner where popups dock: hovering reveals them.
        ::SetCursorPos(::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2);
    }
    void TearDown() override { ::RegDeleteTreeA(HKEY_CURRENT_USER, settingsRoot); }
};

} // namespace

TEST_F(TrayProgramTest, RunsHiddenWithItsIconAndPopupAndExitsFromItsMenuCommand) {
    TrayProgram program("0");
    ASSERT_TRUE(program.m_started);
    ASSERT_NE(program.m_main, nullptr);
    EXPECT_TRUE(trayHasIcon(program.m_main));
    EXPECT_FALSE(::IsWindowVisible(program.m_main));
    EXPECT_EQ(::GetWindowLongA(program.m_main, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    HWND popup = program.find("#32770", "ZephraTitle");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(::IsWindowVisible(popup));
    // The hidden frame owns the popup; the main window is not its owner.
    HWND frame = ::GetWindow(popup, GW_OWNER);
    EXPECT_NE(frame, nullptr);
    EXPECT_NE(frame, program.m_main);
    EXPECT_FALSE(::IsWindowVisible(frame));

    // The always-on-top toggle, twice: saved each time, back where it started.
    ::SendMessageA(program.m_main, WM_COMMAND, ID_TRAY_ALWAYSONTOP, 0);
    EXPECT_EQ(storedSetting("AlwaysOnTop"), 0);
    ::SendMessageA(program.m_main, WM_COMMAND, ID_TRAY_ALWAYSONTOP, 0);
    EXPECT_EQ(storedSetting("AlwaysOnTop"), 1);

    // Showing the main window does not work.
    ::ShowWindow(program.m_main, SW_SHOW);
    EXPECT_FALSE(::IsWindowVisible(program.m_main));

    ::PostMessageA(program.m_main, WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_EQ(program.waitForEnd(10000), 0u);
    EXPECT_FALSE(trayHasIcon(program.m_main));
    EXPECT_FALSE(::IsWindow(frame));
}

TEST_F(TrayProgramTest, SecondCopyRunsIndependentlyWithItsOwnIcon) {
    TrayProgram first("1");
    TrayProgram second("1");
    ASSERT_NE(first.m_main, nullptr);
    ASSERT_NE(second.m_main, nullptr);
    EXPECT_NE(first.m_main, second.m_main);
    EXPECT_TRUE(trayHasIcon(first.m_main));
    EXPECT_TRUE(trayHasIcon(second.m_main));
    ::PostMessageA(second.m_main, WM_CLOSE, 0, 0);
    EXPECT_EQ(second.waitForEnd(10000), 0u);
    EXPECT_TRUE(trayHasIcon(first.m_main));
    EXPECT_FALSE(trayHasIcon(second.m_main));
    ::PostMessageA(first.m_main, WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_EQ(first.waitForEnd(10000), 0u);
}

namespace {
bool menuOpen() {
    HWND menu = ::FindWindowA("#32768", nullptr);
    return menu != nullptr && ::IsWindowVisible(menu);
}

void pressKey(WORD key) {
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_KEYBOARD;
    press[0].ki.wVk = press[1].ki.wVk = key;
    press[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, press, sizeof press[0]);
}
} // namespace

TEST_F(TrayProgramTest, StrayEscapeAndEnterAfterTheMenuOrADialogLeaveTheMonitorRunning) {
    TrayProgram program("1");
    ASSERT_TRUE(program.up());
    // Keys meant for some other window reach the hidden main window, which
    // the icon's menu made the foreground window.
    auto strayKeysLeaveItRunning = [&] {
        pressKey(VK_ESCAPE);
        pressKey(VK_RETURN);
        EXPECT_FALSE(program.waitForEnd(1500).has_value()) << "a stray key ended the monitor";
        EXPECT_TRUE(trayHasIcon(program.m_main));
    };
    auto openMenu = [&] {
        ::PostMessageA(program.m_main, WM_USER, ZEPHRA_TRAY_ICON_ID, WM_RBUTTONUP);
        for (int i = 0; i < 100 && !menuOpen(); ++i)
            ::Sleep(50);
        return menuOpen();
    };

    // The menu, dismissed with Escape.
    ASSERT_TRUE(openMenu());
    pressKey(VK_ESCAPE);
    strayKeysLeaveItRunning();

    // "Zephra Properties" from the menu, closed with Escape.
    ASSERT_TRUE(openMenu());
    pressKey(VK_DOWN);
    pressKey(VK_RETURN);
    HWND properties = nullptr;
    for (int i = 0; i < 100 && properties == nullptr; ++i) {
        ::Sleep(50);
        properties = program.find("#32770", "Zephra Properties");
        if (properties != nullptr && !::IsWindowVisible(properties))
            properties = nullptr;
    }
    ASSERT_NE(properties, nullptr);
    pressKey(VK_ESCAPE);
    for (int i = 0; i < 100 && ::IsWindowVisible(properties); ++i)
        ::Sleep(50);
    ASSERT_FALSE(::IsWindowVisible(properties));
    strayKeysLeaveItRunning();

    // "Exit" still ends it.
    ::PostMessageA(program.m_main, WM_COMMAND, ID_TRAY_EXIT, 0);
    EXPECT_EQ(program.waitForEnd(10000), 0u);
}
