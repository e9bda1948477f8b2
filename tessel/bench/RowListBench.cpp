// A row list of 10,000 items scrolled one page per iteration (layout, dirty collection and paint
// into a memory canvas), and a drop-down of 9 items opened, painted and closed; beside each, the
// tick of the same pane with nothing changed.
#include "QV/GP/Region.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Scrollbar.h"
#include "QV/Tessel/StyleSheet.h"
#include "QV/Tessel/Vector.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace QV;
using namespace QV::Tessel;

const char* const kSheet = R"(
Bar { background-color: rgb(32,32,32); }
Label { height: 20; background-color: rgb(48,56,72); background-border-color: rgb(128,144,160); foreground-color: rgb(230,230,230); }
Button { height: 16; background-color: rgb(64,64,64); foreground-color: rgb(230,230,230); }
ButtonMenu { width: 80; height: 20; }
PopupMenu { margin-top: 3; margin-bottom: 3; background-color: rgb(16,16,16); }
)";

class BenchPane : public Pane {
public:
    UIA::WindowBase* getWindow() override { return nullptr; }
};

struct tLibrary {
    tLibrary() { Init_Tessel(0x10000, 0x70002); }
};

// A pane with its own sheet and a canvas of its size; one tick: the layout loop, the dirty
// collection and the paint of what changed.
struct tScreen {
    explicit tScreen(tSize size) : sheet(nullptr) {
        static tLibrary library;
        sheet.loadFromText(kSheet);
        pane.setOwnStyleSheet(&sheet);
        pane.setSize(size);
        canvas.resize(size);
    }
    void tick() {
        GP::Region dirty;
        pane.update(dirty);
        if (!dirty.isEmpty()) pane.paint(canvas, dirty);
    }
    // Ticks until sizes from the styles have settled.
    void settle() {
        for (int i = 0; i < 6; ++i) tick();
    }
    StyleSheet sheet;
    BenchPane pane;
    BackgroundDrawingCanvas canvas;
};

struct tRowList : tScreen {
    tRowList() : tScreen({240, 400}) {
        list = new Vector<Label>();
        list->init(VerticalAxis, nullptr);
        pane.setRootWidget(list, u"list", true);
        list->getItemCount = [] { return 10000; };
        list->initRow = [](Label& row) { row.init(u"", nullptr); };
        list->configure = [](Label& row, std::uint32_t item) {
            const std::string text = std::to_string(item);
            row.setText(GP::String(text.begin(), text.end()));
        };
        settle();
    }
    Vector<Label>* list = nullptr;
};

void BM_RowListUnchangedTick(benchmark::State& state) {
    tRowList screen;
    for (auto _ : state) screen.tick();
}
BENCHMARK(BM_RowListUnchangedTick);

void BM_RowListPageScroll(benchmark::State& state) {
    tRowList screen;
    Scrollbar* bar = screen.list->getScrollbar();
    std::int32_t direction = 1;
    for (auto _ : state) {
        const std::int32_t page = bar->getPage();
        if (bar->getPosition() + page > bar->getMaxPosition()) direction = -1;
        if (bar->getPosition() - page < 0) direction = 1;
        bar->setPosition(bar->getPosition() + direction * page, Notify);
        screen.tick();
    }
    state.counters["rows"] = screen.list->getRowsBar()->getChildCount();
    // A row's background shows that the paint did its work.
    state.counters["painted"] = screen.canvas.getPixel({5, 5}) == 0xFF303848u;
    state.counters["page"] = bar->getPage();
}
BENCHMARK(BM_RowListPageScroll);

struct tDropDown : tScreen {
    tDropDown() : tScreen({400, 300}) {
        auto* root = new Bar();
        root->init(Bar::TopToBottom, nullptr);
        pane.setRootWidget(root, u"root", true);
        button = new ButtonMenu();
        button->init(u"44100 Hz", nullptr);
        root->addChild(button, u"rate", true);
        for (int i = 0; i < 9; ++i) {
            const std::string text = std::to_string(44100 * (i + 1)) + " Hz";
            button->getMenuBar()->addItem(GP::String(text.begin(), text.end()), [] {});
        }
        settle();
    }
    ButtonMenu* button = nullptr;
};

void BM_DropDownUnchangedTick(benchmark::State& state) {
    tDropDown screen;
    for (auto _ : state) screen.tick();
}
BENCHMARK(BM_DropDownUnchangedTick);

// Open and paint it (the ticks until it has settled), then close it and repaint what it covered.
void BM_DropDownOpenAndPaint(benchmark::State& state) {
    tDropDown screen;
    Button::tSignalData press;
    press.flag = 1;
    for (auto _ : state) {
        screen.button->onButtonPressed(press);
        for (int i = 0; i < 3; ++i) screen.tick();
        state.PauseTiming();
        screen.button->onButtonPressed(press);
        screen.tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DropDownOpenAndPaint);

}  // namespace
