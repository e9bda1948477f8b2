// The style-sheet grammar. It is the only source that includes the parser generator, which is
// slow to compile; everything else of the engine talks to it through runStyleGrammar.
#include "StyleGrammar.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleParser2.h"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/bind/bind_member_function.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Lets Spirit fill these structs field by field in the listed order: Attribute's three parts land
// in name, rule and value, and StateName's flag and identifier land in negated and name.
BOOST_FUSION_ADAPT_STRUCT(QV::Tessel::StyleParser2::tAttrSelector, name, rule, value)
BOOST_FUSION_ADAPT_STRUCT(QV::Tessel::StyleParser2::tStateSelector, negated, name)
BOOST_FUSION_ADAPT_STRUCT(QV::Tessel::StyleParser2::tConstant, name, value)

namespace QV::Tessel {
namespace {

namespace qi = boost::spirit::qi;
namespace phx = boost::phoenix;

using It = const char*;
using tPropertyValue = StyleParser2::tPropertyValue;
using tConstant = StyleParser2::tConstant;
using tStateSelector = StyleParser2::tStateSelector;
using tAttrSelector = StyleParser2::tAttrSelector;
using tUnit = Property::eUnit;
using tRule = AttibuteSelector::eRule;
using tNumber = boost::variant<std::int32_t, float>;
using tSelector = SimpleSelector;

// Helpers for the value rules: each fills one part of the value being built.
void setNumber(tPropertyValue& target, const tNumber& number) {
    // Keeps the number's own alternative, so 12 stays an int32 and 1.5 stays a float in the
    // property value.
    if (const std::int32_t* i = boost::get<std::int32_t>(&number)) {
        target.value = *i;
    } else {
        target.value = boost::get<float>(number);
    }
}
void setUnit(tPropertyValue& target, tUnit unit) { target.unit = unit; }
void setFlag(tPropertyValue& target, bool flag) { target.value = flag; }
void setText(tPropertyValue& target, const std::string& text) { target.value = text; }
void setColor(tPropertyValue& target, std::uint32_t color) { target.value = color; }

// The key under which an expected item is described: a literal's own text, else its name.
std::string expectationKey(const boost::spirit::info& what) {
    // For a failed literal such as '}' the key is "}" itself; for a named rule it is the rule's
    // name, and for any other parser it is its tag.
    if (what.tag == "literal-char" || what.tag == "literal-string") {
        if (const auto* text = boost::get<boost::spirit::utf8_string>(&what.value)) return *text;
    }
    return what.tag;
}

}  // namespace

// Holds parse state between actions, so one instance reads one text; the rules call these members
// through phoenix binds on this.
class StyleGrammar : public qi::grammar<It> {
public:
    // Gathers one compound such as Button<Round>.big#ok[a=b]:focus while it is read; relation
    // tells how it joins the compound to its left, true for :: and false for whitespace.
    struct tCompoundSelector {
        std::string type;
        std::string templateArgument;
        std::string styleClass;
        std::string id;
        std::vector<tStateSelector> states;
        std::vector<tAttrSelector> attributes;
        bool relation = false;

        // The template argument does not count.
        bool empty() const {
            return type.empty() && styleClass.empty() && id.empty() && states.empty() && attributes.empty();
        }
        void clear() { *this = tCompoundSelector(); }
    };

    explicit StyleGrammar(StyleParser2& parser);

    std::int32_t line() const { return line_; }

