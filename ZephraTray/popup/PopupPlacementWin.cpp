// The popup's placement on the desktop's work area.
#include "AppProfileStore.h"
#include "CPopupDialog.h"
#include "PopupPlacement.h"

namespace {

PopupRect popupRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right, rect.bottom};
}

PopupRect desktopRect() {
    RECT rect{};
    GetWindowRect(GetDesktopWindow(), &rect);
    return popupRect(rect);
}

// The primary display without the taskbar; the whole desktop if the
// platform cannot tell.
PopupRect workArea() {
    RECT rect{};
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0))
        return popupRect(rect);
    return desktopRect();
}

} // namespace

void CPopupDialog::PlaceInCorner() {
    PopupPosition corner = cornerPosition(workArea(), desktopRect(), m_nWidth, m_nHeight);
    m_nX = corner.x;
    m_nY = corner.y;
    m_bDocked = true;
    MoveWindow(corner.x, corner.y, m_nWidth, m_nHeight, true);
}

bool CPopupDialog::ClampToWorkArea(RECT& rect) const {
    PopupRect clamped = popupRect(rect);
    bool moved = clampToWorkArea(clamped, workArea(), m_nWidth, m_nHeight);
    rect = {clamped.left, clamped.top, clamped.right, clamped.bottom};
    return moved;
}

void CPopupDialog::StorePosition(bool save) {
    RECT rect = GetWindowRect();
    if (save) {
        AppProfileStore store;
        store.writeInt(settingKey::x, rect.left);
        store.writeInt(settingKey::y, rect.top);
    }
    m_nX = rect.left;
    m_nY = rect.top;
    bool docked = isDocked(rect.left, rect.top, workArea(), m_nWidth, m_nHeight);
    // A window that only moved keeps its pixels: a new background must be drawn.
    if (docked != m_bDocked)
        Invalidate(true);
    m_bDocked = docked;
}
