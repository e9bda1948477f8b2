#pragma once
// A style value with its name and unit: what a declaration of a style sheet holds, and what the
// rule compiler makes from several declarations (fonts, pictures, displacements).
#include <boost/optional.hpp>
#include <boost/variant.hpp>

#include <cstdint>
#include <string>

namespace QV::UIA {
class Font;
class Picture;
}  // namespace QV::UIA

namespace QV::Tessel {

class Property {
public:
    enum eUnit : std::int32_t {
        UnitNone = 0,
        UnitPx = 1,
        UnitPercent = 2,
        UnitFlag = 3,
        UnitUrl = 4,
        UnitKeyword = 5,
        UnitColor = 6,
        // Made only by the rule compiler.
        UnitFont = 7,
        UnitPicture = 8,
        UnitPoint = 9,
    };

    struct tPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool operator==(const tPoint& other) const { return x == other.x && y == other.y; }
        bool operator!=(const tPoint& other) const { return !(*this == other); }
    };

    // The alternatives in this order; readers test the index (which()).
    enum eKind : int { KindFloat = 0, KindColor, KindInteger, KindFlag, KindText, KindFont, KindPicture, KindPoint };
    using tValue = boost::variant<float, std::uint32_t, std::int32_t, bool, std::string, UIA::Font*, UIA::Picture*,
                                  tPoint>;

    Property() = default;
    Property(tValue v, std::string n, eUnit u) : value(std::move(v)), name(std::move(n)), unit(u) {}

    eKind kind() const { return static_cast<eKind>(value.which()); }
    // A keyword value with exactly this text ("no" means no value).
    bool isKeyword(const char* text) const;
    static boost::optional<bool> asBool(const Property* property);

    tValue value;
    std::string name;
    eUnit unit = UnitNone;
};

}  // namespace QV::Tessel
