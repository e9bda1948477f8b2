// The picture and font caches: keys, the skin folder before the resource, remembered failures.
#include "SkinFixture.h"

#include "QV/GP/TextConversion.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/Picture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessel_test {
namespace {

// An uncompressed 32-bit TGA of width x 1 pixels, top row first.
std::string tga(std::uint16_t width, std::uint32_t colour) {
    // The header starts as 18 zero bytes. The width is stored low byte first, so a width of 4
    // gives bytes 4 and 0. The height is 1 and there are 32 bits per pixel.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = 1;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (std::uint16_t i = 0; i < width; ++i) {
        // Each pixel is written low byte first, so 0xFF112233 becomes 0x33, 0x22, 0x11, 0xFF.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((colour >> (8 * b)) & 0xFF));
    }
    return bytes;
}

// Sets the left border, frame count and alpha flag; every other property keeps what a fresh
// PictureProperties holds.
UIA::PictureProperties withBorders(std::int32_t left, std::int32_t frames = 0, bool alpha = false) {
    UIA::PictureProperties p;
    p.setLeftBorder(left);
    p.setFrameCount(frames);
    p.setHasAlpha(alpha);
    return p;
}

using PictureCacheTest = SkinTest;

TEST_F(PictureCacheTest, PicturesAreKeyedByNameAndPropertiesButNotTheAlphaFlag) {
    setSkinFolderEnabled(true);
    // write gives back the file name, and that name is then the picture's lookup name.
    const std::string name = write("pictures", prefix + ".tga", tga(4, 0xFF112233));
    LibraryContext& context = *getLibraryContext();
    UIA::Picture* plain = context.getPicture(name, withBorders(0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getFrameWidth(), 4);
    EXPECT_EQ(context.getPicture(name, withBorders(0, 0, true)), plain) << "the alpha flag is not in the key";
    UIA::Picture* bordered = context.getPicture(name, withBorders(1, 2));
    ASSERT_NE(bordered, nullptr);
    EXPECT_NE(bordered, plain) << "other borders or frames: another entry";
    EXPECT_EQ(bordered->getLeftBorder(), 1);
    EXPECT_EQ(bordered->getFrameCount(), 2);

    // The file is removed after the first load, so getting the same pointer back shows the entry
    // comes from the cache and is not reread from the skin folder.
    std::filesystem::remove(skin / "pictures" / name);  // loaded pictures stay
    EXPECT_EQ(context.getPicture(name, withBorders(0)), plain);
}

TEST_F(PictureCacheTest, AFileThatCannotBeDecodedHidesTheResourceAndStaysMissing) {
    setSkinFolderEnabled(true);
    // The file exists but holds no picture, so the lookup gives nullptr instead of falling back to
    // a resource of the same name.
    write("pictures", "BTN.PNG", "not a picture");
    LibraryContext& context = *getLibraryContext();
    EXPECT_EQ(context.getPicture("BTN.PNG", withBorders(0)), nullptr);
    // With the file gone, a lookup could now reach the resource; it still gives nullptr because
    // the failure was kept under that name.
    std::filesystem::remove(skin / "pictures" / "BTN.PNG");
    EXPECT_EQ(context.getPicture("BTN.PNG", withBorders(0)), nullptr) << "remembered as missing";
}

TEST_F(PictureCacheTest, FrameCountsAndBordersOutOfRangeLoadNothing) {
    setSkinFolderEnabled(true);
    const std::string name = write("pictures", prefix + ".tga", tga(4, 0xFF000000));
    LibraryContext& context = *getLibraryContext();
    // A negative frame count, a frame count of 1 << 30 and a negative left border are each
    // refused. The last line loads the same file with in-range values, so the refusals come from
    // the properties and not from the file.
    EXPECT_EQ(context.getPicture(name, withBorders(0, -1)), nullptr);
    EXPECT_EQ(context.getPicture(name, withBorders(0, 1 << 30)), nullptr);
    EXPECT_EQ(context.getPicture(name, withBorders(-4)), nullptr);
    EXPECT_NE(context.getPicture(name, withBorders(1, 4)), nullptr);
}

using FontCacheTest = SkinTest;

TEST_F(FontCacheTest, TheDefaultDescriptionNamesResourceOneAtTwelvePixels) {
    const UIA::FontDescription d = UIA::FontDescription::getDefault();
    EXPECT_TRUE(d.family.empty());
    EXPECT_EQ(d.resourceId, 1);
    EXPECT_EQ(d.size, 12);
    EXPECT_EQ(d.styleFlags, 0);
    UIA::Font* font = getLibraryContext()->getFont(d);
    ASSERT_NE(font, nullptr) << "a resource font is kept even when it did not open";
    // A second request with an equal description returns the same object.
    EXPECT_EQ(getLibraryContext()->getFont(d), font);
    TestWidget widget;
    EXPECT_EQ(widget.getFont(), font) << "a widget without a font value uses the default";
}

TEST_F(FontCacheTest, AFamilyFontIsLookedForAgainUntilItsFileExists) {
    // The test copies a real TrueType file into the skin folder, so it is skipped where that file
    // is absent.
    const std::filesystem::path ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "no DejaVu font";
    setSkinFolderEnabled(true);
    UIA::FontDescription d;
    d.family = GP::utf8ToWide((prefix + ".ttf").c_str());
    d.size = 14;
    LibraryContext& context = *getLibraryContext();
    UIA::FontDescription defaultAt14 = UIA::FontDescription::getDefault();
    defaultAt14.size = 14;
    // Before the file exists, the family request resolves to the default font at the same size,
    // and nothing is kept as missing, so a later request searches again.
    EXPECT_EQ(context.getFont(d), context.getFont(defaultAt14)) << "no file: the default font at that size";
    std::ifstream in(ttf, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The font is copied into the skin's fonts folder under the family name, so the same
    // description finds it now.
    write("fonts", prefix + ".ttf", content.str());
    UIA::Font* font = context.getFont(d);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font, context.getFont(defaultAt14));
    EXPECT_TRUE(font->isOpen());
    EXPECT_GT(font->getLineHeight(), 10);
    UIA::FontDescription huge = d;
    // A size of 1 << 20 is out of range, so no font is opened or returned.
    huge.size = 1 << 20;
    EXPECT_EQ(context.getFont(huge), nullptr) << "sizes out of range open nothing";
}

}  // namespace
}  // namespace tessel_test
