#pragma once

class ProfileStore;

inline constexpr int defaultTransparency = 50;
// The appearance dialog's slider offers these; no other value is ever written.
inline constexpr int minTransparency = 10;
inline constexpr int maxTransparency = 100;
inline constexpr int noPosition = -1;
// No display coordinate lies beyond this; farther positions are held here,
// from where the work-area clamp pulls them in like any other outside one.
inline constexpr int farthestPosition = 32767;

// What the popup takes from the settings when it is constructed.
struct PopupSettings {
    int transparency = defaultTransparency; // resting opacity of the always-on-top mode
    bool alwaysOnTop = true;
    int opacity = defaultTransparency; // opacity to start with
    int x = noPosition;
    int y = noPosition;
    int skin = 0;
};

// Reads "Transparency", "AlwaysOnTop", "X", "Y" and "Skin", in that order.
// A transparency of 1 to 100 is taken as stored (below the slider's 10 only
// by hand, still a valid choice), a larger one is held at 100, and 0 or less
// counts as the default, so the alpha never wraps; any non-zero
// "AlwaysOnTop" is on. The popup starts at its
// resting opacity: the transparency when always on top, else invisible.
PopupSettings readPopupSettings(ProfileStore& store);
