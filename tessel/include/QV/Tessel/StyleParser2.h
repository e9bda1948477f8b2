#pragma once
// Turns the text of a style sheet into rule blocks: byte-order marks, constants, imports and
// every error recorded by file and line. The grammar builds the rules and calls back here.
#include "QV/GP/FilePath.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Property.h"
#include "QV/Tessel/SimpleSelector.h"
#include "QV/Tessel/StyleRule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV::GP {
class Stream;
}

namespace QV::Tessel {

class StyleSheet;
class StyleResources;

class StyleParser2 {
public:
    struct tPropertyValue {
        Property::tValue value;  // the float 0 when fresh
        Property::eUnit unit = Property::UnitNone;
    };
    struct tStateSelector {
        bool negated = false;
        std::string name;
    };
    struct tAttrSelector {
        std::string name;
        AttibuteSelector::eRule rule = AttibuteSelector::Equals;
        std::string value;
    };
    struct tConstant {
        std::string name;
        tPropertyValue value;
    };
    enum eEncoding : std::int32_t { NoMark = 0, Utf8 = 1, Utf16BE = 2, Utf16LE = 3, Utf32BE = 4, Utf32LE = 5 };
    using tFileErrors = std::multimap<std::uint32_t, GP::String>;
    using tErrors = std::map<GP::String, tFileErrors>;

    // Imports nest no deeper than this; a deeper one fails like a file that cannot be opened.
    static constexpr int kMaxImportDepth = 16;
    // A rule block stores one entry per selector and declaration. Error recovery carries the
    // selectors and declarations of failed blocks into the next block, so a hostile text could
    // multiply them; a block above this many entries is refused with an error.
    static constexpr std::size_t kMaxRuleEntries = 1 << 16;

    // A sheet is a few kilobytes; parsing takes about a second per megabyte, so a stream above
    // this size is refused (an error at line 0) before anything is read.
    static constexpr std::int32_t kMaxSheetBytes = 2 << 20;

    StyleParser2(StyleSheet* owner, StyleResources* resources);
    ~StyleParser2();
    StyleParser2(const StyleParser2&) = delete;
    StyleParser2& operator=(const StyleParser2&) = delete;

    bool parseStream(const std::shared_ptr<GP::Stream>& stream);
    bool parseString(const std::string& text);
    bool parseBuffer(const std::string& bytes);
    void detectEncoding(const std::string& bytes);

    // Called by the grammar with its line counter.
    void defineConstant(std::int32_t line, const tConstant& constant);
    void importStyleSheet(std::int32_t line, const std::string& path);
    tPropertyValue lookupConstant(const std::string& name, std::int32_t line);
    void recordError(std::int32_t line, const GP::String& message);
    void appendRule(const StyleRule& rule);

    void recordError(const GP::FilePath& file, std::int32_t line, const GP::String& message);
    bool findConstant(const std::string& name, tPropertyValue& value) const;
    std::shared_ptr<GP::Stream> openImportedFile(const GP::FilePath& path);

    const std::vector<StyleRule>& rules() const { return rules_; }
    std::vector<StyleRule>& rules() { return rules_; }
    const tErrors& errors() const { return errors_; }
    // The first error recorded, for logging ("" when there is none).
    const GP::String& firstError() const { return firstError_; }
    eEncoding encoding() const { return encoding_; }
    const GP::FilePath& currentFile() const { return currentFile_; }
    const std::set<GP::String>& importedFiles() const { return importedFiles_; }
    StyleSheet* owner() const { return owner_; }

private:
    bool runGrammar(const char* begin, const char* end);
    bool isInsideSkinFolder(const GP::FilePath& path) const;

    StyleSheet* owner_;
    StyleResources* resources_;
    std::vector<StyleRule> rules_;
    std::map<std::string, tPropertyValue> constants_;
    tErrors errors_;
    GP::String firstError_;
    eEncoding encoding_ = NoMark;
    GP::FilePath currentFile_;
    std::set<GP::String> importedFiles_;
    int importDepth_ = 0;
};

}  // namespace QV::Tessel
