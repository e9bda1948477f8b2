#pragma once
// The Zentrel's isochronous audio endpoints: the input stream it records (or loops back from its
// output) and the output stream it plays, in its packet formats, on the device's own clock.
#include "platform/kernel/UsbPort.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace usbsim {

class ZentrelAudio {
public:
    static constexpr std::uint8_t kAudioIn = 0x82;
    static constexpr std::uint8_t kAudioOut = 0x06;
    static constexpr std::uint32_t kSlots = 4;  // channel slots of a frame in both directions
    using Frame = std::array<std::int32_t, kSlots>;

    struct tFaults {
        int lostPackets = 0;          // next input packets that never arrive (no data, an error status)
        int corruptMarkers = 0;       // next input packets sent with the output's markers
        int failInputTransfers = 0;   // next input transfers that end with an error
        int failOutputTransfers = 0;  // next output transfers that end with an error
        int hangInputTransfers = 0;   // next input transfers that never end, cancelled or not
        std::uint32_t extraFrames = 0;  // frames sent beyond the clock's in every input packet
    };

    struct tStats {
        std::uint64_t inputFrames = 0;
        std::uint64_t outputFrames = 0;
        std::uint64_t markerMismatches = 0;  // output bytes in a marker row that do not match
        std::uint64_t lostPackets = 0;
        std::uint64_t loopbackMisses = 0;  // input frames whose looped-back frame had not arrived
        std::uint64_t starts = 0;
        std::uint64_t allInputTransfers = 0;  // over every start
        // Since the last start.
        std::uint64_t inputTransfers = 0;
        std::uint64_t outputTransfers = 0;
        std::uint32_t firstInputStart = 0;   // USB frame of the first input transfer
        std::uint32_t firstOutputStart = 0;  // and of the first output transfer
        std::uint64_t inputGaps = 0;         // input transfers not starting where the last one ended
        std::uint32_t longestOutputPacket = 0;
    };

    // Packet format 0, 2, 3 or 129 (the product uses 2).
    explicit ZentrelAudio(std::uint32_t format = 2) : format_(format) {}

    // The start and stop messages of the command protocol; the rate code as the start message
    // carries it. Each start begins both streams afresh.
    void start(std::uint8_t rateCode);
    void stop();
    bool streaming() const { return streaming_; }
    std::uint32_t sampleRate() const { return rate_; }
    std::uint32_t format() const { return format_; }

    // A transfer on one of the audio endpoints, once its last micro-frame has passed. Sets the
    // transfer's status to USBD_STATUS_PENDING for a transfer that never ends.
    void isochronous(platform::kernel::UsbTransfer& transfer);

    // The device's input: its two inputs in slots 0 and 1 (by default silence), or with loopback
    // its output as it plays it: output frame 0 plays `delayFrames` frames after the frame of
    // the input clock during which it arrived, and every input frame records the output frame
    // playing at its time (silence before the first).
    void setInputSignal(std::function<std::int32_t(std::uint32_t slot, std::uint64_t frame)> signal) {
        signal_ = std::move(signal);
    }
    void setLoopback(bool on, std::uint32_t delayFrames) {
        loopback_ = on;
        delay_ = delayFrames;
        delayMs_ = 0;
    }
    // Loopback with its delay in milliseconds, in frames of the rate each start runs at (rounded
    // to the nearest frame).
    void setLoopbackMilliseconds(std::uint32_t milliseconds) {
        loopback_ = true;
        delayMs_ = milliseconds;
        delay_ = framesOfMilliseconds();
    }
    // Keeps every output frame from now on.
    void captureOutput(bool on) { capture_ = on; }
    const std::vector<Frame>& capturedOutput() const { return captured_; }

    tFaults& faults() { return faults_; }
    const tStats& stats() const { return stats_; }
    // Frames per micro-frame m of the device clock at the current rate.
    std::uint32_t framesIn(std::uint64_t microframe) const;
    // Input frames between output frame 0's arrival and its playing (with loopback): the
    // frames of the input clock from its first frame to that arrival.
    bool outputArrival(std::uint64_t* inputFrame) const {
        *inputFrame = anchor_;
        return anchored_;
    }

private:
    std::uint32_t frameBytes() const { return format_ == 0 ? 3 * kSlots : 4 * kSlots; }
    void record(platform::kernel::UsbTransfer& transfer);
    void play(platform::kernel::UsbTransfer& transfer);
    Frame inputFrame(std::uint64_t n);
    void writeInput(std::uint8_t* out, std::uint32_t frames, bool wrongMarkers);
    void readOutput(const std::uint8_t* bytes, std::uint32_t length);
    void frameDone(Frame frame);

    std::uint32_t format_;
    bool streaming_ = false;
    std::uint32_t rate_ = 48000;
    std::function<std::int32_t(std::uint32_t, std::uint64_t)> signal_;
    bool loopback_ = false;
    std::uint32_t delay_ = 0;
    std::uint32_t delayMs_ = 0;  // when set, delay_ follows the rate
    std::uint32_t framesOfMilliseconds() const {
        return static_cast<std::uint32_t>((std::uint64_t(rate_) * delayMs_ + 500) / 1000);
    }
    bool capture_ = false;
    std::vector<Frame> captured_;
    tFaults faults_;
    tStats stats_;

    // Input: the byte of the frame stream to send next (formats 0 and 2 begin inside frame 0).
    std::uint64_t inByte_ = 0;
    std::uint64_t cachedFrame_ = ~0ull;
    Frame cached_{};
    // Output: the position in the frame being received and the frame so far.
    std::uint32_t outPos_ = 0;
    Frame outFrame_{};
    std::deque<Frame> played_;  // kept for loopback, from index playedBase_
    std::uint64_t playedBase_ = 0;
    // The input clock's micro-frame of the first input frame, and the input frame during which
    // output frame 0 arrived (unknown until it does).
    std::uint64_t firstMicroframe_ = 0;
    std::uint32_t nextInputStart_ = 0;
    bool clockStarted_ = false;
    std::uint64_t anchor_ = 0;
    bool anchored_ = false;
};

}  // namespace usbsim
