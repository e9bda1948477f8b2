#pragma once
// The style service over the style engine: the registry with its default sheet and computed
// styles, and the engine's properties read as the widgets ask.
#include "QV/Tessel/StyleRegistry.h"
#include "QV/Tessel/StyleService.h"

namespace QV::Tessel {

class StyleResources;

class EngineStyleService : public StyleService {
public:
    explicit EngineStyleService(StyleResources* resources) : registry_(resources) {}

    StyleRegistry& getRegistry() { return registry_; }

    StyleSheet* getDefaultStyleSheet() override { return &registry_.getDefaultStyleSheet(); }
    bool loadDefaultStyleSheet(const char* name) override;
    const Property* findValue(StyleSheet& sheet, const Widget& target, const char* name) override;
    void collectValues(StyleSheet& sheet, const Widget& target, const char* name,
                       std::vector<const Property*>& values) override;
    bool isNo(const Property& value) override;
    bool asInt(const Property& value, std::int32_t& out) override;
    bool asBool(const Property& value, bool& out) override;
    bool asPicture(const Property& value, UIA::Picture*& out) override;
    bool asFont(const Property& value, UIA::Font*& out) override;
    void forgetWidget(const Widget& widget) override;
    void widgetDestroyed(const Widget& widget) override;
    void updateComputedStyle(Widget& widget) override;
    const ComputedStyle* getComputedStyle(const Widget& widget) override;

private:
    StyleRegistry registry_;
};

}  // namespace QV::Tessel
