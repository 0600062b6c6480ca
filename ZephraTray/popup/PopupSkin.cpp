// Skins of the popup: from a skin file or the built-in one into the members.
#include "AppProfileStore.h"
#include "CPopupDialog.h"
#include "SkinLoader.h"

#include <cstring>

namespace {

HBITMAP loadBitmap(const std::string& path) {
    // An empty path means that the skin names no bitmap.
    if (path.empty())
        return nullptr;
    return static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                           LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// The zeroed record leaves the fields not set here at their defaults and supplies the terminator
// after a face name of 31 characters.
LOGFONTA logFont(const SkinFont& font) {
    LOGFONTA description{};
    description.lfHeight = font.height;
    description.lfWeight = font.weight;
    description.lfItalic = font.italic ? TRUE : FALSE;
    // The face is at most 31 characters; the record holds 32 with the terminator.
    std::strncpy(description.lfFaceName, font.face.c_str(), LF_FACESIZE - 1);
    return description;
}

POINT point(const SkinPoint& p) {
    return {p.x, p.y};
}

} // namespace

// The order matters: the old handles are freed before applySkin overwrites the members, and the
// window is fitted once the new size is known. On failure the layout holds the built-in skin,
// which is applied all the same; the result only reports it.
bool CPopupDialog::LoadSkin(int index) {
    releaseSkin();
    AppProfileStore store;
    SkinLayout skin;
    bool result = loadSkinLayout(index, store, skin);
    applySkin(skin);
    if (m_hWnd != nullptr)
        fitWindowToSkin();
    return result;
}

void CPopupDialog::releaseSkin() {
    if (m_hbmCorner != nullptr)
        DeleteObject(m_hbmCorner);
    if (m_hbmFloating != nullptr)
        DeleteObject(m_hbmFloating);
    // Cleared handles keep a second call from deleting the same bitmap twice.
    m_hbmCorner = nullptr;
    m_hbmFloating = nullptr;
    m_fontLabel.DeleteObject();
    m_fontValue.DeleteObject();
}

void CPopupDialog::applySkin(const SkinLayout& skin) {
    // The new count makes pictureFor differ from the last painted picture, even when the same skin
    // is loaded again.
    ++m_nSkinLoads;
    m_hbmCorner = loadBitmap(skin.cornerBitmap);
    BITMAP info{};
    // The corner bitmap alone sets the popup's size, also while the floating one is shown.
    bool measured =
        m_hbmCorner != nullptr && GetObjectA(m_hbmCorner, sizeof info, &info) == sizeof info;
    PopupSize size = popupSizeForBitmap(measured, info.bmWidth, info.bmHeight);
    m_nWidth = size.width;
    m_nHeight = size.height;
    m_hbmFloating = loadBitmap(skin.floatingBitmap);

    m_bRightAlign = skin.rightAlign;
    m_fontLabel.CreateFontIndirect(logFont(skin.labelFont));
    m_fontValue.CreateFontIndirect(logFont(skin.valueFont));
    m_crLabel = skin.labelColour;
    m_crValue = skin.valueColour;

    m_strVinLabel = skin.vinLabel;
    m_ptVinLabel = point(skin.vinLabelPos);
    m_ptVin = point(skin.vinPos);
    m_strIgnLabel = skin.ignLabel;
    m_ptIgnLabel = point(skin.ignLabelPos);
    m_ptIgn = point(skin.ignPos);
    m_strRailsLabel = skin.railsLabel;
    m_ptRailsLabel = point(skin.railsLabelPos);
    m_ptV3 = point(skin.v3Pos);
    m_ptV5 = point(skin.v5Pos);
    m_ptV12 = point(skin.v12Pos);
    m_strTempLabel = skin.tempLabel;
    m_ptTempLabel = point(skin.tempLabelPos);
    m_ptTemp = point(skin.tempPos);
}

// A docked popup goes back to the corner at its new size; a floating one keeps
// its top-left corner as far as the work area allows.
void CPopupDialog::fitWindowToSkin() {
    // The flag still describes the placement before the load; StorePosition works it out again at
    // the end for the new size.
    if (m_bDocked) {
        PlaceInCorner();
    } else {
        RECT current = GetWindowRect();
        // The old top-left corner with the new size: at left 1800 and width 240 the right edge is
        // 2040, so a work area ending at 1920 pulls the left edge to 1680.
        RECT rect{current.left, current.top, current.left + m_nWidth, current.top + m_nHeight};
        ClampToWorkArea(rect);
        moveTo(rect);
    }
    Invalidate(true);
    // Comes last because it reads the window's position back, saves it and updates the docked
    // state.
    StorePosition(true);
}
