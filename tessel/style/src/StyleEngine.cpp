/*
 * Adapts widgets for the style matcher and answers the library's style queries. A StyleEngine owns
 * three things: the resource provider, the registry that compiles and caches styles, and one
 * cached WidgetTarget per widget address. Every query first turns the widget into its target. The
 * registry keeps its entries per target pointer, so targets live in unique_ptrs and are dropped
 * only through widgetDestroyed. The free functions reach the engine through the LibraryContext
 * instance and yield null when there is none or when its service is another StyleService
 * implementation.
 */
#include "QV/Tessel/StyleEngine.h"

#include "QV/GP/FilePath.h"
#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleRegistry.h"
#include "QV/Tessel/StyleResources.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/StyleTarget.h"
#include "QV/Tessel/Widget.h"
#include "QV/UIA/AppModule.h"

#include <memory>
#include <unordered_map>

namespace QV::Tessel {
namespace {

// Style sheets through the library context; the skin folder bounds absolute imports.
class ContextResources : public StyleResources {
public:
    explicit ContextResources(LibraryContext& context) : context_(context) {}

    std::shared_ptr<GP::Stream> openStyleSheet(const std::string& name) override { return context_.openStyleSheet(name); }
    // Returns an empty string when the skin folder is switched off or no application module
    // exists; otherwise it returns the folder named skin inside the module's directory.
    GP::String getSkinFolder() const override {
        const UIA::AppModule* module = UIA::AppModule::getInstance();
        if (!getSkinFolderEnabled() || !module) return GP::String();
        return module->getModulePath().getDirectory(true) + u"skin";
    }
    // The library context has no picture or font cache yet: compiled rules hold null.
    UIA::Picture* getPicture(const std::string&, const tPictureRequest&) override { return nullptr; }
    UIA::Font* getFont(const tFontRequest&) override { return nullptr; }

private:
    LibraryContext& context_;
};

class StyleEngine;

// A widget as the matcher sees it.
class WidgetTarget : public StyleTarget {
public:
    // Holds references only, so the widget must outlive this target; the engine's widgetDestroyed
    // frees the target before the widget goes.
    WidgetTarget(StyleEngine& engine, const Widget& widget) : engine_(engine), widget_(widget) {}

    const StyleTarget* getStyleParent() const override;
    const GP::String& getClass() const override { return widget_.getClass(); }
    const std::string& getStyle() const override { return widget_.getStyle(); }
    const GP::String& getId() const override { return widget_.getId(); }
    const GP::String* getAttribute(const std::string& name) const override { return widget_.getAttribute(name.c_str()); }
    bool isEnabled() const override { return widget_.isEnabled(); }
    bool isSelected() const override { return widget_.isSelected(); }
    bool isDown() const override { return widget_.isDown(); }
    bool isOver() const override { return widget_.isOver(); }
    bool hasFocus() const override { return widget_.hasFocus(); }
    bool hasInput() const override { return widget_.hasInput(); }
    bool isDormant() const override { return widget_.isDormant(); }
    StyleSheet* getOwnStyleSheet() const override { return widget_.getOwnStyleSheet(); }
    // A widget that is in no pane yields null.
    StyleSheet* getPaneStyleSheet() const override {
        const Pane* pane = widget_.getPane();
        return pane ? pane->getStyleSheet() : nullptr;
    }

private:
    StyleEngine& engine_;
    const Widget& widget_;
};

class StyleEngine : public StyleService {
public:
    // resources_ is declared before registry_, so it is fully built when its address is handed to
    // the registry here.
    explicit StyleEngine(LibraryContext& context) : resources_(context), registry_(&resources_) {}

    // Creates the target on first use and returns the same object afterwards; its address stays
    // stable when the map rehashes, because only the owning pointer moves.
    const StyleTarget& target(const Widget& widget) {
        std::unique_ptr<WidgetTarget>& slot = targets_[&widget];
        if (!slot) slot = std::make_unique<WidgetTarget>(*this, widget);
        return *slot;
    }
    StyleRegistry& registry() { return registry_; }

