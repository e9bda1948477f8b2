// Painting a panel-sized pane (640 x 480, about 150 bars, labels and switchers with skin pictures
// and text) whole and after one changed label, and the alpha blit that decides a frame's cost,
// beside the one-pixel-at-a-time blend it replaced.
#include "EngineStyleService.h"
#include "QV/GP/Region.h"
#include "QV/Tessel/BackgroundDrawingCanvas.h"
#include "QV/Tessel/Bar.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleSheet.h"
#include "QV/Tessel/Switcher.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Picture.h"
#include "Tga.h"

#include <windows.h>

#include <benchmark/benchmark.h>

#ifdef ZT_BENCH_PIXMAN
#include <pixman.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::Tessel;

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;

// ---- The alpha blit

// The blend as it was before blits went four pixels at a time: the yardstick.
void oneAtATimeBlend(std::uint32_t* d, const std::uint32_t* s, std::int32_t count) {
    for (std::int32_t x = 0; x < count; ++x) {
        const std::uint32_t a = s[x] >> 24;
        if (a == 255) {
            d[x] = s[x];
        } else if (a != 0) {
            const std::uint32_t na = 255 - a;
            const std::uint32_t r = (((s[x] >> 16) & 0xFF) * a + ((d[x] >> 16) & 0xFF) * na) >> 8;
            const std::uint32_t g = (((s[x] >> 8) & 0xFF) * a + ((d[x] >> 8) & 0xFF) * na) >> 8;
            const std::uint32_t b = ((s[x] & 0xFF) * a + (d[x] & 0xFF) * na) >> 8;
            d[x] = (s[x] & 0xFF000000) | (r << 16) | (g << 8) | b;
        }
    }
}

// Arg 0: every alpha equally likely; arg 1: like a skin, mostly opaque or clear.
void fillSource(UIA::Picture& source, std::int64_t kind) {
    std::mt19937 random(7);
    for (std::int32_t y = 0; y < source.getHeight(); ++y) {
        for (std::int32_t x = 0; x < source.getWidth(); ++x) {
            std::uint32_t alpha = random() & 0xFF;
            if (kind == 1) {
                const std::uint32_t pick = random() % 100;
                alpha = pick < 70 ? 255 : pick < 95 ? 0 : alpha;
            }
            source.getRow(y)[x] = alpha << 24 | (random() & 0xFFFFFF);
        }
    }
    source.setHasAlpha(true);
}

