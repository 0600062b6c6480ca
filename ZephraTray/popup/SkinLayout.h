#pragma once

#include "SkinValues.h"

#include <cstdint>
#include <string>

class CQBSkin;

struct SkinPoint {
    int x = 0;
    int y = 0;

    bool operator==(const SkinPoint&) const = default;
};

// Everything a skin says about the popup, before any bitmap or font exists.
struct SkinLayout {
    std::string name;           // line 1: what the appearance dialog lists
    std::string cornerBitmap;   // line 2; empty when the line names none
    std::string floatingBitmap; // line 3
    bool rightAlign = true;     // line 4
    SkinFont labelFont;         // line 5
    uint32_t labelColour = 0;   // line 6, 0x00BBGGRR
    SkinFont valueFont;         // line 7
    uint32_t valueColour = 0;   // line 8

    std::string vinLabel; // lines 9 and 10
    SkinPoint vinLabelPos, vinPos;
    std::string ignLabel; // lines 11 and 12
    SkinPoint ignLabelPos, ignPos;
    std::string railsLabel; // lines 13 and 14
    SkinPoint railsLabelPos, v3Pos, v5Pos, v12Pos;
    std::string tempLabel; // lines 15 and 16
    SkinPoint tempLabelPos, tempPos;

    bool operator==(const SkinLayout&) const = default;
};

inline constexpr int skinLineCount = 16;

// The skin used when none is selected or the selected one cannot be read.
SkinLayout builtInSkin();

// Reads the 16 lines of an open skin file. False when a line is missing or
// lacks a value its row needs (a number or a face name); an absent bitmap
// path or label text is allowed. Lines after the 16th are not read.
bool readSkinLayout(CQBSkin& reader, SkinLayout& layout);
