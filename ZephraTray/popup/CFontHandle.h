#pragma once

#include <windows.h>

// Owns one font handle, or none.
class CFontHandle {
public:
    CFontHandle() = default;
    ~CFontHandle() { DeleteObject(); }

    CFontHandle(const CFontHandle&) = delete;
    CFontHandle& operator=(const CFontHandle&) = delete;

    // Creates the font; false (and no handle) when the platform refuses it.
    bool CreateFontIndirect(const LOGFONTA& description) {
        DeleteObject();
        m_hObject = ::CreateFontIndirectA(&description);
        return m_hObject != nullptr;
    }
    void DeleteObject() {
        if (m_hObject != nullptr)
            ::DeleteObject(m_hObject);
        m_hObject = nullptr;
    }
    HFONT GetSafeHandle() const { return m_hObject; }

private:
    HFONT m_hObject = nullptr;
};
