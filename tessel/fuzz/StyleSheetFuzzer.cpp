// Arbitrary bytes as a style sheet: parsed, compiled into a sheet, and looked up for a small
// widget tree in several states, as the widgets would.
#include "FakeStyleResources.h"
#include "FakeWidget.h"

#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/Tessel/StyleReaders.h"
#include "QV/Tessel/StyleSheet.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace QV::Tessel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Testing::FakeStyleResources resources;
    resources.sheets["a.txt"] = "A { x: 1; }";
    StyleSheet sheet(&resources);
    StyleParser2 parser(&sheet, &resources);
    if (parser.parseString(std::string(reinterpret_cast<const char*>(data), size))) sheet.compile(parser);

    Testing::FakeWidget root("ControlPanel", "RootPanel", "RootPanel");
    root.setPaneSheet(&sheet);
    Testing::FakeWidget& bar = root.add("Bar", "ControlPanelDropdown", "widgets").horizontal(true);
    Testing::FakeWidget& button = bar.add("Button", "ControlPanelButton", "btn").set("isSmall", "false");
    Testing::FakeWidget& vector = button.add("Vector<Button>", "", "list");
    for (Testing::FakeWidget* w : {&root, &bar, &button, &vector}) {
        ComputedStyle style(w, &resources);
        for (int states : {0, Testing::FakeWidget::Over | Testing::FakeWidget::Down, int(Testing::FakeWidget::Disabled)}) {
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
    return 0;
}
