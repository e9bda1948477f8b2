#pragma once
// The driver for the screens' tests: zt1usb loaded into this process's kernel stand-in on the
// stepped clock, simulated Zentrels plugged in and out by number, the device's fault switches,
// and audio clients of processes of their own. No kernel type crosses this header.
#include "platform/DeviceTransport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cpltest {

class ZentrelSide {
public:
    virtual ~ZentrelSide() = default;

    // Null, with the failure recorded, when the driver did not load.
    static std::unique_ptr<ZentrelSide> load();

    // The driver's transport, registered in the process's list by load().
    virtual platform::DeviceTransport& transport() = 0;

    // Plugs a Zentrel in (firmware release 0x18, serial ZT1-00042 for the first) and lets Plug
    // and Play start it; returns its number.
    virtual int plug() = 0;
    // The same with the firmware release and serial number (at most 30 characters) given.
    virtual int plug(std::uint16_t release, const std::u16string& serial) = 0;
    virtual void unplug(int zentrel) = 0;

    // The next input packets of the device never arrive; the driver counts one input error per
    // transfer that lost any (a transfer carries 8 packets at a 1 ms USB buffer).
    virtual void loseInputPackets(int zentrel, int count) = 0;

    // A client of a process of its own registers and maps a buffer for the current settings,
    // which starts streaming, and then never answers a period: every period is an underrun.
    // False when the driver refused it.
    virtual bool startSilentClient() = 0;
    // A client that answers every period in time: streaming without underruns.
    virtual bool startAnsweringClient() = 0;
    // The clients go away (their processes end).
    virtual void stopClients() = 0;

    // Every kernel timer runs this much late from now on (0: on time): the latency the driver's
    // test measures.
    virtual void delayTimers(int milliseconds) = 0;

    // Another program sets the sample rate: the driver starts its counters over.
    virtual bool setSampleRateElsewhere(std::uint32_t rate) = 0;

    // What the driver counts now and its state (the status record's words).
    struct tCounters {
        std::uint32_t inputUSBErrors = 0;
        std::uint32_t outputUSBErrors = 0;
        std::uint32_t dataErrors = 0;
        std::uint32_t bufferUnderruns = 0;
        std::uint32_t state = 0;
    };
    virtual tCounters counters() = 0;
};

}  // namespace cpltest
