/*
 * Draws a latency bar graph from a ring of readings. addValue appends a reading and repaints,
 * layout sizes the ring to the bars the width holds, and paint draws the newest reading at the
 * right edge with older ones to its left. setLevel multiplies the full scale and both thresholds
 * and picks the parent's background, and changing the scale or the thresholds empties the ring.
 */
#include "QV/DRV/GUI/LatencyDisplay.h"

#include "QV/GP/FormatString.h"
#include "QV/Tessel/PaintContext.h"

#include <algorithm>
#include <cmath>

namespace QV::DRV::GUI {

namespace {

// A skin could give the display any width: the ring never grows beyond the bars the widest
// allowed display can show.
constexpr std::size_t kMaximumCapacity = Tessel::kMaxStyleLength / LatencyDisplay::kBarPitch;

}  // namespace

LatencyDisplay::LatencyDisplay() = default;

LatencyDisplay::~LatencyDisplay() = default;

const GP::String& LatencyDisplay::getClass() const {
    static const GP::String name = u"LatencyDisplay";
    return name;
}

void LatencyDisplay::addValue(std::int64_t value) {
    values_.push_back(value);
    invalidate();
}

void LatencyDisplay::clear() {
    values_.clear();
    invalidate();
}

// Levels 1 to 4 give the backgrounds a to d, so 3 gives c. Any other level shows a and disables
// the display, so paint draws no bars. Without a parent, nothing changes.
void LatencyDisplay::setLevel(std::uint32_t level) {
    Widget* parent = getParent();
    if (!parent) return;
    const bool valid = level >= 1 && level <= 4;
    level_ = valid ? level : 1;
    const char letter[2] = {static_cast<char>('a' + level_ - 1), 0};
    parent->setAttribute("background", GP::formatString(u"%s", letter));
    setEnabled(valid);
}

void LatencyDisplay::setFullScale(std::int64_t value) {
    // Every bar's height is divided by it.
    fullScale_ = std::max<std::int64_t>(value, 1);
    // Readings drawn against the old scale are dropped.
    clear();
}

void LatencyDisplay::setThresholds(std::int64_t amber, std::int64_t red) {
    amberThreshold_ = amber;
    redThreshold_ = red;
    clear();
}

void LatencyDisplay::layout() {
    Bar::layout();
    // The ring only grows, so a narrower layout keeps the capacity it had.
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::uint32_t>(getSize().width) / kBarPitch, kMaximumCapacity);
    if (values_.capacity() < wanted) values_.set_capacity(wanted);
}

void LatencyDisplay::paint(Tessel::PaintContext& context) {
    if (paintHook) paintHook(*this, context);
    if (!isEnabled() || values_.empty()) return;
    const std::int64_t full = fullScale_ * level_;
    const std::int64_t red = redThreshold_ * level_;
    const std::int64_t amber = amberThreshold_ * level_;
    const std::int32_t height = getSize().height;
    const double scale = static_cast<double>(height) / static_cast<double>(full);
    std::int32_t x = getSize().width - kBarWidth;
    for (auto it = values_.rbegin(); it != values_.rend() && x >= 0; ++it, x -= kBarPitch) {
        // A negative reading is no latency: its place stays empty.
        if (*it < 0) continue;
        const std::int64_t v = std::min(*it, full);
        // Example: a height of 100, a full scale of 2000 and a reading of 500 give 25 pixels.
        // Readings above full are clamped to the full height, and at least one pixel is drawn. A
        // reading equal to a threshold takes the lower colour.
        const std::int32_t h = std::max(static_cast<std::int32_t>(std::floor(static_cast<double>(v) * scale)), 1);
        const std::uint32_t colour = v > red ? kRedColour : v > amber ? kAmberColour : kGreenColour;
        context.drawRect(GP::Rect{x, height - h, x + kBarWidth, height}, colour, 0);
    }
}

}  // namespace QV::DRV::GUI
