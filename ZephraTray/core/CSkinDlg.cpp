/*
 * Lets the user choose the popup's skin, always-on-top mode and transparency. The caller fills in
 * the last two before running the dialog, while the skin to preselect comes from the stored
 * settings. Opening builds the list from the skin files, and the choices are left in the members
 * for the caller.
 */
#include "CSkinDlg.h"

#include "CQBSkin.h"
#include "WinApp.h"
#include "ZephraTrayRes.h"

#include <cstdio>

CSkinDlg::CSkinDlg(CWnd* parent) : CDialog(IDD_SKIN, parent) {}

void CSkinDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_SKINLIST, m_nSkin);
    DDX_Control(pDX, IDC_SKINLIST, m_comboSkin);
    DDX_Check(pDX, IDC_ALWAYSONTOP, m_bAlwaysOnTop);
    DDX_Control(pDX, IDC_TRANSPARENCY, m_sliderTransparency);
}

bool CSkinDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // One entry per skin file, in number order, so that an entry's index is
    // its skin number; the first number without a readable file ends the list.
    for (int number = 0; number < maxSkins; ++number) {
        CQBSkin skin;
        if (!skin.Open(number) || !skin.ReadLine())
            break;
        const char* name = skin.m_pszValue[0];
        char fallback[32];
        if (name == nullptr) {
            std::snprintf(fallback, sizeof fallback, "skin%d.qbs", number);
            name = fallback;
        }
        m_comboSkin.AddString(name);
    }
    const int stored =
        AfxGetApp() != nullptr ? AfxGetApp()->GetProfileInt("ZephraTray", "Skin", 0) : 0;
    // A stored number past the end of the list, such as 5 with three skins, gives CB_ERR, and the
    // first entry is selected instead.
    if (m_comboSkin.SetCurSel(stored) == CB_ERR)
        m_comboSkin.SetCurSel(0);

    m_sliderTransparency.SetRange(10, 100, false);
    m_sliderTransparency.SetPos(m_nTransparency);
    m_sliderTransparency.Invalidate(true);
    return true;
}

void CSkinDlg::OnOK() {
    // The data exchange only attaches the slider, so its position is read here while the control
    // still exists.
    m_nTransparency = m_sliderTransparency.GetPos();
    CDialog::OnOK();
}
