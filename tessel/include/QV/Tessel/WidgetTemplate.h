#pragma once
// The class template between Widget and every widget class: painting and post-layout fitting
// are function objects (a panel drawer, a fit-to-content function) instead of overrides.
#include "QV/Tessel/Widget.h"

#include <functional>

namespace QV::Tessel {

template <class T>
class WidgetTemplate : public Widget {
public:
    using PaintHook = std::function<void(T&, PaintContext&)>;
    using LayoutHook = std::function<void(T&)>;

    ~WidgetTemplate() override {
        layoutHook = nullptr;
        paintHook = nullptr;
    }

    void paint(PaintContext& context) override {
        if (paintHook) paintHook(static_cast<T&>(*this), context);
    }
    void afterLayout() override {
        if (layoutHook) layoutHook(static_cast<T&>(*this));
    }

    PaintHook paintHook;
    LayoutHook layoutHook;
};

// Creates a T, stores it through out and returns it.
template <class T>
T* createWidget(T** out) {
    T* widget = new T();
    if (out) *out = widget;
    return widget;
}

}  // namespace QV::Tessel
