#pragma once
// The row list over rows of widget type T ("Vector<Button>" for a list of buttons).
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/VectorBase.h"

#include <cstdint>
#include <functional>

namespace QV::Tessel {

class Button;

template <class T>
class Vector : public VectorBase {
public:
    const GP::String& getClass() const override {
        static const GP::String name = u"Vector<" + rowTypeName() + u">";
        return name;
    }
    void layout() override { layoutRows(); }
    bool onKey(int event, const UIA::KeyEventData& data) override {
        return hasRowCallbacks() && VectorBase::onKey(event, data);
    }

    std::function<std::int32_t()> getItemCount;
    // Once for every row widget the list makes.
    std::function<void(T& row)> initRow;
    // For every row that shows an item, at every layout.
    std::function<void(T& row, std::uint32_t item)> configure;

protected:
    bool hasRowCallbacks() const override { return getItemCount && initRow && configure; }
    std::int32_t itemCount() const override { return getItemCount(); }
    Widget* makeRow(std::int32_t index) override {
        T* row = new T();
        initRow(*row);
        rows()->addChild(row, formatTextAndNumber(u"generic_%s_%d", rowTypeName(), index), true);
        return row;
    }
    void configureRow(Widget& row, std::int32_t item) override {
        configure(static_cast<T&>(row), static_cast<std::uint32_t>(item));
    }

private:
    Bar* rows() const { return getRowsBar(); }
    static const GP::String& rowTypeName() {
        static const GP::String name = [] {
            T sample;
            return sample.getClass();
        }();
        return name;
    }
};

// A list of buttons with empty callbacks.
Vector<Button>* createButtonVector();

}  // namespace QV::Tessel
