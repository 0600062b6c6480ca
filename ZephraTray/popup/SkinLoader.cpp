/*
 * Supplies a layout and a popup size for a skin index, falling back to built-in values where a
 * file or bitmap gives none.
 */
#include "SkinLoader.h"

#include "CQBSkin.h"
#include "ProfileStore.h"

bool loadSkinLayout(int index, ProfileStore& store, SkinLayout& layout) {
    if (index == builtInSkinIndex) {
        layout = builtInSkin();
        return true;
    }
    CQBSkin reader;
    SkinLayout fromFile;
    if (!reader.Open(index) || !readSkinLayout(reader, fromFile)) {
        layout = builtInSkin();
        return false;
    }
    store.writeInt(settingKey::skin, index);
    layout = fromFile;
    return true;
}

PopupSize popupSizeForBitmap(bool loaded, int bitmapWidth, int bitmapHeight) {
    PopupSize size = fallbackPopupSize;
    // Each dimension is judged on its own: a loaded bitmap of 200 by 0 gives 200 by 40.
    if (loaded && bitmapWidth > 0)
        size.width = bitmapWidth;
    if (loaded && bitmapHeight > 0)
        size.height = bitmapHeight;
    return size;
}
