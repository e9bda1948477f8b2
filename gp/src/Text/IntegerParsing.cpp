#include "QV/GP/IntegerParsing.h"

#include "QV/GP/TextConversion.h"

#include <locale>
#include <sstream>

namespace QV::GP {

void parseInt(const String& text, int& value, bool& ok, int& end, int start, bool hexadecimal) {
    value = 0;
    ok = true;
    end = -1;
    std::istringstream in(wideToAscii(text));
    in.imbue(std::locale::classic());
    if (start != 0) in.seekg(start);
    int read = 0;
    if (in) {
        if (hexadecimal) in >> std::hex;
        in >> read;
    }
    if (in.bad()) {
        ok = false;
        return;
    }
    if (in.fail()) return;
    value = read;
    // A number that ends the text leaves the stream at its end, where tellg reports nothing.
    end = in.eof() ? static_cast<int>(in.str().size()) : static_cast<int>(in.tellg());
}

int parseUnsigned(const String& text, unsigned& value, int start) {
    int read = 0;
    bool ok = false;
    int end = -1;
    parseInt(text, read, ok, end, start, false);
    if (!ok) return -1;
    value = static_cast<unsigned>(read);
    return end;
}

}  // namespace QV::GP
