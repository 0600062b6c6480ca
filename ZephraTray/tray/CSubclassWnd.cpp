/*
 * Puts hooks in front of a window's own procedure and takes them out again in any order. The first
 * hook on a window swaps in HookedWindowProc; later ones only go to the head of the chain. A
 * message enters at the newest hook found in the map, and the base ProcessMessage hands it down
 * until the oldest hook calls the saved procedure. The map holds plain pointers and owns no hook.
 */
#include "CSubclassWnd.h"

#include "CSubclassWndMap.h"
#include "CurrentMessage.h"

CSubclassWndMap& CSubclassWndMap::Instance() {
    static CSubclassWndMap map;
    return map;
}

CSubclassWnd* CSubclassWndMap::Lookup(HWND hWnd) const {
    const auto found = m_map.find(hWnd);
    return found != m_map.end() ? found->second : nullptr;
}

void CSubclassWndMap::SetAt(HWND hWnd, CSubclassWnd* hook) {
    m_map[hWnd] = hook;
}

void CSubclassWndMap::RemoveHook(CSubclassWnd* hook) {
    const auto found = m_map.find(hook->m_hWnd);
    if (found == m_map.end())
        return;
    if (found->second == hook) {
        if (hook->m_pNext != nullptr) {
            // The next older hook becomes the entry; HookedWindowProc stays installed because the
            // chain is not empty.
            found->second = hook->m_pNext;
        } else {
            m_map.erase(found);
            ::SetWindowLongPtrA(hook->m_hWnd, GWLP_WNDPROC,
                                reinterpret_cast<LONG_PTR>(hook->m_pfnOldWndProc));
        }
    } else {
        for (CSubclassWnd* previous = found->second; previous != nullptr;
             previous = previous->m_pNext) {
            if (previous->m_pNext == hook) {
                previous->m_pNext = hook->m_pNext;
                break;
            }
        }
    }
    hook->m_pNext = nullptr;
}

CSubclassWnd::~CSubclassWnd() {
    // Unhooking here keeps the map and the chain from pointing at a destroyed hook.
    AttachTo(nullptr);
}

bool CSubclassWnd::AttachTo(HWND hWnd) {
    CSubclassWndMap& map = CSubclassWndMap::Instance();
    if (hWnd != nullptr) {
        m_pNext = map.Lookup(hWnd);
        map.SetAt(hWnd, this);
        if (m_pNext == nullptr) {
            m_pfnOldWndProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
                hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookedWindowProc)));
        } else {
            // Copied from the older hook, because the window itself would now answer
            // HookedWindowProc, and calling that from the chain would recurse.
            m_pfnOldWndProc = m_pNext->m_pfnOldWndProc;
        }
    } else if (m_hWnd != nullptr) {
        // RemoveHook reads m_hWnd and the saved procedure, so both are cleared only afterwards.
        map.RemoveHook(this);
        m_pfnOldWndProc = nullptr;
    }
    m_hWnd = hWnd;
    return true;
}

LRESULT CSubclassWnd::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pNext != nullptr)
        return m_pNext->ProcessMessage(message, wParam, lParam);
    return ::CallWindowProcA(m_pfnOldWndProc, m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK HookedWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CurrentMessageScope scope(hWnd, message, wParam, lParam);
    CSubclassWndMap& map = CSubclassWndMap::Instance();
    CSubclassWnd* newest = map.Lookup(hWnd);
    if (newest == nullptr)
        return ::DefWindowProcA(hWnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window goes: every hook lets go of it, its own procedure comes
        // back, and that procedure still sees the window's last message.
        const WNDPROC ownProc = newest->m_pfnOldWndProc;
        // Detaching clears a hook's saved procedure, hence the copy above; each pass removes the
        // newest hook until the map entry is gone.
        while (CSubclassWnd* hook = map.Lookup(hWnd))
            hook->AttachTo(nullptr);
        return ::CallWindowProcA(ownProc, hWnd, message, wParam, lParam);
    }
    return newest->ProcessMessage(message, wParam, lParam);
}
