// Library start and stop with its version checks, the skin-folder lookup of resources and the
// text-and-number format.
#include "SkinFixture.h"

#include "QV/GP/Stream.h"
#include "QV/UIA/AppModule.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace tessel_test {
namespace {

// No context exists before Init_Tessel. Init_Tessel creates the one that both getLibraryContext
// and LibraryContext::instance return. Deinit_Tessel removes it, which lets a second start
// succeed.
TEST(InitTesselTest, StartAndStopLeaveNoContextAndMayRepeat) {
    EXPECT_EQ(getLibraryContext(), nullptr);
    ASSERT_TRUE(Init_Tessel(0x10000, 0x70002));
    EXPECT_NE(getLibraryContext(), nullptr);
    EXPECT_EQ(LibraryContext::instance(), getLibraryContext());
    Deinit_Tessel();
    EXPECT_EQ(getLibraryContext(), nullptr);
    ASSERT_TRUE(Init_Tessel(0x10000, 0x70002));
    Deinit_Tessel();
}

TEST(InitTesselDeathTest, ASecondStartOrAVersionMismatchIsFatal) {
    struct tCase {
        std::uint32_t version, build;
        const char* line;
    };
    // Each case changes one of the two numbers the other tests pass; the string is the text the
    // dying process must write to its error output.
    const tCase cases[] = {
        {0x10001, 0x70002, "Init_Tessel:104"},
        {0x10000, 0x70003, "Init_Tessel:107"},
        {0x10000, 0x80002, "Init_Tessel:110"},
    };
    for (const tCase& c : cases) {
        EXPECT_EXIT(Init_Tessel(c.version, c.build), ::testing::ExitedWithCode(1), c.line);
    }
    // Starting twice without a stop in between also ends the process with code 1; the death test
    // runs this in a child process, so this process keeps no context.
    EXPECT_EXIT(
        {
            Init_Tessel(0x10000, 0x70002);
            Init_Tessel(0x10000, 0x70002);
        },
        ::testing::ExitedWithCode(1), "Init_Tessel:53");
}

TEST(FormatTextAndNumberTest, FillsOneTextAndOneNumber) {
    // The one %s takes the text and the one %d takes the number, so Label and 3 fill
    // generic_%s_%d.
    EXPECT_EQ(formatTextAndNumber(u"generic_%s_%d", u"Label", 3), u"generic_Label_3");
    EXPECT_EQ(formatTextAndNumber(u"%s%d%d", u"x", 1), u"%s%d%d") << "a format that wants more is kept";
}

TEST_F(SkinTest, ASkinFileWinsOverTheResourceOnlyWhileTheSwitchIsOn) {
    EXPECT_EQ(open("DefaultStyles.txt", LibraryContext::StyleSheetResource), "resource sheet")
        << "resource names are matched without regard to case";
    const std::string name = write("pictures", prefix + ".png", "skin picture");
    // While the skin folder is off, the written file is not seen, and no resource has that name,
    // so nothing opens.
    EXPECT_EQ(open(name, LibraryContext::PictureResource), "<none>");
    setSkinFolderEnabled(true);
    EXPECT_TRUE(getSkinFolderEnabled());
    EXPECT_EQ(open(name, LibraryContext::PictureResource), "skin picture");
    EXPECT_EQ(open(name, LibraryContext::StyleSheetResource), "<none>") << "each kind has its folder";
    EXPECT_EQ(open("btn.png", LibraryContext::PictureResource), "resource picture") << "no file: the resource";
}

TEST_F(SkinTest, SlashesBecomeBackslashesInTheSkinFolderButNotForTheResource) {
    setSkinFolderEnabled(true);
    // The font sits in a subfolder of fonts. Asking for it with a forward slash still finds it, so
    // the name is turned into a path for the skin-folder lookup.
    write(("fonts/" + prefix).c_str(), "f.ttf", "skin font");
    EXPECT_EQ(open(prefix + "/f.ttf", LibraryContext::FontResource), "skin font");
    // a/b.png still opens a resource picture, so the slash rewriting of the skin-folder lookup
    // does not apply on the resource side.
    EXPECT_EQ(open("a/b.png", LibraryContext::PictureResource), "resource picture");
}

// A skin resource name comes from a style sheet, which a skin may replace: it must not reach
// files outside the skin folder.
TEST_F(SkinTest, NamesThatCouldLeaveTheSkinFolderAreNotLookedUpThere) {
    setSkinFolderEnabled(true);
    write("pictures", prefix + "-inside.png", "inside");
    write("stylesheets", prefix + "-secret.txt", "secret");  // a sibling folder
    // Each name aims at the sibling stylesheets folder, by parent steps with either slash, a ...
    // part, an absolute path or a drive-letter path; none of them may open from the pictures
    // folder.
    const std::string escapes[] = {
        "../stylesheets/" + prefix + "-secret.txt",
        "..\\stylesheets\\" + prefix + "-secret.txt",
        "./../stylesheets/" + prefix + "-secret.txt",
        ".../stylesheets/" + prefix + "-secret.txt",
        skin.string() + "/stylesheets/" + prefix + "-secret.txt",
        "Z:" + skin.string() + "/stylesheets/" + prefix + "-secret.txt",
    };
    for (const std::string& name : escapes) {
        EXPECT_EQ(open(name, LibraryContext::PictureResource), "<none>") << name;
    }
    // A plain name in the same folder still opens, so the refusals above come from the names
    // themselves.
    EXPECT_EQ(open(prefix + "-inside.png", LibraryContext::PictureResource), "inside");

    struct tCase {
        const char* name;
        bool safe;
    };
    // The table refuses empty names, .. parts, leading slashes, colons, doubled or trailing
    // slashes, a part made of a dot and a space, and control characters. CON, NUL, COM1 and LPT9
    // are refused even with an extension or inside a subfolder, while console is accepted.
    const tCase names[] = {
        {"btn.png", true},        {"sub/btn.png", true},   {"a.b.c", true},        {"", false},
        {"..", false},            {"a/../b", false},       {"a\\..\\b", false},    {"/abs", false},
        {"\\abs", false},         {"C:x", false},          {"x:stream", false},    {"CON", false},
        {"nul.png", false},       {"sub/com1.txt", false}, {"LPT9", false},        {"console", true},
        {"a//b", false},          {"a/", false},           {". /x", false},        {"ok\x01", false},
    };
    for (const tCase& c : names) {
        EXPECT_EQ(LibraryContext::isSafeSkinName(c.name, std::strlen(c.name)), c.safe) << c.name;
    }
}

}  // namespace
}  // namespace tessel_test
