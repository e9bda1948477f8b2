#pragma once
// Reading style values for a widget through the chain of sheets that serve it (its own, its
// ancestors', then its pane's), and the typed readers over them.
#include "QV/Tessel/Property.h"
#include "QV/Tessel/StyleSheet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QV::Tessel {

class StyleTarget;

const Property* findStyleValue(const StyleTarget& start, const StyleTarget& target, std::string_view name);
void collectStyleValues(const StyleTarget& start, const StyleTarget& target, std::string_view name,
                        StyleSheet::tRuleList& list);

std::int32_t getStyleInt(const StyleTarget& widget, std::string_view name, std::int32_t fallback, bool* found = nullptr);
bool getStyleFlag(const StyleTarget& widget, std::string_view name, bool fallback, bool* found = nullptr);
UIA::Picture* getStylePicture(const StyleTarget& widget, std::string_view name, UIA::Picture* fallback,
                              bool* found = nullptr);
std::uint32_t getStyleColor(const StyleTarget& widget, std::string_view name, std::uint32_t fallback,
                            bool* found = nullptr);
// name, then name-left, -right, -top and -bottom, each keeping its side when not set.
void getStyleBox(const StyleTarget& widget, const std::string& name, std::int32_t& left, std::int32_t& top,
                 std::int32_t& right, std::int32_t& bottom);

}  // namespace QV::Tessel
