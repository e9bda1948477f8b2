// The program's resources as zt1cpl carries them: the style sheet parses without an error, every
// picture it names exists and decodes, the fonts hold the characters the panel's texts use, the
// icon groups name icons that exist, and the version block carries the project's version.
#include "QV/DRV/GUI/HelpManager.h"
#include "QV/DRV/GUI/InfoMessageTable.h"
#include "QV/GP/Init.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/Init.h"
#include "QV/UIA/Picture.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/FreshRoot.h"
#include "platform/Resources.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

class ResourcesModule : public QV::UIA::AppModule {
public:
    bool initialize() override { return true; }
    void terminate(bool) override {}
};

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::testing::resetUser();
        QV::UIA::startModule(GetModuleHandleW(nullptr));
        Init_GP(0x51564350, u"Quorvane Zentrel Control Panel", QV::GP::kVersion, QV::GP::kBuild);
        Init_UIA(QV::UIA::kVersion, QV::UIA::kBuild);
        Init_Tessel(0x10000, 0x70002);
    }
    void TearDown() override {
        Deinit_Tessel();
        Deinit_UIA();
        Deinit_GP();
        platform::testing::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }

    // Copies a resource of this executable into a byte string, or gives an empty string when no
    // resource of that type and name is found, so the size checks that follow fail instead of
    // reading nothing.
    static std::string resourceText(const char16_t* type, const char16_t* name) {
        const auto* entry = platform::win32::findResource(GetModuleHandleW(nullptr), type, name);
        return entry ? std::string(reinterpret_cast<const char*>(entry->data), entry->size) : std::string();
    }

    // The sheet as the library reads it, by the name the application asks for.
    void parseSheet(QV::Tessel::StyleParser2& parser) {
        auto stream = QV::Tessel::LibraryContext::instance()->openStyleSheet("DefaultStyles.txt");
        // An ASSERT here returns only from parseSheet, so a test that calls it goes on with
        // whatever the parser holds.
        ASSERT_TRUE(stream);
        ASSERT_TRUE(parser.parseStream(stream));
    }

    platform::FreshRoot root;
    ResourcesModule module;
};

TEST_F(ResourcesTest, TheStyleSheetParsesWithoutAnError) {
    QV::Tessel::StyleParser2 parser(nullptr, QV::Tessel::LibraryContext::instance());
    parseSheet(parser);
    // Each recorded error becomes its own failure with its line number; the message is narrowed
    // character by character, which is exact only for ASCII text.
    for (const auto& file : parser.errors())
        for (const auto& error : file.second)
            ADD_FAILURE() << "line " << error.first << ": " << std::string(error.second.begin(), error.second.end());
    // A floor on the rule count catches a sheet that parses cleanly but has lost most of its
    // rules.
    EXPECT_GE(parser.rules().size(), 100u);
}

TEST_F(ResourcesTest, EveryPictureTheSheetNamesExistsAndDecodes) {
    QV::Tessel::StyleParser2 parser(nullptr, QV::Tessel::LibraryContext::instance());
    parseSheet(parser);
    std::set<std::string> pictures;
    // Only image declarations whose unit is a URL name a picture; the set drops names used by
    // several rules, so each picture is loaded and checked once.
    for (const QV::Tessel::StyleRule& rule : parser.rules())
        for (const QV::Tessel::Property& declaration : rule.declarations)
            if (declaration.name == "image" && declaration.unit == QV::Tessel::Property::UnitUrl)
                pictures.insert(boost::get<std::string>(declaration.value));
    EXPECT_GE(pictures.size(), 20u);
    for (const std::string& name : pictures) {
        QV::UIA::Picture* picture =
            QV::Tessel::LibraryContext::instance()->getPicture(name, QV::UIA::PictureProperties());
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_GT(picture->getWidth(), 0) << name;
        // The skin pictures are 8-bit RGBA PNG files.
        const std::string bytes = resourceText(u"PICTURE", QV::GP::widen(name).c_str());
        // More than 26 bytes are needed so that index 25 exists; in a PNG file bytes 1 to 3 of the
        // signature spell PNG, and bytes 24 and 25 lie in the IHDR chunk that comes first.
        ASSERT_GT(bytes.size(), 26u) << name;
        EXPECT_EQ(bytes.compare(1, 3, "PNG"), 0) << name;
        EXPECT_EQ(bytes[24], 8) << name;  // bit depth
        EXPECT_EQ(bytes[25], 6) << name;  // RGBA
    }
}

