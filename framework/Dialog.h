#pragma once

#include "Wnd.h"

class CDataExchange;

// A dialog from a dialog resource, modal (DoModal) or modeless (Create). Its
// messages are routed through CWnd::WindowProc from WM_INITDIALOG on; what no
// handler takes gets the system's dialog default processing.
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog, disables its owner (the parent, else the main
    // window), runs a message loop until EndDialog, then destroys the window
    // through the virtual DestroyWindow. Returns the EndDialog result, or -1
    // when the dialog could not be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless (shown if its template says WS_VISIBLE); it
    // lives until DestroyWindow.
    bool Create(UINT templateId, CWnd* parent = nullptr);
    // Ends the modal run with result. For a modeless dialog, use DestroyWindow.
    void EndDialog(int result);
    bool IsModal() const { return modal_; }

    // Moves the bound members into the controls (false) or back (true).
    bool UpdateData(bool saveAndValidate = true);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

protected:
    // Runs UpdateData(false) and returns true: the system focuses the first control.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // OK: data back into the members, then the end of the dialog with IDOK.
    virtual void OnOK();
    // Cancel (also Escape and the close box): the end of the dialog with IDCANCEL.
    virtual void OnCancel();
    // Routes IDOK and IDCANCEL to OnOK and OnCancel.
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND createWindow(UINT templateId, HWND parent);
    void runModalLoop();

    bool modal_ = false;
    bool modalEnded_ = false;
    int modalResult_ = -1;
};
