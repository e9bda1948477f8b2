// Breaking texts into lines at word boundaries.
#include "QV/UIA/TextWrapper.h"

#include "QV/UIA/Font.h"

#include <algorithm>
#include <vector>

namespace QV::UIA {
namespace {

constexpr char16_t kSpace = u' ';
constexpr char16_t kLineFeed = u'\n';

// One line of the text (no line feed in it) broken into lines of at most width.
class LineBreaker {
public:
    LineBreaker(std::int32_t width, const TextFitter::Measure& measure, const TextFitter::FitCount& fitCount)
        : width_(width), measure_(measure), fitCount_(fitCount) {}

    void breakLine(const GP::String& line, std::vector<GP::String>& out) {
        GP::String current;
        bool first = true;  // the spaces a line of the text begins with are kept there
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t wordStart = line.find_first_not_of(kSpace, at);
            if (wordStart == GP::String::npos) break;  // spaces at the end show nothing
            std::size_t wordEnd = line.find(kSpace, wordStart);
            if (wordEnd == GP::String::npos) wordEnd = line.size();
            const GP::String spaces = line.substr(at, wordStart - at);
            const GP::String word = line.substr(wordStart, wordEnd - wordStart);
            at = wordEnd;

            GP::String candidate = current.empty() ? (first ? spaces : GP::String()) + word : current + spaces + word;
            if (measure_(candidate) <= width_) {
                current = std::move(candidate);
                first = false;
                continue;
            }
            if (!current.empty()) {
                out.push_back(std::move(current));
                current.clear();
                candidate = word;
            }
            first = false;
            current = splitLongWord(candidate, out);
        }
        out.push_back(std::move(current));
    }

private:
    // Lines of as many characters as fit (one at least) while the rest is too wide; the rest.
    GP::String splitLongWord(GP::String word, std::vector<GP::String>& out) const {
        while (word.size() > 1 && measure_(word) > width_) {
            const std::size_t fit = std::max<std::int32_t>(1, fitCount_(word, width_));
            out.push_back(word.substr(0, fit));
            word.erase(0, fit);
        }
        return word;
    }

    std::int32_t width_;
    const TextFitter::Measure& measure_;
    const TextFitter::FitCount& fitCount_;
};

}  // namespace

GP::String TextWrapper::wrap(const GP::String& text, std::int32_t width, const TextFitter::Measure& measure,
                             const TextFitter::FitCount& fitCount) {
    if (width < 1) return text;
    LineBreaker breaker(width, measure, fitCount);
    std::vector<GP::String> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(kLineFeed, start);
        breaker.breakLine(text.substr(start, end == GP::String::npos ? GP::String::npos : end - start), lines);
        if (end == GP::String::npos) break;
        start = end + 1;
    }
    GP::String out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += kLineFeed;
        out += lines[i];
    }
    return out;
}

GP::String TextWrapper::wrapWithFont(const GP::String& text, const Font& font, std::int32_t width) {
    return wrap(
        text, width, [&font](const GP::String& t) { return font.getTextWidth(t.c_str(), -1); },
        [&font](const GP::String& t, std::int32_t w) { return font.getCharIndexAtWidth(t.c_str(), w, true); });
}

}  // namespace QV::UIA
