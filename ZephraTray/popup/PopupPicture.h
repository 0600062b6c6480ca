#pragma once

#include "ReadoutText.h"

#include <array>
#include <optional>

// What a paint of the popup puts on the screen: its ten texts where they go,
// the skin they are drawn with (fonts, colours, bitmaps: counted by each load),
// the transparency, the size and which background (docked or floating) shows.
struct PopupPicture {
    std::array<ReadoutText, readoutTextCount> texts;
    int skinLoads = 0;
    int transparency = 0;
    int width = 0;
    int height = 0;
    bool docked = false;
};

bool operator==(const PopupPicture& a, const PopupPicture& b);

// Whether the once-a-second repaint has anything to show: nothing painted yet,
// or the picture now differs from the one painted last.
bool popupNeedsRepaint(const std::optional<PopupPicture>& painted, const PopupPicture& now);
