// The shipped skins drawn with the widest texts each can show, in the fonts
// the popup makes of them. Each text's box, from the first to the last column
// of its ink and over its font's height, lies on the background's shape,
// apart from every other text's box by a visible gap.
#include "CPopupDialog.h"
#include "FakeProfileStore.h"
#include "MessageKinds.h"
#include "ParamTable.h"
#include "ScratchDirectory.h"
#include "SkinLoader.h"
#include "StatusReading.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// The build has to define this macro as the folder of the skins.
const std::filesystem::path shippedSkins = ZEPHRA_SKINS_DIR;
// Skins 0 to 2 are checked; a further skin is covered only once this is raised.
constexpr int shippedSkinCount = 3;
// Between two texts on one line: more than a blank of these fonts.
constexpr int minimumGap = 5;
// Between a text and the edge of the shape (the see-through key colour).
constexpr int minimumMargin = 2;
// Serves two purposes below: a background pixel of this colour lies off the shape, and a pixel
// still in this colour after drawing has no ink.
constexpr COLORREF colourKey = RGB(255, 0, 255);

// Every voltage and temperature a status report can carry, as the library
// reads them: each raw byte on the first scale set and on the second.
std::vector<StatusReading> everyReading() {
    std::vector<StatusReading> readings;
    for (unsigned char firmware : {0x13, 0x21})
        for (int raw = 0; raw < 256; ++raw) {
            // The bytes not set below stay 0.
            unsigned char report[supplyReportLength] = {kindStatusReport};
            // All the voltage bytes get the same raw value, so 256 reports for each firmware, 512
            // in all, carry every value of every field. Combinations are not needed, because
            // widest() looks at one field at a time.
            for (int byte = 2; byte <= 6; ++byte)
                report[byte] = static_cast<unsigned char>(raw);
            report[12] = static_cast<unsigned char>(raw);
            report[23] = firmware;
            readings.push_back(decodeStatus(report, supplyReportLength));
        }
    // The last reports were decoded on the second scale set; this goes back to the first so that
    // later decoding does not inherit it.
    restoreFirstScales();
    return readings;
}

// A 32-bit top-down surface of the popup's size.
class Surface {
public:
    Surface(int width, int height) : width_(width), height_(height) {
        // A DIB section puts the pixels in memory that at() can read directly, which matters
        // because the test visits every pixel many times.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the first row in memory the top one, as at() assumes in y *
        // width_ + x.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel fills one uint32_t and rows need no padding, so the row stride is
        // exactly width_.
        info.bmiHeader.biBitCount = 32;
        dc_ = ::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The DC's own bitmap is kept because it has to be selected back before bitmap_ can be
        // deleted.
        previous_ = ::SelectObject(dc_, bitmap_);
        pixels_ = static_cast<const uint32_t*>(bits);
    }
    ~Surface() {
        ::SelectObject(dc_, previous_);
        ::DeleteObject(bitmap_);
        ::DeleteDC(dc_);
    }
    // A copy would delete the same DC and bitmap a second time.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    HDC dc() const { return dc_; }
    void fill(COLORREF colour) const {
        HBRUSH brush = ::CreateSolidBrush(colour);
        RECT all{0, 0, width_, height_};
        ::FillRect(dc_, &all, brush);
        ::DeleteObject(brush);
    }
    // The bitmap must not be selected into another DC meanwhile, as GDI allows a bitmap in one DC
    // at a time. It is copied unscaled from its top left corner.
    void copy(HBITMAP bitmap) const {
        HDC source = ::CreateCompatibleDC(dc_);
        HGDIOBJ previous = ::SelectObject(source, bitmap);
        ::BitBlt(dc_, 0, 0, width_, height_, source, 0, 0, SRCCOPY);
        ::SelectObject(source, previous);
        ::DeleteDC(source);
    }
    // GDI may hold drawing calls back in a batch, so they are flushed before the memory is read.
    // The caller keeps x and y inside the surface; there is no range check.
    COLORREF at(int x, int y) const {
        ::GdiFlush();
        const uint32_t p = pixels_[y * width_ + x];
        // The memory holds 0x00RRGGBB but a COLORREF is 0x00BBGGRR, so the components are taken
        // apart and repacked: 0x00FF8000 becomes 0x000080FF.
        return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
    }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    const uint32_t* pixels_ = nullptr;
};

// Here cx is the advance width, which can differ from the inked columns, and cy is the font's
// height whatever the characters are. The old font is selected back so that the DC does not hold
// on to this one.
SIZE extent(HDC dc, HFONT font, const std::string& text) {
    HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, previous);
    return size;
}

