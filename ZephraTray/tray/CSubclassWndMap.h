#pragma once

#include <windows.h>

#include <unordered_map>

class CSubclassWnd;

// The process-wide map from a hooked window to its newest hook. A window has
// an entry exactly while at least one hook is attached to it.
class CSubclassWndMap {
public:
    static CSubclassWndMap& Instance();

    CSubclassWnd* Lookup(HWND hWnd) const;
    void SetAt(HWND hWnd, CSubclassWnd* hook);
    // Unlinks the hook from its window's chain; the last hook out puts the
    // window's own procedure back and removes the entry.
    void RemoveHook(CSubclassWnd* hook);

private:
    CSubclassWndMap() = default;
    std::unordered_map<HWND, CSubclassWnd*> m_map;
};
