// Skin files that are not what a skin should be: the reader must neither crash
// nor read past its buffer, and the skin rules decide the outcome.
#include "FakeProfileStore.h"
#include "ScratchDirectory.h"
#include "SkinLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const std::string completeTail = "lf=Arial|0|0|14\nlc=1|2|3\nvf=Arial|0|0|14\nvc=4|5|6\n"
                                 "9=58|2|V(in):\n10=95|2\n11=135|2|V(ign):\n12=175|2\n"
                                 "13=58|17|Rails:\n14=95|17|135|17|175|17\n"
                                 "15=120|32|Temperature:\n16=150|32\n";

struct Outcome {
    bool complete;
    SkinLayout layout;
    bool saved;
};

Outcome load(const ScratchDirectory& directory, const std::string& content) {
    directory.write("skin4.qbs", content);
    FakeProfileStore store;
    Outcome outcome{};
    outcome.complete = loadSkinLayout(4, store, outcome.layout);
    outcome.saved = store.values.count("Skin") != 0;
    return outcome;
}
} // namespace

TEST(HostileSkin, UnreadableContentGivesTheBuiltInSkin) {
    ScratchDirectory directory;
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary.push_back(static_cast<char>((i * 37) & 0xFF));
    const std::string noLineEnds(1 << 20, 'x');
    for (const std::string& content : {noLineEnds, binary, std::string(1 << 20, '\0')}) {
        Outcome outcome = load(directory, content);
        EXPECT_FALSE(outcome.complete);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.layout, builtInSkin());
    }
}

TEST(HostileSkin, LongFaceNames) {
    ScratchDirectory directory;
    auto withFace = [](const std::string& face) {
        std::string content = "n=Long\nc=a.bmp\nf=b.bmp\na=1\n" + completeTail;
        return content.replace(content.find("lf=Arial"), 8, "lf=" + face);
    };
    // Within one read the face is cut to 31 characters and the skin loads.
    Outcome fits = load(directory, withFace(std::string(200, 'F')));
    ASSERT_TRUE(fits.complete);
    EXPECT_TRUE(fits.saved);
    EXPECT_EQ(fits.layout.labelFont.face, std::string(31, 'F'));

    // A 300-character line is cut at the read limit and its rest read as the
    // next line, so the rows no longer line up: the built-in skin, nothing saved.
    Outcome overlong = load(directory, withFace(std::string(300, 'F')));
    EXPECT_FALSE(overlong.complete);
    EXPECT_FALSE(overlong.saved);
    EXPECT_EQ(overlong.layout, builtInSkin());
}

TEST(HostileSkin, BitmapPathsAreTakenAsWritten) {
    // What the path names is the bitmap loader's business (a directory, a
    // text file, nothing): the skin file itself is complete.
    ScratchDirectory directory;
    directory.write("notabitmap.bmp", "plain text\n");
    Outcome outcome = load(directory, "n=Odd\nc=notabitmap.bmp\nf=.\na=0\n" + completeTail);
    ASSERT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.layout.cornerBitmap, "notabitmap.bmp");
    EXPECT_EQ(outcome.layout.floatingBitmap, ".");
}
