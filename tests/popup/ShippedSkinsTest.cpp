/*
 * Checks the shipped skin files and their bitmaps against what the popup needs. Each skin file is
 * loaded through loadSkinLayout from a scratch directory, and the bitmaps it names are then read
 * from the shipped folder by a small BMP reader. That reader returns pixels in the byte order of a
 * COLORREF, so they compare directly with the layout's colours. Text positions must fall on the
 * visible shape, and the text area of the built-in layout must be free of the text colours.
 */
#include "FakeProfileStore.h"
#include "ScratchDirectory.h"
#include "SkinLoader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const std::filesystem::path shippedSkins = ZEPHRA_SKINS_DIR;

// Dimensions and pixels of an uncompressed 24-bit bottom-up BMP file.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;

    static Bitmap read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        Bitmap bitmap;
        bitmap.bytes.assign(std::istreambuf_iterator<char>(file), {});
        // The file header of 14 bytes and the info header of 40 make 54; the size is tested first
        // because field() does not check its offsets. 0x4D42 is BM read low byte first. A missing
        // file or another format gives a width of 0, which the tests catch.
        if (bitmap.bytes.size() < 54 || bitmap.field(0, 2) != 0x4D42 || bitmap.field(28, 2) != 24)
            return {};
        bitmap.width = static_cast<int>(bitmap.field(18, 4));
        bitmap.height = static_cast<int>(bitmap.field(22, 4));
        return bitmap;
    }
    uint32_t field(size_t offset, int size) const {
        uint32_t value = 0;
        // Runs from the highest byte down, as BMP stores the low byte first.
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | bytes[offset + i];
        return value;
    }
    // 0x00BBGGRR of pixel (x, y), y from the top.
    uint32_t pixel(int x, int y) const {
        // Rows are padded to a multiple of 4: 210 pixels take 630 bytes and are stored in 632. The
        // bottom row comes first in the file, hence height - 1 - y below.
        size_t rowSize = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
        size_t offset = field(10, 4) + rowSize * (height - 1 - y) + x * 3;
        return bytes[offset + 2] | bytes[offset + 1] << 8 | bytes[offset] << 16;
    }
};

// Reads the same in either byte order, since red and blue are equal.
constexpr uint32_t colourKey = 0x00FF00FF;

} // namespace

TEST(ShippedSkins, EverySkinFileLoadsCompletely) {
    const char* names[] = {"Classic", "Amber LCD", "Compact"};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ScratchDirectory directory;
        std::string file = "skin" + std::to_string(index) + ".qbs";
        std::filesystem::copy_file(shippedSkins / file, directory.path() / file);
        FakeProfileStore store;
        SkinLayout layout;
        EXPECT_TRUE(loadSkinLayout(index, store, layout));
        EXPECT_EQ(layout.name, names[index]);
        EXPECT_EQ(store.values["Skin"], index);

        Bitmap corner = Bitmap::read(shippedSkins / layout.cornerBitmap);
        Bitmap floating = Bitmap::read(shippedSkins / layout.floatingBitmap);
        ASSERT_GT(corner.width, 0);
        EXPECT_EQ(floating.width, corner.width);
        EXPECT_EQ(floating.height, corner.height);
        // Every text position lies on the shape, none on the see-through key colour.
        const SkinPoint positions[] = {
            layout.vinLabelPos,   layout.vinPos, layout.ignLabelPos, layout.ignPos,
            layout.railsLabelPos, layout.v3Pos,  layout.v5Pos,       layout.v12Pos,
            layout.tempLabelPos,  layout.tempPos};
        for (const Bitmap* bitmap : {&corner, &floating})
            for (SkinPoint p : positions) {
                // pixel() does not check its arguments, so the range is asserted before the call.
                ASSERT_TRUE(p.x >= 0 && p.x < bitmap->width && p.y >= 0 && p.y < bitmap->height);
                EXPECT_NE(bitmap->pixel(p.x, p.y), colourKey) << p.x << "," << p.y;
            }
    }
}

TEST(ShippedSkins, ClassicBitmapsFitTheBuiltInLayout) {
    SkinLayout skin = builtInSkin();
    for (const std::string& name : {skin.cornerBitmap, skin.floatingBitmap}) {
        SCOPED_TRACE(name);
        Bitmap bitmap = Bitmap::read(shippedSkins / name);
        EXPECT_EQ(bitmap.width, 192);
        EXPECT_EQ(bitmap.height, 50);
        EXPECT_EQ(bitmap.pixel(0, 0), colourKey); // outside the rounded corner
        EXPECT_EQ(bitmap.pixel(bitmap.width - 1, 0), colourKey);
        // The text area (right ends up to 175, rows 2 to 46) is all body colour.
        for (int y = 2; y < 47; ++y)
            for (int x = 24; x <= 176; ++x) {
                uint32_t colour = bitmap.pixel(x, y);
                ASSERT_NE(colour, colourKey) << x << "," << y;
                ASSERT_NE(colour, skin.valueColour) << x << "," << y;
                ASSERT_NE(colour, skin.labelColour) << x << "," << y;
            }
    }
}
