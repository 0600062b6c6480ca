/*
 * Connects the monitoring library with the tray icon and the popup through a window that stays
 * hidden. Initialization sets up the icon, opens the device, starts the timer and creates the
 * popup, and from then on each tick fetches the voltage and passes on changes. Icon notifications
 * and menu commands arrive here as messages and are routed to the handlers. The popup holds the
 * display settings, so the appearance handler copies them out and back.
 */
#include "CZephraTrayDlg.h"

#include "CPropertiesDlg.h"
#include "CSkinDlg.h"
#include "WinApp.h"
#include "ZephraLib.h"
#include "ZephraTrayRes.h"

namespace {

constexpr UINT_PTR tickTimer = 1;
constexpr UINT tickMilliseconds = 1000;
constexpr UINT popupTemplate = 130;
constexpr char settingsSection[] = "ZephraTray";

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}
};

void writeSetting(const char* key, int value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(settingsSection, key, value);
}

} // namespace

CZephraTrayDlg::CZephraTrayDlg(CWnd* parent)
    : CDialog(IDD_ZEPHRATRAY_DIALOG, parent),
      m_hWindowIcon(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {
    // The icon is given the address of the popup's flag. This relies on m_popup being declared
    // before m_trayIcon, which makes it the later of the two to be destroyed.
    m_trayIcon.SetAlwaysOnTopSource(&m_popup.m_bAlwaysOnTop);
}

bool CZephraTrayDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    const std::string about = AfxLoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        // Passing false yields a copy of the system menu that may be changed; true would reset it
        // to the default one.
        if (HMENU systemMenu = GetSystemMenu(false)) {
            ::AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    SetIcon(m_hWindowIcon, true);
    SetIcon(m_hWindowIcon, false);

    // No taskbar button; the window is never shown anyway.
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, ::GetWindowLongA(m_hWnd, GWL_EXSTYLE) & ~WS_EX_APPWINDOW);
    ::SetWindowLongA(m_hWnd, GWL_STYLE, ::GetWindowLongA(m_hWnd, GWL_STYLE) | WS_OVERLAPPEDWINDOW);

    m_trayIcon.AttachNotifyWindow(m_hWnd);
    m_trayIcon.LoadTip(IDS_TRAYTIP);
    HICON base = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_TRAYBASE));
    m_trayIcon.SetBaseImage(base);
    m_trayIcon.ShowImage(base);

    ZephraOpenDevice();
    m_nTimerId = SetTimer(tickTimer, tickMilliseconds);

    m_popup.Create(popupTemplate, m_pParentWnd);
    m_popup.ShowWindow(SW_SHOW);

    // No tick has run yet, so this shows -1.0, the state without a supply. m_fShownVoltage starts
    // at the same value, so the icon is left alone until a reading arrives.
    m_trayIcon.ShowVoltage(m_fVoltage);
    return true;
}

bool CZephraTrayDlg::DestroyWindow() {
    // A repeated call stops here, so the shutdown steps below run once per window.
    if (m_hWnd == nullptr)
        return false;
    // The timer stops first, so that no later tick asks the library for values once it is closed.
    KillTimer(m_nTimerId);
    m_trayIcon.ShowImage(nullptr);
    ZephraCloseDevice();
    return CDialog::DestroyWindow();
}

LRESULT CZephraTrayDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case ZEPHRA_TRAY_CALLBACK:
        // The icon's callback carries the mouse message in lParam; moving over the icon fades the
        // popup up.
        if (lParam == WM_MOUSEMOVE)
            m_popup.Reveal();
        return 0;
    case WM_CLOSE:
        // A real close (the system menu, a program asking it to close) ends
        // the run as "Exit" does; the dialog's default would make it command 2.
        CDialog::OnCancel();
        return 0;
    case WM_WINDOWPOSCHANGING:
        // The window stays hidden, whoever tries to show it.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
        break;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

