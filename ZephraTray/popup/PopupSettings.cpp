#include "PopupSettings.h"

#include "ProfileStore.h"

PopupSettings readPopupSettings(ProfileStore& store) {
    PopupSettings settings;
    int transparency = store.readInt(settingKey::transparency, defaultTransparency);
    if (transparency != 0)
        settings.transparency = transparency;
    settings.alwaysOnTop = store.readInt(settingKey::alwaysOnTop, 1) != 0;
    settings.opacity = settings.alwaysOnTop ? settings.transparency : 0;
    settings.x = store.readInt(settingKey::x, noPosition);
    settings.y = store.readInt(settingKey::y, noPosition);
    settings.skin = store.readInt(settingKey::skin, 0);
    return settings;
}
