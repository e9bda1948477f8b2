#pragma once
// The compiled rules of one style sheet: for every property name, the rules that set it, most
// specific first (equal ones in the order they were added), and a per-widget cache of the rules
// whose selector structure matches.
#include "QV/GP/Mutex.h"
#include "QV/Tessel/Property.h"
#include "QV/Tessel/SimpleSelector.h"
#include "QV/Tessel/StyleResources.h"
#include "QV/Tessel/StyleRule.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QV::Tessel {

class StyleParser2;
class StyleResources;
class StyleTarget;

class StyleSheet {
public:
    struct tRule {
        SimpleSelector selector;
        Property property;
        std::uint32_t specificity = 0;
    };
    struct tMoreSpecific {
        bool operator()(const tRule& a, const tRule& b) const { return a.specificity > b.specificity; }
    };
    // A multiset inserts after its equals, so ties keep the order of adding.
    using tRuleSet = std::multiset<tRule, tMoreSpecific>;
    using tRuleList = std::vector<const tRule*>;

    explicit StyleSheet(StyleResources* resources);
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;
    ~StyleSheet();

    // Replace the rules with those of a text or of a named sheet. A text that cannot be opened or
    // parsed leaves the rules as they were, and the failure is logged; false then. A named sheet
    // from the skin folder that cannot be used (unreadable, too large, in another encoding, no
    // rule in it) is reported and the program's own sheet of that name loaded instead; the parse
    // errors of the sheet that is loaded are reported with their file and line.
    bool loadFromText(const char* text);
    bool load(const std::string& name);

    void compile(StyleParser2& parser);
    void addRule(const StyleRule& rule, const Property& property);

    const tRuleList& candidates(const StyleTarget& widget, std::string_view name);
    const Property* findValue(const StyleTarget& widget, std::string_view name);
    void collectValues(const StyleTarget& widget, std::string_view name, tRuleList& list);

    void forgetWidget(const StyleTarget* widget);
    const std::map<std::string, tRuleSet, std::less<>>& rules() const { return rules_; }

private:
    // One property's cached candidates. A widget asks for some twenty names, so its entries
    // are scanned in a short array, told apart by length and end characters before the text.
    struct tCacheEntry {
        std::string name;
        tRuleList candidates;
    };
    struct tCacheSlot {
        std::size_t size;
        char first;
        char last;
        std::unique_ptr<tCacheEntry> entry;
    };
    using tWidgetCache = std::vector<tCacheSlot>;

    // Parses the stream and takes its rules when it gives any (reporting its parse errors);
    // otherwise reports why it cannot be used and keeps the rules.
    bool loadUsable(const StyleResources::tSheetStream& source);
    void replaceRules(StyleParser2& parser, bool parsed, const std::string& what);
    void clearCache();

    StyleResources* resources_;
    std::map<std::string, tRuleSet, std::less<>> rules_;
    std::unordered_map<const StyleTarget*, tWidgetCache> cache_;
    GP::Mutex lock_;
};

}  // namespace QV::Tessel
