/*
 * Runs CDialog on real windows built from one dialog template and checks handler order, modal
 * results and data exchange with controls. RecordingDialog lists its handlers as they run, and the
 * tests compare the whole list with the expected sequence. A modal run closes itself:
 * initialisation starts a timer, whose handler posts the closing message. ExchangeDialog moves a
 * text, a check box and a label through one exchange method, and CountingControl shows whether the
 * label's messages reach its C++ object.
 */
#include "DataExchange.h"
#include "Dialog.h"
#include "WinApp.h"

#include "CurrentMessage.h"
#include "FrameworkTestIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
constexpr UINT nestedMessage = WM_APP + 1;
constexpr UINT_PTR testTimer = 7;

// Records which handlers ran, in order, and what the thread's message record
// said while they ran.
class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(CWnd* parent = nullptr) : CDialog(IDD_TEST, parent) {}

    std::vector<std::string> calls;
    // Picks how a modal run ends: false starts the timer that later closes the dialog, true ends
    // it inside initialisation with result 42.
    bool endInInit = false;
    HWND parentWhileRunning = nullptr;
    // Starts as true, the value the parent test rejects, so that test also fails if the timer
    // handler never sampled the parent.
    bool parentEnabledWhileRunning = true;
    bool recordAfterNestedIsTimer = false;
    bool timerRecordRight = false;

protected:
    bool OnInitDialog() override {
        calls.push_back("init");
        CDialog::OnInitDialog();
        if (endInInit)
            EndDialog(42);
        else
            SetTimer(testTimer, 10);
        return true;
    }

    void OnTimer(UINT_PTR id) override {
        // The timer would repeat every 10 ms; stopping it first keeps a second tick from adding
        // another entry.
        KillTimer(id);
        calls.push_back("timer");
        const MSG* current = AfxGetCurrentMessage();
        timerRecordRight =
            current->hwnd == m_hWnd && current->message == WM_TIMER && current->wParam == id;
        // Sending to a window of the same thread calls its procedure directly, so WindowProc runs
        // inside this handler. The message record must describe the nested message meanwhile and
        // WM_TIMER again once the call returns.
        SendMessage(nestedMessage, 5, 6);
        recordAfterNestedIsTimer = AfxGetCurrentMessage()->message == WM_TIMER;
        if (parentWhileRunning != nullptr)
            parentEnabledWhileRunning = ::IsWindowEnabled(parentWhileRunning) != FALSE;
        // Closing the dialog goes through the system's default handling,
        // which turns it into IDCANCEL.
        PostMessage(WM_CLOSE);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == nestedMessage) {
            const MSG* current = AfxGetCurrentMessage();
            // Recorded only when the record holds the values sent, 5 and 6, so a wrong record
            // shows up as a missing "nested".
            if (current->message == nestedMessage && current->wParam == 5 && current->lParam == 6)
                calls.push_back("nested");
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

    // The handlers record before calling the base class, because that call can lead straight into
    // the next handler: OK in a modeless dialog gives ok, destroy-window, destroy, nc-destroy.
    void OnOK() override {
        calls.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        calls.push_back("cancel");
        CDialog::OnCancel();
    }
    bool DestroyWindow() override {
        calls.push_back("destroy-window");
        return CDialog::DestroyWindow();
    }
    void OnDestroy() override {
        calls.push_back("destroy");
        CDialog::OnDestroy();
    }
    void PostNcDestroy() override { calls.push_back("nc-destroy"); }
};

using Calls = std::vector<std::string>;
} // namespace

TEST(Dialog, ModalRunDispatchesHandlersAndRestoresNestedMessageRecords) {
    RecordingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.calls, (Calls{"init", "timer", "nested", "cancel", "destroy-window", "destroy",
                                   "nc-destroy"}));
    EXPECT_TRUE(dialog.timerRecordRight);
    EXPECT_TRUE(dialog.recordAfterNestedIsTimer);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST(Dialog, ModalRunDisablesItsParentUntilItEnds) {
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    CWnd parent;
    parent.Attach(owner);
    RecordingDialog dialog(&parent);
    dialog.parentWhileRunning = owner;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(dialog.parentEnabledWhileRunning);
    EXPECT_TRUE(IsWindowEnabled(owner));
    parent.Detach();
    DestroyWindow(owner);
}

