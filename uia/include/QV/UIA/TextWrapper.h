#pragma once
// Breaks a text into lines that fit a width: at the spaces between words, and inside a word only
// where the word alone is wider than the width. The text's own line feeds stay; the spaces at a
// break go. It measures through the text fitter's two callbacks, so it works for any font;
// wrapWithFont binds them to a Font. UI thread only.
#include "QV/GP/String.h"
#include "QV/UIA/TextFitter.h"

#include <cstdint>

namespace QV::UIA {

class Font;

class TextWrapper {
public:
    // A width below 1 leaves the text as it is. Every line holds one character at least, so a
    // width narrower than a character still ends.
    static GP::String wrap(const GP::String& text, std::int32_t width, const TextFitter::Measure& measure,
                           const TextFitter::FitCount& fitCount);
    static GP::String wrapWithFont(const GP::String& text, const Font& font, std::int32_t width);
};

}  // namespace QV::UIA
