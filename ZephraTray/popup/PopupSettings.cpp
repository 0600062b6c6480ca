/*
 * Turns the stored integers into the popup's starting state, bringing transparency and position
 * into range on the way.
 */
#include "PopupSettings.h"

#include "ProfileStore.h"

#include <algorithm>

namespace {
int heldWithinDisplays(int position) {
    return std::clamp(position, -farthestPosition, farthestPosition);
}
} // namespace

PopupSettings readPopupSettings(ProfileStore& store) {
    PopupSettings settings;
    const int transparency = store.readInt(settingKey::transparency, defaultTransparency);
    // Zero or less keeps the default already in the struct, and 150 becomes 100.
    if (transparency > 0)
        settings.transparency = std::min(transparency, maxTransparency);
    settings.alwaysOnTop = store.readInt(settingKey::alwaysOnTop, 1) != 0;
    // Needs the final transparency and mode, so it follows both.
    settings.opacity = settings.alwaysOnTop ? settings.transparency : 0;
    settings.x = heldWithinDisplays(store.readInt(settingKey::x, noPosition));
    settings.y = heldWithinDisplays(store.readInt(settingKey::y, noPosition));
    settings.skin = store.readInt(settingKey::skin, 0);
    return settings;
}
