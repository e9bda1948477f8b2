// The fitting and elision modes, measured with 10-pixel characters and a three-character
// ellipsis 30 pixels wide; one case through a real font.
#include "TenPixelText.h"
#include "UiaFixture.h"

#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"
#include "QV/UIA/TextFitter.h"

#include <shlobj.h>

#include "platform/testing/files.h"

#include <gtest/gtest.h>

using QV::GP::String;
using QV::UIA::TextFitter;

namespace {


String fitted(std::int32_t mode, const String& text, std::int32_t width, const String& ellipsis = u"...") {
    TextFitter fitter;
    fitter.mode = mode;
    fitter.ellipsis = ellipsis;
    String out = u"junk";
    fitter.fit(out, text, width, tenPixelWidth, tenPixelCount);
    return out;
}

struct tCase {
    std::int32_t mode;
    String text;
    std::int32_t width;
    String expected;
};

}  // namespace

TEST(TextFitter, EndStartAndMiddle) {
    const String ten = u"abcdefghij";
    const tCase cases[] = {
        {TextFitter::End, ten, 100, ten},
        {TextFitter::End, ten, 65, u"abc..."},
        {TextFitter::End, ten, 25, u"ab"},  // the ellipsis is too wide
        {TextFitter::End, ten, 30, u"..."},
        {TextFitter::Start, ten, 65, u"...hij"},
        {TextFitter::Start, ten, 40, u"...j"},
        {TextFitter::Start, ten, 35, u"..."},
        {TextFitter::Start, ten, 30, u"..."},
        {TextFitter::Start, ten, 25, u"hij"},  // tenPixelCount(T - W) on, without the ellipsis, a little too wide
        {TextFitter::Middle, ten, 85, u"ab...hij"},
        {TextFitter::Middle, ten, 25, u"ab"},  // as End
        {0, ten, 5, ten},
        {42, ten, 5, ten},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, fitted(c.mode, c.text, c.width)) << c.mode << " " << c.width;
    EXPECT_EQ(u"abcdef", fitted(TextFitter::End, ten, 65, u""));
}

TEST(TextFitter, PathElidesMiddleComponents) {
    const String path = u"C:\\a\\b\\c\\d\\file";
    const tCase cases[] = {
        {TextFitter::Path, path, 150, path},
        {TextFitter::Path, path, 115, u"C:\\...\\file"},
        {TextFitter::Path, path, 130, u"C:\\...\\d\\file"},  // grown at the tail
        {TextFitter::Path, path, 125, u"C:\\...\\file"},     // the growth does not fit
        {TextFitter::Path, path, 100, u"...\\d\\file"},      // fitStart decides
        {TextFitter::Path, u"C:\\a\\b\\c\\d\\e\\f\\g\\file", 170, u"C:\\a\\...\\f\\g\\file"},  // tail, head, tail
        {TextFitter::Path, u"abcdefghij", 65, u"...hij"},    // no backslash: as Start
        {TextFitter::Path, u"abcd\\fghij", 65, u"...hij"},   // one backslash: as Start
        {TextFitter::PathTrimmed, u"C:\\a\\b\\c\\d\\file\\", 115, u"C:\\...\\file"},
        {TextFitter::Path, u"C:\\a\\b\\c\\d\\file\\", 125, u"C:\\...\\file\\"},  // the last backslash is skipped
        {TextFitter::PathTrimmed, u"C:\\a\\", 40, u"C:\\a"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, fitted(c.mode, c.text, c.width)) << c.width;
}

TEST(TextFitter, CompressDropsSpacesRunsPairsAndVowels) {
    const tCase cases[] = {
        {TextFitter::Compress, u"Audio Settings", 140, u"Audio Settings"},
        {TextFitter::Compress, u"Audio Settings", 120, u"AudioSetings"},
        {TextFitter::Compress, u"Audio Settings", 100, u"AudoStngs"},
        {TextFitter::Compress, u"Audio Settings", 90, u"AudoStngs"},
        {TextFitter::Compress, u"Audio Settings", 60, u"AdStng"},
        {TextFitter::Compress, u"Audio Settings", 0, u""},
        {TextFitter::Compress, u"Queue-Mode", 60, u"QMode"},  // the separator, then "ue" twice
        {TextFitter::Compress, u"Queue-Mode", 40, u"QMod"},   // then the vowel e
        {TextFitter::Compress, u"Eieio", 20, u"Eo"},          // "ei" goes, then i; the capital stays
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, fitted(c.mode, c.text, c.width)) << c.width;
    EXPECT_TRUE(TextFitter::isSeparator(u'-'));
    EXPECT_TRUE(TextFitter::isSeparator(u'\u00E9'));
    EXPECT_FALSE(TextFitter::isSeparator(u'z'));
    EXPECT_FALSE(TextFitter::isSeparator(u'7'));
}

TEST(TextFitter, AbbreviatedPathsWriteWellKnownFoldersShort) {
    platform::testing::setSpecialFolder(CSIDL_MYMUSIC, u"Z:\\media\\Tunes\\");
    platform::testing::setSpecialFolder(CSIDL_PROFILE, u"Z:\\home\\someone\\");
    platform::testing::setSpecialFolder(CSIDL_PERSONAL, u"Z:\\home\\someone\\Papers\\");
    EXPECT_EQ(u"[Tunes]\\x", fitted(TextFitter::PathAbbreviated, u"Z:\\media\\Tunes\\x", 1000));
    EXPECT_EQ(u"[Tunes]", fitted(TextFitter::PathAbbreviatedTrimmed, u"Z:\\media\\Tunes\\", 1000));
    EXPECT_EQ(u"Z:\\media\\Tunes\\x", fitted(TextFitter::Path, u"Z:\\media\\Tunes\\x", 1000));
    // The first folder in key order that the text begins with wins: the profile before a folder
    // inside it.
    EXPECT_EQ(u"[someone]\\Papers\\x", fitted(TextFitter::PathAbbreviated, u"Z:\\home\\someone\\Papers\\x", 1000));
    EXPECT_EQ(u"[Tunes]", TextFitter::folderAbbreviations().at(u"Z:\\media\\Tunes"));
    platform::testing::resetSpecialFolders();
}

class TextFitterFont : public UiaTest {};

TEST_F(TextFitterFont, FitWithFontMeasuresTheFirstLine) {
    QV::UIA::FontManager manager;
    QV::UIA::FontDescription d = QV::UIA::FontDescription::getDefault();
    d.size = 16;  // digits and full stops: 10 and 5 pixels
    d.fontManager = &manager;
    QV::UIA::Font font;
    ASSERT_TRUE(font.openResource(d));
    TextFitter fitter;
    String out;
    ASSERT_EQ(15, font.getTextWidth(u"...", -1));
    TextFitter::fitWithFont(fitter, out, u"0000000000", font, 65);
    EXPECT_EQ(u"00000...", out);
    TextFitter::fitWithFont(fitter, out, u"00\n0000000000", font, 30);
    EXPECT_EQ(u"00\n0000000000", out);  // only the first line is measured
}
