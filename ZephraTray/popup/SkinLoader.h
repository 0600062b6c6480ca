#pragma once

#include "SkinLayout.h"

class ProfileStore;

inline constexpr int builtInSkinIndex = -1;

// Chooses the skin for an index: -1 gives the built-in skin; any other index
// reads "skin<index>.qbs". A file that is missing or incomplete gives the
// built-in skin and false. Only a file read in full is saved as "Skin".
bool loadSkinLayout(int index, ProfileStore& store, SkinLayout& layout);

struct PopupSize {
    int width;
    int height;

    bool operator==(const PopupSize&) const = default;
};

inline constexpr PopupSize fallbackPopupSize{150, 40};

// The popup is as large as its corner bitmap; a bitmap that did not load, or
// a dimension that is not positive, leaves the fallback.
PopupSize popupSizeForBitmap(bool loaded, int bitmapWidth, int bitmapHeight);
