/*
 * Works out popup positions on plain integers: the corner to dock in, a clamp that treats each
 * axis on its own, and the docked test, which uses the same corner limits as the clamp.
 */
#include "PopupPlacement.h"

namespace {
constexpr int lowDesktopMargin = 50;

// One axis of the clamp: [low, high) of length size kept within [0, limit - size].
bool clampAxis(int& low, int& high, int limit, int size) {
    // With a limit of 1920 and a size of 150, a low edge of 1800 is pulled back to 1770.
    if (low > limit - size) {
        low = limit - size;
        high = limit;
        return true;
    }
    if (low < 0) {
        low = 0;
        high = size;
        return true;
    }
    return false;
}
} // namespace

PopupPosition cornerPosition(const PopupRect& workArea, const PopupRect& desktop, int width,
                             int height) {
    PopupPosition position{workArea.right - width, workArea.bottom - height};
    if (position.x < 0)
        position.x = desktop.right - width;
    if (position.y < 0)
        position.y = desktop.bottom - height - lowDesktopMargin;
    return position;
}

bool clampToWorkArea(PopupRect& rect, const PopupRect& workArea, int width, int height) {
    // Both results are stored before they are combined; a direct || would skip the vertical clamp
    // whenever the horizontal one moved.
    bool movedX = clampAxis(rect.left, rect.right, workArea.right, width);
    bool movedY = clampAxis(rect.top, rect.bottom, workArea.bottom, height);
    return movedX || movedY;
}

bool isDocked(int left, int top, const PopupRect& workArea, int width, int height) {
    return left >= workArea.right - width && top >= workArea.bottom - height;
}
