// A skin file that cannot be used gives way to the program's own resource of the same name, and
// the user is told once which file and why (standard error and the program's log).
#include "SkinFixture.h"

#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/Tessel/StyleSheet.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"
#include "QV/UIA/Picture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace tessel_test {
namespace {

namespace fs = std::filesystem;

// How a skin file is broken: its bytes, or something other than a readable file in its place.
struct tBroken {
    // The label names the case in failure messages and is the key into the table of expected
    // reasons.
    const char* what;
    std::string bytes;
    enum eKind { Bytes, Folder, NoPermission, LinkLoop } kind = Bytes;
};

// The fixed seed of 7 gives the same bytes on every run; each byte is the low 8 bits of one draw.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string fileBytes(const fs::path& path) {
    // Binary mode passes the file's bytes through unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path kWriteOnly = "/sys/bus/pci/rescan";

class BrokenSkinTest : public SkinTest {
protected:
    // Skin files are looked up first, so a broken one gets the chance to fail before the built-in
    // one is used.
    void SetUp() override {
        SkinTest::SetUp();
        setSkinFolderEnabled(true);
    }
    // A fresh run of the library: empty caches, nothing told yet.
    void restart() {
        // A fresh init empties the picture, font and sheet caches and forgets what was already
        // told, so each case is told anew.
        Deinit_Tessel();
        ASSERT_TRUE(Init_Tessel(0x10000, 0x70002));
        // The log file is attached again because the reporter belongs to the newly made library
        // context.
        getLibraryContext()->getSkinReporter().setLogFile(log);
    }
    // Puts the broken file in place; false when this user cannot make it so (root reads all).
    bool place(const char* folder, const std::string& name, const tBroken& broken) {
        // The previous case's file, folder or link is removed first; remove_all does nothing when
        // the path is missing.
        fs::remove_all(skin / folder / name);
        switch (broken.kind) {
        case tBroken::Bytes: write(folder, name, broken.bytes); return true;
        case tBroken::Folder: makeFolder(folder, name); return true;
        case tBroken::NoPermission:
            if (::geteuid() != 0) {
                write(folder, name, broken.bytes);
                // With no permissions at all, a user other than root gets "Permission denied" when
                // opening the file.
                fs::permissions(skin / folder / name, fs::perms::none);
                return true;
            }
            // Root reads every file, but not a write-only attribute of the kernel's.
            if (!fs::exists(kWriteOnly)) return false;
            fs::create_directories(skin / folder);
            // Reading a write-only kernel file fails even for root, so the link stands in for an
            // unreadable file.
            fs::create_symlink(kWriteOnly, skin / folder / name);
            // The link is made here directly, so it is added to written by hand.
            written.push_back(skin / folder / name);
            return true;
        case tBroken::LinkLoop:
            fs::create_directories(skin / folder);
            // The link's relative target is its own name, so opening it fails with too many levels
            // of symbolic links.
            fs::create_symlink(name, skin / folder / name);
            written.push_back(skin / folder / name);
            return true;
        }
        // Reached only by a kind outside the four listed.
        return false;
    }

