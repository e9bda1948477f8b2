#pragma once
// A device of the maker's own driver: its open reads the device's features; its read loop hands
// the device's events to callbacks.
#include "QV/Halbus2/USBDevice.h"

#include <cstdint>
#include <functional>
#include <string>

namespace QV::Halbus2 {

class FX2Device : public USBDevice {
public:
    class OSImpl;

    // What the device-features command's reply says; the source bytes of the reply are noted.
    struct tFeatures {
        std::uint16_t version = 0;  // byte 3
        std::string name;           // set by nothing
        std::uint8_t b4 = 0;
        std::uint8_t fixed5 = 5;
        std::uint8_t b5 = 0;
        std::uint8_t fixed2 = 2;
        std::uint8_t b6 = 0;
        std::uint8_t b7 = 0;
        std::uint8_t fixed0 = 0;
        std::uint8_t b9 = 0;
        std::uint8_t b8 = 0;
        std::uint8_t b11 = 0;
        std::uint8_t b10 = 0;
        std::uint8_t b13 = 0;
        std::uint8_t b12 = 0;
    };

    // Data of an event after its code byte, its length and its time stamp in nanoseconds.
    using EventCallback = std::function<void(const std::uint8_t* data, std::size_t length, std::uint64_t ns)>;
    using MidiCallback =
        std::function<void(int port, const std::uint8_t* data, std::size_t length, std::uint64_t ns, bool)>;

    FX2Device();
    ~FX2Device() override;

    const tFeatures& features() const { return features_; }

    tFeatures features_;
    EventCallback onEvent3;
    EventCallback onEvent4;
    EventCallback onEvent2;
    EventCallback onEventE0;  // only events of exactly 69 bytes with their code byte
    MidiCallback onMidi;      // codes 6 (port 1) and 7 (port 2)
    EventCallback unused;
};

}  // namespace QV::Halbus2