    // The 63 rules, in their fixed order.
    qi::rule<It> EOL, NonEolChar, LineComment, BlockComment, QuietBlockComment, QuietSpace, WS, CommaSeparator,
        SemicolonSeparator, OpenParen, CloseParen;
    qi::rule<It, char()> IdentifierStart;
    qi::rule<It, std::string()> IdentifierRest, Identifier, ConstIdentifier, TemplateArgument, TypeName;
    qi::rule<It, std::string(char)> String;
    qi::rule<It, std::string()> QuotedString;
    qi::rule<It, bool()> Negation;
    qi::rule<It, tRule()> AttributeOperator;
    qi::rule<It, tAttrSelector()> Attribute;
    qi::rule<It, tStateSelector()> StateName;
    qi::rule<It> TypeSelector, StyleSelector, ElementSelector, AttributeSelector, StateSelector, SimpleSelector;
    qi::rule<It, bool()> ChildRelation, DescendantRelation;
    qi::rule<It> SelectorRelations;
    qi::rule<It, std::string()> URL;
    qi::rule<It, std::uint32_t(bool)> ColorComponents;
    qi::rule<It, std::uint32_t()> RgbColor, RgbaColor, HexColor, Color;
    qi::rule<It, std::int32_t()> IntegerValue;
    qi::rule<It, tNumber()> NumberValue;
    qi::rule<It, tUnit()> UnitSuffix, BoolUnit, KeywordUnit, UrlUnit, ColorUnit;
    qi::rule<It, tPropertyValue()> NumericProperty, BoolProperty, StringProperty, URLProperty, ColorProperty,
        ConstantProperty, Property;
    qi::rule<It, tConstant()> ConstantDefinition;
    qi::rule<It> Constant, Import, Selector, Declaration, Selectors, Properties, ATDeclaration, Style, Statement,
        Stylesheet;

private:
    void defineRules();
    void installErrorHandlers();

    // Actions.
    void onEndOfLine();
    void onStateSelector(const tStateSelector& state) { compound_.states.push_back(state); }
    void onAttributeSelector(const tAttrSelector& attribute) { compound_.attributes.push_back(attribute); }
    void onSimpleSelector();
    void onSelector();
    void buildSelector(const std::vector<tCompoundSelector>& compounds, tSelector& selector) const;
    void onDeclaration();
    void onStyle();
    std::uint32_t makeColor(const std::vector<unsigned>& components, bool withAlpha);
    tPropertyValue resolveConstant(const std::string& name) { return parser_.lookupConstant(name, line_); }
    void defineConstant(const tConstant& constant) { parser_.defineConstant(line_, constant); }
    void importStyleSheet(const std::string& path) { parser_.importStyleSheet(line_, path); }
    void setType(const std::string& type) { compound_.type = type; }
    void setTemplateArgument(const std::string& argument) { compound_.templateArgument = argument; }
    void setStyleClass(const std::string& styleClass) { compound_.styleClass = styleClass; }
    void setId(const std::string& id) { compound_.id = id; }
    void setRelation(bool relation) { compound_.relation = relation; }
    void setDeclarationName(const std::string& name) { declarationName_ = name; }
    void setDeclarationValue(const tPropertyValue& value) { declarationValue_ = value; }

    // Error recovery.
    void onError(It& first, It last, It failure, const boost::spirit::info& what, char stop, bool consume);
    void reportExpectation(const boost::spirit::info& what);
    bool skipToStopCharacter(It& position, It end, char stop);

