#pragma once

#include "CFontHandle.h"
#include "Dialog.h"
#include "PopupFade.h"
#include "PopupPicture.h"
#include "PopupSettings.h"
#include "ReadoutText.h"

#include <optional>
#include <string>

struct SkinLayout;

// The read-out window: a borderless, semi-transparent modeless dialog showing
// the supply's measurements over the skin's background. It rests invisible,
// or at m_nTransparency in always-on-top mode, and fades up and back down
// on Reveal. The user drags it with either button within the work area; in
// the work area's bottom-right corner it is docked.
class CPopupDialog : public CDialog {
public:
    // Reads the monitor settings and loads the skin they name; no window yet.
    CPopupDialog();
    ~CPopupDialog() override;

    // Loads skin<index>.qbs (-1: the built-in skin), fits a window that exists
    // to it and saves its position. False when the built-in skin had to stand in.
    bool LoadSkin(int index);
    // Layered with the colour key RGB(255, 0, 255) and alpha percent * 255 / 100.
    void SetOpacity(int percent);
    // Switches the mode, moves the opacity to the new resting level and saves "AlwaysOnTop".
    void SetAlwaysOnTop(bool on);
    // Fades up to fully opaque and back to the resting level.
    void Reveal();

    // Placement within the work area.
    void PlaceInCorner();
    // Pulls a rectangle of the popup's size into the work area; true when it moved.
    bool ClampToWorkArea(RECT& rect) const;
    // Records the window's top-left corner and the docked state; saves "X"/"Y" if asked.
    void StorePosition(bool save);
    // Draws the ten texts of the current skin for this reading: what each
    // paint does with the library's values.
    void drawTexts(HDC dc, const StatusReading& reading) const;
    // The once-a-second repaint: invalidates the popup, with erasing, only when
    // the picture for the library's values now differs from the one painted last.
    void RepaintIfChanged();
    // What a paint with this reading shows.
    PopupPicture pictureFor(const StatusReading& reading) const;

    int m_nTimerId = -1; // the fade timer, -1 when none runs
    bool m_bRising = false;
    int m_nOpacity = 0; // percent, 0 to 150; above 100 shows fully opaque
    bool m_bAlwaysOnTop = false;
    int m_nTransparency = defaultTransparency;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nX = -1;
    int m_nY = -1;
    POINT m_ptAnchor{}; // where in the popup a drag took hold
    bool m_bDocked = false;

    // The current skin.
    bool m_bRightAlign = true;
    CFontHandle m_fontLabel, m_fontValue;
    COLORREF m_crLabel = 0;
    COLORREF m_crValue = 0;
    HBITMAP m_hbmCorner = nullptr;
    HBITMAP m_hbmFloating = nullptr;
    std::string m_strVinLabel;
    POINT m_ptVinLabel{}, m_ptVin{};
    std::string m_strIgnLabel;
    POINT m_ptIgnLabel{}, m_ptIgn{};
    std::string m_strRailsLabel;
    POINT m_ptRailsLabel{}, m_ptV3{}, m_ptV5{}, m_ptV12{};
    std::string m_strTempLabel;
    POINT m_ptTempLabel{}, m_ptTemp{};
    int m_nSkinLoads = 0; // counts the skins applied, so a new one is a new picture

    // What the latest paint drew; none before the first.
    std::optional<PopupPicture> m_drawnPicture;
    int m_nPaints = 0; // paints so far

protected:
    bool OnInitDialog() override;
    // Enter and Escape hide the popup; nothing shows it again.
    void OnOK() override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id) override;
    void OnPaint() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    bool OnEraseBkgnd(HDC dc);
    void OnMouseMove(int x, int y);
    void OnButtonDown(int x, int y);
    void OnButtonUp();

private:
    void releaseSkin();
    void applySkin(const SkinLayout& skin);
    void fitWindowToSkin();
    void moveTo(const RECT& rect);
    void showAlpha(int alpha);
    FadeState fadeState() const;
    void setFadeState(const FadeState& fade);
    void drawBackground(HDC dc) const;
    // The current skin's labels and text positions.
    SkinLayout textLayout() const;
    // The ten texts with the library's values now.
    void drawTexts(HDC dc) const;
};
