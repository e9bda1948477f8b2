// The style engine's speed: parsing a generated 1 MB sheet beside a plain memchr pass over the
// same bytes, and restyling a 500-widget tree after a state change.
#include "../style/tests/FakeStyleResources.h"
#include "../style/tests/FakeWidget.h"
#include "../style/tests/RealisticStyles.h"

#include "QV/Tessel/ComputedStyle.h"
#include "QV/Tessel/StyleParser2.h"
#include "QV/Tessel/StyleRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QV::Tessel;
using Testing::FakeWidget;

namespace {

// About 1 MB of rules in the control panel's style, with comments and constants.
const std::string& generatedSheet() {
    static const std::string text = [] {
        std::string s = "// generated for the benchmark\n";
        for (int i = 0; i < 64; ++i)
            s += "@define $color" + std::to_string(i) + " rgb( " + std::to_string(i) + ", " + std::to_string(2 * i) + ", 200 );\n";
        for (int i = 0; s.size() < (1u << 20); ++i) {
            const std::string n = std::to_string(i);
            if (i % 8 == 0) s += "/* section " + n + ": rows, labels\n   and their states */\n";
            s += "Bar.ControlPanel Bar#barRow" + n + "::Label.ControlPanelReadOnlyValue:!enabled {\n"
                 "    foreground-color: $color" + std::to_string(i % 64) + ";\n    margin-right: " + n + "px;\n"
                 "    horizontal-alignment: right; // keyword\n}\n"
                 "Button.ButtonPanelButton[isTopButton=true]:selected:over, Button#btn" + n +
                 " { background-color: rgba( 0, 190, 255, 230 ); image: url ( \"button" + n + ".png\" ); animations: 3; fixed: 4; }\n"
                 "PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button:over { height: 18; width: 0.5; }\n";
        }
        return s;
    }();
    return text;
}

void BM_ParseGeneratedSheet(benchmark::State& state) {
    const std::string& text = generatedSheet();
    for (auto _ : state) {
        StyleParser2 parser(nullptr, nullptr);
        benchmark::DoNotOptimize(parser.parseString(text));
        benchmark::DoNotOptimize(parser.rules().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseGeneratedSheet)->Unit(benchmark::kMillisecond);

void BM_MemchrPassOverTheSameBytes(benchmark::State& state) {
    const std::string& text = generatedSheet();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
            ++lines;
            ++p;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MemchrPassOverTheSameBytes)->Unit(benchmark::kMicrosecond);

// 500 widgets under the realistic sheet: sections of rows with labels, values and menus.
struct StyledTree {
    StyledTree() : registry(&resources), root("ControlPanel", "RootPanel", "RootPanel") {
        resources.sheets["DefaultStyles.txt"] = Testing::kRealisticStyles;
        registry.loadDefaultStyleSheet("DefaultStyles.txt");
        root.setPaneSheet(&registry.getDefaultStyleSheet());
        widgets.push_back(&root);
        const char* sections[] = {"Processing", "DeviceMonitor", "ErrorDetection", "ConnectionMonitor",
                                  "SystemPerformance", "Information"};
        for (int i = 0; widgets.size() < 500; ++i) {
            const std::string name = sections[i % 6];
            FakeWidget& section = root.add("Bar", "ControlPanel", "bar" + name);
            widgets.push_back(&section);
            for (int r = 1; r <= 3 && widgets.size() < 500; ++r) {
                FakeWidget& row = section.add("Bar", "", "bar" + name + "Row" + std::to_string(r));
                widgets.push_back(&row);
                widgets.push_back(&row.add("Label", "ControlPanelLabel", "label"));
                widgets.push_back(&row.add("Label", "ControlPanelReadOnlyValue", "readOnlyLatency"));
                widgets.push_back(&row.add("Button", "ControlPanelButton", "buttonResetTest"));
                widgets.push_back(&row.add("ButtonMenu", "ControlPanelDropdown", "menuSampleRate"));
            }
        }
        widgets.resize(500);
        for (FakeWidget* w : widgets) registry.updateComputedStyle(*w);  // warm the candidate cache
    }
    Testing::FakeStyleResources resources;
    StyleRegistry registry;
    FakeWidget root;
    std::vector<FakeWidget*> widgets;
};

// Every widget's computed style refilled after the root changes state (all of them below it
// see "enabled" change), on a warm candidate cache.
void BM_RestyleTreeAfterStateChange(benchmark::State& state) {
    StyledTree tree;
    int flip = 0;
    for (auto _ : state) {
        tree.root.setStates((flip ^= 1) ? FakeWidget::Disabled : 0);
        for (FakeWidget* w : tree.widgets) tree.registry.updateComputedStyle(*w);
    }
    state.counters["widgets"] = static_cast<double>(tree.widgets.size());
}
BENCHMARK(BM_RestyleTreeAfterStateChange)->Unit(benchmark::kMicrosecond);

// The same after the sheet's cache was dropped, as after a sheet load.
void BM_RestyleTreeColdCache(benchmark::State& state) {
    StyledTree tree;
    for (auto _ : state) {
        for (FakeWidget* w : tree.widgets) tree.registry.forgetWidget(w);
        for (FakeWidget* w : tree.widgets) tree.registry.updateComputedStyle(*w);
    }
}
BENCHMARK(BM_RestyleTreeColdCache)->Unit(benchmark::kMicrosecond);

// What painting reads after a state change: the computed styles are not refilled (states are
// tested per entry), so an unchanged tree recomputes nothing; each widget's four colours, font,
// picture and alignment are looked up in its lists.
void BM_PaintLookupsAfterStateChange(benchmark::State& state) {
    StyledTree tree;
    int flip = 0;
    std::uint64_t refills = 0;
    for (auto _ : state) {
        tree.root.setStates((flip ^= 1) ? FakeWidget::Disabled : 0);
        for (FakeWidget* w : tree.widgets) {
            const ComputedStyle& style = tree.registry.getComputedStyle(*w);
            for (int layer = 0; layer < 4; ++layer) benchmark::DoNotOptimize(style.getColor(layer, false, 0));
            benchmark::DoNotOptimize(style.getFont());
            benchmark::DoNotOptimize(style.getPicture());
            benchmark::DoNotOptimize(style.getAlignment());
        }
    }
    state.counters["refills"] = static_cast<double>(refills);
}
BENCHMARK(BM_PaintLookupsAfterStateChange)->Unit(benchmark::kMicrosecond);

}  // namespace
