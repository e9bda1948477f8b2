#pragma once
// The entry into the style-sheet grammar; the grammar itself stays inside StyleGrammar.cpp, the
// one source file that includes the parser generator.
#include "QV/GP/String.h"

#include <map>
#include <string>

namespace QV::Tessel {

class StyleParser2;

namespace DETAIL {

// Runs the grammar over [begin, end) for the parser; true when the whole text was read.
bool runStyleGrammar(StyleParser2& parser, const char* begin, const char* end);

// Expected-item keys of the grammar and how an error message describes them.
const std::map<std::string, GP::String>& expectationDescriptions();

}  // namespace DETAIL
}  // namespace QV::Tessel
