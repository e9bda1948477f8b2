#include "QV/GP/FormatString.h"
#include "QV/Tessel/LibraryContext.h"

#include <boost/format.hpp>

namespace QV::Tessel {

GP::String formatTextAndNumber(const GP::String& format, const GP::String& text, std::int32_t number) {
    try {
        return GP::formatString(format.c_str(), text, number);
    } catch (const boost::io::format_error&) {
        return format;  // a format that does not take one text and one number
    }
}

std::string formatWithPointer(const char* format, const void* pointer) {
    if (!format) return {};
    try {
        return GP::formatString(format, GP::Address(pointer));
    } catch (const boost::io::format_error&) {
        return format;  // a format that does not take exactly one argument
    }
}

}  // namespace QV::Tessel
