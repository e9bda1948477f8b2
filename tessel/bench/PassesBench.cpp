// A tree of 500 widgets in a pane: a full layout, a tick of an unchanged tree (layout loop,
// dirty collection, paint pass), and the repaint of one invalidated leaf.
#include "QV/GP/Region.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Orientation.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/WidgetTemplate.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace QV;
using namespace QV::Tessel;

class Box : public WidgetTemplate<Box> {
public:
    explicit Box(int orientation) : orientation_(orientation) {}
    const GP::String& getClass() const override {
        static const GP::String name = u"Box";
        return name;
    }
    void layout() override { arrangeChildren(orientation_, 1); }
    void paint(PaintContext&) override { ++paints; }
    static inline std::int64_t paints = 0;

private:
    int orientation_;
};

class BenchPane : public Pane {
public:
    UIA::WindowBase* getWindow() override { return nullptr; }
};

// A canvas without pixels: the passes run, nothing is drawn.
using CountingCanvas = BackgroundDrawingCanvas;

// 1 root, 20 columns and 24 leaves in each column: 501 widgets.
struct tTree {
    BenchPane pane;
    std::vector<Box*> leaves;

    tTree() {
        pane.setSize({1600, 1200});
        auto* root = new Box(LeftToRight);
        pane.setRootWidget(root, u"root", true);
        for (int c = 0; c < 20; ++c) {
            auto* column = new Box(TopToBottom);
            column->setSize({78, 1200});
            root->addChild(column, u"column", true);
            for (int l = 0; l < 24; ++l) {
                auto* leaf = new Box(LeftToRight);
                leaf->setSize({70, 40});
                column->addChild(leaf, u"leaf", true);
                leaves.push_back(leaf);
            }
        }
        settle();
    }
    void settle() {
        GP::Region dirty;
        pane.update(dirty);
        CountingCanvas canvas;
        pane.paint(canvas, dirty);
    }
};

struct tLibrary {
    tLibrary() { Init_Tessel(0x10000, 0x70002); }
    // The pane is given 20 columns of 78, which is 1560 of its 1600 width, and 24 leaves of 40 in
    // each column, which is 960 of each column's 1200 height.
    ~tLibrary() { Deinit_Tessel(); }
};

void BM_FullLayout(benchmark::State& state) {
    tLibrary library;
    tTree tree;
    for (auto _ : state) {
        tree.pane.getRootWidget()->invalidateLayout();
        for (Box* leaf : tree.leaves) leaf->invalidateLayout();
        GP::Region dirty;
        tree.pane.update(dirty);
        benchmark::DoNotOptimize(dirty.count());
    }
}
BENCHMARK(BM_FullLayout);

void BM_UnchangedTreeTick(benchmark::State& state) {
    tLibrary library;
    tTree tree;
    CountingCanvas canvas;
    const std::int64_t paintsBefore = Box::paints;
    for (auto _ : state) {
        GP::Region dirty;
        tree.pane.update(dirty);
        if (!dirty.isEmpty()) tree.pane.paint(canvas, dirty);
        benchmark::DoNotOptimize(dirty.count());
    }
    state.counters["paints"] = static_cast<double>(Box::paints - paintsBefore);
}
BENCHMARK(BM_UnchangedTreeTick);

void BM_OneLeafRepaint(benchmark::State& state) {
    tLibrary library;
    tTree tree;
    CountingCanvas canvas;
    Box* leaf = tree.leaves[250];
    std::int64_t paints = 0;
    std::int64_t area = 0;
    for (auto _ : state) {
        leaf->invalidate();
        GP::Region dirty;
        tree.pane.update(dirty);
        const std::int64_t before = Box::paints;
        tree.pane.paint(canvas, dirty);
        paints += Box::paints - before;
        const GP::Rect& r = dirty.extents();
        area += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
    }
    state.counters["paints/iter"] = benchmark::Counter(static_cast<double>(paints), benchmark::Counter::kAvgIterations);
    state.counters["area/iter"] = benchmark::Counter(static_cast<double>(area), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneLeafRepaint);

}  // namespace
