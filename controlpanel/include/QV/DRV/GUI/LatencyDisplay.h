#pragma once
// The bar graph of the latency test: one 4-pixel bar per reading, 1 pixel apart, the newest at
// the right edge; height and colour scale with a level (the USB buffer in milliseconds), which
// also picks the background of the surrounding bar.
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>

namespace QV::DRV::GUI {

class LatencyDisplay : public Tessel::Bar {
public:
    static constexpr std::uint32_t kRedColour = 0xFFFF3333;
    static constexpr std::uint32_t kAmberColour = 0xFFE6B719;
    static constexpr std::uint32_t kGreenColour = 0xFF01A101;
    static constexpr std::int32_t kBarWidth = 4;
    static constexpr std::int32_t kBarPitch = 5;
    static constexpr std::size_t kMinimumCapacity = 128;

    LatencyDisplay();
    ~LatencyDisplay() override;

    const GP::String& getClass() const override;
    // The bar's layout, then room for as many values as bars fit across the width.
    void layout() override;
    void paint(Tessel::PaintContext& context) override;

    // A reading in microseconds; the oldest drops out of a full ring.
    void addValue(std::int64_t value);
    void clear();
    // 1 to 4 enables the display at that level; anything else disables it at level 1. Needs a
    // parent, whose "background" attribute follows the level.
    void setLevel(std::uint32_t level);
    // These empty the ring.
    void setFullScale(std::int64_t value);
    void setThresholds(std::int64_t amber, std::int64_t red);

    std::int64_t getLevel() const { return level_; }
    std::int64_t getFullScale() const { return fullScale_; }
    const boost::circular_buffer<std::int64_t>& getValues() const { return values_; }

private:
    boost::circular_buffer<std::int64_t> values_{kMinimumCapacity};
    std::int64_t fullScale_ = 1;
    std::int64_t amberThreshold_ = 0;
    std::int64_t redThreshold_ = 0;
    std::int64_t level_ = 1;
};

}  // namespace QV::DRV::GUI