// Of all the readings, the one whose text is widest in the font.
template <typename Text>
float widest(HDC dc, HFONT font, const std::vector<StatusReading>& all, float StatusReading::*field,
             Text text) {
    float found = 0;
    // Starting below 0 makes the first reading count even if its text had no width; among equally
    // wide texts the first one stays.
    LONG width = -1;
    for (const StatusReading& reading : all) {
        const LONG cx = extent(dc, font, text(reading.*field)).cx;
        if (cx > width) {
            width = cx;
            found = reading.*field;
        }
    }
    return found;
}

int8_t widestTemperature(HDC dc, HFONT font) {
    int8_t found = 0;
    LONG width = -1;
    // The counter is an int because an int8_t could not pass 127 and the loop would not end.
    for (int celsius = -128; celsius <= 127; ++celsius) {
        const LONG cx = extent(dc, font, temperatureText(static_cast<int8_t>(celsius))).cx;
        if (cx > width) {
            width = cx;
            found = static_cast<int8_t>(celsius);
        }
    }
    return found;
}

// Builds one reading out of the widest value of each field. The values may come from different
// reports, so no single report need look like this; it is the worst case for the layout.
StatusReading widestReadings(HDC dc, HFONT font) {
    const std::vector<StatusReading> all = everyReading();
    StatusReading readings;
    readings.inputVoltage = widest(dc, font, all, &StatusReading::inputVoltage, voltsText);
    readings.ignitionVoltage = widest(dc, font, all, &StatusReading::ignitionVoltage, voltsText);
    readings.rail3V3 = widest(dc, font, all, &StatusReading::rail3V3, voltsText);
    readings.rail5V = widest(dc, font, all, &StatusReading::rail5V, voltsText);
    readings.rail12V = widest(dc, font, all, &StatusReading::rail12V, voltsText);
    readings.temperature = widestTemperature(dc, font);
    return readings;
}

// The box is half open, as RECTs are in GDI: right and bottom are one past the last pixel, so
// right - left is the width.
struct TextBox {
    std::string text;
    RECT box;
};

std::string describe(const std::vector<TextBox>& boxes) {
    std::ostringstream out;
    for (const TextBox& b : boxes)
        out << "  \"" << b.text << "\" " << b.box.left << ".." << b.box.right << " x " << b.box.top
            << ".." << b.box.bottom << "\n";
    return out.str();
}

// Boxes that only touch do not meet: rows 3..17 and 17..31 are apart, rows 3..17 and 16..30 share
// row 16.
bool rowsMeet(const RECT& a, const RECT& b) {
    return a.top < b.bottom && b.top < a.bottom;
}

} // namespace

