/*
 * Turns style text into rules keyed by property name, each pairing one simple selector with one
 * declaration and its specificity, and answers lookups for a widget. Loading runs text through
 * StyleParser2, then replaceRules and compile, where RuleCompiler folds a rule's font, picture and
 * displacement declarations into derived "font", "picture", "picture-displacement" and
 * "text-displacement" properties added beside the raw declarations. candidates narrows a name's
 * rules by matchesLayout and caches that list per widget; findValue and collectValues apply the
 * full match on every call. The mutex guards the cache only; rules_ is rebuilt outside it.
 */
#include "QV/Tessel/StyleSheet.h"

#include "QV/GP/Log.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/Tessel/StyleResources.h"
#include "QV/Tessel/StyleTarget.h"

namespace QV::Tessel {
namespace {

const char* const kLogChannel = "+Tessel.StyleSheet.load";

// An integer written with no unit or "px"; a fractional number is left out of combined values.
bool readPixels(const Property& declaration, std::int32_t& value) {
    // Any unit other than none or px rejects the value, as does a non-integer.
    if (declaration.unit != Property::UnitNone && declaration.unit != Property::UnitPx) return false;
    const std::int32_t* integer = boost::get<std::int32_t>(&declaration.value);
    if (!integer) return false;
    value = *integer;
    return true;
}

bool readPlainInteger(const Property& declaration, std::int32_t& value) {
    // Also rejects "px", so "animations: 8px" is ignored.
    return declaration.unit == Property::UnitNone && readPixels(declaration, value);
}

// Gives the string only when the unit matches and the variant holds a string; otherwise null.
const std::string* readText(const Property& declaration, Property::eUnit unit) {
    if (declaration.unit != unit) return nullptr;
    return boost::get<std::string>(&declaration.value);
}

// The font, picture and displacements that the declarations of one rule combine into.
class RuleCompiler {
public:
    explicit RuleCompiler(StyleResources* resources) : resources_(resources) {}

    // Later declarations in a rule overwrite earlier ones, except font-style, whose keyword bits
    // are ORed together; unrecognised names are ignored here but compile still stores them as raw
    // rules.
    void apply(const Property& d) {
        std::int32_t n = 0;
        const std::string& name = d.name;
        if (name == "font-size") {
            if (readPixels(d, n)) font_.size = n;
        } else if (name == "font-style") {
            if (const std::string* k = readText(d, Property::UnitKeyword)) font_.style |= fontStyleFromKeyword(*k);
        } else if (name == "font-resid") {
            if (readPlainInteger(d, n)) font_.resourceId = static_cast<std::uint32_t>(n);
        } else if (name == "font-name") {
            if (const std::string* url = readText(d, Property::UnitUrl)) font_.family = GP::widen(*url);
        } else if (name == "font-family") {
            if (const std::string* k = readText(d, Property::UnitKeyword)) {
                font_.family = GP::widen(*k);
                // Only font-family sets familyGiven_, which adds 8 to the style in finish;
                // font-name sets the family alone.
                familyGiven_ = true;
            }
        } else if (name == "image") {
            if (const std::string* url = readText(d, Property::UnitUrl)) {
                pictureName_ = *url;
                pictureGiven_ = true;
            } else if (d.isKeyword("no")) {
                pictureName_.clear();
                pictureGiven_ = true;
            }
        } else if (name == "animations") {
            if (readPlainInteger(d, n)) picture_.frameCount = n;
        } else if (name == "fixed") {
            if (readPixels(d, n)) {
                // top and bottom set flag bit 1, left and right bit 2; "fixed" sets both, giving
                // 3.
                picture_.top = picture_.bottom = picture_.left = picture_.right = n;
                picture_.borderFlags |= 3;
            }
        } else if (name == "fixed-top") {
            if (readPixels(d, n)) picture_.top = n, picture_.borderFlags |= 1;
        } else if (name == "fixed-bottom") {
            if (readPixels(d, n)) picture_.bottom = n, picture_.borderFlags |= 1;
        } else if (name == "fixed-left") {
            if (readPixels(d, n)) picture_.left = n, picture_.borderFlags |= 2;
        } else if (name == "fixed-right") {
            if (readPixels(d, n)) picture_.right = n, picture_.borderFlags |= 2;
        } else if (name == "relative-left") {
            if (readPixels(d, n)) pictureDisplacement_.x = n, pictureDisplacementGiven_ = true;
        } else if (name == "relative-top") {
            if (readPixels(d, n)) pictureDisplacement_.y = n, pictureDisplacementGiven_ = true;
        } else if (name == "foreground-relative-left") {
            if (readPixels(d, n)) textDisplacement_.x = n, textDisplacementGiven_ = true;
        } else if (name == "foreground-relative-top") {
            if (readPixels(d, n)) textDisplacement_.y = n, textDisplacementGiven_ = true;
        }
    }

