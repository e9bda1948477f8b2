#pragma once
// Shows exactly one of its children, its current one, over its whole inner area; floating
// children keep their own place and visibility.
#include "QV/Tessel/WidgetTemplate.h"

#include <cstdint>

namespace QV::Tessel {

class Stack : public WidgetTemplate<Stack> {
public:
    Stack() = default;
    ~Stack() override;

    const GP::String& getClass() const override;
    void layout() override;

    // Any value; -1 shows none.
    void setCurrentIndex(std::int32_t index);
    std::int32_t getCurrentIndex() const { return current_; }
    // Null when the index names no child.
    Widget* getCurrentWidget() const;
    // Sizes the stack to its current child with the margins around it; nothing without one.
    void fitToCurrent();

private:
    std::int32_t current_ = -1;
};

}  // namespace QV::Tessel
