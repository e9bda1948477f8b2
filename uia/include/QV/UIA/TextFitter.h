#pragma once
// Shortens a text to fit a width: cut at the end, the start or the middle with an ellipsis text,
// with the middle components of a file path elided (well-known folders optionally written as a
// short abbreviation first), or compressed letter by letter. It measures only through two
// callbacks, so it works for any font; fitWithFont binds them to a Font. UI thread only.
#include "QV/GP/String.h"

#include <boost/function.hpp>

#include <cstdint>
#include <map>

namespace QV::UIA {

class Font;

class TextFitter {
public:
    enum eMode : std::int32_t {
        End = 1,
        Start = 2,
        Path = 3,
        PathAbbreviated = 4,
        PathTrimmed = 5,
        PathAbbreviatedTrimmed = 6,
        Compress = 7,  // the ellipsis is not used
        Middle = 8
    };
    // The width of a whole text, and how many leading characters of a text fit into a width. A
    // text fits when its width is at most the width asked for.
    using Measure = boost::function<std::int32_t(const GP::String& text)>;
    using FitCount = boost::function<std::int32_t(const GP::String& text, std::int32_t width)>;

    std::int32_t mode = End;  // any value outside eMode returns the text unchanged
    GP::String ellipsis = u"...";

    void fit(GP::String& out, const GP::String& text, std::int32_t width, const Measure& measure,
             const FitCount& fitCount) const;
    // Measures with the font's widths up to the first line feed; counts only characters that
    // fit completely.
    static void fitWithFont(const TextFitter& fitter, GP::String& out, const GP::String& text, const Font& font,
                            std::int32_t width);
    // Everything but ASCII digits and letters.
    static bool isSeparator(char16_t character);

    // Folder path text (without its trailing backslash) to "[last component]", built on the
    // first use of an abbreviating mode and kept for the process.
    static const std::map<GP::String, GP::String>& folderAbbreviations();

private:
    struct tContext;
    GP::String fitEnd(const tContext& c, const GP::String& text) const;
    GP::String fitStart(const tContext& c, const GP::String& text) const;
    GP::String fitMiddle(const tContext& c, const GP::String& text) const;
    GP::String fitPath(const tContext& c, const GP::String& text) const;
    static GP::String compress(const tContext& c, const GP::String& text);
};

}  // namespace QV::UIA