    // Outlive the library's fonts, which TearDown stops.
    std::vector<std::unique_ptr<UIA::FontManager>> managers;
};

// Returns the int value of the first "width" rule, or -1 when there is none or it is not an int;
// the pointer form of boost::get gives null on a type mismatch.
std::int32_t widthRule(const StyleSheet& sheet) {
    const auto found = sheet.rules().find("width");
    if (found == sheet.rules().end() || found->second.empty()) return -1;
    const std::int32_t* width = boost::get<std::int32_t>(&found->second.begin()->property.value);
    return width ? *width : -1;
}

TEST_F(BrokenSkinTest, AnUnusableSkinSheetGivesWayToTheBuiltInOneAndIsReported) {
    // The rule text plus kMaxSheetBytes spaces makes the sheet larger than the limit by the length
    // of the rule.
    const std::string tooLarge = "TestWidget { width: 5; }\n" +
                                 std::string(StyleParser2::kMaxSheetBytes, ' ');
    const tBroken cases[] = {
        {"a folder", "", tBroken::Folder},
        {"empty", ""},
        {"only a comment", "/* nothing here */\n"},
        {"UTF-16", std::string("\xFF\xFE" "T\0e\0s\0t\0", 10)},
        {"Latin-1", "/* caf\xE9 */\nTestWidget { width: 5; }\n"},
        {"random bytes", randomBytes(4096)},
        {"unreadable", "TestWidget { width: 5; }", tBroken::NoPermission},
        {"over the size limit", tooLarge},
    };
    const std::string path = skinPath("stylesheets", "brokenskin.txt");
    // One reason per case label; the skin path and ": " come before it in the reported line.
    const std::map<std::string, std::string> reasons = {
        {"a folder", "is a folder, not a file; the built-in style sheet is used instead"},
        {"empty", "holds no style rules; the built-in style sheet is used instead"},
        {"only a comment", "holds no style rules; the built-in style sheet is used instead"},
        {"UTF-16", "Unsupported buffer encoding; the built-in style sheet is used instead"},
        {"Latin-1", "Style sheet is not valid UTF-8; the built-in style sheet is used instead"},
        {"random bytes", "Style sheet is not text; the built-in style sheet is used instead"},
        {"unreadable", "cannot be opened: Permission denied; the built-in style sheet is used instead"},
        {"over the size limit", "Style sheet larger than 2097152 bytes; the built-in style sheet is used instead"},
    };
    for (const tBroken& broken : cases) {
        // Cases this user cannot set up are skipped, not failed.
        if (!place("stylesheets", "brokenskin.txt", broken)) continue;
        restart();
        const std::size_t before = reported().size();
        StyleSheet sheet(getLibraryContext());
        // load succeeds even for a broken skin, because the built-in brokenskin.txt is used and
        // its width is 77.
        EXPECT_TRUE(sheet.load("brokenskin.txt")) << broken.what;
        EXPECT_EQ(widthRule(sheet), 77) << broken.what << ": the built-in sheet's rules";
        const std::vector<std::string> lines = reported();
        // Exactly one new line is expected, counted from the number of lines before this case.
        ASSERT_EQ(lines.size(), before + 1) << broken.what;
        EXPECT_EQ(lines.back(), path + ": " + reasons.at(broken.what)) << broken.what;
    }

    // A usable skin sheet of that name is taken as it is, silently.
    place("stylesheets", "brokenskin.txt", {"good", "TestWidget { width: 5; }\n"});
    const std::size_t before = reported().size();
    StyleSheet sheet(getLibraryContext());
    EXPECT_TRUE(sheet.load("brokenskin.txt"));
    EXPECT_EQ(widthRule(sheet), 5);
    EXPECT_EQ(reported().size(), before);
}

TEST_F(BrokenSkinTest, ParseErrorsAreReportedWithTheFileAndLineAndTheRestOfTheSheetStays) {
    write("stylesheets", prefix + "-sub.txt", "\nLabel { colour }\n");
    makeFolder("stylesheets", prefix + "-folder.txt");
    write("stylesheets", prefix + ".txt",
          "TestWidget { width: 5; }\n"
          "\n"
          "Button { height 4; }\n"  // line 3: no ':'
          "@import url(\"" + prefix + "-sub.txt\");\n"
          "@import url(\"" + prefix + "-folder.txt\");\n"
          "Label { height: 6; }\n");
    StyleSheet sheet(getLibraryContext());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(sheet.load(prefix + ".txt"));
    const std::string toldOnStandardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(widthRule(sheet), 5);
    // The rule with the faulty declaration still counts: Button's and Label's heights make two.
    EXPECT_EQ(sheet.rules().at("height").size(), 2u) << "the faulty rule and the one after it";
    const std::string file = skinPath("stylesheets", prefix + ".txt");
    // The order is fixed by the test. The folder is told first, with no built-in sheet to fall
    // back on, and then the parse errors. The imported file's error carries its bare name, not the
    // skin path.
    const std::vector<std::string> expected = {
        skinPath("stylesheets", prefix + "-folder.txt") + ": is a folder, not a file; there is no built-in one",
        file + ": PARSER ERROR at line 3: Expecting :",
        file + ": PARSER ERROR at line 5: Failed to import stylesheet " + prefix + "-folder.txt",
        prefix + "-sub.txt: PARSER ERROR at line 2: Expecting :",
    };
    EXPECT_EQ(reported(), expected);
    std::string lines;
    for (const std::string& line : expected) lines += line + "\n";
    // Standard error gets each reported line followed by a newline, in the same order.
    EXPECT_EQ(toldOnStandardError, lines);
}

// A TGA header that claims width x height pixels at 32 bits, and no pixels.
std::string tgaHeader(std::uint16_t width, std::uint16_t height) {
    // Bytes 12–15 hold the width and height low byte first, so 40000 (0x9C40) becomes 0x40 then
    // 0x9C, and byte 16 holds 32 bits per pixel.
    std::string header(18, '\0');
    header[2] = 2;  // true colour
    header[12] = static_cast<char>(width & 0xFF);
    header[13] = static_cast<char>(width >> 8);
    header[14] = static_cast<char>(height & 0xFF);
    header[15] = static_cast<char>(height >> 8);
    header[16] = 32;
    return header;
}

TEST_F(BrokenSkinTest, ABrokenSkinPictureGivesWayToTheBuiltInOneAndIsReportedOnce) {
    // The built-in fallback.tga is expected to be 2 pixels wide with its second pixel 0xFF102030;
    // the checks below test for those values.
    const std::string good = fileBytes(ZT_TESSEL_TEST_SOURCE_DIR "/resources/fallback.tga");
    const std::string builtIn = "; the built-in one is used instead";
    // 40000 x 30000 is 1,200,000,000 pixels, which this case expects to be above kMaxReadPixels.
    const std::string tooLarge = "40000 x 30000 pixels is more than the " + std::to_string(UIA::Picture::kMaxReadPixels) +
                                 " a picture may have";
    const struct {
        tBroken broken;
        std::string told;
    } cases[] = {
        {{"truncated", good.substr(0, 20)}, "cannot be read as a picture" + builtIn},
        {{"garbage", "not a picture at all"}, "cannot be read as a picture" + builtIn},
        {{"a folder", "", tBroken::Folder}, "is a folder, not a file" + builtIn},
        {{"unreadable", good, tBroken::NoPermission}, "cannot be opened: Permission denied" + builtIn},
        {{"too large", tgaHeader(40000, 30000)}, tooLarge + builtIn},
        {{"a link to itself", "", tBroken::LinkLoop}, "cannot be opened: Too many levels of symbolic links" + builtIn},
    };
    for (const auto& [broken, told] : cases) {
        restart();
        if (!place("pictures", "fallback.tga", broken)) continue;
        const std::size_t before = reported().size();
        UIA::PictureProperties plain, framed;
        // Values taken from the report count differ every round, so no request hits a picture
        // cached in an earlier round.
        framed.setFrameCount(static_cast<std::int32_t>(before) + 1);  // a new cache entry each round
        plain.setLeftBorder(static_cast<std::int32_t>(before) + 1);
        // Two property sets ask for the same broken file twice, and the file must still be told
        // only once.
        for (const UIA::PictureProperties& properties : {plain, framed}) {
            UIA::Picture* picture = getLibraryContext()->getPicture("fallback.tga", properties);
            ASSERT_NE(picture, nullptr) << broken.what;
            EXPECT_EQ(picture->getWidth(), 2) << broken.what;
            EXPECT_EQ(picture->getRow(0)[1], 0xFF102030u) << broken.what;
        }
        const std::vector<std::string> lines = reported();
        ASSERT_EQ(lines.size(), before + 1) << broken.what << ": told once";
        EXPECT_EQ(lines.back(), skinPath("pictures", "fallback.tga") + ": " + told) << broken.what;
    }
    // With no built-in picture of that name, the picture stays missing, and that is told too;
    // so is a name that names no picture at all.
    write("pictures", prefix + ".png", "garbage");
    EXPECT_EQ(getLibraryContext()->getPicture(prefix + ".png", UIA::PictureProperties()), nullptr);
    EXPECT_EQ(reported().back(), skinPath("pictures", prefix + ".png") +
                                     ": cannot be read as a picture; there is no built-in one, so it stays empty");
    EXPECT_EQ(getLibraryContext()->getPicture(prefix + "-none.png", UIA::PictureProperties()), nullptr);
    EXPECT_EQ(reported().back(), prefix + "-none.png: no such picture; it stays empty");
}

// A skin folder that cannot be read hides every file in it: the folder is told once, not each
// file that is looked for in it. A folder closed to its user cannot be shown as root, who reads
// every folder; a folder that is a link to itself can.
TEST_F(BrokenSkinTest, AnUnreadableSkinFolderIsToldOnceForAllItsFiles) {
    // Closed is a folder with no permissions, and LinkLoop is a directory link whose target is its
    // own name.
    enum eKind { Closed, LinkLoop };
    const struct {
        eKind kind;
        const char* reason;
    } cases[] = {{Closed, "Permission denied"}, {LinkLoop, "Too many levels of symbolic links"}};
    for (const auto& c : cases) {
        // Root reads a closed folder, so that case cannot be shown as root.
        if (c.kind == Closed && ::geteuid() == 0) continue;
        SCOPED_TRACE(c.reason);
        restart();
        const std::string name = prefix + (c.kind == Closed ? "-closed" : "-loop");
        const fs::path folder = skin / "pictures" / name;
        // The folder is put in written before it exists, so cleanup covers it even if a check
        // fails.
        written.push_back(folder);
        if (c.kind == Closed) {
            write("pictures", name + "/a.png", "a");
            write("pictures", name + "/b.png", "b");
            fs::permissions(folder, fs::perms::none);
        } else {
            fs::create_directories(folder.parent_path());
            fs::create_directory_symlink(folder.filename(), folder);
        }
        const std::size_t before = reported().size();
        for (const char* file : {"/a.png", "/b.png", "/a.png"})
            EXPECT_EQ(open(name + file, LibraryContext::PictureResource), "<none>") << file;
        // Permissions are restored so the folder can be cleaned up afterwards.
        if (c.kind == Closed) fs::permissions(folder, fs::perms::owner_all);
        const std::vector<std::string> lines = reported();
        ASSERT_EQ(lines.size(), before + 1);
        // The message names the folder with a trailing slash instead of any file in it.
        EXPECT_EQ(lines.back(), folder.string() + "/: cannot be read: " + c.reason + "; its files give way to the built-in ones");
    }
}

TEST_F(BrokenSkinTest, ABrokenSkinFontGivesWayToTheBuiltInOrTheDefaultFontAndIsReportedOnce) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << "no DejaVu font";
    const std::string good = fileBytes(kDejaVu);
    // The default font at size 14 must open, because the cases without a built-in font fall back
    // to it.
    UIA::FontDescription defaultAt14 = UIA::FontDescription::getDefault();
    defaultAt14.size = 14;
    UIA::Font* defaultFont = getLibraryContext()->getFont(defaultAt14);
    ASSERT_TRUE(defaultFont && defaultFont->isOpen());

