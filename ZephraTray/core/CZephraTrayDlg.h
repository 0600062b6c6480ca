#pragma once

#include "CPopupDialog.h"
#include "CTrayIcon.h"
#include "Dialog.h"

// The tray monitor's main window: a dialog that is never shown. It owns the
// popup read-out and the tray icon, opens and closes the monitoring library,
// polls the input voltage once a second, receives the icon's notifications
// and carries out the commands of the icon's menu.
class CZephraTrayDlg : public CDialog {
public:
    // Constructing the popup reads the monitor settings.
    explicit CZephraTrayDlg(CWnd* parent = nullptr);

    // Shutdown: stops the timer, removes the icon, closes the library, then
    // destroys the window.
    bool DestroyWindow() override;

    CPopupDialog m_popup;
    CTrayIcon m_trayIcon;
    HICON m_hWindowIcon;
    float m_fVoltage = -1.0f;      // last reading; -1.0 means no supply
    float m_fShownVoltage = -1.0f; // last value handed to the tray icon
    UINT_PTR m_nTimerId = 0;

protected:
    bool OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Commands 1 and 2 (Enter and Escape) do nothing; "Exit" and WM_CLOSE end the run.
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;

    void OnProperties();
    // The appearance command: runs the appearance dialog and applies and
    // saves what it returns.
    void OnAppearance();
    void OnToggleAlwaysOnTop();
    void OnTest();
};