    StyleSheet* getDefaultStyleSheet() override { return &registry_.getDefaultStyleSheet(); }
    // A null name loads under the empty name, and the result is true whatever the registry does.
    bool loadDefaultStyleSheet(const char* name) override {
        registry_.loadDefaultStyleSheet(name ? name : "");
        return true;
    }
    const Property* findValue(StyleSheet& sheet, const Widget& widget, const char* name) override {
        return sheet.findValue(target(widget), name);
    }
    // Appends to values without clearing it; each entry points at the property inside a rule the
    // sheet matched, in the order collectValues listed them.
    void collectValues(StyleSheet& sheet, const Widget& widget, const char* name,
                       std::vector<const Property*>& values) override {
        StyleSheet::tRuleList rules;
        sheet.collectValues(target(widget), name, rules);
        for (const StyleSheet::tRule* rule : rules) values.push_back(&rule->property);
    }
    bool isNo(const Property& value) override { return value.isKeyword("no"); }
    // Only an int32 value counts; a float or any other alternative returns false and leaves out
    // unchanged.
    bool asInt(const Property& value, std::int32_t& out) override {
        const std::int32_t* integer = boost::get<std::int32_t>(&value.value);
        if (integer) out = *integer;
        return integer != nullptr;
    }
    bool asBool(const Property& value, bool& out) override {
        const boost::optional<bool> flag = Property::asBool(&value);
        if (flag) out = *flag;
        return flag.has_value();
    }
    bool asPicture(const Property& value, UIA::Picture*& out) override {
        UIA::Picture* const* picture = boost::get<UIA::Picture*>(&value.value);
        if (picture) out = *picture;
        return picture != nullptr;
    }
    bool asFont(const Property& value, UIA::Font*& out) override {
        UIA::Font* const* font = boost::get<UIA::Font*>(&value.value);
        if (font) out = *font;
        return font != nullptr;
    }
    // Goes through target(), so a widget without a target gets one created just to be forgotten;
    // unlike widgetDestroyed, this leaves the target cached.
    void forgetWidget(const Widget& widget) override { registry_.forgetWidget(&target(widget)); }
    // Uses find rather than target(), so a widget that was never styled creates nothing; the
    // registry drops its entries for the target before the target itself is freed.
    void widgetDestroyed(const Widget& widget) override {
        const auto found = targets_.find(&widget);
        if (found == targets_.end()) return;
        registry_.forgetWidget(found->second.get());
        registry_.eraseComputedStyle(found->second.get());
        targets_.erase(found);
    }
    void updateComputedStyle(Widget& widget) override { registry_.updateComputedStyle(target(widget)); }

private:
    ContextResources resources_;
    StyleRegistry registry_;
    // Keyed by widget address; a widget freed without widgetDestroyed leaves behind a target whose
    // widget reference dangles, and a later widget at the same address would reuse it.
    std::unordered_map<const Widget*, std::unique_ptr<WidgetTarget>> targets_;
};

// Asks the engine, so the parent gets the same cached target that direct queries for it return; a
// root widget yields null, which ends the walk up.
const StyleTarget* WidgetTarget::getStyleParent() const {
    const Widget* parent = widget_.getParent();
    return parent ? &engine_.target(*parent) : nullptr;
}

// Null when no context exists or when its style service is not this engine type.
StyleEngine* engine() {
    LibraryContext* context = LibraryContext::instance();
    return context ? dynamic_cast<StyleEngine*>(context->getStyleService()) : nullptr;
}

}  // namespace

std::unique_ptr<StyleService> createStyleEngine(LibraryContext& context) {
    return std::make_unique<StyleEngine>(context);
}

// Creates the widget's target if needed, then asks the registry for its computed style; null only
// when no engine is reachable.
ComputedStyle* getComputedStyle(const Widget& widget) {
    StyleEngine* styles = engine();
    return styles ? &styles->registry().getComputedStyle(styles->target(widget)) : nullptr;
}

StyleRegistry* getStyleRegistry() {
    StyleEngine* styles = engine();
    return styles ? &styles->registry() : nullptr;
}

}  // namespace QV::Tessel