    struct tCase {
        tBroken broken;
        std::string family;  // the name the sheet gives
        std::int32_t resourceId;
        bool builtIn;  // a built-in font of that name exists
        std::string told;
    };
    const std::string skinFont = skinPath("fonts", "skinfont.ttf");
    const tCase cases[] = {
        {{"truncated", good.substr(0, 2000)}, "skinfont.ttf", 0, true,
         skinFont + ": cannot be read as a font; the built-in one is used instead"},
        {{"garbage", "not a font"}, "skinfont.ttf", 0, true,
         skinFont + ": cannot be read as a font; the built-in one is used instead"},
        {{"a folder", "", tBroken::Folder}, "skinfont.ttf", 0, true,
         skinFont + ": is a folder, not a file; the built-in one is used instead"},
        {{"garbage, none built in", "not a font"}, prefix + ".ttf", 0, false,
         skinPath("fonts", prefix + ".ttf") + ": cannot be read as a font; the default font is used instead"},
        {{"no such name", ""}, prefix + "-none.ttf", 0, false,
         prefix + "-none.ttf: no such font; the default font is used instead"},
        {{"no such resource id", ""}, "", 77, false, "Font resource 77: does not exist; the default font is used instead"},
    };
    // The size goes up each round, 21, 22 and so on, so no round reuses a font cached earlier;
    // sameSizeDefault matches that size.
    std::int32_t size = 20;
    for (const tCase& c : cases) {
        restart();
        // A file is placed only when the case has a family and something to place: bytes, or a
        // kind other than Bytes. "no such name" has neither, since its bytes are empty and Bytes
        // is 0, so nothing is written.
        if (!c.family.empty() && c.broken.bytes.size() + c.broken.kind > 0) place("fonts", c.family, c.broken);
        const std::size_t before = reported().size();
        UIA::FontDescription d;
        // Faces are read once per family and manager: each round has a manager of its own.
        managers.push_back(std::make_unique<UIA::FontManager>());
        d.fontManager = managers.back().get();
        d.family = GP::utf8ToWide(c.family.c_str());
        // With an empty family, resource id 77 names the font, and no font has that id.
        d.resourceId = c.resourceId;
        d.size = ++size;
        UIA::FontDescription sameSizeDefault = defaultAt14;
        sameSizeDefault.size = size;
        // Two requests check that the fallback is told once, not once per request.
        for (int request = 0; request < 2; ++request) {
            UIA::Font* font = getLibraryContext()->getFont(d);
            ASSERT_NE(font, nullptr) << c.broken.what;
            EXPECT_TRUE(font->isOpen()) << c.broken.what;
            EXPECT_NE(font->getGlyph('A'), nullptr) << c.broken.what << ": text shows";
            // A built-in font of that name must differ from the default at the same size, and
            // without one the default itself must come back.
            if (c.builtIn)
                EXPECT_NE(font, getLibraryContext()->getFont(sameSizeDefault)) << c.broken.what << ": the built-in font of that name";
            else
                EXPECT_EQ(font, getLibraryContext()->getFont(sameSizeDefault)) << c.broken.what << ": the default font";
        }
        const std::vector<std::string> lines = reported();
        ASSERT_EQ(lines.size(), before + 1) << c.broken.what << ": told once";
        EXPECT_EQ(lines.back(), c.told) << c.broken.what;
    }
}

}  // namespace
}  // namespace tessel_test
