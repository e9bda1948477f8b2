/*
 * Supplies the doubles and the fixture that the widget tests share. TesselTest::SetUp starts the
 * library and installs a fresh FakeStyleService, moving ownership to the library context and
 * keeping only a raw pointer in style. That pointer is good until TearDown shuts the library down,
 * so it never outlives one test. Tests build widgets with child, which logs into the fixture's
 * log. They drive a pane through tick, which runs one update and flattens the dirty region into
 * rectangles with rectsOf.
 */
#pragma once
// The widget library started with a scripted style service, a widget that records what it is
// told, a pane without a window and a canvas that records what is painted.
#include "QV/GP/Region.h"
#include "QV/Tessel/Canvas.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/Tessel/PaintContext.h"
#include "QV/Tessel/Pane.h"
#include "QV/Tessel/StyleService.h"
#include "QV/Tessel/WidgetTemplate.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV::GP {
// Google Test finds PrintTo by argument-dependent lookup in the type's own namespace, so failure
// messages print a Rect as its four edges instead of raw bytes.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace QV::GP

namespace tessel_test {

using namespace QV;
using namespace QV::Tessel;

// The mouse events as the pane hands them to a widget's onMouse.
constexpr int kButton = +UIA::eEvent::MouseButton;
constexpr int kDrag = +UIA::eEvent::MouseDrag;
constexpr int kMove = +UIA::eEvent::MouseMove;
constexpr int kWheel = +UIA::eEvent::MouseWheel;
constexpr int kLeave = +UIA::eEvent::MouseLeave;

// A style value of the scripted service; handed out as an opaque Property pointer.
struct tFakeValue {
    // Only the field matching kind is read back: asInt reads integer for Int, asBool reads flag
    // for Flag, and asPicture reads picture for PictureValue. No and Text carry no data, and every
    // typed reader refuses a Text value.
    enum eKind { Int, Flag, No, PictureValue, Text } kind = Int;
    std::int32_t integer = 0;
    bool flag = false;
    UIA::Picture* picture = nullptr;
};

// Rules: (style class or "" for every widget, property name) -> value; the first rule wins.
class FakeStyleService : public StyleService {
public:
    struct tRule {
        std::string styleClass;
        std::string name;
        tFakeValue value;
    };
    // Searched front to back by findValue, so an earlier rule shadows any later rule with the same
    // name that also matches the widget.
    std::vector<tRule> rules;
    std::vector<const Widget*> computed;  // updateComputedStyle calls, in order
    // Widgets reported through widgetDestroyed, in order; the pointers are only fit for
    // comparison, since those widgets are being torn down.
    std::vector<const Widget*> destroyed;

    void add(const std::string& styleClass, const std::string& name, tFakeValue value) {
        rules.push_back({styleClass, name, value});
    }
    void addInt(const std::string& styleClass, const std::string& name, std::int32_t v) {
        // The flag and picture fields stay at their defaults, because only integer is read for an
        // Int rule.
        add(styleClass, name, {tFakeValue::Int, v, false, nullptr});
    }

