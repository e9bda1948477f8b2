// Faces from the program's resources and from streams, sizes with reference counts, the glyph
// cache with its '?' fallback, and the rounding of line height and ascent. The font is DejaVu
// Sans (resource "TTFd" 1); glyph pixels are compared by their properties, since FreeType
// versions differ.
#include "PictureTestSupport.h"
#include "UiaFixture.h"

#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"

#include <windows.h>

#include <gtest/gtest.h>

using QV::UIA::Font;
using QV::UIA::FontDescription;
using QV::UIA::FontManager;

namespace {

Bytes fontResourceBytes() {
    HMODULE program = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(program, MAKEINTRESOURCEW(1), u"TTFd");
    if (!found) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(program, found)));
    return Bytes(bytes, bytes + SizeofResource(program, found));
}

std::uint16_t readBig16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
void writeBig16(Bytes& b, std::size_t at, std::int32_t v) {
    b[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The font with other units per em and vertical bounds in its 'head' table.
Bytes withHead(Bytes font, std::int32_t unitsPerEm, std::int32_t yMin, std::int32_t yMax) {
    const std::uint16_t tables = readBig16(font, 4);
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (std::memcmp(&font[record], "head", 4) != 0) continue;
        const std::size_t head = static_cast<std::size_t>(font[record + 8]) << 24 | font[record + 9] << 16 |
                                 font[record + 10] << 8 | font[record + 11];
        writeBig16(font, head + 18, unitsPerEm);
        writeBig16(font, head + 38, yMin);
        writeBig16(font, head + 42, yMax);
    }
    return font;
}

// A storage that claims more bytes than it gives.
class ShortStorage : public QV::GP::MemoryStorage {
public:
    std::uint64_t read(void* buffer, std::uint64_t count) override {
        return MemoryStorage::read(buffer, count > 16 ? count - 16 : count);
    }
};

class FontTest : public UiaTest {
protected:
    FontDescription description(std::int32_t size, std::int32_t resourceId = 1) {
        FontDescription d = FontDescription::getDefault();
        d.size = size;
        d.resourceId = resourceId;
        d.fontManager = &manager;
        return d;
    }
    FontManager manager;
};

}  // namespace

TEST(FontDescription, DefaultIsResourceOneAtTwelvePixels) {
    const FontDescription d = FontDescription::getDefault();
    EXPECT_TRUE(d.family.empty());
    EXPECT_EQ(1, d.resourceId);
    EXPECT_EQ(12, d.size);
    EXPECT_EQ(0, d.styleFlags);
    EXPECT_EQ(nullptr, d.fontManager);
    FontDescription bold = d;
    bold.styleFlags = FontDescription::Bold;
    EXPECT_TRUE(d < bold);
    EXPECT_NE(d, bold);
}

TEST_F(FontTest, OneFaceReadOncePerResourceAndOneSizeSharedByReference) {
    Font a, b, c;
    ASSERT_TRUE(a.openResource(description(12)));
    ASSERT_TRUE(b.openResource(description(12)));
    ASSERT_TRUE(c.openResource(description(14)));
    EXPECT_FALSE(a.openResource(description(12)));  // already open
    ASSERT_EQ(1u, manager.getResourceFaces().size());
    const auto& sizes = manager.getResourceFaces().begin()->second->sizes;
    ASSERT_EQ(2u, sizes.size());
    EXPECT_EQ(a.getFontSize(), b.getFontSize());
    EXPECT_EQ(2, a.getFontSize()->referenceCount);
    EXPECT_NE(a.getFontSize(), c.getFontSize());

    a.close();
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(1, b.getFontSize()->referenceCount);
    EXPECT_NE(nullptr, b.getGlyph('A'));
    b.close();
    EXPECT_EQ(nullptr, sizes.at(12));  // released, made again on demand
    ASSERT_TRUE(a.openResource(description(12)));
    EXPECT_EQ(1, a.getFontSize()->referenceCount);
}