void setCounters(benchmark::State& state) {
    state.counters["time/pixel"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_AlphaBlitOneAtATime(benchmark::State& state) {
    UIA::Picture source, target;
    source.resize(kWidth, kHeight, true);
    target.resize(kWidth, kHeight, true);
    fillSource(source, state.range(0));
    for (auto _ : state) {
        for (std::int32_t y = 0; y < kHeight; ++y) oneAtATimeBlend(target.getRow(y), source.getRow(y), kWidth);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_AlphaBlitOneAtATime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AlphaBlit(benchmark::State& state) {
    UIA::Picture source, target;
    source.resize(kWidth, kHeight, true);
    target.resize(kWidth, kHeight, true);
    fillSource(source, state.range(0));
    for (auto _ : state) {
        target.blit(0, 0, kWidth, kHeight, source, 0, 0);
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_AlphaBlit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#ifdef ZT_BENCH_PIXMAN
// The same blit through pixman's OVER, which wants premultiplied sources: the sources are
// premultiplied once, outside the timing, so this row is pixman at its best. Its rounding differs
// from the picture blend (division by 255 of premultiplied values), so it is a yardstick only.
void BM_AlphaBlitPixman(benchmark::State& state) {
    UIA::Picture source, target;
    source.resize(kWidth, kHeight, true);
    target.resize(kWidth, kHeight, true);
    fillSource(source, state.range(0));
    for (std::int32_t y = 0; y < kHeight; ++y) {
        std::uint32_t* row = source.getRow(y);
        for (std::int32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t a = row[x] >> 24;
            std::uint32_t out = a << 24;
            for (int shift = 0; shift < 24; shift += 8) out |= (((row[x] >> shift) & 0xFF) * a / 255) << shift;
            row[x] = out;
        }
    }
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source.getPixels(), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, target.getPixels(), kWidth * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    setCounters(state);
}
BENCHMARK(BM_AlphaBlitPixman)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
#endif

// ---- The panel

class Module : public UIA::AppModule {
public:
    bool initialize() override { return true; }
    void terminate(bool) override {}
};

// A check-box strip of 8 frames 14 x 14 (clear inside an opaque ring) and a half-transparent
// frame picture 12 x 12 with borders of 4, written into the skin folder beside the program.
void writeSkin() {
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "skin" / "pictures";
    std::filesystem::create_directories(folder);
    std::vector<std::uint32_t> strip;
    for (int f = 0; f < 8; ++f)
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                strip.push_back(x == 0 || y == 0 || x == 13 || y == 13 ? 0xFF808080u
                                : (f % 2) && x > 3 && x < 10 && y > 3 && y < 10 ? 0xFFF0F0F0u
                                                                               : 0x00000000u);
    std::ofstream(folder / "bench-check.tga", std::ios::binary) << tessel_test::tgaOf(14, 112, strip);
    std::vector<std::uint32_t> frame;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) frame.push_back(x < 4 || y < 4 || x >= 8 || y >= 8 ? 0xC0406080u : 0x80203040u);
    std::ofstream(folder / "bench-frame.tga", std::ios::binary) << tessel_test::tgaOf(12, 12, frame);
}

const char* kSheet =
    "Bar { background-color: rgb(32,32,32); spacing: 3; margin: 4; }\n"
    "Bar.row { background-color: rgb(48,48,60); margin: 2; }\n"
    "Bar.framed { image: url(\"bench-frame.tga\"); fixed: 4; picture-includes-margin: true; margin: 3; }\n"
    "Label { foreground-color: rgb(230,230,230); background-color: rgb(40,40,40); margin: 1; width: 44; height: 16; }\n"
    "Label#title { width: no; height: no; }\n"
    "Label.value { foreground-color: rgb(120,255,120); horizontal-alignment: right; width: 70; }\n"
    "Switcher { image: url(\"bench-check.tga\"); animations: 8; animations_for_range: 2; }\n";

class BenchPane : public Pane {
public:
    UIA::WindowBase* getWindow() override { return nullptr; }
};

struct tPanel {
    Module module;
    BenchPane pane;
    BackgroundDrawingCanvas canvas;
    std::vector<Label*> values;
    std::int32_t widgets = 0;

    tPanel() {
        Init_Tessel(0x10000, 0x70002);
        UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
        writeSkin();
        setSkinFolderEnabled(true);
        LibraryContext* library = getLibraryContext();
        library->setStyleService(std::make_unique<EngineStyleService>(library));
        library->getStyleService()->getDefaultStyleSheet()->loadFromText(kSheet);
        pane.setSize({kWidth, kHeight});
        canvas.resize({kWidth, kHeight});
        auto* root = (new Bar)->init(Bar::TopToBottom, nullptr);
        pane.setRootWidget(root, u"root", true);
        widgets = 1;
        auto* title = new Label;
        title->autoSize = true;
        title->init(u"Diagnostics", nullptr);
        root->addChild(title, u"title", true);
        ++widgets;
        for (int r = 0; r < 12; ++r) {
            auto* row = (new Bar)->init(Bar::LeftToRight, "row");
            row->fitAcrossToContent();
            root->addChild(row, u"row", true);
            auto* caption = (new Label)->init(u"Errors", nullptr);
            row->addChild(caption, u"caption", true);
            auto* check = (new Switcher)->init(u"", 0, 2, nullptr);
            row->addChild(check, u"check", true);
            auto* value = (new Label)->init(u"12345", "value");
            row->addChild(value, u"value", true);
            values.push_back(value);
            auto* framed = (new Bar)->init(Bar::LeftToRight, "framed");
            framed->fitToContent();
            row->addChild(framed, u"framed", true);
            widgets += 5;
            for (int i = 0; i < 7; ++i) {
                auto* cell = (new Label)->init(u"0", nullptr);
                framed->addChild(cell, u"cell", true);
                ++widgets;
            }
        }
        GP::Region dirty;
        pane.update(dirty);
        pane.update(dirty);
    }
    ~tPanel() {
        pane.setRootWidget(nullptr, u"", false);
        setSkinFolderEnabled(false);
        Deinit_Tessel();
    }
};

void BM_WholePaneFrame(benchmark::State& state) {
    tPanel panel;
    for (auto _ : state) {
        GP::Region whole;
        panel.pane.paint(panel.canvas, whole);
        benchmark::ClobberMemory();
    }
    state.counters["widgets"] = panel.widgets;
}
BENCHMARK(BM_WholePaneFrame)->Unit(benchmark::kMillisecond);

void BM_OneChangedLabel(benchmark::State& state) {
    tPanel panel;
    Label* label = panel.values[6];
    std::int64_t area = 0;
    int n = 0;
    for (auto _ : state) {
        label->setText(++n % 2 ? u"54321" : u"12345");
        GP::Region dirty;
        panel.pane.update(dirty);
        panel.pane.paint(panel.canvas, dirty);
        const GP::Rect& r = dirty.extents();
        area += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
    }
    state.counters["pixels/frame"] =
        benchmark::Counter(static_cast<double>(area), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneChangedLabel)->Unit(benchmark::kMicrosecond);

}  // namespace
