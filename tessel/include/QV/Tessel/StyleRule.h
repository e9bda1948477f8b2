#pragma once
// One rule block as the grammar hands it over: its comma-separated selectors and its
// declarations, both in text order.
#include "QV/Tessel/Property.h"
#include "QV/Tessel/SimpleSelector.h"

#include <cstdint>
#include <vector>

namespace QV::Tessel {

struct StyleRule {
    std::vector<SimpleSelector> selectors;
    std::vector<Property> declarations;
    std::int32_t startLine = 0;
};

}  // namespace QV::Tessel