    StyleParser2& parser_;
    // Starts at 1 and is advanced both by EOL actions and by error skipping; error messages and
    // rule start lines read it.
    std::int32_t line_ = 1;
    tCompoundSelector compound_;
    // Compounds of the selector in progress, left to right, until onSelector builds them into a
    // selector.
    std::vector<tCompoundSelector> pending_;
    std::string declarationName_;
    tPropertyValue declarationValue_;
    // The block in progress: selectors and declarations gather here until onStyle hands it to the
    // parser.
    StyleRule rule_;
    qi::symbols<char, bool> childRelations_;
    qi::symbols<char, tRule> attributeOperators_;
    qi::symbols<char, tUnit> units_;
};

// childRelations_ maps :: to true, which becomes a compound's relation flag; the start rule is
// held by reference, so Stylesheet can be named before defineRules gives it a body.
StyleGrammar::StyleGrammar(StyleParser2& parser) : StyleGrammar::base_type(Stylesheet, "StyleGrammar"), parser_(parser) {
    childRelations_.add("::", true);
    attributeOperators_.add("=", AttibuteSelector::Equals)("^=", AttibuteSelector::BeginsWith)(
        "$=", AttibuteSelector::EndsWith)("*=", AttibuteSelector::Contains)("!=", AttibuteSelector::NotEquals);
    units_.add("px", Property::UnitPx)("%", Property::UnitPercent);
    defineRules();
    installErrorHandlers();
}

void StyleGrammar::defineRules() {
    using qi::_1;
    using qi::_r1;
    using qi::_val;
    using qi::lit;
    using G = StyleGrammar;
    const auto blank = qi::char_(" \t");

    // Only this rule, through WS and BlockComment, counts lines: each newline it matches calls
    // onEndOfLine.
    EOL = qi::eol[phx::bind(&G::onEndOfLine, this)];
    EOL.name("EOL");
    NonEolChar = qi::char_ - qi::eol;
    LineComment = lit("//") >> *NonEolChar;
    BlockComment = lit("/*") >> *((NonEolChar - lit("*/")) | EOL) >> lit("*/");
    // Matches newlines without the counting action; QuietSpace uses it inside lookaheads, whose
    // text is read again later by WS, so counting there would count each newline twice.
    QuietBlockComment = lit("/*") >> *((NonEolChar - lit("*/")) | qi::eol) >> lit("*/");
    QuietSpace = +(blank | LineComment | QuietBlockComment | qi::eol);
    WS = +(blank | LineComment | BlockComment | EOL);
    WS.name("WS");
    CommaSeparator = lit(',') >> -WS;
    SemicolonSeparator = lit(';') >> -WS;
    SemicolonSeparator.name(";");
    OpenParen = lit('(') >> -WS;
    OpenParen.name("(");
    CloseParen = -WS >> lit(')');
    CloseParen.name(")");

    IdentifierStart = qi::char_("a-zA-Z_");
    IdentifierRest = *qi::char_("a-zA-Z0-9_-");
    Identifier = IdentifierStart >> IdentifierRest;
    Identifier.name("Identifier");
    // The > operator makes what follows mandatory: once '$' is seen, a missing identifier raises
    // an expectation failure that the handlers turn into a message instead of a silent backtrack.
    ConstIdentifier = lit('$') > Identifier;
    ConstIdentifier.name("ConstIdentifier");
    TemplateArgument = lit('<') > -WS > Identifier > -WS > lit('>');
    TypeName = qi::string("*") | Identifier;
    // Reads up to the quote character passed in as the inherited argument and never across a line
    // end, so with quote '"' the text a'b is kept whole.
    String = *((qi::char_ - qi::char_(_r1)) - qi::eol);
    String.name("String");
    QuotedString = (lit('"') > String('"') > lit('"')) | (lit('\'') > String('\'') > lit('\''));
    QuotedString.name("QuotedString");
    // Always succeeds: it yields true when a '!' was consumed and false otherwise, so :!focus
    // gives a negated state.
    Negation = qi::matches[lit('!')];
    AttributeOperator = attributeOperators_;
    Attribute = Identifier > AttributeOperator > Identifier;
    Attribute.name("Attribute");
    StateName = Negation > Identifier;

    // A type is required, either '*' or an identifier; the template argument is optional, so
    // Button<Round> sets type Button and argument Round.
    TypeSelector = TypeName[phx::bind(&G::setType, this, _1)] >>
                   -(TemplateArgument[phx::bind(&G::setTemplateArgument, this, _1)]);
    TypeSelector.name("TypeSelector");
    StyleSelector = lit('.') > IdentifierRest[phx::bind(&G::setStyleClass, this, _1)];
    StyleSelector.name("StyleSelector");
    ElementSelector = lit('#') > IdentifierRest[phx::bind(&G::setId, this, _1)];
    ElementSelector.name("ElementSelector");
    AttributeSelector = lit('[') > -WS > Attribute[phx::bind(&G::onAttributeSelector, this, _1)] > -WS > lit(']');
    AttributeSelector.name("AttributeSelector");
    // The lookahead stops the first ':' of a child relation :: from being taken as a state
    // selector.
    StateSelector = !lit("::") >> (lit(':') > StateName[phx::bind(&G::onStateSelector, this, _1)]);
    StateSelector.name("StateSelector");
    SimpleSelector = TypeSelector >> -StyleSelector >> -ElementSelector >> *AttributeSelector >> *StateSelector;
    SimpleSelector.name("SimpleSelector");
    // Peeks past quiet space for :: before consuming anything; the symbol table then yields true,
    // the flag for a direct child.
    ChildRelation = &(-QuietSpace >> lit("::")) >> -WS >> childRelations_ >> -WS;
    // Whitespace is a descendant relation only when no ',' or '{' follows it, so blanks before a
    // comma or the block are left to those rules; the flag is false.
    DescendantRelation = !(QuietSpace >> (lit(',') | lit('{'))) >> WS >> qi::attr(false);
    // The flag lands on the freshly cleared compound_, that is, on the compound to the right of
    // the relation.
    SelectorRelations = (ChildRelation | DescendantRelation)[phx::bind(&G::setRelation, this, _1)];
    SelectorRelations.name("SelectorRelations");

    URL = qi::no_case[lit("url")] > -WS > OpenParen > QuotedString > CloseParen;
    URL.name("URL");
    // Reads comma-separated unsigned numbers and hands them to makeColor with the inherited alpha
    // flag; its result becomes the color.
    ColorComponents = ((qi::uint_ >> -WS) % CommaSeparator)[_val = phx::bind(&G::makeColor, this, _1, _r1)];
    RgbColor = qi::no_case[lit("rgb")] > -WS > OpenParen > ColorComponents(false) > CloseParen;
    RgbaColor = qi::no_case[lit("rgba")] > -WS > OpenParen > ColorComponents(true) > CloseParen;
    // Alpha is forced to 0xFF and only the low 24 bits of the number are kept, so #12AB34 gives
    // 0xFF12AB34.
    HexColor = lit('#') > qi::hex[_val = 0xFF000000u + (_1 & 0x00FFFFFFu)];
    HexColor.name("HexColor");
    // RgbaColor comes first because RgbColor's rgb also matches the start of rgba, and its
    // mandatory '(' would then fail on 'a' as an expectation error instead of backtracking.
    Color = RgbaColor | RgbColor | HexColor;
    Color.name("Color");

    // Takes an integer only when the digits are followed by an optional unit and then ';' or '}'.
    // "12px;" gives int 12, while "1.5px" fails the lookahead at '.' and NumberValue falls back to
    // float 1.5.
    IntegerValue = &(qi::int_ >> -QuietSpace >> UnitSuffix >> -QuietSpace >> (lit(';') | lit('}'))) >> qi::int_;
    NumberValue = IntegerValue | qi::float_;
    UnitSuffix = -units_;
    BoolUnit = qi::attr(Property::UnitFlag);
    KeywordUnit = qi::attr(Property::UnitKeyword);
    UrlUnit = qi::attr(Property::UnitUrl);
    ColorUnit = qi::attr(Property::UnitColor);
    NumericProperty = NumberValue[phx::bind(&setNumber, _val, _1)] >> -WS >> UnitSuffix[phx::bind(&setUnit, _val, _1)];
    NumericProperty.name("NumericProperty");
    BoolProperty = (lit("true")[phx::bind(&setFlag, _val, true)] | lit("false")[phx::bind(&setFlag, _val, false)]) >>
                   BoolUnit[phx::bind(&setUnit, _val, _1)];
    BoolProperty.name("BoolProperty");
    StringProperty = Identifier[phx::bind(&setText, _val, _1)] >> KeywordUnit[phx::bind(&setUnit, _val, _1)];
    StringProperty.name("StringProperty");
    URLProperty = URL[phx::bind(&setText, _val, _1)] >> UrlUnit[phx::bind(&setUnit, _val, _1)];
    URLProperty.name("URLProperty");
    ColorProperty = Color[phx::bind(&setColor, _val, _1)] >> ColorUnit[phx::bind(&setUnit, _val, _1)];
    ColorProperty.name("ColorProperty");
    // Looked up when the use is parsed, so the constant must be defined earlier in the text or in
    // an earlier import; an unknown name gives int 0 and an error.
    ConstantProperty = ConstIdentifier[_val = phx::bind(&G::resolveConstant, this, _1)];
    ConstantProperty.name("ConstantProperty");
    // The order settles ambiguous text: true and false come before StringProperty so they become
    // flags rather than keywords, and url(...) and rgb(...) are tried before a bare keyword could
    // take their first word.
    Property = NumericProperty | BoolProperty | URLProperty | ColorProperty | ConstantProperty | StringProperty;
    Property.name("Property");

    ConstantDefinition = ConstIdentifier > WS > Property;
    // The definition reaches the parser as soon as it is read, so any later statement can use it.
    Constant = lit("@define") > WS > ConstantDefinition[phx::bind(&G::defineConstant, this, _1)];
    Constant.name("Constant");
    // The imported sheet is parsed inside this action by the same parser, so its rules come before
    // those of the statements that follow the @import.
    Import = lit("@import") > WS > URL[phx::bind(&G::importStyleSheet, this, _1)];
    Import.name("Import");
    // Each SimpleSelector's action pushes its compound before the next relation is read: "A :: B
    // C" leaves pending_ as A, then B with relation true, then C with relation false.
    Selector = (SimpleSelector[phx::bind(&G::onSimpleSelector, this)] % SelectorRelations) >> -WS;
    Selector.name("Selector");
    // After the ':' everything is mandatory, so a bad value raises a failure that Declaration's
    // handler deals with.
    Declaration = Identifier[phx::bind(&G::setDeclarationName, this, _1)] > -WS > lit(':') > -WS >
                  (Property[phx::bind(&G::setDeclarationValue, this, _1)] >> -WS);
    Declaration.name("Declaration");
    Selectors = Selector[phx::bind(&G::onSelector, this)] % CommaSeparator;
    Selectors.name("Selectors");
    Properties = Declaration[phx::bind(&G::onDeclaration, this)] % SemicolonSeparator;
    Properties.name("Properties");
    ATDeclaration = (Import | Constant) > -WS > lit(';');
    ATDeclaration.name("ATDeclaration");
    // The ';' after the last declaration is optional, and blank space before '}' is read as quiet
    // space.
    Style = Selectors > -WS > lit('{') > -WS > -Properties > -lit(';') > -QuietSpace > lit('}');
    Style.name("Style");
    // onStyle runs only after a whole block has matched, including one matched after the Style
    // handler made it retry.
    Statement = Style[phx::bind(&G::onStyle, this)] | ATDeclaration;
    Statement.name("Statement");
    // Statements and whitespace repeat until neither matches; anything left over then fails the
    // mandatory end-of-input check.
    Stylesheet = *(Statement | WS) > qi::eoi;
    Stylesheet.name("Stylesheet");
}

// Handlers fire only on failed > expectations. Each one names the character to skip to and whether
// to keep it. retry parses the rule again from the new position; accept treats the rule as matched
// there.
void StyleGrammar::installErrorHandlers() {
    using qi::_1;
    using qi::_2;
    using qi::_3;
    using qi::_4;
    using G = StyleGrammar;
    qi::on_error<qi::retry>(Identifier, phx::bind(&G::onError, this, _1, _2, _3, _4, '\n', true));
    // A broken attribute is skipped through its ']', and the rest of the compound is read on.
    qi::on_error<qi::accept>(AttributeSelector, phx::bind(&G::onError, this, _1, _2, _3, _4, ']', true));
    qi::on_error<qi::accept>(Selector, phx::bind(&G::onError, this, _1, _2, _3, _4, '\n', true));
    // consume is false, so '}' stays in place for the enclosing Style to close its block with.
    qi::on_error<qi::accept>(Declaration, phx::bind(&G::onError, this, _1, _2, _3, _4, '}', false));
    qi::on_error<qi::retry>(Style, phx::bind(&G::onError, this, _1, _2, _3, _4, '}', true));
    qi::on_error<qi::retry>(Stylesheet, phx::bind(&G::onError, this, _1, _2, _3, _4, '\n', true));
}

// While no selector of the block has been read, each newline moves the start line, so it ends as
// the line where the first compound begins.
void StyleGrammar::onEndOfLine() {
    ++line_;
    if (rule_.selectors.empty() && pending_.empty()) rule_.startLine = line_;
}

// An empty compound adds nothing to the selector.
void StyleGrammar::onSimpleSelector() {
    if (compound_.empty()) return;
    pending_.push_back(compound_);
    compound_.clear();
}

// Each comma-separated selector becomes one entry of rule_.selectors, tagged with the block's
// start line.
void StyleGrammar::onSelector() {
    if (pending_.empty()) return;
    rule_.selectors.emplace_back(rule_.startLine);
    buildSelector(pending_, rule_.selectors.back());
    pending_.clear();
}

// Needs a non-empty list, which onSelector ensures; with one compound, last is 0 and the loop
// below runs zero times.
void StyleGrammar::buildSelector(const std::vector<tCompoundSelector>& compounds, tSelector& selector) const {
    // '*' becomes the empty type, and a template argument is appended in angle brackets, so Button
    // with Round gives u"Button<Round>".
    auto typeText = [](const tCompoundSelector& compound) {
        if (compound.type == "*") return GP::String();
        GP::String type = GP::widen(compound.type);
        if (!compound.templateArgument.empty()) type += u"<" + GP::widen(compound.templateArgument) + u">";
        return type;
    };
    auto addAttributes = [](SelectorElement& element, const tCompoundSelector& compound) {
        for (const tAttrSelector& attribute : compound.attributes)
            element.addAttributeRequirement(attribute.name, attribute.rule, GP::widen(attribute.value));
    };
    const std::size_t last = compounds.size() - 1;
    // The rightmost compound is the subject, and only its states are applied; the states of chain
    // compounds are not read.
    const tCompoundSelector& subject = compounds[last];
    selector.subject().setNames(typeText(subject), subject.styleClass, GP::widen(subject.id));
    for (const tStateSelector& state : subject.states) selector.states().set(state.name, !state.negated);
    addAttributes(selector.subject(), subject);
    // Walks from last-1 down to 0, appending ancestors right to left, each with the relation
    // stored on its right neighbour. For "A :: B C", B gets false (from C) and A gets true (from
    // B).
    for (std::size_t i = last; i-- > 0;) {
        const tCompoundSelector& compound = compounds[i];
        SelectorElement& element = selector.appendChainElement(typeText(compound), compound.styleClass,
                                                               GP::widen(compound.id), compounds[i + 1].relation);
        addAttributes(element, compound);
    }
}

// A declaration whose name was never set adds nothing. The value is reset to int 0 with no unit
// after each one, so a declaration whose value failed does not inherit the previous value.
void StyleGrammar::onDeclaration() {
    if (declarationName_.empty()) return;
    rule_.declarations.emplace_back(declarationValue_.value, declarationName_, declarationValue_.unit);
    declarationName_.clear();
    declarationValue_.value = std::int32_t(0);
    declarationValue_.unit = Property::UnitNone;
}

// A block missing either selectors or declarations is dropped; the reset, with startLine 0, leaves
// the next EOL to set the next block's start.
void StyleGrammar::onStyle() {
    if (!rule_.selectors.empty() && !rule_.declarations.empty()) parser_.appendRule(rule_);
    rule_.selectors.clear();
    rule_.declarations.clear();
    rule_.startLine = 0;
}

// rgb needs three components and rgba four; any other count records an error and gives 0. Each
// component keeps its low 8 bits: rgb(255, 128, 0) gives 0xFFFF8000 and rgba(0, 0, 255, 128) gives
// 0x800000FF.
std::uint32_t StyleGrammar::makeColor(const std::vector<unsigned>& components, bool withAlpha) {
    const std::size_t wanted = withAlpha ? 4 : 3;
    if (components.size() != wanted) {
        parser_.recordError(line_, GP::formatString(u"PARSER ERROR at line %d: ", line_) + u"invalid color declaration");
        return 0;
    }
    const std::uint32_t alpha = withAlpha ? (components[3] & 0xFF) : 0xFF;
    return (alpha << 24) + ((components[0] & 0xFF) << 16) + ((components[1] & 0xFF) << 8) + (components[2] & 0xFF);
}

// The skip starts at the failure point, not where the rule began.
void StyleGrammar::onError(It& first, It last, It failure, const boost::spirit::info& what, char stop, bool consume) {
    first = failure;
    reportExpectation(what);
    // Stepping back is only meaningful when a stop character was passed; at the end of the text
    // there is nothing to give back.
    if (skipToStopCharacter(first, last, stop) && !consume) --first;
}

// A key with no table entry is printed as it is.
void StyleGrammar::reportExpectation(const boost::spirit::info& what) {
    const std::string key = expectationKey(what);
    const auto& descriptions = DETAIL::expectationDescriptions();
    const auto found = descriptions.find(key);
    const GP::String description = found != descriptions.end() ? found->second : GP::widen(key);
    parser_.recordError(line_, GP::formatString(u"PARSER ERROR at line %d: ", line_) + u"Expecting " + description);
}

bool StyleGrammar::skipToStopCharacter(It& position, It end, char stop) {
    bool inLineComment = false;
    bool inBlockComment = false;
    while (position != end) {
        const char c = *position;
        if (c == '\n') {
            ++line_;
            inLineComment = false;
        }
        if (c == stop && !inLineComment && !inBlockComment) {
            ++position;
            return true;
        }
        if (position + 1 != end) {
            const char next = position[1];
            if (inBlockComment) {
                if (c == '*' && next == '/') inBlockComment = false;
            } else if (!inLineComment && c == '/') {
                if (next == '/') inLineComment = true;
                if (next == '*') inBlockComment = true;
            }
        }
        ++position;
    }
    return false;
}

namespace DETAIL {

// Keys come from expectationKey.
const std::map<std::string, GP::String>& expectationDescriptions() {
    static const std::map<std::string, GP::String> table = {
        {"eoi", u"statement, whitespace or eoi"},
        {"{", u"selector relation operator or {"},
        {"}", u"} or ;"},
        {"symbols", u"keyword"},
        {"ConstIdentifier", u"const identifier"},
        {"Value", u"value declaration"},
        {"Attribute", u"attribute declaration"},
        {"QuotedString", u"string"},
    };
    return table;
}

// Builds a fresh grammar per call, so line counting and partial-rule state start over for each
// sheet, including each imported one; success needs both a match and every byte consumed.
bool runStyleGrammar(StyleParser2& parser, const char* begin, const char* end) {
    StyleGrammar grammar(parser);
    It position = begin;
    const bool matched = qi::parse(position, end, grammar);
    return matched && position == end;
}

}  // namespace DETAIL
}  // namespace QV::Tessel
