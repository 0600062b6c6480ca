// The "Options" band of the main window: choosing a parameter reads it from
// the supply, Send writes the edited value.
#include "ZephraDlg.h"

#include "HIDZephra.h"
#include "ParamTable.h"
#include "ParamValue.h"

namespace {
// The parameter row behind an option list entry (the low byte of its item
// data), or null for the fixed first entry and anything outside the table.
const ParamInfo* rowOfEntry(const CComboBox& list, int position) {
    const int row = static_cast<int>(list.GetItemData(position) & 0xFF);
    return row < paramRowCount ? &paramTable[row] : nullptr;
}
} // namespace

void CZephraDlg::OnSelchangeOptionList() {
    const int position = m_cOptionList.GetCurSel();
    if (position == CB_ERR)
        return;
    if (position == 0) {
        m_cOptionDescription.SetWindowText("");
        m_cOptionUnit.SetWindowText("[---]");
    } else if (const ParamInfo* row = rowOfEntry(m_cOptionList, position)) {
        m_cOptionDescription.SetWindowText(row->description);
        m_cOptionUnit.SetWindowText(row->unit);
        if (m_pLink != nullptr)
            m_pLink->sendParameter(static_cast<unsigned char>(row->index & 0xFF),
                                   static_cast<unsigned char>(row->size), false, 0, 0);
    }
    // The value field waits, empty and disabled, for the supply's reply.
    m_cOptionValue.SetWindowText("");
    m_cOptionValue.EnableWindow(false);
}

void CZephraDlg::OnSend() {
    const std::string text = m_cOptionValue.GetWindowText();
    const int position = m_cOptionList.GetCurSel();
    if (position == 0 || position == CB_ERR)
        return;
    const ParamInfo* row = rowOfEntry(m_cOptionList, position);
    if (row == nullptr || row->size == 0)
        return;
    unsigned char high = 0;
    unsigned char low = 0;
    if (!parseParamValue(*row, text, high, low)) {
        AfxMessageBox("Invalid or too big value!");
        return;
    }
    if (m_pLink != nullptr)
        m_pLink->sendParameter(static_cast<unsigned char>(row->index & 0xFF),
                               static_cast<unsigned char>(row->size), true, high, low);
}