TEST(ShippedSkinTexts, TheWidestTextsStayOnTheShapeWithAGapBetweenThem) {
    // The loader and the popup find skins by index in the scratch directory, so the shipped rows
    // and bitmaps are copied there first.
    ScratchDirectory directory;
    for (const auto& entry : std::filesystem::directory_iterator(shippedSkins)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".qbs" || extension == ".bmp")
            std::filesystem::copy_file(entry.path(), directory.path() / entry.path().filename());
    }
    for (int index = 0; index < shippedSkinCount; ++index) {
        FakeProfileStore store;
        SkinLayout layout;
        // The layout supplies the text positions, while the popup, loading the same index below,
        // supplies the fonts, colours, bitmaps and size. Both must come from the same skin for the
        // comparison to mean anything.
        ASSERT_TRUE(loadSkinLayout(index, store, layout));
        SCOPED_TRACE(layout.name);
        CPopupDialog popup;
        ASSERT_TRUE(popup.LoadSkin(index));
        // Both backgrounds are needed further down, where every text is checked against each of
        // them.
        ASSERT_NE(popup.m_hbmCorner, nullptr);
        ASSERT_NE(popup.m_hbmFloating, nullptr);
        HFONT labelFont = popup.m_fontLabel.GetSafeHandle();
        HFONT valueFont = popup.m_fontValue.GetSafeHandle();
        ASSERT_NE(labelFont, nullptr);
        ASSERT_NE(valueFont, nullptr);

        Surface surface(popup.m_nWidth, popup.m_nHeight);
        const StatusReading readings = widestReadings(surface.dc(), valueFont);
        // Each text alone, drawn as the popup draws it, on the key colour.
        std::vector<TextBox> boxes;
        ::SetBkMode(surface.dc(), TRANSPARENT);
        ::SetTextAlign(surface.dc(), (popup.m_bRightAlign ? TA_RIGHT : TA_LEFT) | TA_TOP);
        for (const ReadoutText& text : readoutTexts(layout, readings)) {
            const bool label = text.style == TextStyle::label;
            HFONT font = label ? labelFont : valueFont;
            // Wiping the surface before each text makes sure that all the ink found afterwards
            // belongs to this one.
            surface.fill(colourKey);
            HGDIOBJ previous = ::SelectObject(surface.dc(), font);
            ::SetTextColor(surface.dc(), label ? popup.m_crLabel : popup.m_crValue);
            ::TextOutA(surface.dc(), text.position.x, text.position.y, text.text.c_str(),
                       static_cast<int>(text.text.size()));
            ::SelectObject(surface.dc(), previous);
            // Left starts at the full width and right at -1, so the first inked pixel sets both. A
            // text without ink leaves left beyond right, which the assertion after the scan
            // catches. Top and bottom come from the position and the font's height, not from the
            // ink.
            RECT ink{popup.m_nWidth, text.position.y, -1,
                     text.position.y + extent(surface.dc(), font, text.text).cy};
            for (int y = 0; y < popup.m_nHeight; ++y)
                for (int x = 0; x < popup.m_nWidth; ++x)
                    if (surface.at(x, y) != colourKey) {
                        ink.left = std::min<LONG>(ink.left, x);
                        // One past the column, to keep the box half open: ink in columns 5 to 30
                        // gives 5..31.
                        ink.right = std::max<LONG>(ink.right, x + 1);
                    }
            ASSERT_LT(ink.left, ink.right) << "\"" << text.text << "\" draws nothing here";
            boxes.push_back({text.text, ink});
        }
        const std::string where = describe(boxes);

        // On the shape, corner and floating background alike, with a margin.
        for (HBITMAP background : {popup.m_hbmCorner, popup.m_hbmFloating}) {
            surface.copy(background);
            for (const TextBox& b : boxes) {
                const RECT& r = b.box;
                // This has to be fatal and come before the pixel loop, because at() would
                // otherwise read outside the surface's memory. A box starting at column 2 just
                // passes, one starting at column 1 does not.
                ASSERT_TRUE(r.left - minimumMargin >= 0 && r.top - minimumMargin >= 0 &&
                            r.right + minimumMargin <= popup.m_nWidth &&
                            r.bottom + minimumMargin <= popup.m_nHeight)
                    << b.text << " leaves the bitmap\n"
                    << where;
                for (int y = r.top - minimumMargin; y < r.bottom + minimumMargin; ++y)
                    for (int x = r.left - minimumMargin; x < r.right + minimumMargin; ++x)
                        ASSERT_NE(surface.at(x, y), colourKey)
                            << b.text << " meets the shape's edge at " << x << "," << y << "\n"
                            << where;
            }
        }

        // Apart: no two boxes share a pixel, and on a shared line a gap.
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                const RECT& a = boxes[i].box;
                const RECT& b = boxes[j].box;
                // Texts on separate rows are already apart, so no horizontal gap is asked of them.
                if (!rowsMeet(a, b))
                    continue;
                // Of the two differences the larger is the distance, whichever box is on the left:
                // for 5..30 and 40..60 they are 10 and -55, so the gap is 10. Overlapping boxes
                // give a negative gap and fail.
                const int gap = std::max(b.left - a.right, a.left - b.right);
                EXPECT_GE(gap, minimumGap)
                    << "\"" << boxes[i].text << "\" and \"" << boxes[j].text << "\"\n"
                    << where;
            }

        // The popup's own drawing puts its ink into those boxes only.
        surface.fill(colourKey);
        // The boxes were measured with this test's own drawing calls; drawing all the texts
        // through the popup shows that it puts them in the same places.
        popup.drawTexts(surface.dc(), readings);
        int outside = 0;
        POINT first{-1, -1};
        for (int y = 0; y < popup.m_nHeight; ++y)
            for (int x = 0; x < popup.m_nWidth; ++x) {
                if (surface.at(x, y) == colourKey)
                    continue;
                const bool inBox = std::any_of(boxes.begin(), boxes.end(), [&](const TextBox& b) {
                    return x >= b.box.left && x < b.box.right && y >= b.box.top && y < b.box.bottom;
                });
                // The postfix increment counts each stray pixel but is 0 only for the first, so
                // first keeps the topmost one, and the leftmost on that row.
                if (!inBox && outside++ == 0)
                    first = {x, y};
            }
        EXPECT_EQ(outside, 0) << "ink outside the boxes, the first at " << first.x << "," << first.y
                              << "\n"
                              << where;
    }
}
