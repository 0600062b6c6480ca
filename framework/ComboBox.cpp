/*
 * Passes each call on to the combo box as CB_ messages and hands back the control's answer.
 * Nothing is cached, so entries, item data and selection live in the control alone.
 */
#include "ComboBox.h"

int CComboBox::AddString(const char* text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCount() const {
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}

int CComboBox::GetCurSel() const {
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}

int CComboBox::SetCurSel(int position) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(position)));
}

// An error arrives as CB_ERR with all bits set, so item data of that same value cannot be told
// from a failure.
DWORD_PTR CComboBox::GetItemData(int position) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(position)));
}

int CComboBox::SetItemData(int position, DWORD_PTR data) {
    return static_cast<int>(
        SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(position), static_cast<LPARAM>(data)));
}

std::string CComboBox::GetLBText(int position) const {
    const auto length =
        static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(position)));
    if (length < 0)
        return {};
    // One character more for the null the control writes: "COM1" has length 4 and needs 5.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const auto n = static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(position),
                                                reinterpret_cast<LPARAM>(text.data())));
    // Cuts off that null; an error or an empty entry gives an empty string.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
