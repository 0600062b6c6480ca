/*
 * Checks the arithmetic that places the popup: the corner it docks in, the clamp that pulls a
 * rectangle into the work area, and the test for being docked. The work area ends 30 rows above
 * the desktop, so a result shows which of the two it was reckoned from. For a popup of 150 by 40
 * the corner is 1024 - 150 = 874 and 738 - 40 = 698.
 */
#include "PopupPlacement.h"

#include <gtest/gtest.h>

namespace {
const PopupRect workArea{0, 0, 1024, 738};
const PopupRect desktop{0, 0, 1024, 768};
} // namespace

TEST(PopupPlacement, CornerOfTheWorkArea) {
    EXPECT_EQ(cornerPosition(workArea, desktop, 150, 40), (PopupPosition{874, 698}));
    EXPECT_TRUE(isDocked(874, 698, workArea, 150, 40));
}

TEST(PopupPlacement, CornerFallsBackToTheDesktopWhereTheWorkAreaIsTooSmall) {
    // The axes fall back separately: 100 columns cannot hold 150, so x comes from the desktop,
    // while y still comes from the work area.
    EXPECT_EQ(cornerPosition({0, 0, 100, 738}, desktop, 150, 40), (PopupPosition{874, 698}));
    EXPECT_EQ(cornerPosition({0, 0, 1024, 30}, desktop, 150, 40), (PopupPosition{874, 678}));
}

TEST(PopupPlacement, ClampKeepsThePopupWithinTheWorkArea) {
    struct Case {
        PopupRect given;
        PopupRect expected;
        bool moved;
    };
    const Case cases[] = {
        {{-50, 2000, 100, 2040}, {0, 698, 150, 738}, true},
        {{10, 20, 160, 60}, {10, 20, 160, 60}, false},
        {{874, 698, 1024, 738}, {874, 698, 1024, 738}, false},
        {{875, 100, 1025, 140}, {874, 100, 1024, 140}, true},
        {{-1, -1, 149, 39}, {0, 0, 150, 40}, true},
        {{500, -300, 650, -260}, {500, 0, 650, 40}, true},
    };
    for (const Case& c : cases) {
        PopupRect rect = c.given;
        EXPECT_EQ(clampToWorkArea(rect, workArea, 150, 40), c.moved) << c.given.left;
        EXPECT_EQ(rect, c.expected) << c.given.left;
    }
}

TEST(PopupPlacement, ClampIgnoresAWorkAreaThatStartsAwayFromZero) {
    PopupRect topTaskbar{0, 30, 1024, 768};
    PopupRect rect{-5, 5, 145, 45};
    // The low bounds are zero on both axes: x goes from -5 to 0, but y stays at 5 although this
    // area starts at 30.
    EXPECT_TRUE(clampToWorkArea(rect, topTaskbar, 150, 40));
    EXPECT_EQ(rect, (PopupRect{0, 5, 150, 45}));
}

TEST(PopupPlacement, DockedOnlyAtOrBeyondTheCorner) {
    EXPECT_TRUE(isDocked(874, 698, workArea, 150, 40));
    EXPECT_TRUE(isDocked(900, 720, workArea, 150, 40));
    EXPECT_FALSE(isDocked(873, 698, workArea, 150, 40));
    EXPECT_FALSE(isDocked(874, 697, workArea, 150, 40));
    EXPECT_FALSE(isDocked(0, 698, workArea, 150, 40)); // the clamped stored position
}
