#pragma once
// What the widgets and the pane ask of the style engine: the sheets, the values the sheets give
// a widget, their typed readings, and the records the engine keeps per widget. The library
// context holds the one service; without one every style value is absent.
#include <cstdint>
#include <vector>

namespace QV::UIA {
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class ComputedStyle;
class Property;
class StyleSheet;
class Widget;

class StyleService {
public:
    StyleService() = default;
    StyleService(const StyleService&) = delete;
    StyleService& operator=(const StyleService&) = delete;
    virtual ~StyleService() = default;

    // The sheet panes without a sheet of their own use; null when none is loaded.
    virtual StyleSheet* getDefaultStyleSheet() = 0;
    virtual bool loadDefaultStyleSheet(const char* name) = 0;

    // The value the sheet gives the target for the property, or null.
    virtual const Property* findValue(StyleSheet& sheet, const Widget& target, const char* name) = 0;
    // Appends every matching value of the sheet, best first.
    virtual void collectValues(StyleSheet& sheet, const Widget& target, const char* name,
                               std::vector<const Property*>& values) = 0;

    // Typed readings of a value; false when the value is of another kind.
    virtual bool isNo(const Property& value) = 0;  // the keyword "no"
    virtual bool asInt(const Property& value, std::int32_t& out) = 0;
    virtual bool asBool(const Property& value, bool& out) = 0;
    virtual bool asPicture(const Property& value, UIA::Picture*& out) = 0;
    virtual bool asFont(const Property& value, UIA::Font*& out) = 0;

    // The widget's cached rule lookups go (its style class, attributes or place changed).
    virtual void forgetWidget(const Widget& widget) = 0;
    // The widget is going: its computed style and its cached lookups go.
    virtual void widgetDestroyed(const Widget& widget) = 0;
    // Refills the computed style the widget paints from.
    virtual void updateComputedStyle(Widget& widget) = 0;
    // The computed style the widget paints from, made on first use; asked at every paint and
    // never kept, since a change of the service or of the sheets may replace it. Null when the
    // service keeps none.
    virtual const ComputedStyle* getComputedStyle(const Widget& /*widget*/) { return nullptr; }
};

}  // namespace QV::Tessel
