#pragma once

// The popup's fade: a 10 ms timer climbs the opacity by one percent a tick
// up to 150 (fully opaque from 100 on), then falls back to the resting level,
// which is the transparency in always-on-top mode and 0 otherwise.

inline constexpr int fadeTimerPeriodMs = 10;
inline constexpr int fadePeak = 150;

struct FadeState {
    bool timerRunning = false;
    bool rising = false;
    int opacity = 0; // percent, 0 to fadePeak
    bool alwaysOnTop = false;
    int transparency = 50; // resting opacity of the always-on-top mode
};

enum class RevealStep {
    alreadyRising, // nothing changes
    rise,          // the running timer now climbs
    startTimer,    // the caller starts the fade timer
};

// A request to fade up: ignored while climbing, else starts a climb from the
// current opacity.
RevealStep fadeReveal(FadeState& fade);

struct FadeTick {
    bool stopTimer; // the caller kills the fade timer
    int alpha;      // window alpha to show now
};

// One timer tick.
FadeTick fadeTick(FadeState& fade);

// Window alpha of an opacity in percent: p * 255 / 100, truncated; 255 above 100.
int opacityAlpha(int percent);