    // Hands out the address of a private int as the sheet; findValue ignores the sheet it is
    // given, so this pointer is only passed back and never read as a StyleSheet.
    StyleSheet* getDefaultStyleSheet() override { return reinterpret_cast<StyleSheet*>(&sheet_); }
    // Reports success without loading anything, because the rules vector is the only source of
    // values.
    bool loadDefaultStyleSheet(const char*) override { return true; }
    const Property* findValue(StyleSheet&, const Widget& target, const char* name) override {
        for (const tRule& rule : rules) {
            // A rule matches when its class is empty or equals the widget's style, and its name
            // equals name exactly.
            if ((rule.styleClass.empty() || rule.styleClass == target.getStyle()) && rule.name == name) {
                // Returns the address of the stored value, which stays valid only while rules is
                // not grown or cleared, as with any std::vector element.
                return reinterpret_cast<const Property*>(&rule.value);
            }
        }
        return nullptr;
    }
    void collectValues(StyleSheet& sheet, const Widget& target, const char* name,
                       std::vector<const Property*>& values) override {
        // At most one value is collected, the first matching rule; later rules with the same name
        // never appear here.
        if (const Property* p = findValue(sheet, target, name)) values.push_back(p);
    }
    bool isNo(const Property& p) override { return value(p).kind == tFakeValue::No; }
    bool asInt(const Property& p, std::int32_t& out) override {
        // Each typed reader returns false and leaves out untouched when the kind differs.
        if (value(p).kind != tFakeValue::Int) return false;
        out = value(p).integer;
        return true;
    }
    bool asBool(const Property& p, bool& out) override {
        if (value(p).kind != tFakeValue::Flag) return false;
        out = value(p).flag;
        return true;
    }
    bool asPicture(const Property& p, UIA::Picture*& out) override {
        if (value(p).kind != tFakeValue::PictureValue) return false;
        out = value(p).picture;
        return true;
    }
    // Fonts are never supplied, so every font lookup through this service fails.
    bool asFont(const Property&, UIA::Font*&) override { return false; }
    void forgetWidget(const Widget&) override {}
    void widgetDestroyed(const Widget& w) override { destroyed.push_back(&w); }
    void updateComputedStyle(Widget& w) override { computed.push_back(&w); }

private:
    // Reverses the cast in findValue: every Property this service is handed came from a tFakeValue
    // stored in rules.
    static const tFakeValue& value(const Property& p) { return *reinterpret_cast<const tFakeValue*>(&p); }
    int sheet_ = 0;
};

// Records its events as text lines, e.g. "b:mouse 100002 3,4".
class TestWidget : public WidgetTemplate<TestWidget> {
public:
    // With a null log nothing is recorded, though the counters still advance; name prefixes each
    // line before the colon.
    explicit TestWidget(std::vector<std::string>* log = nullptr, std::string name = {})
        : log_(log), name_(std::move(name)) {}

    const GP::String& getClass() const override {
        static const GP::String name = u"TestWidget";
        return name;
    }
    void onMouse(int event, const UIA::MouseEventData& data) override {
        record("mouse " + std::to_string(event) + " " + std::to_string(data.x) + "," + std::to_string(data.y));
    }
    bool onKey(int event, const UIA::KeyEventData& data) override {
        record("key " + std::to_string(event));
        // The key is always logged and counts as handled only if handlesKey is set and returns
        // true; with none set, it is reported unhandled.
        return handlesKey && handlesKey(event, data);
    }
    void onWheel(const UIA::MouseEventData& data) override {
        // Unless takesWheel is set, the wheel goes to the base Widget handling and nothing is
        // logged. When it is taken, the logged number is data.button, which mouseAt fills with the
        // wheel delta.
        if (!takesWheel) return Widget::onWheel(data);
        record("wheel " + std::to_string(data.button));
    }
    void onTimer() override {
        // The run is counted and logged before onTimerDo, so a hook that rearms the timer already
        // sees the raised count.
        ++timerRuns;
        record("timer");
        if (onTimerDo) onTimerDo();
    }
    void onShowChanged(bool shown) override { record(shown ? "shown" : "hidden"); }
    void onAttachedChanged(bool attached) override { record(attached ? "attached" : "detached"); }
    void onInputChanged() override { record("input"); }
    void layout() override {
        ++layouts;
        // onLayout runs inside the pass, so a test can resize the widget or its children during
        // layout itself.
        if (onLayout) onLayout(*this);
    }
    // Only the layout word: no repaint is asked for.
    void requestLayout() {
        // Marks the widget for layout in the next pass and, if it is attached, asks its pane for
        // an update pass only; a detached widget just keeps the mark.
        requestLayoutInPass();
        if (getPane()) getPane()->addWork(Pane::UpdatePass);
    }

