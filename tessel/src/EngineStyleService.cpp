/*
 * Adapts the style registry and its sheets to the StyleService interface. Value lookups go to the
 * given sheet. The typed readers pull one alternative out of a Property's variant value, or, for
 * booleans, use Property's own conversion. Widget lifetime calls keep the registry's per-widget
 * data in step. Each as reader leaves out untouched and returns false when the value holds some
 * other type.
 */
#include "EngineStyleService.h"

#include "QV/Tessel/Property.h"
#include "QV/Tessel/StyleSheet.h"
#include "QV/Tessel/Widget.h"

namespace QV::Tessel {

bool EngineStyleService::loadDefaultStyleSheet(const char* name) {
    // A null name loads nothing. Any other name is passed to the registry and reported as success,
    // whatever the registry does with it.
    if (!name) return false;
    registry_.loadDefaultStyleSheet(name);
    return true;
}

const Property* EngineStyleService::findValue(StyleSheet& sheet, const Widget& target, const char* name) {
    return sheet.findValue(target, name);
}

void EngineStyleService::collectValues(StyleSheet& sheet, const Widget& target, const char* name,
                                       std::vector<const Property*>& values) {
    // The matching rules are gathered first, and only their properties are appended, so values
    // keeps whatever it already held.
    StyleSheet::tRuleList rules;
    sheet.collectValues(target, name, rules);
    for (const StyleSheet::tRule* rule : rules) values.push_back(&rule->property);
}

bool EngineStyleService::isNo(const Property& value) { return value.isKeyword("no"); }

bool EngineStyleService::asInt(const Property& value, std::int32_t& out) {
    const std::int32_t* integer = boost::get<std::int32_t>(&value.value);
    if (integer) out = *integer;
    return integer != nullptr;
}

bool EngineStyleService::asBool(const Property& value, bool& out) {
    // Unlike the other readers, this goes through Property::asBool instead of reading the variant
    // directly.
    const boost::optional<bool> flag = Property::asBool(&value);
    if (flag) out = *flag;
    return static_cast<bool>(flag);
}

bool EngineStyleService::asPicture(const Property& value, UIA::Picture*& out) {
    UIA::Picture* const* picture = boost::get<UIA::Picture*>(&value.value);
    if (picture) out = *picture;
    return picture != nullptr;
}

bool EngineStyleService::asFont(const Property& value, UIA::Font*& out) {
    UIA::Font* const* font = boost::get<UIA::Font*>(&value.value);
    if (font) out = *font;
    return font != nullptr;
}

void EngineStyleService::forgetWidget(const Widget& widget) { registry_.forgetWidget(&widget); }

// Unlike forgetWidget, a destroyed widget also has its computed style erased from the registry.
void EngineStyleService::widgetDestroyed(const Widget& widget) {
    registry_.eraseComputedStyle(&widget);
    registry_.forgetWidget(&widget);
}

void EngineStyleService::updateComputedStyle(Widget& widget) { registry_.updateComputedStyle(widget); }

// Never null, since this is the address of the registry's own computed style for the widget.
const ComputedStyle* EngineStyleService::getComputedStyle(const Widget& widget) {
    return &registry_.getComputedStyle(widget);
}

}  // namespace QV::Tessel
