// Texts at the edges of size: deep nesting, very long lines, huge numbers and many constants
// must neither overflow the stack nor take quadratic time.
#include "FakeWidget.h"
#include "StyleParserFixture.h"

#include "QV/Tessel/StyleSheet.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::describeRules;
using Testing::errorLines;
using Testing::FakeWidget;
using Testing::parseText;

std::string repeat(const std::string& piece, int count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

TEST(StyleBoundsTest, DeepSelectorChainsAndWidgetTrees) {
    const int depth = 3000;
    const auto parsed = parseText(repeat("A ", depth) + "{ x: 1; }" + repeat("/*", depth) + repeat("*/", depth));
    ASSERT_EQ(parsed.rules.size(), 1u);
    EXPECT_EQ(parsed.rules[0].selectors[0].chain().size(), static_cast<std::size_t>(depth - 1));

    FakeWidget root("A");
    FakeWidget* leaf = &root;
    for (int i = 1; i < depth; ++i) leaf = &leaf->add("A");
    StyleSheet sheet(nullptr);
    ASSERT_TRUE(sheet.loadFromText((repeat("A ", depth) + "{ x: 1; }\nX::A A A B { x: 2; }").c_str()));
    EXPECT_EQ(sheet.candidates(*leaf, "x").size(), 1u);
    EXPECT_TRUE(sheet.candidates(root, "x").empty());
}

TEST(StyleBoundsTest, VeryLongLines) {
    const int count = 50000;
    // One line of many declarations, a long comment, a long string and a long run of errors.
    auto parsed = parseText("A { " + repeat("x: 1; ", count) + "}");
    ASSERT_EQ(parsed.rules.size(), 1u);
    EXPECT_EQ(parsed.rules[0].declarations.size(), static_cast<std::size_t>(count));
    parsed = parseText("// " + repeat("x", 1 << 20) + "\nA { image: url(\"" + repeat("p", 1 << 20) + "\"); }");
    ASSERT_EQ(parsed.rules.size(), 1u);
    EXPECT_EQ(parsed.rules[0].startLine, 2);
    parsed = parseText(repeat("A { x 1; } ", count));
    EXPECT_EQ(parsed.rules.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(parsed.errors.at(u"").size(), static_cast<std::size_t>(count));
    parsed = parseText(repeat(".", 1 << 20));
    EXPECT_EQ(errorLines(parsed.errors).size(), 1u);
}

TEST(StyleBoundsTest, HugeNumbers) {
    struct tCase {
        std::string value;
        const char* expected;
    } cases[] = {
        // A number too large for a float is no number: the declaration keeps its reset value.
        {"1e999999;", "float 0/0"},
        {"-1e999999;", "float 0/0"},
        {repeat("9", 100000) + ";", "float 0/0"},
        {"1e-999999;", "float 0/0"},
        {"rgb(" + repeat("9", 100000) + ",0,0);", "float 0/0"},
        {"#" + repeat("f", 100000) + ";", "float 0/0"},
        {"-2147483648;", "int -2147483648/0"},
        {"2147483647px;", "int 2147483647/1"},
        {"rgb(4294967295,256,257);", "color 0xFFFF0001/6"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 40));
        const auto parsed = parseText("A { x: " + c.value + " }");
        ASSERT_EQ(parsed.rules.size(), 1u);
        EXPECT_EQ(describeRules(parsed.rules)[0], std::string("L0 A { x=") + c.expected + " }");
    }
}

TEST(StyleBoundsTest, ThousandsOfConstants) {
    const int count = 20000;
    std::string text;
    for (int i = 0; i < count; ++i) text += "@define $c" + std::to_string(i) + " " + std::to_string(i) + ";\n";
    text += "A {";
    for (int i = 0; i < count; ++i) text += " x" + std::to_string(i) + ": $c" + std::to_string(count - 1 - i) + ";";
    text += " }";
    const auto parsed = parseText(text);
    ASSERT_EQ(parsed.rules.size(), 1u);
    ASSERT_EQ(parsed.rules[0].declarations.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(boost::get<std::int32_t>(parsed.rules[0].declarations[0].value), count - 1);
    EXPECT_TRUE(parsed.errors.empty());
}

TEST(StyleBoundsTest, RecoveredBlocksCannotMultiplyWithoutBound) {
    // Each failed block leaves a selector and a declaration for the next block that ends.
    const auto parsed = parseText(repeat("A { x: 1 y }\n", 300) + "B { z: 2 }");
    EXPECT_TRUE(parsed.rules.empty());
    const auto lines = errorLines(parsed.errors);
    ASSERT_EQ(lines.size(), 301u);
    EXPECT_EQ(lines.front(), "0: PARSER ERROR at line 0: rule block too large");
}

}  // namespace
}  // namespace QV::Tessel
