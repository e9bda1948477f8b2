/*
 * Precomputes, for one style target, the rule values of a fixed set of style properties as lists
 * of state requirements paired with values, and answers getters from those lists. fill gathers
 * matching rules into a reused scratch vector through collectStyleValues, converts each property
 * with a typed converter and drops the rules a converter rejects. Getters take the first entry
 * that firstMatch selects and fall back to a fixed default when there is none. A colour may be
 * redirected through a numbered palette that is looked up on the root of the style parent chain.
 */
#include "QV/Tessel/ComputedStyle.h"

#include "QV/GP/FormatString.h"
#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleResources.h"
#include "QV/Tessel/StyleTarget.h"

#include <boost/optional.hpp>

namespace QV::Tessel {
namespace {

// Both name tables share the layer order, so one layer index picks a colour name and its palette
// name.
const char* const kColorNames[ComputedStyle::LayerCount] = {
    "background-color",        "selection-background-color", "foreground-color",
    "selection-foreground-color", "background-border-color",   "foreground-border-color"};
const char* const kPaletteNames[ComputedStyle::LayerCount] = {
    "background-color-palette",        "selection-background-color-palette",
    "foreground-color-palette",        "selection-foreground-color-palette",
    "background-border-color-palette", "foreground-border-color-palette"};
// The order in which fill visits the layers.
const int kFillOrder[ComputedStyle::LayerCount] = {0, 2, 1, 3, 4, 5};

// Conversions from a stored value to a list entry; none means the rule is left out.
boost::optional<std::int32_t> toColor(const Property& p) {
    if (p.unit == Property::UnitColor) {
        if (const std::uint32_t* color = boost::get<std::uint32_t>(&p.value)) return static_cast<std::int32_t>(*color);
    }
    // "no" keeps the rule with value 0, so it can shadow a less specific colour.
    if (p.isKeyword("no")) return 0;
    return boost::none;
}

// Only an integer with no unit; a fractional number is left out.
boost::optional<std::int32_t> toInteger(const Property& p) {
    if (p.unit == Property::UnitNone) {
        // A unitless value of any other variant type, such as a fraction, yields none.
        if (const std::int32_t* integer = boost::get<std::int32_t>(&p.value)) return *integer;
    }
    if (p.isKeyword("no")) return 0;
    return boost::none;
}

template <class T, Property::eUnit unit>
boost::optional<T> toPointer(const Property& p) {
    if (p.unit == unit) {
        if (const T* pointer = boost::get<T>(&p.value)) return *pointer;
    }
    // "no" keeps a null entry that can shadow a less specific font or picture.
    if (p.isKeyword("no")) return T(nullptr);
    return boost::none;
}

boost::optional<Property::tPoint> toPoint(const Property& p) {
    if (p.unit == Property::UnitPoint) {
        if (const Property::tPoint* point = boost::get<Property::tPoint>(&p.value)) return *point;
    }
    if (p.isKeyword("no")) return Property::tPoint();
    return boost::none;
}

// Through Property::asBool, yes, true, no and false keywords and unitless numbers all count.
boost::optional<bool> toFlag(const Property& p) { return Property::asBool(&p); }

template <std::int32_t (*fromKeyword)(const std::string&)>
boost::optional<std::int32_t> toAlignment(const Property& p) {
    // Non-keyword values are dropped, while an unknown keyword still maps through fromKeyword to
    // that function's default.
    if (p.unit != Property::UnitKeyword) return boost::none;
    const std::string* keyword = boost::get<std::string>(&p.value);
    if (!keyword) return boost::none;
    return fromKeyword(*keyword);
}

}  // namespace

// Distinct bits 1, 2 and 4 can be combined by the caller; an unknown keyword gives 0.
std::uint32_t fontStyleFromKeyword(const std::string& keyword) {
    if (keyword == "bold") return 1;
    if (keyword == "italic") return 2;
    if (keyword == "underline") return 4;
    return 0;
}

ComputedStyle::ComputedStyle(const StyleTarget* widget, StyleResources* resources) : widget_(widget) {
    if (resources) defaultFont_ = resources->getFont(StyleResources::tFontRequest::getDefault());
}

template <class T, class Convert>
void ComputedStyle::refill(tList<T>& list, std::string_view name, Convert convert) {
    scratch_.clear();
    collectStyleValues(*widget_, *widget_, name, scratch_);
    list.clear();
    // Each list is rebuilt from scratch on every fill, reserving room for every collected rule.
    list.reserve(scratch_.size());
    for (const StyleSheet::tRule* rule : scratch_) {
        // Each entry keeps its selector's state requirements, so a getter can choose by the
        // target's current states without matching structure again.
        if (const boost::optional<T> value = convert(rule->property)) list.push_back({rule->selector.states(), *value});
    }
}

void ComputedStyle::fill() {
    for (int layer : kFillOrder) {
        refill(colors_[layer], kColorNames[layer], toColor);
        refill(palettes_[layer], kPaletteNames[layer], toInteger);
    }
    refill(fonts_, "font", toPointer<UIA::Font*, Property::UnitFont>);
    refill(horizontalAlignment_, "horizontal-alignment", toAlignment<horizontalAlignmentFromKeyword>);
    refill(verticalAlignment_, "vertical-alignment", toAlignment<verticalAlignmentFromKeyword>);
    refill(pictures_, "picture", toPointer<UIA::Picture*, Property::UnitPicture>);
    refill(animationIndex_, "animation-index", toInteger);
    refill(pictureDisplacement_, "picture-displacement", toPoint);
    refill(textDisplacement_, "text-displacement", toPoint);
    refill(pictureIncludesMargin_, "picture-includes-margin", toFlag);
}

std::uint32_t ComputedStyle::getColor(int layer, bool border, int paletteNumber) const {
    if (layer < 0 || layer >= LayerCount) return 0;
    // Worked: layer 0 with border reads the BackgroundBorder layer; any other valid layer with
    // border reads ForegroundBorder.
    if (border) layer = layer == 0 ? BackgroundBorder : ForegroundBorder;
    const std::int32_t* color = firstMatch(colors_[layer]);
    const std::int32_t* palette = firstMatch(palettes_[layer]);
    const std::uint32_t plain = color ? static_cast<std::uint32_t>(*color) : 0;
    // A missing colour reads as 0. A palette of 0 or a paletteNumber of 0 returns the plain
    // colour.
    if (!palette || *palette == 0 || paletteNumber == 0 || !widget_) return plain;
    const StyleTarget* root = widget_;
    while (root->getStyleParent()) root = root->getStyleParent();
    // Worked: palette 2 and paletteNumber 5 look up "palette2-color5" on the root, with the plain
    // colour as the default.
    const std::string name = GP::formatString("palette%d-color%d", *palette, paletteNumber);
    return getStyleColor(*root, name, plain);
}

UIA::Font* ComputedStyle::getFont() const {
    UIA::Font* const* font = firstMatch(fonts_);
    return font ? *font : defaultFont_;
}

std::int32_t ComputedStyle::getAlignment() const {
    const std::int32_t* horizontal = firstMatch(horizontalAlignment_);
    const std::int32_t* vertical = firstMatch(verticalAlignment_);
    // With no rule, vertical defaults to centre and horizontal to left; the two are OR-ed into one
    // value.
    return (vertical ? *vertical : AlignCenter) | (horizontal ? *horizontal : AlignLeft);
}

UIA::Picture* ComputedStyle::getPicture() const {
    UIA::Picture* const* picture = firstMatch(pictures_);
    return picture ? *picture : nullptr;
}

std::int32_t ComputedStyle::getAnimationIndex() const {
    const std::int32_t* index = firstMatch(animationIndex_);
    return index ? *index : 0;
}

Property::tPoint ComputedStyle::getPictureDisplacement() const {
    const Property::tPoint* point = firstMatch(pictureDisplacement_);
    return point ? *point : Property::tPoint();
}

Property::tPoint ComputedStyle::getTextDisplacement() const {
    const Property::tPoint* point = firstMatch(textDisplacement_);
    return point ? *point : Property::tPoint();
}

bool ComputedStyle::getPictureIncludesMargin() const {
    const bool* flag = firstMatch(pictureIncludesMargin_);
    // With no matching entry the flag is false.
    return flag && *flag;
}

std::int32_t ComputedStyle::horizontalAlignmentFromKeyword(const std::string& keyword) {
    if (keyword == "right") return AlignRight;
    if (keyword == "center") return AlignCenter;
    return AlignLeft;
}

// Unknown keywords centre, so the result never alters the horizontal flags it is OR-ed into.
std::int32_t ComputedStyle::verticalAlignmentFromKeyword(const std::string& keyword) {
    if (keyword == "top") return AlignTop;
    if (keyword == "bottom") return AlignBottom;
    return AlignCenter;
}

}  // namespace QV::Tessel
