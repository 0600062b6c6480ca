#pragma once

#include "Wnd.h"

#include <string>

// One data exchange between a dialog's members and its controls: into the
// controls (saveAndValidate false) or back into the members (true).
class CDataExchange {
public:
    CDataExchange(CWnd* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    // The control with this id; null (and nothing exchanged) when there is none.
    HWND PrepareCtrl(int id) const { return m_pDlgWnd->GetDlgItem(id); }

    bool m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// The control's text; into the control only when it differs from what it shows.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// The check box state: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// The check box state as a flag (indeterminate reads as unchecked).
void DDX_Check(CDataExchange* pDX, int id, bool& value);
// Routes the control through the member object on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
