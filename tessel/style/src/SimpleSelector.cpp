/*
 * Matches style targets against selectors made of a subject element, an optional chain of ancestor
 * elements and state requirements, and scores selectors by specificity. An element tests id, style
 * name, class and attribute requirements, taking attributes from the widget's own attributes first
 * and then from a fixed table of built-in getters. The chain is walked upward through style
 * parents, where a child link must match the immediate parent and any other link may match a more
 * distant ancestor. State requirements are checked last, through a static table of state names and
 * predicates.
 */
#include "QV/Tessel/SimpleSelector.h"

#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleTarget.h"

namespace QV::Tessel {
namespace {

bool startsWith(const GP::String& text, const GP::String& prefix) {
    // The size check comes first, so compare is never given a position past the end.
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
bool endsWith(const GP::String& text, const GP::String& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool testText(AttibuteSelector::eRule rule, const GP::String& value, const GP::String& required) {
    switch (rule) {
    case AttibuteSelector::Equals: return value == required;
    case AttibuteSelector::BeginsWith: return startsWith(value, required);
    case AttibuteSelector::EndsWith: return endsWith(value, required);
    case AttibuteSelector::Contains: return value.find(required) != GP::String::npos;
    // "!=" is stored but sets no condition; no shipped sheet uses it.
    case AttibuteSelector::NotEquals: return true;
    }
    return true;
}

bool testValue(const AttibuteSelector::tValue& value, AttibuteSelector::eRule rule, const GP::String& required) {
    if (const bool* flag = boost::get<bool>(&value)) {
        // A flag attribute is compared by truth, where "true" or "yes" means true and any other
        // text means false; the rule kind plays no part.
        const bool readsTrue = required == u"true" || required == u"yes";
        return *flag == readsTrue;
    }
    if (const GP::String* text = boost::get<GP::String>(&value)) return testText(rule, *text, required);
    // tDoesntExist or any other variant counts as no match.
    return false;
}

}  // namespace

const std::array<StateRequirements::tState, StateRequirements::kStateCount>& StateRequirements::stateTable() {
    // Row order defines the positions in values_ that set and matches use.
    static const std::array<tState, kStateCount> table = {{
        {"enabled", [](const StyleTarget& w) { return w.isEnabled(); }},
        {"selected", [](const StyleTarget& w) { return w.isSelected(); }},
        {"down", [](const StyleTarget& w) { return w.isDown(); }},
        {"over", [](const StyleTarget& w) { return w.isOver(); }},
        {"focus", [](const StyleTarget& w) { return w.hasFocus(); }},
        {"input", [](const StyleTarget& w) { return w.hasInput(); }},
        {"dormant", [](const StyleTarget& w) { return w.isDormant(); }},
    }};
    return table;
}

void StateRequirements::set(const std::string& stateName, bool required) {
    const auto& table = stateTable();
    for (int i = 0; i < kStateCount; ++i) {
        // An unknown state name is ignored, and setting the same name again overwrites the earlier
        // requirement.
        if (stateName == table[i].name) {
            values_[i] = required ? On : Off;
            return;
        }
    }
}

bool StateRequirements::matches(const StyleTarget& widget) const {
    const auto& table = stateTable();
    for (int i = 0; i < kStateCount; ++i) {
        if (values_[i] == DontCare) continue;
        // Worked: an On requirement for "over" fails while isOver is false, and an Off requirement
        // fails while it is true.
        if (table[i].predicate(widget) != (values_[i] == On)) return false;
    }
    return true;
}

int StateRequirements::requirementCount() const {
    int count = 0;
    for (std::int32_t value : values_) count += value != DontCare ? 1 : 0;
    return count;
}

const SelectorElement::tBuiltinAttribute* SelectorElement::builtinAttributeTable() {
    static const tBuiltinAttribute table[] = {
        {"getClass", [](const StyleTarget& w) { return AttibuteSelector::tValue(w.getClass()); }},
        {"getStyle", [](const StyleTarget& w) { return AttibuteSelector::tValue(GP::widen(w.getStyle())); }},
        {"getId", [](const StyleTarget& w) { return AttibuteSelector::tValue(w.getId()); }},
        {"isHorizontal",
         [](const StyleTarget& w) {
             const boost::logic::tribool horizontal = w.getHorizontalAttribute();
             // Without an orientation the attribute does not exist, so any isHorizontal
             // requirement fails for that widget.
             if (boost::logic::indeterminate(horizontal)) return AttibuteSelector::tValue(AttibuteSelector::tDoesntExist());
             return AttibuteSelector::tValue(static_cast<bool>(horizontal));
         }},
        {nullptr, nullptr},
    };
    return table;
}

void SelectorElement::setNames(const GP::String& type, const std::string& style, const GP::String& id) {
    type_ = type;
    style_ = style;
    id_ = id;
}

void SelectorElement::addAttributeRequirement(const std::string& name, AttibuteSelector::eRule rule,
                                              const GP::String& value) {
    // Repeating the same name and rule replaces the earlier value.
    requirements_[name][rule] = value;
}

bool SelectorElement::matchesType(const GP::String& widgetType) const {
    if (type_.empty() || widgetType == type_) return true;
    // "Vector" matches "Vector<Button>".
    const std::size_t open = widgetType.find(u'<');
    // Worked: type "Vector" matches "Vector<Button>", since '<' sits at 6, the type's length;
    // "Vec" does not, since 6 is not 3. An empty type matches every class.
    return open != GP::String::npos && open == type_.size() && widgetType.compare(0, open, type_) == 0;
}

bool SelectorElement::matchesAttributes(const StyleTarget& widget) const {
    for (const auto& [name, rules] : requirements_) {
        AttibuteSelector::tValue value;
        // A widget's own attribute shadows a built-in one of the same name.
        if (const GP::String* own = widget.getAttribute(name)) {
            value = *own;
        } else {
            const tBuiltinAttribute* entry = builtinAttributeTable();
            while (entry->name && name != entry->name) ++entry;
            // An attribute name that is neither the widget's own nor built in fails the match.
            if (!entry->name) return false;
            value = entry->getter(widget);
            if (boost::get<AttibuteSelector::tDoesntExist>(&value)) return false;
        }
        for (const auto& [rule, required] : rules) {
            if (!testValue(value, rule, required)) return false;
        }
    }
    return true;
}

bool SelectorElement::matches(const StyleTarget& widget, bool withAttributes) const {
    if (!id_.empty() && widget.getId() != id_) return false;
    if (!style_.empty() && widget.getStyle() != style_) return false;
    if (!matchesType(widget.getClass())) return false;
    return !withAttributes || matchesAttributes(widget);
}

std::uint32_t SelectorElement::specificity() const {
    std::uint32_t weight = 0;
    // Worked: a selector with a style name, a type and two attribute names weighs 0x10000 + 32 +
    // 1. Attributes count by name, not by rule.
    if (!id_.empty()) weight += 0x1000000;
    if (!style_.empty()) weight += 0x10000;
    weight += 16 * static_cast<std::uint32_t>(requirements_.size());
    if (!type_.empty()) weight += 1;
    return weight;
}

SelectorElement& SimpleSelector::appendChainElement(const GP::String& type, const std::string& style,
                                                    const GP::String& id, bool isChild) {
    chain_.push_back({SelectorElement(), isChild});
    chain_.back().element.setNames(type, style, id);
    return chain_.back().element;
}

// start is advanced in place; when false is returned with start null, the ancestors ran out, which
// matchesStructure relies on.
bool SimpleSelector::matchesChain(const StyleTarget*& start, bool withAttributes) const {
    for (const tChainElement& link : chain_) {
        for (;;) {
            // The first link is tested against the subject's parent, never the subject itself. A
            // non-child link skips ancestors that do not match, while a child link fails at the
            // first mismatch.
            start = start->getStyleParent();
            if (!start) return false;
            if (link.element.matches(*start, withAttributes)) break;
            if (link.isChild) return false;
        }
    }
    return true;
}

bool SimpleSelector::matchesStructure(const StyleTarget& widget, bool withAttributes) const {
    if (!subject_.matches(widget, withAttributes)) return false;
    if (chain_.empty()) return true;
    const StyleTarget* from = &widget;
    for (;;) {
        const StyleTarget* cursor = from;
        // A failed chain with ancestors left is retried from the next ancestor up, so the first
        // link can bind higher when a later child link failed.
        if (matchesChain(cursor, withAttributes)) return true;
        if (!cursor) return false;              // ran out of ancestors
        // A child first link must match the subject's immediate parent, so a retry from higher up
        // cannot succeed.
        if (chain_.front().isChild) return false;
        from = from->getStyleParent();
        if (!from) return false;
    }
}

bool SimpleSelector::matches(const StyleTarget& widget, bool withStates) const {
    // Attributes are always checked; states only when withStates is set.
    if (!matchesStructure(widget, true)) return false;
    return !withStates || states_.matches(widget);
}

std::uint32_t SimpleSelector::specificity() const {
    // Each state requirement adds 256, and every chain element adds its own weight to the
    // subject's.
    std::uint32_t weight = subject_.specificity() + 256 * static_cast<std::uint32_t>(states_.requirementCount());
    for (const tChainElement& link : chain_) weight += link.element.specificity();
    return weight;
}

}  // namespace QV::Tessel
