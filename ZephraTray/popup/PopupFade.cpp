/*
 * Moves the opacity up and down through one shared FadeState: fadeReveal only sets flags, while
 * each fadeTick shifts the opacity by at most one and turns it into an alpha.
 */
#include "PopupFade.h"

RevealStep fadeReveal(FadeState& fade) {
    if (fade.rising)
        return RevealStep::alreadyRising;
    fade.rising = true;
    if (fade.timerRunning)
        return RevealStep::rise;
    fade.timerRunning = true;
    return RevealStep::startTimer;
}

FadeTick fadeTick(FadeState& fade) {
    bool stop = false;
    int restingLevel = fade.alwaysOnTop ? fade.transparency : 0;
    if (fade.rising) {
        // The tick that finds the peak only clears the flag, so the fall starts one tick later.
        if (fade.opacity >= fadePeak)
            fade.rising = false;
        else
            ++fade.opacity;
    } else if (fade.opacity > restingLevel) {
        --fade.opacity;
    } else {
        stop = true;
        fade.timerRunning = false;
    }
    return {stop, opacityAlpha(fade.opacity)};
}

int opacityAlpha(int percent) {
    if (percent > 100)
        return 255;
    if (percent < 0)
        return 0;
    return percent * 255 / 100;
}
