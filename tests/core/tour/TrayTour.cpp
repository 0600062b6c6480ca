// The tray monitor's part of the tour scripts/run takes the demo through: the
// icon showing the input voltage, the popup, the icon's menu, the appearance
// and properties dialogs, and the end through "Exit". It drives the program
// with real mouse and keyboard input on the icon, as a user does.
#include "Tour.h"
#include "WindowDriver.h"
#include "ZephraTrayRes.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace windriver;

namespace {

// The running tray monitor: its hidden main window and its process.
struct TrayProcess {
    HWND main = nullptr;
    DWORD process = 0;
};

BOOL CALLBACK findMain(HWND hWnd, LPARAM context) {
    char className[16] = {}, title[16] = {};
    GetClassNameA(hWnd, className, sizeof className);
    GetWindowTextA(hWnd, title, sizeof title);
    if (std::string(className) == "#32770" && std::string(title) == "ZephraTray") {
        auto* found = reinterpret_cast<TrayProcess*>(context);
        found->main = hWnd;
        GetWindowThreadProcessId(hWnd, &found->process);
        return FALSE;
    }
    return TRUE;
}

TrayProcess findTray() {
    TrayProcess found;
    EnumWindows(&findMain, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK findPopupOf(HWND hWnd, LPARAM context) {
    auto* search = reinterpret_cast<std::pair<DWORD, HWND>*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(hWnd, &process);
    if (process == search->first && windowText(hWnd) == "ZephraTitle") {
        search->second = hWnd;
        return FALSE;
    }
    return TRUE;
}

HWND findPopup(DWORD process) {
    std::pair<DWORD, HWND> search{process, nullptr};
    EnumWindows(&findPopupOf, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The tray icon on screen: its base image is pale yellow, which nothing else
// in the taskbar's notification area is. The centre of those pixels.
bool findIcon(POINT& centre) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = height - 40; y < height; ++y)
        for (int x = width - 300; x < width; ++x)
            if (GetPixel(screen, x, y) == RGB(255, 255, 204)) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
    ReleaseDC(nullptr, screen);
    if (right < 0)
        return false;
    centre = {(left + right) / 2, (top + bottom) / 2};
    return true;
}

void send(const INPUT& input) {
    INPUT copy = input;
    SendInput(1, &copy, sizeof copy);
    Sleep(30);
}

void mouseAt(POINT where) {
    SetCursorPos(where.x, where.y);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = where.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    move.mi.dy = where.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send(move);
}

void mouseButton(DWORD flags) {
    INPUT button{};
    button.type = INPUT_MOUSE;
    button.mi.dwFlags = flags;
    send(button);
}

void key(WORD virtualKey) {
    INPUT press{};
    press.type = INPUT_KEYBOARD;
    press.ki.wVk = virtualKey;
    send(press);
    press.ki.dwFlags = KEYEVENTF_KEYUP;
    send(press);
}

bool menuOpen() {
    HWND menu = FindWindowA("#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu);
}

bool openMenu(Tour& tour, POINT icon) {
    mouseAt(icon);
    mouseButton(MOUSEEVENTF_RIGHTDOWN);
    mouseButton(MOUSEEVENTF_RIGHTUP);
    if (!waitUntil(menuOpen, 3000)) {
        tour.fail("the icon's menu did not open");
        return false;
    }
    return true;
}

// Drags the popup by `rise` pixels upwards with the left button, as a user
// does, so that it no longer covers the notification area.
void dragPopupUp(HWND popup, int rise) {
    RECT rect{};
    GetWindowRect(popup, &rect);
    POINT grip{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    mouseAt(grip);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    for (int step = 1; step <= 5; ++step)
        mouseAt({grip.x, grip.y - rise * step / 5});
    mouseButton(MOUSEEVENTF_LEFTUP);
    mouseAt({grip.x - 300, grip.y - 300});
}

// The appearance dialog, opened through the icon's menu ("Skin", the second
// item); null when it did not open.
HWND openAppearance(Tour& tour, POINT icon, DWORD process) {
    if (!openMenu(tour, icon))
        return nullptr;
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_RETURN);
    HWND appearance = findDialog(process, "Appearance", 3000);
    if (appearance == nullptr)
        tour.fail("the appearance dialog did not open");
    return appearance;
}

// Chooses a skin by its name in the appearance dialog and confirms it, then
// points at the icon so that the popup shows fully.
bool chooseSkin(Tour& tour, POINT icon, DWORD process, const std::string& name) {
    HWND appearance = openAppearance(tour, icon, process);
    if (appearance == nullptr)
        return false;
    const int entry = comboFind(appearance, IDC_SKINLIST, name);
    if (entry < 0) {
        tour.fail("the appearance dialog does not list the skin " + name);
        clickButton(appearance, IDCANCEL);
        return false;
    }
    chooseComboEntry(appearance, IDC_SKINLIST, entry);
    clickButton(appearance, IDOK);
    waitUntil([&] { return !IsWindow(appearance); }, 3000);
    mouseAt(icon);
    mouseAt({icon.x - 1, icon.y});
    Sleep(1200);
    return true;
}

} // namespace

void trayTour(Tour& tour) {
    Program started;
    TrayProcess tray = findTray();
    if (tray.main == nullptr) {
        tour.step("starting ZephraTray.exe on the simulated supply");
        if (!started.start(besideThisProgram("..\\..\\demo\\ZephraTray.exe"), {})) {
            tour.fail("ZephraTray.exe did not start");
            return;
        }
        waitUntil([&] { return (tray = findTray()).main != nullptr; }, 10000);
    }
    HWND popup = nullptr;
    if (!waitUntil([&] { return (popup = findPopup(tray.process)) != nullptr; }, 10000)) {
        tour.fail("the tray monitor's popup did not appear");
        return;
    }
    Sleep(2500); // a few readings
    tour.step("tray monitor running; popup docked in the corner of the work area");
    tour.screenshot("tray-01-popup-docked");

    RECT rect{};
    GetWindowRect(popup, &rect);
    dragPopupUp(popup, rect.bottom - rect.top + 30);
    Sleep(1500);
    POINT icon{};
    if (!findIcon(icon)) {
        tour.fail("the tray icon was not found in the notification area");
        return;
    }
    tour.step("the tray icon shows the input voltage; the popup dragged off the corner");
    tour.screenshot("tray-02-icon-voltage");

    if (openMenu(tour, icon)) {
        tour.step("right-click on the icon: the menu, \"Zephra Properties\" as default");
        tour.screenshot("tray-03-menu");
        key(VK_ESCAPE);
    }
    if (HWND appearance = openAppearance(tour, icon, tray.process)) {
        tour.step("\"Skin\": the appearance dialog with the skins found beside the program");
        tour.screenshot("tray-04-appearance");
        clickButton(appearance, IDCANCEL);
    }
    // The other shipped skins, each shown in full, then back to the first.
    const struct {
        const char* name;
        const char* screenshot;
    } skins[] = {{"Amber LCD", "tray-05-skin-amber-lcd"}, {"Compact", "tray-06-skin-compact"}};
    for (const auto& skin : skins) {
        if (chooseSkin(tour, icon, tray.process, skin.name)) {
            tour.step(std::string("the skin \"") + skin.name + "\"");
            tour.screenshot(skin.screenshot);
        }
    }
    chooseSkin(tour, icon, tray.process, "Classic");

    mouseAt(icon);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    mouseButton(MOUSEEVENTF_LEFTUP);
    if (HWND properties = findDialog(tray.process, "Zephra Properties", 3000)) {
        tour.step("double click on the icon: firmware " + itemText(properties, IDC_FIRMWARE) +
                  ", mode " + itemText(properties, IDC_MODE) + ", link " +
                  itemText(properties, IDC_LINK));
        tour.screenshot("tray-07-properties");
        clickButton(properties, IDCANCEL);
    } else {
        tour.fail("the properties dialog did not open on a double click");
    }

    // Pointing at the icon fades the popup fully in.
    mouseAt(icon);
    mouseAt({icon.x - 1, icon.y});
    Sleep(1200);
    tour.step("pointing at the icon fades the popup in");
    tour.screenshot("tray-08-popup-revealed");

    // Held from before "Exit", since the monitor may be gone before the keys return.
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, tray.process);
    if (process != nullptr && openMenu(tour, icon)) {
        key(VK_UP);
        key(VK_RETURN); // "Exit"
        DWORD exitCode = STILL_ACTIVE;
        if (WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process, &exitCode);
        if (exitCode == 0)
            tour.step("\"Exit\": the tray monitor ended and took its icon with it");
        else if (exitCode == STILL_ACTIVE)
            tour.fail("the tray monitor did not end on \"Exit\"");
        else
            tour.fail("the tray monitor ended on \"Exit\" with code " + std::to_string(exitCode));
    } else if (process == nullptr) {
        tour.fail("the tray monitor ended before \"Exit\"");
    }
    if (process != nullptr)
        CloseHandle(process);
}

// Usage: tray_tour (see Tour.h for how it talks to scripts/run)
int main() {
    Tour tour("");
    trayTour(tour);
    return tour.failed() ? 1 : 0;
}
