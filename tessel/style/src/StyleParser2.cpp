/*
 * Turns a style-sheet stream or string into rules and an error list. parseStream reads the whole
 * stream and checks its size, byte-order mark, zero bytes and UTF-8 before running the grammar.
 * The grammar calls back into defineConstant, lookupConstant, importStyleSheet, appendRule and
 * recordError. An import parses the named sheet inside this same object: currentFile_ and
 * encoding_ are saved and restored around it, importedFiles_ refuses a sheet already taken, and
 * importDepth_ bounds the nesting. Errors are grouped by file and line, and the first message
 * recorded is kept apart.
 */
#include "QV/Tessel/StyleParser2.h"

#include "StyleGrammar.h"

#include "QV/GP/FileStream.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/IStorage.h"
#include "QV/GP/Stream.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/StyleResources.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace QV::Tessel {
namespace {

// Whether the bytes are well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing above U+10FFFF.
bool isUtf8(const char* begin, const char* end) {
    // C0 80 would encode 0 in two bytes, below the 0x80 minimum for that length, so it is refused;
    // E2 82 AC gives 0x20AC and passes.
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    while (p < last) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more = 0;
        std::uint32_t code = 0, least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the buffer fails here rather than reading past it.
        if (last - p < more) return false;
        for (; more > 0; --more, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            code = (code << 6) | (*p & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    return true;
}

// Bytes of the byte-order mark that each encoding skips.
const std::array<std::size_t, 6>& markLengths() {
    // Indexed by the encoding value that detectEncoding sets.
    static const std::array<std::size_t, 6> lengths = {0, 3, 2, 2, 4, 4};
    return lengths;
}

GP::String prefix(std::int32_t line) { return GP::formatString(u"PARSER ERROR at line %d: ", line); }

// Both separators map to one key, so a/b.css and a\b.css count as the same import.
GP::String importKey(const GP::FilePath& path) {
    GP::String key = path.getFullPath();
    std::replace(key.begin(), key.end(), u'/', u'\\');
    return key;
}

// The case-insensitive form of a path, for comparing folders.
GP::String folded(GP::String text) {
    std::replace(text.begin(), text.end(), u'/', u'\\');
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

}  // namespace

StyleParser2::StyleParser2(StyleSheet* owner, StyleResources* resources) : owner_(owner), resources_(resources) {}

StyleParser2::~StyleParser2() = default;

bool StyleParser2::parseStream(const std::shared_ptr<GP::Stream>& stream) {
    GP::IStorage* storage = stream ? stream->getStorage() : nullptr;
    if (!storage) return false;
    // Seeking to the start first means a stream that was already partly read is still read whole.
    storage->doSeek(0, GP::IStorage::Begin);
    const std::int64_t size = GP::remainingSize(*storage);
    if (size < 0) {
        recordError(currentFile_, 0, u"Style sheet could not be read");
        return false;
    }
    if (size > kMaxSheetBytes) {
        recordError(currentFile_, 0, GP::formatString(u"Style sheet larger than %d bytes", kMaxSheetBytes));
        return false;
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    // A short read fails the whole sheet; an empty stream skips the read and goes on with an empty
    // buffer.
    if (size > 0 && stream->read(buffer.data(), buffer.size()) != buffer.size()) {
        recordError(currentFile_, 0, u"Style sheet could not be read");
        return false;
    }
    detectEncoding(buffer);
    return parseBuffer(buffer);
}

// Plain text skips the mark, zero-byte and UTF-8 checks and goes straight to the grammar.
bool StyleParser2::parseString(const std::string& text) { return runGrammar(text.data(), text.data() + text.size()); }

void StyleParser2::detectEncoding(const std::string& bytes) {
    encoding_ = NoMark;
    // Fewer than four bytes never count as marked, not even a lone three-byte UTF-8 mark.
    if (bytes.size() < 4) return;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (b(0) == 0xEF) {
        if (b(1) == 0xBB && b(2) == 0xBF) encoding_ = Utf8;
    } else if (b(0) == 0xFE && b(1) == 0xFF) {
        encoding_ = Utf16BE;
    } else if (b(0) == 0xFF && b(1) == 0xFE) {
        // FF FE followed by two zero bytes is taken as UTF-32 little-endian; otherwise it is
        // UTF-16 little-endian.
        encoding_ = (b(2) != 0 || b(3) != 0) ? Utf16LE : Utf32LE;
    } else if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) {
        encoding_ = Utf32BE;
    }
}

bool StyleParser2::parseBuffer(const std::string& bytes) {
    // Only encodings ordered no later than Utf8 in the enumeration pass; every other mark is
    // refused.
    if (encoding_ > Utf8) {
        recordError(currentFile_, 0, u"Unsupported buffer encoding");
        return false;
    }
    // min keeps the skip inside a buffer that is shorter than its mark.
    const std::size_t skip = std::min(markLengths()[encoding_], bytes.size());
    // No text holds a zero byte: this is some other file (a picture, random bytes).
    if (bytes.find('\0', skip) != std::string::npos) {
        recordError(currentFile_, 0, u"Style sheet is not text");
        return false;
    }
    // Another 8-bit encoding (Latin-1, a code page) would pass in a comment and break a selector:
    // a sheet is UTF-8 throughout, or it is not used.
    if (!isUtf8(bytes.data() + skip, bytes.data() + bytes.size())) {
        recordError(currentFile_, 0, u"Style sheet is not valid UTF-8");
        return false;
    }
    return runGrammar(bytes.data() + skip, bytes.data() + bytes.size());
}

bool StyleParser2::runGrammar(const char* begin, const char* end) { return DETAIL::runStyleGrammar(*this, begin, end); }

void StyleParser2::defineConstant(std::int32_t line, const tConstant& constant) {
    // A second definition is reported, and the first value stays.
    if (constants_.count(constant.name)) {
        recordError(line, prefix(line) + u"constant already defined");
        return;
    }
    constants_.emplace(constant.name, constant.value);
}

bool StyleParser2::findConstant(const std::string& name, tPropertyValue& value) const {
    const auto found = constants_.find(name);
    if (found == constants_.end()) return false;
    value = found->second;
    return true;
}

StyleParser2::tPropertyValue StyleParser2::lookupConstant(const std::string& name, std::int32_t line) {
    tPropertyValue value;
    if (!findConstant(name, value)) {
        recordError(line, prefix(line) + u"use of undefined constant " + GP::widen(name));
        value.value = std::int32_t(0);
        value.unit = Property::UnitNone;
    }
    return value;
}

void StyleParser2::importStyleSheet(std::int32_t line, const std::string& path) {
    // Both are saved because the nested parse replaces them: openImportedFile sets currentFile_
    // and parseStream resets encoding_.
    const GP::FilePath importingFile = currentFile_;
    const eEncoding importingEncoding = encoding_;
    const GP::String pathText = GP::utf8ToWide(path.c_str());
    // Set first so that the key and the relative-path test below use the imported path.
    currentFile_.setPath(pathText);
    const GP::String key = importKey(currentFile_);
    // A key stays in the set after a successful import, so a sheet imported twice in one parse is
    // refused with this message even when neither sheet includes the other.
    if (importedFiles_.count(key)) {
        recordError(importingFile, line, prefix(line) + u"recursive import of stylesheet " + currentFile_.getFullPath());
    } else {
        importedFiles_.insert(key);
        bool parsed = false;
        // At the depth limit nothing is opened, and the import is reported as failed.
        if (importDepth_ < kMaxImportDepth) {
            ++importDepth_;
            std::shared_ptr<GP::Stream> stream;
            // Relative names go through the resources provider; absolute ones go only through
            // openImportedFile's skin-folder check.
            if (currentFile_.isRelative()) {
                if (resources_) stream = resources_->openStyleSheet(path);
            } else {
                stream = openImportedFile(currentFile_);
            }
            if (stream) parsed = parseStream(stream);
            --importDepth_;
        }
        if (!parsed) {
            recordError(importingFile, line,
                        prefix(line) + u"Failed to import stylesheet " + GP::FilePath(pathText).getFullPath());
            // Dropping the key lets a later import try the same path again.
            importedFiles_.erase(key);
        }
    }
    currentFile_ = importingFile;
    encoding_ = importingEncoding;
}

// With skin folder C:\App\Skin, the folded prefix is c:\app\skin\. C:/App/Skin/a.css folds to
// c:\app\skin\a.css and is inside. c:\app\skinny\a.css is outside thanks to the added backslash,
// and the folder itself is outside because it is no longer than the prefix.
bool StyleParser2::isInsideSkinFolder(const GP::FilePath& path) const {
    if (!resources_) return false;
    GP::String folder = folded(resources_->getSkinFolder());
    if (folder.empty()) return false;
    if (folder.back() != u'\\') folder += u'\\';
    const GP::String text = folded(path.getFullPath());
    // A path that climbs out with ".." is never inside.
    if (text.find(u"\\..\\") != GP::String::npos || text.size() < 3 ||
        text.compare(text.size() - 3, 3, u"\\..") == 0)
        return false;
    return text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0;
}

std::shared_ptr<GP::Stream> StyleParser2::openImportedFile(const GP::FilePath& path) {
    // A sheet names its imports itself: an absolute path must stay inside the skin folder.
    if (!isInsideSkinFolder(path)) return nullptr;
    auto stream = std::make_shared<GP::FileStream>();
    if (!stream->open(path, GP::IStorage::Read, GP::FileStorage::None)) return nullptr;
    if (!stream->getStorage() || !stream->getStorage()->isGood()) return nullptr;
    currentFile_ = path;
    return stream;
}

void StyleParser2::recordError(std::int32_t line, const GP::String& message) { recordError(currentFile_, line, message); }

void StyleParser2::recordError(const GP::FilePath& file, std::int32_t line, const GP::String& message) {
    // Keeps the first message recorded across all files.
    if (firstError_.empty()) firstError_ = message;
    errors_[file.getFullPath()].emplace(static_cast<std::uint32_t>(line), message);
}

void StyleParser2::appendRule(const StyleRule& rule) {
    // 3 selectors with 4 declarations count as 12 entries against kMaxRuleEntries.
    if (rule.selectors.size() * rule.declarations.size() > kMaxRuleEntries) {
        recordError(rule.startLine, prefix(rule.startLine) + u"rule block too large");
        return;
    }
    rules_.push_back(rule);
}

}  // namespace QV::Tessel
