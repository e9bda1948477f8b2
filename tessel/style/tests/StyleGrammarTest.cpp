// The language as the grammar reads it: rule blocks, selectors, values, line counting and the
// expectation errors, each case a sheet text with the rules and errors it must give.
#include "StyleParserFixture.h"

#include <gtest/gtest.h>

namespace QV::Tessel {
namespace {

using Testing::describeRules;
using Testing::errorLines;
using Testing::parseText;
using tLines = std::vector<std::string>;

// Holds one sheet text, the rule descriptions that describeRules must give, and the "line:
// message" errors filed under the unnamed main file, each list in order.
struct tSheetCase {
    const char* text;
    tLines rules;
    tLines errors;
};

// Every case expects a true parse result, even one with errors. Errors go into the error map and
// do not fail the parse. SCOPED_TRACE tags each failure with the sheet text.
void checkCases(const std::vector<tSheetCase>& cases) {
    for (const tSheetCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseText(c.text);
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(describeRules(parsed.rules), c.rules);
        EXPECT_EQ(errorLines(parsed.errors), c.errors);
    }
}

// These are the three expectation messages most cases share. The case lists prefix each with "1: "
// because errorLines puts the map's line key before the message, and for these one-line texts the
// key and the line in the message agree.
const char* const kEoi = "PARSER ERROR at line 1: Expecting statement, whitespace or eoi";
const char* const kBrace = "PARSER ERROR at line 1: Expecting selector relation operator or {";
const char* const kClose = "PARSER ERROR at line 1: Expecting } or ;";

// Empty blocks and blocks holding only ";" give no rule at all. A doubled ";" or a missing ";"
// between two declarations fails the whole block with the "} or ;" error. In the last case the
// failed A block hands its selector and its x declaration on to B, and x is then described as a
// float.
TEST(StyleGrammarTest, RuleBlocks) {
    checkCases({
        {"", {}, {}},
        {"  /* c */ // x\n\t\r\n", {}, {}},
        {"A { }", {}, {}},
        {"A { ; }", {}, {}},
        {"A { x: 1; }", {"L0 A { x=int 1/0 }"}, {}},
        {"A, B { x: 1; y: 2 }", {"L0 A, B { x=int 1/0; y=int 2/0 }"}, {}},
        {"A { x: 1;; }", {}, {std::string("1: ") + kClose}},
        {"A { x: 1 y: 2; }", {}, {std::string("1: ") + kClose}},
        {"A { x: 1; }\nB { y: 2; }", {"L0 A { x=int 1/0 }", "L2 B { y=int 2/0 }"}, {}},
        // A block that fails leaves its selectors and declarations to the next block that ends.
        {"A { x: 1 y }\nB { z: 2 }", {"L0 A, B { x=float 1/0; z=int 2/0 }"}, {std::string("1: ") + kClose}},
    });
}

// Selectors are described subject first. " < " marks a "::" child step and " << " a descendant
// step written with white space, so "A B" becomes "B << A". States print in state-table order, not
// in written order, and unknown names such as hovered or down are dropped. A repeated attribute
// name keeps its last value. A bad attribute loses only that attribute while the rule stays. A
// template argument on "*" disappears. A non-ASCII byte in a type name fails the block.
TEST(StyleGrammarTest, Selectors) {
    checkCases({
        {"Button#AboutPanel[isSmall=false] Bar#AboutBar { x: 1; }",
         {"L0 Bar#AboutBar << Button#AboutPanel[isSmall=false] { x=int 1/0 }"}, {}},
        {"PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets { x: 1; }",
         {"L0 Bar#widgets < Vector<Button> << PopupMenu.ControlPanelDropdown { x=int 1/0 }"}, {}},
        {"PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button:over { x: 1; }",
         {"L0 Button:over < Bar#widgets < Vector<Button> << PopupMenu.ControlPanelDropdown { x=int 1/0 }"}, {}},
        {"Vector< Button >{ x: 1; }", {"L0 Vector<Button> { x=int 1/0 }"}, {}},
        {"*<Button> { x: 1; }", {"L0 * { x=int 1/0 }"}, {}},
        {"Button.btnChannelSetup:selected:!enabled { x: 1; }", {"L0 Button.btnChannelSetup:!enabled:selected { x=int 1/0 }"}, {}},
        {"Button:down Label { x: 1; }", {"L0 Label << Button { x=int 1/0 }"}, {}},
        {"Button:hovered { x: 1; }", {"L0 Button { x=int 1/0 }"}, {}},
        {"*#DesignWidget * { x: 1; }", {"L0 * << *#DesignWidget { x=int 1/0 }"}, {}},
        {".cls { x: 1; }", {}, {std::string("1: ") + kEoi}},
        {"#id { x: 1; }", {}, {std::string("1: ") + kEoi}},
        {"Button.a.b { x: 1; }", {}, {std::string("1: ") + kBrace}},
        {"Button . { x: 1; }", {}, {std::string("1: ") + kBrace}},
        {"Label.2col { x: 1; }", {"L0 Label.2col { x=int 1/0 }"}, {}},
        {"Button. { x: 1; }", {"L0 Button { x=int 1/0 }"}, {}},
        {"A[ height=H0 ] { x: 1; }", {"L0 A[height=H0] { x=int 1/0 }"}, {}},
        {"A[s^=a][s$=b][s*=c][s!=d] { x: 1; }", {"L0 A[s^=a][s$=b][s*=c][s!=d] { x=int 1/0 }"}, {}},
        {"A[s=a][s=b] { x: 1; }", {"L0 A[s=b] { x=int 1/0 }"}, {}},
        {"A[background=info] { x: 1; }", {"L0 A[background=info] { x=int 1/0 }"}, {}},
        {"A[height = H0] { x: 1; }", {"L0 A { x=int 1/0 }"}, {"1: PARSER ERROR at line 1: Expecting unnamed-rule"}},
        {"A[count=3] { x: 1; }", {"L0 A { x=int 1/0 }"}, {"1: PARSER ERROR at line 1: Expecting Identifier"}},
        {"A[name='x'] { x: 1; }", {"L0 A { x=int 1/0 }"}, {"1: PARSER ERROR at line 1: Expecting Identifier"}},
        {"A[ ] { x: 1; }", {"L0 A { x=int 1/0 }"}, {"1: PARSER ERROR at line 1: Expecting attribute declaration"}},
        {"A[a=b { x: 1; }", {}, {"1: PARSER ERROR at line 1: Expecting ]", std::string("1: ") + kBrace}},
        {"A<> { x: 1; }", {}, {"1: PARSER ERROR at line 1: Expecting Identifier", std::string("1: ") + kBrace}},
        {"A::over { x: 1; }", {"L0 over < A { x=int 1/0 }"}, {}},
        {"A :over { x: 1; }", {}, {std::string("1: ") + kBrace}},
        {"A ,B { x: 1; }", {"L0 A, B { x=int 1/0 }"}, {}},
        {"A,B { x: 1; }", {"L0 A, B { x=int 1/0 }"}, {}},
        {"A , B { x: 1; }", {"L0 A, B { x=int 1/0 }"}, {}},
        {"A, { x: 1; }", {}, {std::string("1: ") + kBrace}},
        {"A\t::\n B { x: 1; }", {"L0 B < A { x=int 1/0 }"}, {}},
        {"A/*c*/::/*d*/B { x: 1; }", {"L0 B < A { x=int 1/0 }"}, {}},
        {"A\xC3\xA9 { x: 1; }", {}, {std::string("1: ") + kBrace}},
    });
}

TEST(StyleGrammarTest, LineCounting) {
    checkCases({
        {"A\n{ x: 1; }\n.x", {"L0 A { x=int 1/0 }"}, {"3: PARSER ERROR at line 3: Expecting statement, whitespace or eoi"}},
        {"A { x: 1; }\r\nB { x: 1; }\rC { x: 1; }\nD { x: 1; }",
         {"L0 A { x=int 1/0 }", "L2 B { x=int 1/0 }", "L3 C { x=int 1/0 }", "L4 D { x=int 1/0 }"}, {}},
        {"A /* x\n */ B { x: 1; }\n.x", {"L0 B << A { x=int 1/0 }"}, {"3: PARSER ERROR at line 3: Expecting statement, whitespace or eoi"}},
        {"/* a\n\n */\nA { x: 1;\n\n}\n.x", {"L4 A { x=int 1/0 }"}, {"7: PARSER ERROR at line 7: Expecting statement, whitespace or eoi"}},
        // The line ends after a lone ';' before '}' are read only by the quiet white space.
        {"A {\n;\n}\n.x", {}, {"3: PARSER ERROR at line 3: Expecting statement, whitespace or eoi"}},
        {"/* a /* b */ c */", {}, {std::string("1: ") + kBrace}},
        {"/* never closed", {}, {std::string("1: ") + kEoi}},
        {"// only a comment", {}, {}},
        {"\n\nA:\n{ x: 1; }\n.x", {}, {"3: PARSER ERROR at line 3: Expecting Identifier",
                                      "5: PARSER ERROR at line 5: Expecting statement, whitespace or eoi"}},
    });
}

// Each value is wrapped in "A { x: ... }" and must leave exactly one declaration. The number after
// the slash is the stored unit, compared as each case lists it. Integers above 2147483647 become
// floats. Each rgb component keeps its low byte, so 300 gives 0x2C. "#fff" is read as the plain
// number 0xFFF, with alpha FF added. An 8-digit hex value has its top byte replaced, so #80FF0000
// gives 0xFFFF0000. Only TRUE and FALSE written in lower case are flags.
TEST(StyleGrammarTest, Values) {
    struct tValueCase {
        const char* text;  // the value and what follows it in its block
        const char* value;
        const char* error;
    };
    const tValueCase cases[] = {
        {"10px;", "int 10/1", nullptr},
        {"10 px", "int 10/1", nullptr},
        {"-3;", "int -3/0", nullptr},
        {"+3;", "int 3/0", nullptr},
        {"-0;", "int 0/0", nullptr},
        {"50%;", "int 50/2", nullptr},
        {"0.5;", "float 0.5/0", nullptr},
        {".5;", "float 0.5/0", nullptr},
        {"5.;", "float 5/0", nullptr},
        {"1e3;", "float 1000/0", nullptr},
        {"1.5px;", "float 1.5/1", nullptr},
        {"2147483648;", "float 2.14748e+09/0", nullptr},
        {"99999999999;", "float 1e+11/0", nullptr},
        {"true;", "flag true/3", nullptr},
        {"false;", "flag false/3", nullptr},
        {"TRUE;", "text TRUE/5", nullptr},
        {"True;", "text True/5", nullptr},
        {"no;", "text no/5", nullptr},
        {"center;", "text center/5", nullptr},
        {"url ( \"raldo.ttf\" );", "text raldo.ttf/4", nullptr},
        {"URL('a b.png');", "text a b.png/4", nullptr},
        {"url(\"it's\");", "text it's/4", nullptr},
        {"url(\"\");", "text /4", nullptr},
        {"rgb( 0, 0, 0 );", "color 0xFF000000/6", nullptr},
        {"RGB (255,255,255);", "color 0xFFFFFFFF/6", nullptr},
        {"rgba( 16, 35, 49, 230 );", "color 0xE6102331/6", nullptr},
        {"rgba (0,0,0,128);", "color 0x80000000/6", nullptr},
        {"rgb(300,0,0);", "color 0xFF2C0000/6", nullptr},
        {"rgb(1,2);", "color 0x00000000/6", "invalid color declaration"},
        {"rgba(1,2,3);", "color 0x00000000/6", "invalid color declaration"},
        {"rgb(1,2,3,4,5,6,7,8);", "color 0x00000000/6", "invalid color declaration"},
        {"#ff8000;", "color 0xFFFF8000/6", nullptr},
        {"#fff;", "color 0xFF000FFF/6", nullptr},
        {"#80FF0000;", "color 0xFFFF0000/6", nullptr},
        // Expectation errors inside a value: the declaration is kept with the value it had.
        {"rgb(-1,0,0);", "float 0/0", "Expecting unnamed-rule"},
        {"url(a.png);", "float 0/0", "Expecting string"},
        {"url(\"a.png);\n", "float 0/0", "Expecting \""},
        {"url\"a\";", "float 0/0", "Expecting ("},
        {"url(\"a\";", "float 0/0", "Expecting )"},
        {"#;", "float 0/0", "Expecting unsigned-integer"},
        {"#123456789;", "float 0/0", "Expecting unsigned-integer"},
        {"rgbx;", "float 0/0", "Expecting ("},
        {"$;", "float 0/0", "Expecting Identifier"},
    };
    // The first two assertions stop the case before describeRules, so a case that yields no rule
    // or a different number of declarations fails without indexing past the end.
    for (const tValueCase& c : cases) {
        const std::string text = std::string("A { x: ") + c.text + " }";
        SCOPED_TRACE(text);
        const auto parsed = parseText(text);
        ASSERT_EQ(parsed.rules.size(), 1u);
        ASSERT_EQ(parsed.rules[0].declarations.size(), 1u);
        EXPECT_EQ(describeRules(parsed.rules)[0], std::string("L0 A { x=") + c.value + " }");
        // A case with no error expects the main file's error list to be empty, which is also what
        // errorLines returns when the file has no map entry.
        const tLines expected = c.error ? tLines{std::string("1: PARSER ERROR at line 1: ") + c.error} : tLines{};
        EXPECT_EQ(errorLines(parsed.errors), expected);
    }
}

// Each text fails the whole block, so no rule is kept and the only error is the "} or ;" one. That
// includes the text cut off with no closing brace.
TEST(StyleGrammarTest, ValuesThatEndTheBlock) {
    // A value that leaves text behind in its declaration fails the block at "}".
    for (const char* text : {"A { x: 10 20; }", "A { x: info; }", "A { x: truely; }", "A { x: 7"}) {
        SCOPED_TRACE(text);
        const auto parsed = parseText(text);
        EXPECT_TRUE(parsed.rules.empty());
        EXPECT_EQ(errorLines(parsed.errors), tLines{std::string("1: ") + kClose});
    }
}

// A constant is replaced by its value where it is used and keeps its unit, so $y defined as $x
// gives int 5/1. A constant must be defined before use, and a redefinition keeps the first value.
// Using an undefined constant keeps the declaration as int 0/0 and reports an error. An @import
// without url(...) is rejected.
TEST(StyleGrammarTest, Constants) {
    checkCases({
        {"@define $colorBlack rgb( 0, 0, 0 );\nA { foreground-color: $colorBlack; }",
         {"L2 A { foreground-color=color 0xFF000000/6 }"}, {}},
        {"@define $a 1;\n@define $a 2;\nA { x: $a; }", {"L3 A { x=int 1/0 }"},
         {"2: PARSER ERROR at line 2: constant already defined"}},
        {"@define $x 5;\nA { x: $x }", {"L2 A { x=int 5/0 }"}, {}},
        {"@define $x 5px;\n@define $y $x;\nA { x: $y }", {"L3 A { x=int 5/1 }"}, {}},
        {"@define $x5;", {}, {"1: PARSER ERROR at line 1: Expecting WS"}},
        {"@define $x 5", {}, {"1: PARSER ERROR at line 1: Expecting ;"}},
        {"@define x 5;", {}, {"1: PARSER ERROR at line 1: Expecting unnamed-rule"}},
        {"@define $x ;", {}, {"1: PARSER ERROR at line 1: Expecting Property"}},
        {"A { x: $undefined; }", {"L0 A { x=int 0/0 }"}, {"1: PARSER ERROR at line 1: use of undefined constant undefined"}},
        {"A { x: $c; }\n@define $c 1;", {"L0 A { x=int 0/0 }"}, {"1: PARSER ERROR at line 1: use of undefined constant c"}},
        {"@import \"a\";", {}, {"1: PARSER ERROR at line 1: Expecting URL"}},
    });
}

// A missing colon keeps the failed declaration as int 0/0. An empty value reports "Expecting
// sequence" and keeps it as float 0/0. Declarations before the failed one stay, and the rest of
// the block is lost.
TEST(StyleGrammarTest, DeclarationErrorsKeepTheDeclaration) {
    // The failed declaration is handed on with the reset value; the rest of the block is lost.
    checkCases({
        {"A { w: 5; x 1; y: 2; z: 3 }", {"L0 A { w=int 5/0; x=int 0/0 }"}, {"1: PARSER ERROR at line 1: Expecting :"}},
        {"A { x: }", {"L0 A { x=float 0/0 }"}, {"1: PARSER ERROR at line 1: Expecting sequence"}},
    });
}

}  // namespace
}  // namespace QV::Tessel
