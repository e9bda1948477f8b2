#pragma once
// What the style engine needs of a widget: its place in the tree, the names selectors match,
// its named attributes and its seven states, and the sheets it is served by.
#include "QV/GP/String.h"

#include <boost/logic/tribool.hpp>

#include <string>

namespace QV::Tessel {

class StyleSheet;

class StyleTarget {
public:
    virtual ~StyleTarget() = default;

    virtual const StyleTarget* getStyleParent() const = 0;
    virtual const GP::String& getClass() const = 0;   // type name, "Vector<Button>" with its argument
    virtual const std::string& getStyle() const = 0;  // style class
    virtual const GP::String& getId() const = 0;
    virtual const GP::String* getAttribute(const std::string& name) const = 0;

    virtual bool isEnabled() const = 0;
    virtual bool isSelected() const = 0;
    virtual bool isDown() const = 0;
    virtual bool isOver() const = 0;
    virtual bool hasFocus() const = 0;
    virtual bool hasInput() const = 0;
    virtual bool isDormant() const = 0;

    // The built-in "isHorizontal": indeterminate for widgets that have no orientation.
    virtual boost::logic::tribool getHorizontalAttribute() const { return boost::logic::indeterminate; }

    // A sheet of the widget's own, searched before its ancestors'.
    virtual StyleSheet* getOwnStyleSheet() const { return nullptr; }
    // For a root: the sheet of its pane; null when it is in no pane.
    virtual StyleSheet* getPaneStyleSheet() const = 0;
};

}  // namespace QV::Tessel
