#include "Dialog.h"

#include "CurrentMessage.h"
#include "DataExchange.h"
#include "WinApp.h"

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // A modeless dialog still open when its object goes is closed with it.
    if (m_hWnd != nullptr && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

HWND CDialog::createWindow(UINT templateId, HWND parent) {
    return CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId), parent,
                              &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CDialog::DoModal() {
    // Without a parent of its own a modal dialog is owned by the main window.
    HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (parent == nullptr && AfxGetMainWnd() != this && AfxGetMainWnd() != nullptr)
        parent = AfxGetMainWnd()->GetSafeHwnd();
    modal_ = true;
    modalEnded_ = false;
    modalResult_ = -1;
    if (createWindow(m_nIDTemplate, parent) == nullptr) {
        modal_ = false;
        return -1;
    }
    const bool reenableParent = parent != nullptr && ::IsWindowEnabled(parent);
    if (reenableParent)
        ::EnableWindow(parent, FALSE);
    if (!modalEnded_) {
        ShowWindow(SW_SHOWNORMAL);
        runModalLoop();
    }
    // The parent becomes usable again before the dialog goes, so that it, and
    // not some other program, gets the activation back.
    if (reenableParent)
        ::EnableWindow(parent, TRUE);
    if (parent != nullptr && GetActiveWindow() == m_hWnd)
        SetActiveWindow(parent);
    DestroyWindow();
    modal_ = false;
    return modalResult_;
}

void CDialog::runModalLoop() {
    MSG msg;
    while (!modalEnded_) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        if (got == -1)
            break;
        if (!IsDialogMessageA(m_hWnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

bool CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    modal_ = false;
    return createWindow(templateId, parent != nullptr ? parent->GetSafeHwnd() : nullptr) != nullptr;
}

void CDialog::EndDialog(int result) {
    if (!modal_)
        return;
    modalResult_ = result;
    modalEnded_ = true;
    ShowWindow(SW_HIDE);
    PostMessage(WM_NULL); // wakes the modal loop
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    if (!UpdateData(true))
        return;
    if (modal_)
        EndDialog(IDOK);
    else
        DestroyWindow();
}

void CDialog::OnCancel() {
    if (modal_)
        EndDialog(IDCANCEL);
    else
        DestroyWindow();
}

bool CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return true;
        case IDCANCEL:
            OnCancel();
            return true;
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_INITDIALOG is handled here: it routes the window through the
    // object, whose WindowProc sees every later message before the system's
    // dialog procedure does. Everything else gets the system's default.
    if (message != WM_INITDIALOG)
        return FALSE;
    auto* self = reinterpret_cast<CDialog*>(lParam);
    if (self == nullptr || !self->SubclassWindow(hWnd))
        return TRUE;
    CurrentMessageScope scope(hWnd, message, wParam, lParam);
    return self->OnInitDialog() ? TRUE : FALSE;
}