bool CZephraTrayDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_TRAY_PROPERTIES:
        OnProperties();
        return true;
    case ID_TRAY_SKIN:
        OnAppearance();
        return true;
    case ID_TRAY_EXIT:
        // The qualified call is needed to end the dialog, because this class's own OnOK does
        // nothing.
        CDialog::OnOK();
        return true;
    case ID_TRAY_ALWAYSONTOP:
        OnToggleAlwaysOnTop();
        return true;
    case IDC_TEST:
        OnTest();
        return true;
    default:
        return CDialog::OnCommand(wParam, lParam);
    }
}

// Enter and Escape reach the hidden window when it is active (the icon's menu
// makes it the foreground window), where the dialog manager turns them into
// commands 1 and 2: keys meant for some other window must not end the monitor.
void CZephraTrayDlg::OnOK() {}

void CZephraTrayDlg::OnCancel() {}

void CZephraTrayDlg::OnTimer(UINT_PTR) {
    m_fVoltage = isZephraConnected() ? getZephraVIN() : -1.0f;
    // Comparing floats exactly is enough here, since the shown value is a copy of an earlier
    // reading: 12.1 on ten ticks running is drawn once.
    if (m_fVoltage != m_fShownVoltage) {
        m_trayIcon.ShowVoltage(m_fVoltage);
        m_fShownVoltage = m_fVoltage;
    }
    if (m_popup.GetSafeHwnd() != nullptr && m_popup.IsWindowVisible())
        m_popup.RepaintIfChanged();
    Default();
}

void CZephraTrayDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc));
    const RECT client = GetClientRect();
    // Centres the icon, rounding an odd remainder up: a client width of 37 and an icon of 32 give
    // (37 - 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_hWindowIcon);
    ::EndPaint(m_hWnd, &paint);
}

HCURSOR CZephraTrayDlg::OnQueryDragIcon() {
    return m_hWindowIcon;
}

void CZephraTrayDlg::OnSysCommand(UINT id, LPARAM) {
    // Windows uses the low four bits of a system command internally, so they are masked off;
    // IDM_ABOUTBOX must have them zero to match.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    Default();
}

void CZephraTrayDlg::OnProperties() {
    CPropertiesDlg properties(this);
    properties.DoModal();
}

void CZephraTrayDlg::OnAppearance() {
    CSkinDlg appearance(this);
    appearance.m_bAlwaysOnTop = m_popup.m_bAlwaysOnTop ? 1 : 0;
    appearance.m_nTransparency = m_popup.m_nTransparency;
    if (appearance.DoModal() != IDOK)
        return;
    m_popup.LoadSkin(appearance.m_nSkin);
    m_popup.SetAlwaysOnTop(appearance.m_bAlwaysOnTop != 0);
    // SetAlwaysOnTop has just used the previous transparency. Going from 50 to 80 with the mode
    // on, it sets 50 first, and the else branch below then brings the popup to 80.
    m_popup.m_nTransparency = appearance.m_nTransparency;
    writeSetting("AlwaysOnTop", m_popup.m_bAlwaysOnTop ? 1 : 0);
    writeSetting("Transparency", m_popup.m_nTransparency);
    if (!m_popup.m_bAlwaysOnTop) {
        // Outside always-on-top mode the popup rests invisible, so one fade lets the user see the
        // new look.
        m_popup.Reveal();
    } else {
        m_popup.m_nOpacity = m_popup.m_nTransparency;
        m_popup.SetOpacity(m_popup.m_nOpacity);
    }
}

void CZephraTrayDlg::OnToggleAlwaysOnTop() {
    // Nothing is saved here because SetAlwaysOnTop writes the setting itself.
    m_popup.SetAlwaysOnTop(!m_popup.m_bAlwaysOnTop);
}

// The "Test" button: the icon shows 12.3 while the readings stay as they are.
void CZephraTrayDlg::OnTest() {
    // m_fShownVoltage is left alone, so the test value stays on the icon until a tick brings a
    // reading that differs from the last one shown.
    m_trayIcon.ShowVoltage(12.3f);
}
