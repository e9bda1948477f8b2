#pragma once
// Shared by the style-sheet fuzz target and the test that replays its corpus: arbitrary bytes as
// a style sheet, parsed, compiled into a sheet, and looked up for a small widget tree in several
// states, as the widgets would.
//
// The widget tree and the resources do not depend on the input: they are built once per process
// and only pointed at each input's sheet, so an execution costs the parse and the lookups alone.
#include "FakeStyleResources.h"
#include "FakeWidget.h"

#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleSheet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace stylefuzz {

class StyleSheetRun {
public:
    StyleSheetRun() : root_("ControlPanel", "RootPanel", "RootPanel") {
        using QV::Tessel::Testing::FakeWidget;
        resources_.sheets["a.txt"] = "A { x: 1; }";
        FakeWidget& bar = root_.add("Bar", "ControlPanelDropdown", "widgets").horizontal(true);
        FakeWidget& button = bar.add("Button", "ControlPanelButton", "btn").set("isSmall", "false");
        FakeWidget& vector = button.add("Vector<Button>", "", "list");
        widgets_ = {&root_, &bar, &button, &vector};
    }

    void run(const std::uint8_t* data, std::size_t size) {
        using namespace QV::Tessel;
        using Testing::FakeWidget;
        // What the last input asked of the resources is of no use to this one.
        resources_.opened.clear();
        resources_.pictures.clear();
        resources_.fonts.clear();
        StyleSheet sheet(&resources_);
        StyleParser2 parser(&sheet, &resources_);
        if (parser.parseString(std::string(reinterpret_cast<const char*>(data), size))) sheet.compile(parser);

        root_.setPaneSheet(&sheet);
        // A widget keeps the last state it was looked up in, so a child meets a disabled parent,
        // as in a freshly built tree; every input starts from none.
        for (FakeWidget* w : widgets_) w->setStates(0);
        for (FakeWidget* w : widgets_) {
            ComputedStyle style(w, &resources_);
            for (int states : {0, FakeWidget::Over | FakeWidget::Down, int(FakeWidget::Disabled)}) {
                w->setStates(states);
                style.fill();
                for (int layer = 0; layer < 4; ++layer) style.getColor(layer, layer & 1, 2);
                style.getFont();
                style.getAlignment();
                std::int32_t l = 0, t = 0, r = 0, b = 0;
                getStyleBox(*w, "margin", l, t, r, b);
                getStyleFlag(*w, "draw_foreground", false);
            }
        }
        root_.setPaneSheet(nullptr);
    }

private:
    QV::Tessel::Testing::FakeStyleResources resources_;
    QV::Tessel::Testing::FakeWidget root_;
    std::vector<QV::Tessel::Testing::FakeWidget*> widgets_;
};

}  // namespace stylefuzz
