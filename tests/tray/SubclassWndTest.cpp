/*
 * Hooks a real window with CSubclassWnd objects and checks who sees a message, and in what order.
 * The hooks on one window form a chain behind a single installed procedure, HookedWindowProc, and
 * the map holds the chain's newest hook. A probe message passes from that hook through the older
 * ones to the window's own procedure, each party adding its name to a shared list. Detaching the
 * last hook, or destroying the window, must put the own procedure back and clear the map entry.
 */
#include "CSubclassWnd.h"
#include "CSubclassWndMap.h"
#include "CurrentMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT probeMessage = WM_APP + 7;

// What each party saw, in order: the hooks by name, the window as "own".
std::vector<std::string> seen;
// The procedure installed on the window at the moment its own procedure receives WM_NCDESTROY, the
// last message a window gets; afterwards it can no longer be asked for.
WNDPROC procAtNcDestroy = nullptr;
bool ownSawNcDestroy = false;

LRESULT CALLBACK OwnProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == probeMessage) {
        seen.push_back("own");
        // A value DefWindowProc would not give for this message, so send() can tell that the
        // result came back through the whole chain.
        return 42;
    }
    if (message == WM_NCDESTROY) {
        ownSawNcDestroy = true;
        procAtNcDestroy = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hWnd, GWLP_WNDPROC));
    }
    return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

class NamedHook : public CSubclassWnd {
public:
    explicit NamedHook(std::string name) : m_name(std::move(name)) {}
    LRESULT ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == probeMessage) {
            seen.push_back(m_name);
            const MSG* current = AfxGetCurrentMessage();
            // While a hook runs, the current message record must describe the message being
            // handled, field by field.
            EXPECT_EQ(current->hwnd, m_hWnd);
            EXPECT_EQ(current->message, message);
            EXPECT_EQ(current->wParam, wParam);
            EXPECT_EQ(current->lParam, lParam);
        }
        // The base call passes the message on; without it neither the older hooks nor the window
        // would see it.
        return CSubclassWnd::ProcessMessage(message, wParam, lParam);
    }

private:
    std::string m_name;
};

class SubclassWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &OwnProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ZephraHookTestWindow";
        ::RegisterClassA(&windowClass);
        // The class stays registered between tests in one process, so a later registration fails
        // and the window is made from the class already there. Hence only the window's creation is
        // checked.
        hWnd = ::CreateWindowExA(0, "ZephraHookTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(hWnd, nullptr);
        seen.clear();
        ownSawNcDestroy = false;
        procAtNcDestroy = nullptr;
    }
    void TearDown() override {
        // One test destroys the window itself. Hooks are locals of the test bodies, so they are
        // gone before this runs.
        if (::IsWindow(hWnd))
            ::DestroyWindow(hWnd);
    }

    // The window belongs to this thread, so SendMessage calls its procedure directly and the list
    // is complete on return. Clearing first keeps earlier probes out of the result.
    std::vector<std::string> send() {
        seen.clear();
        EXPECT_EQ(::SendMessageA(hWnd, probeMessage, 1, 2), 42);
        return seen;
    }
    WNDPROC procedure() const {
        return reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hWnd, GWLP_WNDPROC));
    }

    HWND hWnd = nullptr;
};

using Seen = std::vector<std::string>;

} // namespace

TEST_F(SubclassWndTest, NewestHookFirstOwnProcedureLast) {
    NamedHook older("older"), newer("newer");
    older.AttachTo(hWnd);
    newer.AttachTo(hWnd);
    EXPECT_EQ(procedure(), &HookedWindowProc);
    EXPECT_EQ(send(), (Seen{"newer", "older", "own"}));
    // When newer attached, the window's procedure was already HookedWindowProc. It must take over
    // the own procedure instead, or the end of the chain would call back into the hooks.
    EXPECT_EQ(newer.m_pfnOldWndProc, &OwnProc);
    EXPECT_EQ(older.m_pfnOldWndProc, &OwnProc);
    EXPECT_EQ(CSubclassWndMap::Instance().Lookup(hWnd), &newer);
}

