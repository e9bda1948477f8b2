/*
 * Interprets stored style values: isKeyword tests for one given keyword, and asBool reads a value
 * as a flag where its kind and unit allow, returning none otherwise.
 */
#include "QV/Tessel/Property.h"

namespace QV::Tessel {

bool Property::isKeyword(const char* text) const {
    if (unit != UnitKeyword) return false;
    const std::string* keyword = boost::get<std::string>(&value);
    return keyword && *keyword == text;
}

boost::optional<bool> Property::asBool(const Property* property) {
    if (!property) return boost::none;
    switch (property->kind()) {
    case KindFlag: return boost::get<bool>(property->value);
    case KindInteger:
        // Only unitless numbers count, with any nonzero value reading as true; a number with a
        // unit yields none.
        if (property->unit == UnitNone) return boost::get<std::int32_t>(property->value) != 0;
        break;
    case KindColor:
        if (property->unit == UnitNone) return boost::get<std::uint32_t>(property->value) != 0;
        break;
    case KindText:
        if (property->unit == UnitKeyword) {
            const std::string& keyword = boost::get<std::string>(property->value);
            // Any other keyword yields none rather than false.
            if (keyword == "yes" || keyword == "true") return true;
            if (keyword == "no" || keyword == "false") return false;
        }
        break;
    default: break;
    }
    return boost::none;
}

}  // namespace QV::Tessel
