#pragma once
// The owner of the style sheets and of every widget's computed style. Its default sheet starts
// with a small built-in fallback and takes the sheet the application loads by name.
#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleSheet.h"

#include <list>
#include <map>
#include <unordered_map>
#include <string>

namespace QV::Tessel {

class StyleResources;
class StyleTarget;

class StyleRegistry {
public:
    explicit StyleRegistry(StyleResources* resources);
    ~StyleRegistry();
    StyleRegistry(const StyleRegistry&) = delete;
    StyleRegistry& operator=(const StyleRegistry&) = delete;

    // The registry of the running library (the last one constructed), null when none.
    static StyleRegistry* get();
    static const char* fallbackText();

    void loadDefaultStyleSheet(const std::string& name);
    StyleSheet& getDefaultStyleSheet() { return sheets_.front().sheet; }
    const std::string& getDefaultStyleSheetName() const { return sheets_.front().name; }

    ComputedStyle& getComputedStyle(const StyleTarget& widget);
    void updateComputedStyle(const StyleTarget& widget);
    void forgetWidget(const StyleTarget* widget);
    void eraseComputedStyle(const StyleTarget* widget);

private:
    struct tEntry {
        explicit tEntry(StyleResources* resources) : sheet(resources) {}
        std::string name;
        StyleSheet sheet;
    };

    StyleResources* resources_;
    std::list<tEntry> sheets_;
    std::unordered_map<const StyleTarget*, ComputedStyle> computedStyles_;
};

}  // namespace QV::Tessel
