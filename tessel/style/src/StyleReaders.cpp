/*
 * Looks up style properties for a widget by walking from a starting target up its style-parent
 * chain. Each target's own style sheet is asked in turn, and last comes the pane sheet of the
 * topmost ancestor. findStyleValue stops at the first match, so the nearest sheet wins, while
 * collectStyleValues gathers matches from every sheet in that same order. The typed readers pass
 * the widget as both start and target, take the keyword "no" as zero or null, and report through
 * an optional flag whether the style supplied the value.
 */
#include "QV/Tessel/StyleReaders.h"

#include "QV/Tessel/StyleTarget.h"

namespace QV::Tessel {

// start only decides where the sheet walk begins; target is what each sheet's selectors are
// matched against, so the two may differ.
const Property* findStyleValue(const StyleTarget& start, const StyleTarget& target, std::string_view name) {
    const StyleTarget* root = &start;
    for (const StyleTarget* w = &start; w; w = w->getStyleParent()) {
        if (StyleSheet* own = w->getOwnStyleSheet()) {
            if (const Property* value = own->findValue(target, name)) return value;
        }
        // root ends as the last non-null target of the chain, so the pane sheet comes from the
        // topmost ancestor, not from start.
        root = w;
    }
    // The pane sheet is only consulted after every own sheet along the chain has missed.
    StyleSheet* pane = root->getPaneStyleSheet();
    return pane ? pane->findValue(target, name) : nullptr;
}

void collectStyleValues(const StyleTarget& start, const StyleTarget& target, std::string_view name,
                        StyleSheet::tRuleList& list) {
    const StyleTarget* root = &start;
    for (const StyleTarget* w = &start; w; w = w->getStyleParent()) {
        // The list is appended to, never cleared, so it ends with nearest own sheet first and pane
        // sheet last.
        if (StyleSheet* own = w->getOwnStyleSheet()) own->collectValues(target, name, list);
        root = w;
    }
    if (StyleSheet* pane = root->getPaneStyleSheet()) pane->collectValues(target, name, list);
}

namespace {

template <class T>
T found(bool* flag, T value) {
    if (flag) *flag = true;
    return value;
}
template <class T>
T notFound(bool* flag, T value) {
    if (flag) *flag = false;
    return value;
}

}  // namespace

std::int32_t getStyleInt(const StyleTarget& widget, std::string_view name, std::int32_t fallback, bool* wasFound) {
    const Property* value = findStyleValue(widget, widget, name);
    if (value) {
        // boost::get on a pointer yields null when the variant holds another type, so "min-width:
        // 2.5" falls through to the fallback with the flag false.
        if (const std::int32_t* integer = boost::get<std::int32_t>(&value->value)) return found(wasFound, *integer);
        // "no" counts as found, so "spacing: no" gives 0 rather than the fallback.
        if (value->isKeyword("no")) return found(wasFound, 0);
    }
    return notFound(wasFound, fallback);
}

bool getStyleFlag(const StyleTarget& widget, std::string_view name, bool fallback, bool* wasFound) {
    // An empty optional from asBool gives the fallback with the flag cleared.
    const boost::optional<bool> flag = Property::asBool(findStyleValue(widget, widget, name));
    return flag ? found(wasFound, *flag) : notFound(wasFound, fallback);
}

UIA::Picture* getStylePicture(const StyleTarget& widget, std::string_view name, UIA::Picture* fallback,
                              bool* wasFound) {
    const Property* value = findStyleValue(widget, widget, name);
    if (value) {
        if (UIA::Picture* const* picture = boost::get<UIA::Picture*>(&value->value)) return found(wasFound, *picture);
        // The explicit template argument is needed; plain nullptr would deduce std::nullptr_t
        // instead of the pointer type.
        if (value->isKeyword("no")) return found<UIA::Picture*>(wasFound, nullptr);
    }
    return notFound(wasFound, fallback);
}

std::uint32_t getStyleColor(const StyleTarget& widget, std::string_view name, std::uint32_t fallback, bool* wasFound) {
    const Property* value = findStyleValue(widget, widget, name);
    if (value) {
        if (const std::uint32_t* color = boost::get<std::uint32_t>(&value->value)) return found(wasFound, *color);
        if (value->isKeyword("no")) return found<std::uint32_t>(wasFound, 0);
    }
    return notFound(wasFound, fallback);
}

void getStyleBox(const StyleTarget& widget, const std::string& name, std::int32_t& left, std::int32_t& top,
                 std::int32_t& right, std::int32_t& bottom) {
    // The shorthand sets all four sides only if present, then each per-side name overrides it.
    // Example: margin: 4 and margin-left: 9px with inputs 1,2,3,4 give 9,4,4,4, while
    // outer-margin-top: 1 alone gives 1,1,3,4.
    bool all = false;
    const std::int32_t value = getStyleInt(widget, name, 0, &all);
    if (all) left = top = right = bottom = value;
    left = getStyleInt(widget, name + "-left", left);
    right = getStyleInt(widget, name + "-right", right);
    top = getStyleInt(widget, name + "-top", top);
    bottom = getStyleInt(widget, name + "-bottom", bottom);
}

}  // namespace QV::Tessel