TEST(Dialog, EndDialogDuringInitialisationEndsTheRunAtOnce) {
    RecordingDialog dialog;
    dialog.endInInit = true;
    EXPECT_EQ(dialog.DoModal(), 42);
    // No timer was started, and EndDialog passes through neither OnOK nor OnCancel, so just the
    // destruction entries follow "init".
    EXPECT_EQ(dialog.calls, (Calls{"init", "destroy-window", "destroy", "nc-destroy"}));
}

TEST(Dialog, ModelessDialogLivesUntilOkDestroysIt) {
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST));
    HWND window = dialog.GetSafeHwnd();
    ASSERT_TRUE(IsWindow(window));
    EXPECT_FALSE(dialog.IsModal());
    // EndDialog means nothing to a modeless dialog.
    dialog.EndDialog(3);
    EXPECT_TRUE(IsWindow(window));

    // Sent rather than posted, so the destruction has finished when the call returns. This test
    // runs no message loop, so the 10 ms timer is never delivered and "timer" stays out of the
    // list.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(dialog.calls, (Calls{"init", "ok", "destroy-window", "destroy", "nc-destroy"}));
}

namespace {
// A control routed through its own object: counts the texts it is given.
class CountingControl : public CWnd {
public:
    int textsSet = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_SETTEXT)
            ++textsSet;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ExchangeDialog : public CDialog {
public:
    ExchangeDialog() : CDialog(IDD_TEST) {}

    std::string text = "first";
    bool flag = true;
    int state = BST_UNCHECKED;
    bool useState = false;
    CountingControl label;

protected:
    // Serves both directions: UpdateData(true) reads the controls into the members,
    // UpdateData(false) writes the members to the controls. useState selects the int member, which
    // can hold the third check state.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_TEST_TEXT, text);
        if (useState)
            DDX_Check(pDX, IDC_TEST_CHECK, state);
        else
            DDX_Check(pDX, IDC_TEST_CHECK, flag);
        DDX_Control(pDX, IDC_TEST_LABEL, label);
    }
};
} // namespace

TEST(DataExchange, TextsAndCheckBoxesMoveBothWays) {
    ExchangeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST)); // initialisation moves the members in
    HWND edit = dialog.GetDlgItem(IDC_TEST_TEXT);
    HWND check = dialog.GetDlgItem(IDC_TEST_CHECK);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_TEXT), "first");
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);

    SetWindowTextA(edit, "typed \xB0text");
    SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
    dialog.UpdateData(true);
    EXPECT_EQ(dialog.text, "typed \xB0text");
    EXPECT_FALSE(dialog.flag);

    dialog.text.clear();
    dialog.flag = true;
    dialog.UpdateData(false);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_TEST_TEXT), "");
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);

    // The three states of a check box; as a flag, indeterminate is not checked.
    SendMessageA(check, BM_SETCHECK, BST_INDETERMINATE, 0);
    dialog.UpdateData(true);
    // The flag was still true from the step before, so false proves that the indeterminate state
    // was read.
    EXPECT_FALSE(dialog.flag);
    dialog.useState = true;
    dialog.UpdateData(true);
    EXPECT_EQ(dialog.state, BST_INDETERMINATE);
    dialog.DestroyWindow();
}

TEST(DataExchange, ControlMemberIsRoutedOnceAndReleasedWithTheWindow) {
    ExchangeDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST));
    HWND label = dialog.GetDlgItem(IDC_TEST_LABEL);
    EXPECT_EQ(dialog.label.GetSafeHwnd(), label);
    dialog.UpdateData(false); // a second exchange does not route it again
    SetWindowTextA(label, "one");
    dialog.label.SetWindowText("two");
    // One text came by a direct system call and one through the object; both count because the
    // window's messages pass through CountingControl.
    EXPECT_EQ(dialog.label.textsSet, 2);
    EXPECT_EQ(dialog.label.GetWindowText(), "two");
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.label.GetSafeHwnd(), nullptr);
}