TEST_F(ResourcesTest, BothFontsHoldTheCharactersOfThePanelsTexts) {
    // Printable ASCII, the micro sign of latencies, the curly quotes, and every character of the
    // info messages and the help texts.
    std::set<char16_t> characters{u'\u00B5', u'\u2018', u'\u2019', u'\u201C', u'\u201D'};
    for (char16_t c = 0x20; c < 0x7F; ++c) characters.insert(c);
    for (const auto& message : QV::DRV::GUI::InfoMessageTable)
        characters.insert(message.second.begin(), message.second.end());
    const QV::DRV::GUI::HelpManager help;
    // Help ids 0 to 63 are probed; an id with no text gives a null pointer and adds nothing.
    for (std::uint32_t id = 0; id < 64; ++id)
        if (const QV::GP::String* text = help.findText(id)) characters.insert(text->begin(), text->end());
    // The texts contain line breaks, which are not drawn as glyphs and so are not checked.
    characters.erase(u'\n');
    QV::UIA::FontDescription regular = QV::UIA::FontDescription::getDefault();
    QV::UIA::FontDescription headline;
    headline.family = u"raldo.ttf";
    headline.size = 13;
    for (const QV::UIA::FontDescription& description : {regular, headline}) {
        QV::UIA::Font* font = QV::Tessel::LibraryContext::instance()->getFont(description);
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(font->isOpen());
        // A character the font lacks is taken to come back as the same glyph as '?', so every
        // other character must map to a different glyph; '?' itself is skipped because it always
        // equals the fallback.
        const QV::UIA::Glyph* fallback = font->getGlyph('?');
        for (char16_t c : characters)
            if (c != u'?') {
                EXPECT_NE(font->getGlyph(c), fallback) << "U+" << std::hex << int(c);
            }
    }
}

TEST_F(ResourcesTest, IconGroupsNameIconsThatExist) {
    for (const char16_t* group : {static_cast<const char16_t*>(MAKEINTRESOURCEW(1)), u"SYSTEMTRAY"}) {
        EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), group), nullptr);
        // Resource type 14 is the Win32 icon group: a 6-byte header with the icon count at offset
        // 4, then 14 bytes per icon, so three icons make 6 + 14 × 3 = 48 bytes.
        const std::string directory = resourceText(MAKEINTRESOURCEW(14), group);
        ASSERT_GE(directory.size(), 6u);
        // Only the low byte of the 16-bit count is read, enough for the three icons expected.
        const int count = static_cast<unsigned char>(directory[4]);
        ASSERT_EQ(directory.size(), 6u + 14u * count);
        EXPECT_EQ(count, 3);
        for (int i = 0; i < count; ++i) {
            const char* entry = directory.data() + 6 + 14 * i;
            std::uint32_t bytes;
            std::uint16_t id;
            // In each entry the image's size in bytes sits at offset 8 and its resource id at
            // offset 12; memcpy reads them because offset 14 + 14 × i is not aligned for a 4-byte
            // load.
            std::memcpy(&bytes, entry + 8, 4);
            std::memcpy(&id, entry + 12, 2);
            // Type 3 is the single icon image, which must have exactly the size the group entry
            // states and be stored as PNG.
            const std::string icon = resourceText(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id));
            EXPECT_EQ(icon.size(), bytes) << id;
            EXPECT_EQ(icon.compare(1, 3, "PNG"), 0) << id;
            // Byte 19 is the low byte of the big-endian PNG width at bytes 16 to 19; the group
            // stores width 256 as 0, and 256 also has a low byte of 0, so the comparison holds for
            // any width up to 256.
            EXPECT_EQ(static_cast<unsigned char>(entry[0]), static_cast<unsigned char>(icon[19])) << id;  // width
        }
    }
}

TEST_F(ResourcesTest, TheFileVersionIsTheProjectsVersion) {
    QV::GP::String version;
    ASSERT_TRUE(module.getFileVersion(version));
    // The module's file version must equal the build's ZT_PROJECT_VERSION text widened to the
    // library's string type.
    EXPECT_EQ(version, QV::GP::widen(ZT_PROJECT_VERSION));
}

}  // namespace
