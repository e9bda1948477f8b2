/*
 * Wraps StyleParser2 for tests and turns its output into plain strings that tests compare.
 * parseText runs one parse over a string and copies out the result flag, the rules and the
 * per-file error map. errorLines takes one file's errors from that map, the unnamed main text by
 * default. describeRules calls describeRule for each rule. describeRule joins selectors from
 * describeSelector with declarations from describeValue, and describeSelector uses describeElement
 * for the subject and for each chain link.
 */
#pragma once
// Parses a text and gives its rules and errors in a form tests can compare.
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleParser2.h"

#include <string>
#include <vector>

namespace QV::Tessel::Testing {

struct tParsed {
    bool result = false;
    std::vector<StyleRule> rules;
    StyleParser2::tErrors errors;
};

// Builds a fresh parser for each call, with no parent and optional resources for imports, so no
// constants or errors carry over between parses. Rules and errors are copied out before the parser
// goes out of scope.
inline tParsed parseText(const std::string& text, StyleResources* resources = nullptr) {
    StyleParser2 parser(nullptr, resources);
    tParsed parsed;
    parsed.result = parser.parseString(text);
    parsed.rules = parser.rules();
    parsed.errors = parser.errors();
    return parsed;
}

// The errors of one file as "line: message" lines.
inline std::vector<std::string> errorLines(const StyleParser2::tErrors& errors, const GP::String& file = u"") {
    std::vector<std::string> lines;
    const auto found = errors.find(file);
    // A file with no errors has no map entry, so the result is an empty list. Otherwise the lines
    // follow the order of that file's container.
    if (found == errors.end()) return lines;
    for (const auto& [line, message] : found->second)
        lines.push_back(std::to_string(line) + ": " + GP::wideToUtf8(message.c_str()));
    return lines;
}

}  // namespace QV::Tessel::Testing

#include <cstdio>
#include <sstream>

namespace QV::Tessel::Testing {

inline std::string describeValue(const Property::tValue& value) {
    std::ostringstream out;
    // Cases follow the variant's which() index. Font and picture values print only their kind
    // name, and a color prints as eight upper-case hex digits, for example 0xFF000002.
    switch (value.which()) {
    case Property::KindFloat: out << "float " << boost::get<float>(value); break;
    case Property::KindColor: {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", boost::get<std::uint32_t>(value));
        out << "color " << text;
        break;
    }
    case Property::KindInteger: out << "int " << boost::get<std::int32_t>(value); break;
    case Property::KindFlag: out << "flag " << (boost::get<bool>(value) ? "true" : "false"); break;
    case Property::KindText: out << "text " << boost::get<std::string>(value); break;
    case Property::KindFont: out << "font"; break;
    case Property::KindPicture: out << "picture"; break;
    case Property::KindPoint: {
        const auto& point = boost::get<Property::tPoint>(value);
        out << "point " << point.x << "," << point.y;
        break;
    }
    }
    return out.str();
}

inline std::string describeElement(const SelectorElement& element) {
    std::string text = element.getType().empty() ? "*" : GP::wideToUtf8(element.getType().c_str());
    if (!element.getStyle().empty()) text += "." + element.getStyle();
    if (!element.getId().empty()) text += "#" + GP::wideToUtf8(element.getId().c_str());
    // Each requirement's rule value indexes this table, and indexes 0 and 1 print as "?". Within a
    // name, several values print as separate bracket groups.
    static const char* const operators[] = {"?", "?", "=", "^=", "$=", "*=", "!="};
    for (const auto& [name, rules] : element.getRequirements())
        for (const auto& [rule, value] : rules)
            text += "[" + name + operators[rule] + GP::wideToUtf8(value.c_str()) + "]";
    return text;
}

// "Button:over < Bar#widgets (child) < PopupMenu (descendant)"
inline std::string describeSelector(const SimpleSelector& selector) {
    std::string text = describeElement(selector.subject());
    const auto& table = StateRequirements::stateTable();
    // States are walked in state-table order whatever order they were written in. Each state
    // prints as ":name" when required on, ":!name" when required off, and not at all otherwise.
    for (int i = 0; i < StateRequirements::kStateCount; ++i) {
        if (selector.states().get(i) == StateRequirements::On) text += std::string(":") + table[i].name;
        if (selector.states().get(i) == StateRequirements::Off) text += std::string(":!") + table[i].name;
    }
    for (const auto& link : selector.chain())
        text += (link.isChild ? " < " : " << ") + describeElement(link.element);
    return text;
}

// "L2 Bar.x, Button:over < Label#y { margin=int 4/1; image=text a.png/4 }"
inline std::string describeRule(const StyleRule& rule) {
    // The first declaration is preceded by a space and later ones by "; ". Each value ends with
    // "/" and its unit number.
    std::string text = "L" + std::to_string(rule.startLine) + " ";
    for (std::size_t i = 0; i < rule.selectors.size(); ++i)
        text += (i ? ", " : "") + describeSelector(rule.selectors[i]);
    text += " {";
    for (std::size_t i = 0; i < rule.declarations.size(); ++i) {
        const Property& declaration = rule.declarations[i];
        text += (i ? "; " : " ") + declaration.name + "=" + describeValue(declaration.value) + "/" +
                std::to_string(declaration.unit);
    }
    return text + " }";
}

inline std::vector<std::string> describeRules(const std::vector<StyleRule>& rules) {
    std::vector<std::string> lines;
    for (const StyleRule& rule : rules) lines.push_back(describeRule(rule));
    return lines;
}

}  // namespace QV::Tessel::Testing
