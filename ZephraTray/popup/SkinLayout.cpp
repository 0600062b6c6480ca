/*
 * Turns the lines of a skin file into a SkinLayout, with the line number alone deciding what a
 * line means. readSkinLayout has the reader split a line, wraps the value pointers in a LineValues
 * and passes them to applyLine, which checks that the values a row needs are present before
 * converting them. The pointers lead into the reader's line buffer, so texts are copied into
 * strings before the next ReadLine overwrites it.
 */
#include "SkinLayout.h"

#include "CQBSkin.h"

namespace {

// The values of one line, with the checks a row makes on them.
class LineValues {
public:
    explicit LineValues(char* const* values) : values_(values) {}

    // True when values 1 to count are all present.
    bool has(int count) const {
        for (int i = 0; i < count; ++i)
            if (!values_[i])
                return false;
        return true;
    }
    // Values are numbered from 1 but stored from index 0; an absent one becomes an empty text.
    std::string text(int n) const { return values_[n - 1] ? values_[n - 1] : ""; }
    // Passes the pointer on without a null test, so a row must first call has() with the highest
    // value it converts. The same holds for point, colour and font.
    int number(int n) const { return parseSkinNumber(values_[n - 1]); }
    // Takes two neighbouring values: point(5) reads values 5 and 6.
    SkinPoint point(int n) const { return {number(n), number(n + 1)}; }
    uint32_t colour() const { return skinColour(number(1), number(2), number(3)); }
    SkinFont font() const { return skinFont(values_[0], values_[1], values_[2], values_[3]); }

private:
    char* const* values_;
};

// A label line: position from values 1 and 2, text from value 3 (may be absent).
bool applyLabel(const LineValues& line, SkinPoint& position, std::string& text) {
    if (!line.has(2))
        return false;
    position = line.point(1);
    text = line.text(3);
    return true;
}

bool applyPoint(const LineValues& line, SkinPoint& position) {
    if (!line.has(2))
        return false;
    position = line.point(1);
    return true;
}

// A false result makes readSkinLayout reject the whole file. Rows 1 to 3 cannot fail, since an
// absent text is stored as empty.
bool applyLine(int number, const LineValues& line, SkinLayout& skin) {
    switch (number) {
    case 1:
        skin.name = line.text(1);
        return true;
    case 2:
        skin.cornerBitmap = line.text(1);
        return true;
    case 3:
        skin.floatingBitmap = line.text(1);
        return true;
    case 4:
        if (!line.has(1))
            return false;
        skin.rightAlign = line.number(1) != 0;
        return true;
    // Label and value fonts share one row format, and the line number picks the target; the
    // colours below work the same way.
    case 5:
    case 7:
        if (!line.has(4))
            return false;
        (number == 5 ? skin.labelFont : skin.valueFont) = line.font();
        return true;
    case 6:
    case 8:
        if (!line.has(3))
            return false;
        (number == 6 ? skin.labelColour : skin.valueColour) = line.colour();
        return true;
    case 9:
        return applyLabel(line, skin.vinLabelPos, skin.vinLabel);
    case 10:
        return applyPoint(line, skin.vinPos);
    case 11:
        return applyLabel(line, skin.ignLabelPos, skin.ignLabel);
    case 12:
        return applyPoint(line, skin.ignPos);
    case 13:
        return applyLabel(line, skin.railsLabelPos, skin.railsLabel);
    case 14:
        // Three points fill all six values: 95, 17, 135, 17, 175, 17 puts the rails at x = 95, 135
        // and 175 on the same height.
        if (!line.has(6))
            return false;
        skin.v3Pos = line.point(1);
        skin.v5Pos = line.point(3);
        skin.v12Pos = line.point(5);
        return true;
    case 15:
        return applyLabel(line, skin.tempLabelPos, skin.tempLabel);
    case 16:
        return applyPoint(line, skin.tempPos);
    }
    return false;
}

} // namespace

SkinLayout builtInSkin() {
    SkinLayout skin;
    skin.cornerBitmap = "battery1.bmp";
    skin.floatingBitmap = "battery2.bmp";
    // Each x below is therefore the right end of its text: the first label ends at 58 and its
    // value at 95.
    skin.rightAlign = true;
    skin.labelFont = {"Arial", defaultFontHeight, 0, false};
    skin.valueFont = skin.labelFont;
    skin.labelColour = skinColour(240, 240, 240);
    skin.valueColour = skinColour(255, 255, 255);
    skin.vinLabel = "V(in):";
    skin.vinLabelPos = {58, 2};
    skin.vinPos = {95, 2};
    skin.ignLabel = "V(ign):";
    skin.ignLabelPos = {135, 2};
    skin.ignPos = {175, 2};
    skin.railsLabel = "Rails:";
    skin.railsLabelPos = {58, 17};
    skin.v3Pos = {95, 17};
    skin.v5Pos = {135, 17};
    skin.v12Pos = {175, 17};
    skin.tempLabel = "Temperature:";
    skin.tempLabelPos = {120, 32};
    skin.tempPos = {150, 32};
    return skin;
}

bool readSkinLayout(CQBSkin& reader, SkinLayout& layout) {
    // Filled locally and copied out only after the last line, so a failure leaves the caller's
    // layout untouched.
    SkinLayout skin;
    for (int number = 1; number <= skinLineCount; ++number) {
        if (!reader.ReadLine())
            return false;
        if (!applyLine(number, LineValues(reader.m_pszValue), skin))
            return false;
    }
    layout = skin;
    return true;
}