TEST_F(SubclassWndTest, CurrentMessageRecordIsRestoredAfterTheHooks) {
    NamedHook hook("hook");
    hook.AttachTo(hWnd);
    MSG* record = AfxGetCurrentMessage();
    // Known values that differ from the probe's, so a record left over from the probe would show.
    record->message = WM_NULL;
    record->hwnd = nullptr;
    send();
    EXPECT_EQ(record->message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(record->hwnd, nullptr);
}

TEST_F(SubclassWndTest, RemovingEitherOfTwoHooksKeepsTheOther) {
    {
        NamedHook older("older"), newer("newer");
        older.AttachTo(hWnd);
        newer.AttachTo(hWnd);
        // Removes the head of the chain, so the map entry has to move on to the older hook while
        // the window stays hooked.
        newer.AttachTo(nullptr);
        EXPECT_FALSE(newer.IsHooked());
        EXPECT_EQ(procedure(), &HookedWindowProc);
        EXPECT_EQ(CSubclassWndMap::Instance().Lookup(hWnd), &older);
        EXPECT_EQ(send(), (Seen{"older", "own"}));
        older.AttachTo(nullptr);
    }
    {
        NamedHook older("older"), newer("newer");
        older.AttachTo(hWnd);
        newer.AttachTo(hWnd);
        // Removes the tail, so the link in newer must be cleared; the map entry already points to
        // newer and can stay.
        older.AttachTo(nullptr);
        EXPECT_EQ(newer.m_pNext, nullptr);
        EXPECT_EQ(procedure(), &HookedWindowProc);
        EXPECT_EQ(send(), (Seen{"newer", "own"}));
        // Reattaching the removed hook puts it at the front again.
        older.AttachTo(hWnd);
        EXPECT_EQ(send(), (Seen{"older", "newer", "own"}));
    }
    // The hooks' destructors unhooked the window.
    EXPECT_EQ(procedure(), &OwnProc);
}

TEST_F(SubclassWndTest, LastHookOutRestoresTheProcedureAndTheMapEntry) {
    NamedHook first("first"), second("second"), third("third");
    first.AttachTo(hWnd);
    second.AttachTo(hWnd);
    third.AttachTo(hWnd);
    // The third hook must now link straight to the first, or the probe would be lost or reach a
    // detached hook.
    second.AttachTo(nullptr); // from the middle of the chain
    EXPECT_EQ(send(), (Seen{"third", "first", "own"}));
    third.AttachTo(nullptr);
    first.AttachTo(nullptr);
    EXPECT_EQ(procedure(), &OwnProc);
    EXPECT_EQ(CSubclassWndMap::Instance().Lookup(hWnd), nullptr);
    // A detached hook keeps no procedure, so nothing stale remains if it is attached to another
    // window later.
    EXPECT_EQ(first.m_pfnOldWndProc, nullptr);
    EXPECT_EQ(send(), (Seen{"own"}));
}

TEST_F(SubclassWndTest, WindowDestroyedWhileHookedDetachesEveryHook) {
    NamedHook older("older"), newer("newer");
    older.AttachTo(hWnd);
    newer.AttachTo(hWnd);
    // DestroyWindow sends WM_NCDESTROY before it returns, so the detaching is finished when the
    // checks below run.
    ASSERT_TRUE(::DestroyWindow(hWnd));
    EXPECT_TRUE(ownSawNcDestroy);
    // The hooks must let go before passing the message on: the own procedure already finds itself
    // reinstalled.
    EXPECT_EQ(procAtNcDestroy, &OwnProc);
    // Both hook objects outlive the window here, so their destructors must find nothing left to
    // detach.
    EXPECT_FALSE(older.IsHooked());
    EXPECT_FALSE(newer.IsHooked());
    EXPECT_EQ(older.m_pNext, nullptr);
    EXPECT_EQ(newer.m_pNext, nullptr);
    EXPECT_EQ(CSubclassWndMap::Instance().Lookup(hWnd), nullptr);
}
