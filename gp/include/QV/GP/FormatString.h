#pragma once
// Composed texts: a format text filled with a fixed list of arguments by the boost format
// library, with every error check on (bad format text, too few or too many arguments); its
// exceptions pass to the caller. Directives are positional ("%1%") or printf-like ("%u Hz",
// "%.1f ms", "%p"); numbers are written as the classic locale writes them.
//
// Character pointers are texts. An address is written only when it comes wrapped in
// QV::GP::Address; any other raw pointer is refused at compile time, so "%p" can never print
// a text where an address was meant (a `const char*` tag would otherwise vanish as an empty
// text).
//
// The standard library has no stream facets for char16_t, so wide texts are formatted through
// wchar_t and converted to UTF-16 afterwards.
#include "QV/GP/String.h"

#include <boost/format.hpp>

#include <locale>
#include <ostream>
#include <string>
#include <type_traits>

namespace QV::GP {

// An address to write as a pointer ("%p" or "%1%"), whatever the type it points to.
class Address {
public:
    explicit Address(const volatile void* pointer) : pointer_(const_cast<const void*>(pointer)) {}
    const void* get() const { return pointer_; }

private:
    const void* pointer_;
};

template <class Char>
std::basic_ostream<Char>& operator<<(std::basic_ostream<Char>& out, const Address& address) {
    return out << address.get();
}

namespace DETAIL {

template <class T>
inline constexpr bool kAlwaysFalse = false;

std::wstring toFormatText(const char16_t* text);
String fromFormatText(const std::wstring& text);
std::wstring narrowToFormatText(const char* text);
std::string wideToFormatNarrow(const char16_t* text);

// How each argument reaches the wide formatter: texts are converted, addresses are written as
// pointers, everything else as itself.
inline std::wstring wideArgument(const String& text) { return toFormatText(text.c_str()); }
inline std::wstring wideArgument(const char16_t* text) { return toFormatText(text); }
inline std::wstring wideArgument(char16_t* text) { return toFormatText(text); }
inline std::wstring wideArgument(const char* text) { return narrowToFormatText(text); }
inline std::wstring wideArgument(char* text) { return narrowToFormatText(text); }
inline std::wstring wideArgument(const std::string& text) { return narrowToFormatText(text.c_str()); }
template <class T>
const void* wideArgument(T* pointer) {
    static_assert(kAlwaysFalse<T>, "pass an address to formatString as QV::GP::Address(pointer)");
    return pointer;
}
template <class T, class = std::enable_if_t<!std::is_pointer_v<T>>>
const T& wideArgument(const T& value) {
    return value;
}

inline std::string narrowArgument(const String& text) { return wideToFormatNarrow(text.c_str()); }
inline std::string narrowArgument(const char16_t* text) { return wideToFormatNarrow(text); }
inline const char* narrowArgument(const char* text) { return text; }
inline const char* narrowArgument(char* text) { return text; }
template <class T>
const void* narrowArgument(T* pointer) {
    static_assert(kAlwaysFalse<T>, "pass an address to formatString as QV::GP::Address(pointer)");
    return pointer;
}
template <class T, class = std::enable_if_t<!std::is_pointer_v<T>>>
const T& narrowArgument(const T& value) {
    return value;
}

}  // namespace DETAIL

template <class... Args>
String formatString(const char16_t* format, const Args&... args) {
    boost::wformat formatter(DETAIL::toFormatText(format), std::locale::classic());
    (void)(formatter % ... % DETAIL::wideArgument(args));
    return DETAIL::fromFormatText(formatter.str());
}

template <class... Args>
std::string formatString(const char* format, const Args&... args) {
    boost::format formatter(format, std::locale::classic());
    (void)(formatter % ... % DETAIL::narrowArgument(args));
    return formatter.str();
}

}  // namespace QV::GP
