#pragma once

#include "CTrayHook.h"
#include "VoltageCache.h"

#include <windows.h>

#include <shellapi.h>

#include <map>
#include <string>

// The notification-area icon. Its image shows the input voltage, drawn into
// the icon's own 16x16 image over a base image; drawn images stay in a
// ten-entry cache keyed by the exact voltage. Mouse events on the icon reach
// the notification window (through a hook), a right click opens menu 131, a
// double click runs the menu's first command, and the icon comes back when
// the taskbar is recreated.
class CTrayIcon {
public:
    CTrayIcon();
    virtual ~CTrayIcon();

    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    // Called by the hooks; 1 when the event was acted on, else 0.
    virtual LRESULT HandleNotifyEvent(WPARAM id, LPARAM event);
    virtual LRESULT HandleTaskbarRestart();

    // The window that receives the icon's callbacks and menu commands; it and
    // its top-level parent are hooked. Null for none.
    void AttachNotifyWindow(HWND hWnd);
    // Tip text from a string resource, at most 127 characters; a missing
    // string leaves the tip empty.
    void LoadTip(UINT stringId);
    // Keeps a copy of the image; voltages are drawn over it.
    void SetBaseImage(HICON image);
    // Shows the image, adding the icon if it is not in the area; null
    // removes the icon. The result of the shell call.
    bool ShowImage(HICON image);
    void ShowVoltage(float volts);
    // Where the menu's check mark of the always-on-top command comes from
    // (the popup's flag); null leaves it unchecked.
    void SetAlwaysOnTopSource(const bool* alwaysOnTop) { m_pbAlwaysOnTop = alwaysOnTop; }

    HICON m_hBaseImage = nullptr;
    float m_fCacheVoltage[voltageCacheSize];
    HICON m_hCacheImage[voltageCacheSize] = {};
    HFONT m_font = nullptr;
    NOTIFYICONDATAA m_notifyData;
    CTrayHook m_hookNotifyWindow;
    CTrayHook m_hookTopWindow;

protected:
    // Draws volts over the base image into the cache entry; the new image,
    // or null when drawing failed.
    virtual HICON RenderVoltageImage(int entry, float volts);

private:
    // m_font, or for a text too wide for the image a narrowed Arial that
    // just fits it; owned by the icon. The width each text needs is found
    // once, since a new image is drawn for nearly every reading.
    HFONT FontFor(HDC dc, const std::string& text);
    HFONT NarrowedFont(LONG averageWidth);

    const bool* m_pbAlwaysOnTop = nullptr;
    std::map<std::string, LONG> m_textWidths; // 0: drawn in m_font
    std::map<LONG, HFONT> m_narrowedFonts;
};
