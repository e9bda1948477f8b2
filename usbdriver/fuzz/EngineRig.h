#pragma once
// The driver loaded once per fuzzing process into the stepped kernel with one simulated Zentrel:
// inputs act on it through handles and user clients as programs do. When an input made the
// device leave, the next input finds it attached again.
#include "../tests/EngineFixture.h"

#include "SimulatedZentrels.h"
#include "platform/FreshRoot.h"

#include <memory>

class EngineRig {
public:
    static EngineRig& instance() {
        if (!current()) current() = new EngineRig;  // lives until the process ends, or shutdown()
        return *current();
    }
    // For a replay that ends cleanly: the device leaves, the driver unloads, the root goes.
    static void shutdown() {
        delete current();
        current() = nullptr;
    }

    // A new handle on the device's interface, the device attached again first when it left.
    std::shared_ptr<platform::DeviceConnection> open() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (auto c = zt1usbtest::SimulatedZentrels::open()) return c;
            reattach();
        }
        return nullptr;
    }
    EngineDevice* engine() {
        WDFDEVICE device = zentrels.device(zentrel);
        return device ? dynamic_cast<EngineDevice*>(QV::DRV::getDevicePtr(device)->device) : nullptr;
    }
    static void advanceMs(int ms) { platform::Clock::advance(ms * platform::kTicksPerMillisecond); }

private:
    static EngineRig*& current() {
        static EngineRig* rig = nullptr;
        return rig;
    }
    EngineRig() { reattach(); }
    void reattach() {
        if (zentrel) zentrels.unplug(zentrel);
        zentrel = zentrels.plug();
        platform::Clock::advance(0);
    }

    platform::FreshRoot root;
    zt1usbtest::SimulatedZentrels zentrels{EngineDriverEntry, zt1usbtest::eClock::SteppedWhileLoaded};
    int zentrel = 0;
};
