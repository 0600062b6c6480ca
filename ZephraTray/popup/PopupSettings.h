#pragma once

class ProfileStore;

inline constexpr int defaultTransparency = 50;
inline constexpr int noPosition = -1;

// What the popup takes from the settings when it is constructed.
struct PopupSettings {
    int transparency = defaultTransparency; // resting opacity of the always-on-top mode
    bool alwaysOnTop = true;
    int opacity = defaultTransparency; // opacity to start with
    int x = noPosition;
    int y = noPosition;
    int skin = 0;
};

// Reads "Transparency" (a stored 0 counts as the default), "AlwaysOnTop",
// "X", "Y" and "Skin", in that order. The popup starts at its resting
// opacity: the transparency when always on top, else invisible.
PopupSettings readPopupSettings(ProfileStore& store);
