/*
 * Moves text and check box states between a dialog's members and its controls, in the direction
 * the exchange object gives, and ties controls to member objects. A text or check box value stays
 * as it was when its control does not exist.
 */
#include "DataExchange.h"

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    HWND control = pDX->PrepareCtrl(id);
    if (control == nullptr)
        return;
    CWnd item;
    item.Attach(control);
    // Only a text that differs is written: rewriting an unchanged one would
    // drop the user's selection and scroll the field back.
    if (pDX->m_bSaveAndValidate)
        value = item.GetWindowText();
    else if (item.GetWindowText() != value)
        item.SetWindowText(value.c_str());
    item.Detach();
}

void DDX_Check(CDataExchange* pDX, int id, int& value) {
    HWND control = pDX->PrepareCtrl(id);
    if (control == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
    else
        ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Check(CDataExchange* pDX, int id, bool& value) {
    // When writing to the control, state comes back unchanged, so value keeps its setting.
    int state = value ? BST_CHECKED : BST_UNCHECKED;
    DDX_Check(pDX, id, state);
    value = state == BST_CHECKED;
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // Exchanges repeat, but a control may be subclassed only once.
    if (control.GetSafeHwnd() != nullptr)
        return;
    control.SubclassWindow(pDX->PrepareCtrl(id));
}
