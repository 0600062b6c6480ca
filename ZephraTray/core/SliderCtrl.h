#pragma once

#include "DataExchange.h"
#include "Wnd.h"

#include <commctrl.h>

// The trackbar operations the appearance dialog uses.
class CSliderCtrl : public CWnd {
public:
    void SetRange(int low, int high, bool redraw) {
        SendMessage(TBM_SETRANGE, redraw ? TRUE : FALSE, MAKELPARAM(low, high));
    }
    void SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
};

// The selected index of a drop-down list: CB_SETCURSEL into the control,
// CB_GETCURSEL back (-1 when nothing is selected).
inline void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    HWND control = pDX->PrepareCtrl(id);
    if (control == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