TEST_F(FontTest, ClosedFontsHaveLineHeightTenAndNoGlyphs) {
    Font f;
    EXPECT_FALSE(f.openResource(description(12, 0)));
    EXPECT_FALSE(f.openResource(description(12, 77)));  // no such resource
    EXPECT_EQ(10, f.getLineHeight());
    EXPECT_EQ(nullptr, f.getGlyph('A'));
    EXPECT_TRUE(manager.getResourceFaces().empty());
    EXPECT_EQ(0, f.getTextWidth(u"AB", -1));
}

TEST_F(FontTest, MissingCharactersAreServedAsQuestionMark) {
    Font f;
    ASSERT_TRUE(f.openResource(description(12)));
    const QV::UIA::Glyph* question = f.getGlyph('?');
    ASSERT_NE(nullptr, question);
    EXPECT_GT(question->advance, 0);
    EXPECT_GT(question->rows, 0);
    const QV::UIA::Glyph* missing = f.getGlyph(0xE000);  // private use: not in the font
    EXPECT_EQ(question, missing);
    EXPECT_EQ(0u, f.getFontSize()->glyphs.count(0xE000));  // tried again next time
    EXPECT_EQ(f.getGlyph('A'), f.getGlyph('A'));          // served from the cache
}

TEST_F(FontTest, StreamFacesAreKeyedByFamilyAndReadOnce) {
    const Bytes font = fontResourceBytes();
    ASSERT_FALSE(font.empty());
    FontDescription d = description(12, 0);
    d.family = u"Body";
    BytesStream first(font);
    Font a;
    ASSERT_TRUE(a.openStream(first, d));
    BytesStream empty(Bytes{});
    Font b;
    ASSERT_TRUE(b.openStream(empty, d));  // the family is already in memory
    EXPECT_EQ(a.getFontSize(), b.getFontSize());
    EXPECT_EQ(1u, manager.getStreamFaces().size());

    ShortStorage shortStorage;
    shortStorage.setBuffer(font.data(), font.size());
    QV::GP::Stream shortStream;
    shortStream.setStorage(&shortStorage);
    d.family = u"Short";
    Font c;
    EXPECT_FALSE(c.openStream(shortStream, d));
    EXPECT_EQ(1u, manager.getStreamFaces().size());
}

TEST_F(FontTest, LineHeightAndAscentRoundHalvesToEven) {
    struct tCase {
        std::int32_t unitsPerEm, yMin, yMax, size, lineHeight, ascent;
    } cases[] = {
        {2048, -500, 2000, 12, 15, 12},  // 14.6484 and 11.71875
        {2048, 0, 1280, 4, 2, 2},        // 2.5 both
        {2048, 0, 1280, 12, 8, 8},       // 7.5 both
    };
    const Bytes font = fontResourceBytes();
    char16_t family = u'a';
    for (const auto& c : cases) {
        FontDescription d = description(c.size, 0);
        d.family = u"Patched" + std::u16string(1, family++);
        BytesStream stream(withHead(font, c.unitsPerEm, c.yMin, c.yMax));
        Font f;
        ASSERT_TRUE(f.openStream(stream, d));
        EXPECT_EQ(c.lineHeight, f.getLineHeight()) << c.size;
        EXPECT_EQ(c.ascent, f.getAscent()) << c.size;
    }
}

TEST_F(FontTest, ReleaseAllEmptiesTheCachesAndClosesFreeType) {
    {
        Font f;
        ASSERT_TRUE(f.openResource(description(12)));
    }
    EXPECT_TRUE(manager.isFreeTypeOpen());
    manager.releaseAll();
    EXPECT_FALSE(manager.isFreeTypeOpen());
    EXPECT_TRUE(manager.getResourceFaces().empty());
    Font g;
    ASSERT_TRUE(g.openResource(description(12)));  // FreeType opens again on demand
}

TEST(FontLibrary, SecondStartFails) {
    EXPECT_TRUE(QV::UIA::initFonts());
    EXPECT_FALSE(QV::UIA::initFonts());
    QV::UIA::releaseFonts();
    EXPECT_TRUE(QV::UIA::initFonts());
    QV::UIA::releaseFonts();
}
