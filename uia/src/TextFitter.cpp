// Eliding and compressing texts to a width.
#include "QV/UIA/TextFitter.h"

#include "QV/GP/FilePath.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/SpecialFolders.h"
#include "QV/UIA/Font.h"

#include <algorithm>
#include <functional>

namespace QV::UIA {
namespace {

constexpr char16_t kBackslash = u'\\';
constexpr std::int32_t kPathSlack = 10;  // a grown path within this many pixels of the width is enough

std::map<GP::String, GP::String>& abbreviations() {
    static std::map<GP::String, GP::String> folders;
    return folders;
}

void addFolderAbbreviation(const GP::FilePath& folder) {
    GP::String text = folder.getDirectory(true);
    if (!text.empty() && text.back() == kBackslash) text.pop_back();
    const std::size_t last = text.rfind(kBackslash);
    if (last == GP::String::npos) return;
    abbreviations()[text] = GP::formatString(u"[%1%]", text.substr(last + 1));
}

void buildFolderAbbreviations() {
    static bool built = false;
    if (built) return;
    built = true;
    const std::function<bool(GP::FilePath&)> folders[] = {
        [](GP::FilePath& f) { return GP::getProgramFilesFolder(f, false); },
        [](GP::FilePath& f) { return GP::getCommonFilesFolder(f, false); },
        [](GP::FilePath& f) { return GP::getCommonDocumentsFolder(f, false); },
        [](GP::FilePath& f) { return GP::getProfileFolder(f); },
        [](GP::FilePath& f) { return GP::getDocumentsFolder(f, false); },
        [](GP::FilePath& f) { return GP::getMusicFolder(f); },
        [](GP::FilePath& f) { return GP::getPicturesFolder(f); },
    };
    for (const auto& get : folders) {
        GP::FilePath folder;
        if (get(folder)) addFolderAbbreviation(folder);
    }
}

// The first folder (in key order) that the text begins with becomes its abbreviation.
void abbreviate(GP::String& text) {
    for (const auto& [folder, abbreviation] : abbreviations()) {
        const GP::String start = text.substr(0, folder.size());
        if (start == folder) {
            text = abbreviation + text.substr(folder.size());
            return;
        }
        if (start < folder) return;
    }
}

void eraseAll(GP::String& text, const GP::String& part) {
    for (std::size_t at = text.find(part, 1); at != GP::String::npos; at = text.find(part, 1)) text.erase(at, part.size());
}

}  // namespace

struct TextFitter::tContext {
    const Measure& measure;
    const FitCount& fitCount;
    std::int32_t width;
    bool fits(const GP::String& text) const { return measure(text) <= width; }
    // How many leading characters fit into w; none for a negative w.
    std::int32_t count(const GP::String& text, std::int32_t w) const { return w < 0 ? 0 : fitCount(text, w); }
};

const std::map<GP::String, GP::String>& TextFitter::folderAbbreviations() { return abbreviations(); }

bool TextFitter::isSeparator(char16_t c) {
    return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}

void TextFitter::fit(GP::String& out, const GP::String& text, std::int32_t width, const Measure& measure,
                     const FitCount& fitCount) const {
    const tContext c{measure, fitCount, width};
    switch (mode) {
    case End: out = fitEnd(c, text); break;
    case Start: out = fitStart(c, text); break;
    case Path:
    case PathAbbreviated:
    case PathTrimmed:
    case PathAbbreviatedTrimmed: out = fitPath(c, text); break;
    case Compress: out = compress(c, text); break;
    case Middle: out = fitMiddle(c, text); break;
    default: out = text; break;
    }
}

void TextFitter::fitWithFont(const TextFitter& fitter, GP::String& out, const GP::String& text, const Font& font,
                             std::int32_t width) {
    fitter.fit(
        out, text, width, [&font](const GP::String& t) { return font.getTextWidth(t.c_str(), -1); },
        [&font](const GP::String& t, std::int32_t w) { return font.getCharIndexAtWidth(t.c_str(), w, true); });
}

GP::String TextFitter::fitEnd(const tContext& c, const GP::String& text) const {
    if (c.fits(text)) return text;
    const std::int32_t e = c.measure(ellipsis);
    const bool withEllipsis = e <= c.width && !ellipsis.empty();
    auto n = static_cast<std::size_t>(c.count(text, e <= c.width ? c.width - e : c.width));
    if (!withEllipsis) return text.substr(0, n);
    bool lowered = false;
    while (n >= 1 && !c.fits(text.substr(0, n) + ellipsis)) {
        --n;
        lowered = true;
    }
    if (!lowered)
        while (n < text.size() && c.fits(text.substr(0, n + 1) + ellipsis)) ++n;
    return text.substr(0, n) + ellipsis;
}

GP::String TextFitter::fitStart(const tContext& c, const GP::String& text) const {
    if (c.fits(text)) return text;
    const std::int32_t measuredEllipsis = c.measure(ellipsis);
    const std::int32_t e = measuredEllipsis <= c.width ? measuredEllipsis : 0;
    auto i = std::min(text.size(), static_cast<std::size_t>(c.count(text, c.measure(text) - e - c.width)));
    if (e == 0) return text.substr(i);
    GP::String candidate = ellipsis + text.substr(i);
    while (!c.fits(candidate) && i < text.size()) candidate = ellipsis + text.substr(++i);
    return candidate;
}

GP::String TextFitter::fitMiddle(const tContext& c, const GP::String& text) const {
    if (c.fits(text)) return text;
    const std::int32_t e = c.measure(ellipsis);
    if (e > c.width) return fitEnd(c, text);
    const GP::String head = text.substr(0, static_cast<std::size_t>(c.count(text, (c.width - e) / 2)));
    auto i = std::min(text.size(), static_cast<std::size_t>(c.count(text, c.measure(text) - (c.width + e) / 2)));
    GP::String candidate = head + ellipsis + text.substr(i);
    while (!c.fits(candidate) && i < text.size()) candidate = head + ellipsis + text.substr(++i);
    return candidate;
}

GP::String TextFitter::fitPath(const tContext& c, const GP::String& text) const {
    GP::String path = text;
    if (mode == PathAbbreviated || mode == PathAbbreviatedTrimmed) {
        buildFolderAbbreviations();
        abbreviate(path);
    }
    if ((mode == PathTrimmed || mode == PathAbbreviatedTrimmed) && !path.empty() && path.back() == kBackslash)
        path.pop_back();
    if (c.fits(path)) return path;
    if (c.measure(ellipsis) > c.width) return fitStart(c, path);

    std::size_t first = path.find(kBackslash), last = path.rfind(kBackslash);
    if (first == last) return fitStart(c, path);
    if (last == path.size() - 1) {
        last = path.rfind(kBackslash, last - 1);
        if (first == last) return fitStart(c, path);
    }
    auto build = [&](std::size_t f, std::size_t l) { return path.substr(0, f + 1) + ellipsis + path.substr(l); };
    GP::String candidate = build(first, last);
    if (!c.fits(candidate)) return fitStart(c, path);

    // Grow by one component at a time, alternately at the tail and at the head.
    for (bool atTail = true; c.measure(candidate) < c.width - kPathSlack; atTail = !atTail) {
        const std::size_t f = atTail ? first : path.find(kBackslash, first + 1);
        const std::size_t l = atTail ? path.rfind(kBackslash, last - 1) : last;
        if (f >= l) break;
        GP::String grown = build(f, l);
        if (!c.fits(grown)) break;
        first = f;
        last = l;
        candidate = std::move(grown);
    }
    return candidate;
}

GP::String TextFitter::compress(const tContext& c, const GP::String& text) {
    if (c.width <= 0) return GP::String();
    GP::String s = text;
    if (c.fits(s)) return s;
    s.erase(std::remove(s.begin(), s.end(), u' '), s.end());
    if (c.fits(s)) return s;
    s.erase(std::remove_if(s.begin(), s.end(), isSeparator), s.end());
    if (c.fits(s)) return s;
    s.erase(std::unique(s.begin(), s.end()), s.end());
    if (c.fits(s)) return s;
    if (!s.empty()) {
        for (const char16_t* pair : {u"ei", u"ie", u"ou", u"ue"}) {
            eraseAll(s, pair);
            if (c.fits(s)) return s;
        }
        for (const char16_t* vowel : {u"e", u"a", u"i", u"o", u"u"}) {
            eraseAll(s, vowel);
            if (c.fits(s)) return s;
        }
    }
    return s.substr(0, static_cast<std::size_t>(std::max(0, c.fitCount(s, c.width))));
}

}  // namespace QV::UIA
