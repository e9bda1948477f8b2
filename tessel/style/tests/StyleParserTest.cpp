// Byte-order marks, constants across imports, imports through the resources and the skin folder,
// and where errors are filed.
#include "FakeStyleResources.h"
#include "StyleParserFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace QV::Tessel {
namespace {

using Testing::describeRules;
using Testing::errorLines;
using Testing::FakeStyleResources;
using Testing::MemoryStream;
using tLines = std::vector<std::string>;

// Holds one raw byte buffer for parseStream, with the expected return value, the rule descriptions
// and the main-file error lines.
struct tBufferCase {
    std::string bytes;
    bool result;
    tLines rules;
    tLines errors;
};

// A UTF-8 mark is skipped. UTF-16 and UTF-32 marks make parseStream return false, with a single
// line-0 error and no rules. Any bytes that are not valid UTF-8, even inside a comment, fail the
// whole buffer before a single rule is kept.
TEST(StyleParserTest, ByteOrderMarks) {
    const std::string rule = "A { x: 1; }";
    const tBufferCase cases[] = {
        {"\xEF\xBB\xBF" + rule, true, {"L0 A { x=int 1/0 }"}, {}},
        {rule, true, {"L0 A { x=int 1/0 }"}, {}},
        // Too short for a mark: read as text.
        {"\xEF\xBB\xBF", true, {}, {"1: PARSER ERROR at line 1: Expecting statement, whitespace or eoi"}},
        {std::string("\xFF\xFE\0\0", 4) + rule, false, {}, {"0: Unsupported buffer encoding"}},
        {std::string("\xFF\xFE\x41\0", 4), false, {}, {"0: Unsupported buffer encoding"}},
        {"\xFE\xFF" + rule, false, {}, {"0: Unsupported buffer encoding"}},
        {std::string("\0\0\xFE\xFF", 4) + rule, false, {}, {"0: Unsupported buffer encoding"}},
        // Another 8-bit encoding, in a comment or in a selector; UTF-8 after its mark or without one.
        {"/* caf\xE9 */ " + rule, false, {}, {"0: Style sheet is not valid UTF-8"}},
        {"\xEF\xBB\xBF" "B\xE9 { x: 1; }", false, {}, {"0: Style sheet is not valid UTF-8"}},
        {"/* caf\xC3\xA9 */ " + rule, true, {"L0 A { x=int 1/0 }"}, {}},
        {"/* \xC0\xAF \xED\xA0\x80 */ " + rule, false, {}, {"0: Style sheet is not valid UTF-8"}},
    };
    for (const tBufferCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        StyleParser2 parser(nullptr, nullptr);
        EXPECT_EQ(parser.parseStream(std::make_shared<MemoryStream>(c.bytes)), c.result);
        EXPECT_EQ(describeRules(parser.rules()), c.rules);
        EXPECT_EQ(errorLines(parser.errors()), c.errors);
    }
}

// A UTF-8 mark counts only when at least one byte follows it, so the bare three bytes give NoMark.
// FF FE 00 00 gives Utf32LE while FF FE 00 01 gives Utf16LE, so the four-byte mark takes
// precedence over the shorter one it begins with.
TEST(StyleParserTest, DetectsEncodings) {
    const std::pair<std::string, StyleParser2::eEncoding> cases[] = {
        {"\xEF\xBB\xBF ", StyleParser2::Utf8},   {"\xEF\xBB\xBF", StyleParser2::NoMark},
        {"\xEF\xBB ", StyleParser2::NoMark},     {"\xFE\xFF  ", StyleParser2::Utf16BE},
        {std::string("\xFF\xFE\0\x01", 4), StyleParser2::Utf16LE},
        {std::string("\xFF\xFE\0\0", 4), StyleParser2::Utf32LE},
        {std::string("\0\0\xFE\xFF", 4), StyleParser2::Utf32BE}, {"A{}", StyleParser2::NoMark},
    };
    for (const auto& [bytes, encoding] : cases) {
        StyleParser2 parser(nullptr, nullptr);
        parser.detectEncoding(bytes);
        EXPECT_EQ(parser.encoding(), encoding) << bytes;
    }
}

// colors.txt and none.txt are each imported twice, bad.txt holds a syntax error on its second
// line, and self.txt imports itself. Together these cover a repeated import, a missing file,
// errors in an imported file and self-recursion.
TEST(StyleParserTest, ImportsThroughTheResources) {
    FakeStyleResources resources;
    resources.sheets["colors.txt"] = "@define $c #102030;\nB { x: 1; }\n";
    resources.sheets["bad.txt"] = "\n.x\n";
    resources.sheets["self.txt"] = "@import url(\"self.txt\");\nS { x: 1; }";
    StyleParser2 parser(nullptr, &resources);
    EXPECT_TRUE(parser.parseString("A { x: 0; }\n"
                                   "@import url(\"colors.txt\");\n"
                                   "C { y: $c; }\n"
                                   "@import url(\"colors.txt\");\n"
                                   "@import url(\"none.txt\");\n"
                                   "@import url(\"none.txt\");\n"
                                   "@import url(\"bad.txt\");\n"
                                   "@import url(\"self.txt\");\n"));
    // The imported rules stand at the place of their import; constants defined there stay.
    EXPECT_EQ(describeRules(parser.rules()),
              (tLines{"L0 A { x=int 0/0 }", "L2 B { x=int 1/0 }", "L3 C { y=color 0xFF102030/6 }", "L2 S { x=int 1/0 }"}));
    // The second import of colors.txt is reported as recursive because the file was already taken
    // in. none.txt fails at both of its imports. bad.txt and self.txt add nothing here, because
    // their errors go under their own paths.
    EXPECT_EQ(errorLines(parser.errors()),
              (tLines{"4: PARSER ERROR at line 4: recursive import of stylesheet colors.txt",
                      "5: PARSER ERROR at line 5: Failed to import stylesheet none.txt",
                      "6: PARSER ERROR at line 6: Failed to import stylesheet none.txt"}));
    // Errors of an imported file are filed under its path, with its own line numbers.
    EXPECT_EQ(errorLines(parser.errors(), u"bad.txt"),
              tLines{"2: PARSER ERROR at line 2: Expecting statement, whitespace or eoi"});
    EXPECT_EQ(errorLines(parser.errors(), u"self.txt"),
              tLines{"1: PARSER ERROR at line 1: recursive import of stylesheet self.txt"});
    // A failed import is tried again at its next occurrence; a successful one is not.
    EXPECT_EQ(std::count(resources.opened.begin(), resources.opened.end(), "none.txt"), 2);
    EXPECT_EQ(std::count(resources.opened.begin(), resources.opened.end(), "colors.txt"), 1);
    // Once the imports return, the parser's current file is back to the unnamed main text.
    EXPECT_TRUE(parser.currentFile().getFullPath().empty());
}

TEST(StyleParserTest, AnImportedBufferInAnUnsupportedEncodingFails) {
    FakeStyleResources resources;
    resources.sheets["wide.txt"] = std::string("\xFF\xFE\x41\0", 4);
    StyleParser2 parser(nullptr, &resources);
    EXPECT_TRUE(parser.parseString("@import url(\"wide.txt\");"));
    EXPECT_EQ(errorLines(parser.errors()), tLines{"1: PARSER ERROR at line 1: Failed to import stylesheet wide.txt"});
    EXPECT_EQ(errorLines(parser.errors(), u"wide.txt"), tLines{"0: Unsupported buffer encoding"});
}

// The stream's own size is not trusted: one that claims more than a sheet may hold is refused
// before anything is allocated or read.
TEST(StyleParserTest, AStreamAboveTheSizeLimitIsRefusedUnread) {
    static const char text[] = "A { x: 1; }";
    // Two claimed sizes are tried: one byte above kMaxSheetBytes, and the largest 32-bit value.
    // The storage holds only the short text but reports the claimed size. The error names the
    // limit as 2097152 bytes.
    for (const std::uint64_t claimed : {std::uint64_t(StyleParser2::kMaxSheetBytes) + 1, std::uint64_t(0xFFFFFFFF)}) {
        GP::MemoryStorage storage;
        storage.setBuffer(text, claimed);
        auto stream = std::make_shared<GP::Stream>();
        stream->setStorage(&storage);
        StyleParser2 parser(nullptr, nullptr);
        EXPECT_FALSE(parser.parseStream(stream));
        EXPECT_EQ(errorLines(parser.errors()), tLines{"0: Style sheet larger than 2097152 bytes"}) << claimed;
        EXPECT_TRUE(parser.rules().empty());
    }
}

// Each of the 100 sheets imports the next. The parser opens exactly kMaxImportDepth files, s0
// through s15, so the depth is 16. The failure is filed under s15.txt, the file that tried to open
// s16.txt.
TEST(StyleParserTest, ImportChainsAreBounded) {
    FakeStyleResources resources;
    for (int i = 0; i < 100; ++i)
        resources.sheets["s" + std::to_string(i) + ".txt"] = "@import url(\"s" + std::to_string(i + 1) + ".txt\");";
    StyleParser2 parser(nullptr, &resources);
    EXPECT_TRUE(parser.parseString("@import url(\"s0.txt\");"));
    EXPECT_EQ(resources.opened.size(), static_cast<std::size_t>(StyleParser2::kMaxImportDepth));
    // The deepest import that may still open a file fails; everything above it succeeds.
    EXPECT_TRUE(errorLines(parser.errors()).empty());
    EXPECT_EQ(errorLines(parser.errors(), u"s15.txt"),
              tLines{"1: PARSER ERROR at line 1: Failed to import stylesheet s16.txt"});
}

// A skin folder on disk, in the program's drive-letter form.
struct SkinFolder {
    // ZT_TEST_TMP overrides /tmp as the base. The process id in the folder name keeps concurrent
    // test processes apart. The folder holds one sheet inside skin/stylesheets and one beside
    // skin.
    SkinFolder() {
        const char* base = std::getenv("ZT_TEST_TMP");
        root = std::filesystem::path(base ? base : "/tmp") / ("style-skin-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "skin" / "stylesheets");
        std::ofstream(root / "skin" / "stylesheets" / "inner.txt") << "I { x: 1; }";
        std::ofstream(root / "outside.txt") << "O { x: 1; }";
    }
    // Removes the whole folder tree, files included, when the test ends.
    ~SkinFolder() { std::filesystem::remove_all(root); }
    // Adds "Z:" in front and turns every "/" into "\", so /tmp/x becomes Z:\tmp\x.
    static std::string windowsPath(const std::filesystem::path& path) {
        std::string text = "Z:" + path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }
    std::filesystem::path root;
};

// Only the import inside the skin folder loads. A path beside the folder, one that climbs out of
// it with "..", and a Unix absolute path are the second to fourth imports, and each one fails.
// Only the start of each message is checked, since the rest is path text.
TEST(StyleParserTest, AbsoluteImportsStayInsideTheSkinFolder) {
    SkinFolder skin;
    FakeStyleResources resources;
    const std::string folder = SkinFolder::windowsPath(skin.root / "skin");
    resources.skinFolder = GP::widen(folder);
    const std::string inner = folder + "\\stylesheets\\inner.txt";
    const std::string outside = SkinFolder::windowsPath(skin.root / "outside.txt");
    const std::string climbing = folder + "\\..\\outside.txt";
    StyleParser2 parser(nullptr, &resources);
    EXPECT_TRUE(parser.parseString("@import url(\"" + inner + "\");\n@import url(\"" + outside + "\");\n@import url(\"" +
                                   climbing + "\");\n@import url(\"/etc/passwd\");\n"));
    EXPECT_EQ(describeRules(parser.rules()), tLines{"L0 I { x=int 1/0 }"});
    const auto lines = errorLines(parser.errors());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("2: PARSER ERROR at line 2: Failed to import stylesheet ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("3: PARSER ERROR at line 3: Failed to import stylesheet ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("4: PARSER ERROR at line 4: Failed to import stylesheet ", 0), 0u);
}

}  // namespace
}  // namespace QV::Tessel
