#pragma once

// Where the popup may stand: within [0, R - width] x [0, B - height], where R
// and B are the right and bottom edges of the desktop's work area. In the
// bottom-right corner it counts as docked.

struct PopupRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const PopupRect&) const = default;
};

struct PopupPosition {
    int x = 0;
    int y = 0;

    bool operator==(const PopupPosition&) const = default;
};

// The bottom-right corner of the work area. Where the work area is narrower
// or lower than the popup, the desktop's right edge, or its bottom edge less
// a further 50 pixels, takes its place.
PopupPosition cornerPosition(const PopupRect& workArea, const PopupRect& desktop, int width,
                             int height);

// Pulls a rectangle of the popup's size into the work area; true when it moved.
bool clampToWorkArea(PopupRect& rect, const PopupRect& workArea, int width, int height);

// True when the top-left corner (left, top) lies at or beyond the corner position.
bool isDocked(int left, int top, const PopupRect& workArea, int width, int height);
