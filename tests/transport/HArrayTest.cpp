/*
 * Checks that an HArray starts empty or zero-filled and that assign replaces its contents with a
 * copy of the given bytes, or with nothing for a length of zero or less.
 */
#include "HArray.h"

#include <gtest/gtest.h>

TEST(HArray, ConstructionFormsAndAssign) {
    HArray empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0);

    HArray zeroed(5);
    ASSERT_NE(zeroed.data, nullptr);
    EXPECT_EQ(zeroed.length, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(zeroed.data[i], 0);

    const unsigned char bytes[] = {1, 2, 3};
    // Shrinks from five bytes to three, so the length must follow the new contents.
    zeroed.assign(3, bytes);
    EXPECT_EQ(zeroed.length, 3);
    EXPECT_EQ(zeroed.data[0], 1);
    EXPECT_EQ(zeroed.data[2], 3);
    EXPECT_NE(zeroed.data, bytes);

    zeroed.assign(0, bytes);
    EXPECT_EQ(zeroed.data, nullptr);
    EXPECT_EQ(zeroed.length, 0);

    // A negative length leaves an empty buffer, never a negative count.
    zeroed.assign(-4, bytes);
    EXPECT_EQ(zeroed.data, nullptr);
    EXPECT_EQ(zeroed.length, 0);
}
