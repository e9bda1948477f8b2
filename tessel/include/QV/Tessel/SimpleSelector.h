#pragma once
// Compiled selectors: one compound per widget (SelectorElement), a whole selector with its
// ancestor chain and the state requirements of its subject (SimpleSelector), and how they match
// a widget and weigh against each other.
#include "QV/GP/String.h"

#include <boost/variant.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV::Tessel {

class StyleTarget;

struct AttibuteSelector {
    enum eRule : std::int32_t { Equals = 2, BeginsWith = 3, EndsWith = 4, Contains = 5, NotEquals = 6 };
    struct tDoesntExist {};
    using tValue = boost::variant<tDoesntExist, bool, GP::String>;
};

// The seven widget states in their fixed order, each required on (1), off (0) or not at all (2).
class StateRequirements {
public:
    enum : std::int32_t { Off = 0, On = 1, DontCare = 2 };
    static constexpr int kStateCount = 7;

    struct tState {
        const char* name;
        bool (*predicate)(const StyleTarget&);
    };
    static const std::array<tState, kStateCount>& stateTable();

    void set(const std::string& stateName, bool required);
    bool matches(const StyleTarget& widget) const;
    std::int32_t get(int index) const { return values_[index]; }
    int requirementCount() const;
    bool operator==(const StateRequirements& other) const { return values_ == other.values_; }

private:
    std::array<std::int32_t, kStateCount> values_{DontCare, DontCare, DontCare, DontCare,
                                                   DontCare, DontCare, DontCare};
};

class SelectorElement {
public:
    using tRequirements = std::map<std::string, std::map<AttibuteSelector::eRule, GP::String>>;

    struct tBuiltinAttribute {
        const char* name;
        AttibuteSelector::tValue (*getter)(const StyleTarget&);
    };
    // The built-in attributes, ended by an entry with a null name.
    static const tBuiltinAttribute* builtinAttributeTable();

    void setNames(const GP::String& type, const std::string& style, const GP::String& id);
    void addAttributeRequirement(const std::string& name, AttibuteSelector::eRule rule, const GP::String& value);

    bool matchesType(const GP::String& widgetType) const;
    bool matchesAttributes(const StyleTarget& widget) const;
    bool matches(const StyleTarget& widget, bool withAttributes) const;
    std::uint32_t specificity() const;

    const GP::String& getType() const { return type_; }
    const std::string& getStyle() const { return style_; }
    const GP::String& getId() const { return id_; }
    const tRequirements& getRequirements() const { return requirements_; }

private:
    GP::String type_;
    std::string style_;
    GP::String id_;
    tRequirements requirements_;
};

class SimpleSelector {
public:
    struct tChainElement {
        SelectorElement element;
        bool isChild = false;
    };

    explicit SimpleSelector(std::int32_t startLine = 0) : startLine_(startLine) {}

    SelectorElement& subject() { return subject_; }
    const SelectorElement& subject() const { return subject_; }
    StateRequirements& states() { return states_; }
    const StateRequirements& states() const { return states_; }
    const std::vector<tChainElement>& chain() const { return chain_; }
    std::int32_t startLine() const { return startLine_; }

    // Appends an ancestor element at the far end of the chain and answers it.
    SelectorElement& appendChainElement(const GP::String& type, const std::string& style, const GP::String& id,
                                        bool isChild);

    bool matchesChain(const StyleTarget*& start, bool withAttributes) const;
    bool matchesStructure(const StyleTarget& widget, bool withAttributes) const;
    bool matchesLayout(const StyleTarget& widget) const { return matchesStructure(widget, false); }
    bool matches(const StyleTarget& widget, bool withStates) const;
    std::uint32_t specificity() const;

private:
    SelectorElement subject_;
    std::vector<tChainElement> chain_;
    StateRequirements states_;
    std::int32_t startLine_;
};

}  // namespace QV::Tessel