    template <class Add>
    void finish(Add add) {
        // Only the parts a rule actually declared produce a derived property.
        if (pictureGiven_) {
            // An empty name gives a null picture without asking resources.
            UIA::Picture* picture = pictureName_.empty() ? nullptr : resources_->getPicture(pictureName_, picture_);
            add(Property(picture, "picture", Property::UnitPicture));
        }
        if (pictureDisplacementGiven_) add(Property(pictureDisplacement_, "picture-displacement", Property::UnitPoint));
        if (textDisplacementGiven_) add(Property(textDisplacement_, "text-displacement", Property::UnitPoint));
        // font_ starts as the default, so equality with it here means no font declaration changed
        // anything; a rule without font declarations then adds no "font" and cannot override one
        // from another rule.
        const StyleResources::tFontRequest& defaults = StyleResources::tFontRequest::getDefault();
        StyleResources::tFontRequest description;
        if (!font_.family.empty()) {
            // A named family takes precedence, with the resource id zeroed.
            description = {font_.family, 0, font_.size, font_.style | (familyGiven_ ? 8u : 0u)};
        } else if (font_.resourceId == defaults.resourceId && font_.size == defaults.size && font_.style == defaults.style) {
            return;
        } else {
            description = {GP::String(), font_.resourceId, font_.size, font_.style};
        }
        add(Property(resources_->getFont(description), "font", Property::UnitFont));
    }

private:
    StyleResources* resources_;
    StyleResources::tFontRequest font_ = StyleResources::tFontRequest::getDefault();
    std::string pictureName_;
    StyleResources::tPictureRequest picture_;
    Property::tPoint pictureDisplacement_;
    Property::tPoint textDisplacement_;
    bool pictureGiven_ = false;
    bool familyGiven_ = false;
    bool pictureDisplacementGiven_ = false;
    bool textDisplacementGiven_ = false;
};

}  // namespace

// A function-local static, built once on first call and shared by every default comparison.
const StyleResources::tFontRequest& StyleResources::tFontRequest::getDefault() {
    static const tFontRequest description;
    return description;
}

StyleSheet::StyleSheet(StyleResources* resources) : resources_(resources) { lock_.init(); }

StyleSheet::~StyleSheet() = default;

bool StyleSheet::loadFromText(const char* text) {
    StyleParser2 parser(this, resources_);
    // A null text is parsed as empty.
    const bool parsed = parser.parseString(text ? text : "");
    // On a failed parse replaceRules keeps the current rules.
    replaceRules(parser, parsed, "built-in text");
    return parsed;
}

bool StyleSheet::load(const std::string& name) {
    using eSearch = StyleResources::eSheetSearch;
    StyleResources::tSheetStream source;
    if (resources_) source = resources_->findStyleSheet(name, eSearch::SkinFirst);
    // A skin's sheet that cannot be used gives way to the program's own of the same name.
    if (source.stream && source.fromSkin && loadUsable(source)) return true;
    // After a failed skin sheet the search repeats for the built-in copy only.
    if (source.fromSkin) source = resources_->findStyleSheet(name, eSearch::BuiltInOnly);
    if (!source.stream || !loadUsable(source)) {
        GP::Log::write(kLogChannel, u"Style sheet " + GP::widen(name) + u" could not be loaded; the rules stay");
        // A failure keeps the current rules but empties the lookup cache.
        clearCache();
        return false;
    }
    return true;
}

bool StyleSheet::loadUsable(const StyleResources::tSheetStream& source) {
    StyleParser2 parser(this, resources_);
    const bool parsed = parser.parseStream(source.stream);
    // Rejects a parse failure and also a sheet that yields no rules.
    if (!parsed || parser.rules().empty()) {
        // Recovery makes a sheet of almost any text: one that gives no rule at all is no sheet.
        GP::String reason = !parsed               ? parser.firstError()
                            : parser.errors().empty() ? GP::String(u"holds no style rules")
                                                      : u"holds no style rules: " + parser.firstError();
        // Only a skin source gets the fallback note, because only then does load retry the
        // built-in sheet.
        if (source.fromSkin) reason += u"; the built-in style sheet is used instead";
        resources_->reportSkinProblem(source.file, reason);
        return false;
    }
    // Errors that did not stop parsing are reported line by line; an empty file name means the
    // source itself.
    for (const auto& [file, lines] : parser.errors()) {
        const GP::String& where = file.empty() ? source.file : file;
        for (const auto& entry : lines) resources_->reportSkinProblem(where, entry.second);
    }
    replaceRules(parser, true, GP::wideToUtf8(source.file.c_str()));
    return true;
}

void StyleSheet::replaceRules(StyleParser2& parser, bool parsed, const std::string& what) {
    if (parsed) {
        {
            GP::Mutex::ScopedLock guard(lock_);
            cache_.clear();
        }
        rules_.clear();
        compile(parser);
    } else {
        GP::Log::write(kLogChannel, u"Style sheet " + GP::widen(what) + u" failed to parse; the rules stay: " +
                                        parser.firstError());
    }
    // Runs on both paths, so a failed parse also empties the cache.
    clearCache();
}

void StyleSheet::clearCache() {
    GP::Mutex::ScopedLock guard(lock_);
    cache_.clear();
}

void StyleSheet::compile(StyleParser2& parser) {
    for (const StyleRule& rule : parser.rules()) {
        // A fresh compiler per rule keeps font and picture state from leaking into the next rule.
        RuleCompiler compiler(resources_);
        for (const Property& declaration : rule.declarations) {
            compiler.apply(declaration);
            addRule(rule, declaration);
        }
        // Derived properties are added after all of the rule's raw declarations, and only when
        // resources exist.
        if (resources_) compiler.finish([&](const Property& property) { addRule(rule, property); });
    }
}

// One entry per selector, so "A, B { x: 1 }" stores two entries under "x"; findValue takes the
// first match in the set's order.
void StyleSheet::addRule(const StyleRule& rule, const Property& property) {
    auto found = rules_.find(property.name);
    if (found == rules_.end()) found = rules_.emplace(property.name, tRuleSet()).first;
    for (const SimpleSelector& selector : rule.selectors)
        found->second.insert(tRule{selector, property, selector.specificity()});
}

// The cache is keyed by widget address, and each slot is checked by length and first and last
// character before the full string, so "width" against "min-width" stops at 5 versus 9. The
// returned list lives in a heap entry, so it stays valid as perWidget grows, until the cache is
// cleared or the widget forgotten.
const StyleSheet::tRuleList& StyleSheet::candidates(const StyleTarget& widget, std::string_view name) {
    GP::Mutex::ScopedLock guard(lock_);
    tWidgetCache& perWidget = cache_[&widget];
    const char first = name.empty() ? '\0' : name.front();
    const char last = name.empty() ? '\0' : name.back();
    for (const tCacheSlot& slot : perWidget) {
        if (slot.size == name.size() && slot.first == first && slot.last == last && slot.entry->name == name)
            return slot.entry->candidates;
    }
    auto entry = std::make_unique<tCacheEntry>();
    entry->name = std::string(name);
    tRuleList& list = entry->candidates;
    const auto set = rules_.find(name);
    if (set != rules_.end()) {
        for (const tRule& rule : set->second) {
            // Only matchesLayout filters here; matches runs on each lookup, so state changes seen
            // in the tests take effect without rebuilding the cache.
            if (rule.selector.matchesLayout(widget)) list.push_back(&rule);
        }
    }
    perWidget.push_back({name.size(), first, last, std::move(entry)});
    return list;
}

const Property* StyleSheet::findValue(const StyleTarget& widget, std::string_view name) {
    for (const tRule* rule : candidates(widget, name)) {
        if (rule->selector.matches(widget, true)) return &rule->property;
    }
    return nullptr;
}

void StyleSheet::collectValues(const StyleTarget& widget, std::string_view name, tRuleList& list) {
    for (const tRule* rule : candidates(widget, name)) {
        if (rule->selector.matches(widget, false)) list.push_back(rule);
    }
}

// Lookups are cached by address, so a widget's entry must be dropped before that address can
// belong to another widget.
void StyleSheet::forgetWidget(const StyleTarget* widget) {
    GP::Mutex::ScopedLock guard(lock_);
    cache_.erase(widget);
}

}  // namespace QV::Tessel
