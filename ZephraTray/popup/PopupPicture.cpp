/*
 * Tells whether a repaint would change the screen by comparing the picture kept from the last
 * paint with the one due now, field by field.
 */
#include "PopupPicture.h"

namespace {
bool sameText(const ReadoutText& a, const ReadoutText& b) {
    return a.text == b.text && a.position == b.position && a.style == b.style;
}
} // namespace

bool operator==(const PopupPicture& a, const PopupPicture& b) {
    for (int i = 0; i < readoutTextCount; ++i) {
        if (!sameText(a.texts[i], b.texts[i]))
            return false;
    }
    return a.skinLoads == b.skinLoads && a.transparency == b.transparency && a.width == b.width &&
           a.height == b.height && a.docked == b.docked;
}

bool popupNeedsRepaint(const std::optional<PopupPicture>& painted, const PopupPicture& now) {
    // The emptiness test comes first, so an empty optional is not dereferenced.
    return !painted || !(*painted == now);
}
