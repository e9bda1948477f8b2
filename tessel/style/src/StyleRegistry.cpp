/*
 * Holds the style sheet entries and a per-widget map of computed styles created on first request.
 * The first entry always exists and is seeded from built-in fallback text before any named sheet
 * loads. The most recently constructed registry is reachable through the static get until
 * destroyed. forgetWidget drops a widget's cached lookups in every sheet, while eraseComputedStyle
 * drops its computed style; callers need both.
 */
#include "QV/Tessel/StyleRegistry.h"

#include "QV/Tessel/StyleTarget.h"

namespace QV::Tessel {
namespace {

// Points at the last registry constructed; a destructor clears it only while it still points at
// that registry.
StyleRegistry* g_current = nullptr;

}  // namespace

const char* StyleRegistry::fallbackText() {
    return " * { background-color:rgb(192, 192, 192); background-border-color:rgb(128, 128, 128);  "
           "foreground-color:rgb(0, 0, 0); } \n"
           "*:down { background-color:rgb(176, 176, 176); } \n"
           "*:over { background-color:rgb(208, 208, 208); } \n"
           "Bar { background-color:rgb(32, 32, 32); /*margin:2; spacing:2;*/ } \n";
}

StyleRegistry::StyleRegistry(StyleResources* resources) : resources_(resources) {
    sheets_.emplace_back(resources);
    sheets_.front().sheet.loadFromText(fallbackText());
    g_current = this;
}

StyleRegistry::~StyleRegistry() {
    if (g_current == this) g_current = nullptr;
}

StyleRegistry* StyleRegistry::get() { return g_current; }

void StyleRegistry::loadDefaultStyleSheet(const std::string& name) {
    tEntry& entry = sheets_.front();
    // The name is recorded before loading, so after a failed load a repeat call with the same name
    // is skipped.
    if (entry.name == name) return;
    entry.name = name;
    entry.sheet.load(name);
}

ComputedStyle& StyleRegistry::getComputedStyle(const StyleTarget& widget) {
    auto found = computedStyles_.find(&widget);
    if (found == computedStyles_.end())
        found = computedStyles_.emplace(&widget, ComputedStyle(&widget, resources_)).first;
    return found->second;
}

// fill recomputes from the current sheets, creating the computed style first if needed.
void StyleRegistry::updateComputedStyle(const StyleTarget& widget) { getComputedStyle(widget).fill(); }

void StyleRegistry::forgetWidget(const StyleTarget* widget) {
    for (tEntry& entry : sheets_) entry.sheet.forgetWidget(widget);
}

void StyleRegistry::eraseComputedStyle(const StyleTarget* widget) { computedStyles_.erase(widget); }

}  // namespace QV::Tessel