    std::function<bool(int, const UIA::KeyEventData&)> handlesKey;
    std::function<void(TestWidget&)> onLayout;
    std::function<void()> onTimerDo;
    bool takesWheel = false;
    int timerRuns = 0;
    int layouts = 0;

private:
    void record(const std::string& text) {
        if (log_) log_->push_back(name_ + ":" + text);
    }
    std::vector<std::string>* log_;
    std::string name_;
};

class TestPane : public Pane {
public:
    // Reports no window, so the pane runs without any window behind it.
    UIA::WindowBase* getWindow() override { return nullptr; }
};

// Records the origin of every paint; draws nothing.
class RecordingCanvas : public Canvas {
public:
    // One entry per setOrigin call, in call order; resetOrigin adds none.
    std::vector<std::pair<std::int32_t, std::int32_t>> origins;
    void setOrigin(const UIA::tPoint& p) override {
        origins.emplace_back(p.x, p.y);
        // getOrigin returns the last origin set, or the default point after resetOrigin.
        origin_ = p;
    }
    void resetOrigin() override { origin_ = {}; }
    UIA::tPoint getOrigin() const override { return origin_; }
    void resetClip() override {}
    void setClip(const GP::Rect&) override {}
    void resize(const UIA::tSize&) override {}
    void copyTo(UIA::DeviceContext&) override {}
    void setPixel(const UIA::tPoint&, std::uint32_t) override {}
    std::uint32_t getPixel(const UIA::tPoint&) const override { return 0; }
    void drawLine(const UIA::tPoint&, const UIA::tPoint&, std::uint32_t) override {}
    void drawVerticalLine(const UIA::tPoint&, std::int32_t, std::uint32_t) override {}
    void drawHorizontalLine(const UIA::tPoint&, std::int32_t, std::uint32_t) override {}
    void drawLineAntialiased(float, float, float, float, std::uint32_t) override {}
    void drawRectangle(const GP::Rect&, std::uint32_t) override {}
    void fillRectangle(const GP::Rect&, std::uint32_t) override {}
    void drawPicture(const UIA::tPoint&, const UIA::Picture&, std::int32_t, const GP::Rect*) override {}
    void drawPictureSliced(const GP::Rect&, const UIA::Picture&, std::int32_t, const GP::Rect*) override {}
    void drawText(const GP::String&, const GP::Rect&, const UIA::Font&, std::uint32_t, std::int32_t) override {}
    // No pixel buffer: painting leaves no trace beyond the recorded origins.
    std::uint32_t* getPixels() override { return nullptr; }

private:
    UIA::tPoint origin_;
};

// The rectangles of a region, in band order.
inline std::vector<GP::Rect> rectsOf(const GP::Region& region) {
    std::vector<GP::Rect> rects;
    // An empty region gives no rectangles.
    if (region.isEmpty()) return rects;
    // A region without a node list is a single rectangle, its extents.
    if (!region.firstNode()) return {region.extents()};
    // Otherwise every node's rectangle is returned, in the order of the node list.
    for (auto* n = region.firstNode(); n; n = GP::Region::nextNode(n)) rects.push_back(n->rect);
    return rects;
}

// Mouse event data at a pane point; for presses the button and the action (1 press, 2 release,
// 3 double-click), for the wheel the delta and the vertical flag.
inline UIA::MouseEventData mouseAt(std::int32_t x, std::int32_t y, std::int32_t button = 0, std::int32_t action = 0) {
    // Fields not set here keep what the default constructor gives them.
    UIA::MouseEventData d;
    d.x = x;
    d.y = y;
    d.button = button;
    d.action = action;
    return d;
}

inline bool sameRect(const GP::Rect& a, const GP::Rect& b) { return a == b; }

class TesselTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts the library afresh with the arguments as given; a failure ends SetUp
        // before any style service is installed.
        ASSERT_TRUE(Init_Tessel(0x10000, 0x70002));
        auto service = std::make_unique<FakeStyleService>();
        style = service.get();
        // Ownership passes to the library context, so style must not be deleted and is valid only
        // until TearDown.
        getLibraryContext()->setStyleService(std::move(service));
    }
    void TearDown() override { Deinit_Tessel(); }

    // A widget of the given size added to parent under the id.
    TestWidget* child(Widget& parent, std::int32_t w, std::int32_t h, const std::string& name = {}) {
        // The widget logs into the fixture's log under name. The name, copied character by
        // character into a GP::String, is also its id, and true hands ownership to parent.
        auto* c = new TestWidget(&log, name);
        c->setSize({w, h});
        parent.addChild(c, GP::String(name.begin(), name.end()), true);
        return c;
    }
    // Runs one window tick's work: the layout loop and the dirty collection.
    std::vector<GP::Rect> tick(Pane& pane) {
        // A fresh region on each call, so only this tick's dirty areas come back.
        GP::Region dirty;
        pane.update(dirty);
        return rectsOf(dirty);
    }

    FakeStyleService* style = nullptr;
    std::vector<std::string> log;
};

}  // namespace tessel_test
