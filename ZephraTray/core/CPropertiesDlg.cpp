/*
 * Shows the firmware version and operating mode next to a link control. The constructor takes both
 * values from the library once and formats them, the data exchange carries the strings to the
 * controls, and the window procedure hands the link's colour request on to it. The texts therefore
 * do not change while the dialog is open.
 */
#include "CPropertiesDlg.h"

#include "DataExchange.h"
#include "WinApp.h"
#include "ZephraLib.h"
#include "ZephraTrayRes.h"

#include <cstdio>

CPropertiesDlg::CPropertiesDlg(CWnd* parent) : CDialog(IDD_PROPERTIES, parent) {
    const int minor = getZephraVerMinor();
    const int major = getZephraVerMajor();
    const int mode = getZephraMode();
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    m_strFirmware = text;
    std::snprintf(text, sizeof text, "%d", mode);
    m_strMode = text;
}

void CPropertiesDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FIRMWARE, m_strFirmware);
    DDX_Text(pDX, IDC_MODE, m_strMode);
}

bool CPropertiesDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const std::string address = AfxLoadString(IDS_MAKER_ADDRESS);
    if (!address.empty())
        SetDlgItemText(IDC_LINK, address.c_str());
    // With no target of its own, a click on the link falls back to the control's text, which is
    // the address set above.
    m_link.m_strLink.clear();
    m_link.SubclassDlgItem(IDC_LINK, *this);
    return true;
}

LRESULT CPropertiesDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == m_link.GetSafeHwnd()) {
        if (HBRUSH brush = m_link.CtlColor(reinterpret_cast<HDC>(wParam)))
            return reinterpret_cast<LRESULT>(brush);
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
