#pragma once
// A widget's paint values for every state: each list holds the values of the rules that match
// the widget apart from states, most specific first, with the states each one needs. Painting
// takes the first entry whose states match, without touching the sheets.
#include "QV/Tessel/Property.h"
#include "QV/Tessel/SimpleSelector.h"
#include "QV/Tessel/StyleSheet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::Tessel {

class StyleResources;
class StyleTarget;

// The style flag of a "font-style" keyword: bold 1, italic 2, underline 4, anything else 0.
std::uint32_t fontStyleFromKeyword(const std::string& keyword);

class ComputedStyle {
public:
    template <class T>
    struct tStateValue {
        StateRequirements states;
        T value;
    };
    template <class T>
    using tList = std::vector<tStateValue<T>>;

    enum eLayer { Background = 0, SelectionBackground = 1, Foreground = 2, SelectionForeground = 3,
                  BackgroundBorder = 4, ForegroundBorder = 5, LayerCount = 6 };
    enum eAlignment : std::int32_t { AlignRight = 1, AlignBottom = 16, AlignTop = 256, AlignLeft = 4096, AlignCenter = 0 };

    ComputedStyle(const StyleTarget* widget, StyleResources* resources);

    void fill();

    std::uint32_t getColor(int layer, bool border, int paletteNumber) const;
    UIA::Font* getFont() const;
    std::int32_t getAlignment() const;
    UIA::Picture* getPicture() const;
    std::int32_t getAnimationIndex() const;
    Property::tPoint getPictureDisplacement() const;
    Property::tPoint getTextDisplacement() const;
    bool getPictureIncludesMargin() const;

    template <class T>
    const T* firstMatch(const tList<T>& list) const {
        for (const tStateValue<T>& entry : list) {
            if (entry.states.matches(*widget_)) return &entry.value;
        }
        return nullptr;
    }

    static std::int32_t horizontalAlignmentFromKeyword(const std::string& keyword);
    static std::int32_t verticalAlignmentFromKeyword(const std::string& keyword);

private:
    template <class T, class Convert>
    void refill(tList<T>& list, std::string_view name, Convert convert);

    const StyleTarget* widget_;
    StyleSheet::tRuleList scratch_;  // the rules collected for one property, kept for reuse
    tList<std::int32_t> colors_[LayerCount];
    tList<std::int32_t> palettes_[LayerCount];
    tList<UIA::Font*> fonts_;
    UIA::Font* defaultFont_ = nullptr;
    tList<std::int32_t> horizontalAlignment_;
    tList<std::int32_t> verticalAlignment_;
    tList<UIA::Picture*> pictures_;
    tList<std::int32_t> animationIndex_;
    tList<Property::tPoint> pictureDisplacement_;
    tList<Property::tPoint> textDisplacement_;
    tList<bool> pictureIncludesMargin_;
};

}  // namespace QV::Tessel
