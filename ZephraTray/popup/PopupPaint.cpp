// Drawing the popup: the skin's background on erase, the ten texts on paint.
#include "CPopupDialog.h"
#include "ReadoutText.h"
#include "ZephraLib.h"

#include <algorithm>

namespace {

// Where the background for the current state is missing or smaller than the
// popup: a plain panel that the value texts stand out against.
COLORREF fillColour(COLORREF text) {
    // Weighted brightness from 0 to 255, as the weights add up to 1000. White text gives 255 and
    // so the dark panel, black text gives 0 and so the light one.
    int brightness = (GetRValue(text) * 299 + GetGValue(text) * 587 + GetBValue(text) * 114) / 1000;
    return brightness >= 128 ? RGB(40, 40, 40) : RGB(224, 224, 224);
}

// The library's values, asked for in the order the read-out shows them. The
// library is not asked whether a supply is there: what it returns is shown.
StatusReading currentReading() {
    StatusReading reading;
    reading.inputVoltage = getZephraVIN();
    reading.ignitionVoltage = getZephraVIgnition();
    reading.rail3V3 = getZephraV3();
    reading.rail5V = getZephraV5();
    reading.rail12V = getZephraV12();
    reading.temperature = getZephraTemperature();
    return reading;
}

} // namespace

bool CPopupDialog::OnEraseBkgnd(HDC dc) {
    drawBackground(dc);
    return true;
}

void CPopupDialog::drawBackground(HDC dc) const {
    HBITMAP background = m_bDocked ? m_hbmCorner : m_hbmFloating;
    BITMAP info{};
    // A bitmap that cannot be measured counts as 0 by 0, so the panel fills the popup and the copy
    // below covers nothing.
    if (background == nullptr || GetObjectA(background, sizeof info, &info) != sizeof info)
        info = {};
    // The panel goes under the whole popup and the bitmap then covers its own part: with a popup
    // of 150 by 40 and a bitmap of 120 by 40, the strip from x = 120 keeps the panel colour.
    if (info.bmWidth < m_nWidth || info.bmHeight < m_nHeight) {
        HBRUSH brush = CreateSolidBrush(fillColour(m_crValue));
        RECT all{0, 0, m_nWidth, m_nHeight};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    if (background == nullptr)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, background);
    BitBlt(dc, 0, 0, std::min<int>(m_nWidth, info.bmWidth), std::min<int>(m_nHeight, info.bmHeight),
           memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before that DC is deleted, since GDI does not delete a
    // bitmap that is still selected into one.
    SelectObject(memory, previous);
    DeleteDC(memory);
}

void CPopupDialog::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    // One reading serves both the drawing and the remembered picture, so m_drawnPicture matches
    // the screen even if the library's values change meanwhile.
    const StatusReading reading = currentReading();
    drawTexts(dc, reading);
    EndPaint(m_hWnd, &paint);
    m_drawnPicture = pictureFor(reading);
    ++m_nPaints;
}

void CPopupDialog::RepaintIfChanged() {
    // Formatted texts are compared, not raw values: 12.301 and 12.304 volts both read 12.30V and
    // cause no repaint.
    if (popupNeedsRepaint(m_drawnPicture, pictureFor(currentReading())))
        Invalidate(true);
}

PopupPicture CPopupDialog::pictureFor(const StatusReading& reading) const {
    PopupPicture picture;
    picture.texts = readoutTexts(textLayout(), reading);
    picture.skinLoads = m_nSkinLoads;
    picture.transparency = m_nTransparency;
    picture.width = m_nWidth;
    picture.height = m_nHeight;
    picture.docked = m_bDocked;
    return picture;
}

void CPopupDialog::drawTexts(HDC dc) const {
    drawTexts(dc, currentReading());
}

// Rebuilds a layout from the members applySkin filled. Fonts, colours and bitmap paths keep their
// defaults, because readoutTexts uses only texts and positions.
SkinLayout CPopupDialog::textLayout() const {
    SkinLayout positions;
    auto skinPoint = [](POINT p) { return SkinPoint{p.x, p.y}; };
    positions.vinLabel = m_strVinLabel;
    positions.vinLabelPos = skinPoint(m_ptVinLabel);
    positions.vinPos = skinPoint(m_ptVin);
    positions.ignLabel = m_strIgnLabel;
    positions.ignLabelPos = skinPoint(m_ptIgnLabel);
    positions.ignPos = skinPoint(m_ptIgn);
    positions.railsLabel = m_strRailsLabel;
    positions.railsLabelPos = skinPoint(m_ptRailsLabel);
    positions.v3Pos = skinPoint(m_ptV3);
    positions.v5Pos = skinPoint(m_ptV5);
    positions.v12Pos = skinPoint(m_ptV12);
    positions.tempLabel = m_strTempLabel;
    positions.tempLabelPos = skinPoint(m_ptTempLabel);
    positions.tempPos = skinPoint(m_ptTemp);
    return positions;
}

void CPopupDialog::drawTexts(HDC dc, const StatusReading& reading) const {
    // The DC's own font is put back at the end, so that no skin font is still selected here when
    // releaseSkin deletes it.
    HGDIOBJ originalFont = GetCurrentObject(dc, OBJ_FONT);
    SetBkMode(dc, TRANSPARENT);
    // With right alignment the x of a position is the right end of its text, which then grows to
    // the left.
    SetTextAlign(dc, (m_bRightAlign ? TA_RIGHT : TA_LEFT) | TA_TOP);
    for (const ReadoutText& text : readoutTexts(textLayout(), reading)) {
        bool label = text.style == TextStyle::label;
        HFONT font = (label ? m_fontLabel : m_fontValue).GetSafeHandle();
        if (font != nullptr)
            SelectObject(dc, font);
        SetTextColor(dc, label ? m_crLabel : m_crValue);
        TextOutA(dc, text.position.x, text.position.y, text.text.c_str(),
                 static_cast<int>(text.text.size()));
    }
    SelectObject(dc, originalFont);
}
