#pragma once

#include "Wnd.h"

#include <string>

// A combo box control: its entries, their item data and the selection.
// Positions are 0-based; CB_ERR (-1) means none.
class CComboBox : public CWnd {
public:
    int AddString(const char* text);
    int GetCount() const;
    int GetCurSel() const;
    // Moves the selection without a selection-change notification.
    int SetCurSel(int position);
    DWORD_PTR GetItemData(int position) const;
    int SetItemData(int position, DWORD_PTR data);
    std::string GetLBText(int position) const;
    void ResetContent();
};
