/*
 * Produces and consumes the PCM audio carried by the device's isochronous endpoints. record fills
 * IN packets with a number of sample frames fixed by the rate and the microframe number, and
 * writeInput lays out each frame in one of four byte formats. play and readOutput rebuild frames
 * from OUT packets, carry partial frames across packets, and keep them for loopback and capture.
 * In loopback, inputFrame repeats the played frames, offset by an anchor that play sets from the
 * first output packet after record has started the clock. start resets the stream positions and
 * per-stream statistics, and fault counters can hang, fail, drop or corrupt transfers.
 */
#include "usbsim/ZentrelAudio.h"

#include <algorithm>

using platform::kernel::UsbTransfer;

namespace usbsim {
namespace {

// A code outside 0 to 4 falls back to index 1 in start.
constexpr std::uint32_t kRates[] = {44100, 48000, 96000, 192000, 88200};  // by rate code
constexpr std::uint32_t kH = ZentrelAudio::kSlots / 2;

// Formats 0 and 2: where in a frame a byte lies. Half 0 holds the even slots, half 1 the odd
// ones; each half is rows of h bytes (high, middle, low, and in format 2 the marker).
struct tPlace {
    std::uint32_t slot;
    std::uint32_t row;
};
// The place of every byte of a frame of that many rows, worked out once for a packet rather
// than for each of its bytes.
using tPlaces = std::array<tPlace, 2 * 4 * kH>;
tPlaces placesOf(std::uint32_t rows) {
    tPlaces places{};
    for (std::uint32_t p = 0; p < 2 * rows * kH; ++p) {
        const std::uint32_t half = p / (rows * kH);
        // For example, with 3 rows, place 4h + 1 is in half 1 and gives slot 2 * 1 + 1 = 3, row (h
        // + 1) / h = 1, the middle byte of slot 3 (when h > 1).
        places[p] = {2 * (p % kH) + half, (p % (rows * kH)) / kH};
    }
    return places;
}

std::uint8_t byteOf(std::int32_t sample, std::uint32_t row) {
    // Takes bits 16 to 23 for row 0, 8 to 15 for row 1 and 0 to 7 for row 2 of a 24-bit sample.
    return static_cast<std::uint8_t>(sample >> (8 * (2 - row)));
}

}  // namespace

void ZentrelAudio::start(std::uint8_t rateCode) {
    rate_ = kRates[rateCode < 5 ? rateCode : 1];
    if (delayMs_) delay_ = framesOfMilliseconds();
    streaming_ = true;
    ++stats_.starts;
    const std::uint32_t h = kH;
    // Input and output streams do not begin at a frame start in formats 0 and 2. Input begins at
    // place 2h, the low bytes of the even slots, in format 0 and at 3h, the even markers, in
    // format 2. Output begins at the middle row of the odd slots.
    inByte_ = format_ == 0 ? 2 * h : format_ == 2 ? 3 * h : 0;
    outPos_ = format_ == 0 ? 4 * h : format_ == 2 ? 5 * h : 0;
    outFrame_ = {};
    // Marks the one-frame cache as empty.
    cachedFrame_ = ~0ull;
    played_.clear();
    playedBase_ = 0;
    clockStarted_ = anchored_ = false;
    // allInputTransfers and the loss, miss and mismatch counts are not reset here, so they add up
    // across starts.
    stats_.inputFrames = stats_.outputFrames = 0;
    stats_.inputTransfers = stats_.outputTransfers = stats_.inputGaps = 0;
    stats_.firstInputStart = stats_.firstOutputStart = stats_.longestOutputPacket = 0;
}

// Positions and buffers are left as they are until the next start.
void ZentrelAudio::stop() { streaming_ = false; }

std::uint32_t ZentrelAudio::framesIn(std::uint64_t m) const {
    // The difference of floors spreads the rate exactly over 8000 microframes a second. At 44100,
    // microframe 0 gets 5 frames and microframe 1 gets 11 - 5 = 6.
    return static_cast<std::uint32_t>((m + 1) * rate_ / 8000 - m * rate_ / 8000);
}

void ZentrelAudio::isochronous(UsbTransfer& t) {
    const bool in = t.isIn();
    if (in && faults_.hangInputTransfers > 0) {
        --faults_.hangInputTransfers;
        // The transfer is left pending and never completed.
        t.status = USBD_STATUS_PENDING;
        return;
    }
    int& failures = in ? faults_.failInputTransfers : faults_.failOutputTransfers;
    if (failures > 0) {
        --failures;
        for (auto& p : t.packets) {
            if (in) p.length = 0;
            p.status = USBD_STATUS_DEV_NOT_RESPONDING;
        }
        t.actualLength = 0;
        t.status = USBD_STATUS_DEV_NOT_RESPONDING;
        return;
    }
    // The USB frames the transfer spans, at 8 microframes each; the next input transfer is
    // expected to start right after them, or a gap is counted.
    const std::uint32_t frames = static_cast<std::uint32_t>((t.packets.size() + 7) / 8);
    if (in) {
        if (streaming_) {
            if (stats_.inputTransfers == 0)
                stats_.firstInputStart = t.startFrame;
            else if (t.startFrame != nextInputStart_)
                ++stats_.inputGaps;
            nextInputStart_ = t.startFrame + frames;
            ++stats_.inputTransfers;
            ++stats_.allInputTransfers;
        }
        record(t);
    } else {
        if (streaming_) {
            if (stats_.outputTransfers == 0) stats_.firstOutputStart = t.startFrame;
            ++stats_.outputTransfers;
            for (const auto& p : t.packets) stats_.longestOutputPacket = std::max(stats_.longestOutputPacket, p.length);
        }
        play(t);
    }
}

// ---- input

ZentrelAudio::Frame ZentrelAudio::inputFrame(std::uint64_t n) {
    // Caching the frame keeps its values the same when one frame is split across two packets.
    if (n == cachedFrame_) return cached_;
    Frame f{};
    if (loopback_) {
        // Input frame n repeats output frame n - anchor - delay. Earlier frames are silent without
        // counting as a miss.
        if (anchored_ && n >= anchor_ + delay_) {
            const std::uint64_t source = n - anchor_ - delay_;
            while (!played_.empty() && playedBase_ < source) {
                played_.pop_front();
                ++playedBase_;
            }
            // Frames already discarded or not yet played count as a miss and stay silent, and the
            // cache keeps them silent.
            if (source >= playedBase_ && source - playedBase_ < played_.size())
                f = played_[source - playedBase_];
            else
                ++stats_.loopbackMisses;
        }
    } else if (signal_) {
        f[0] = signal_(0, n);
        f[1] = signal_(1, n);
    }
    cachedFrame_ = n;
    cached_ = f;
    return f;
}

void ZentrelAudio::writeInput(std::uint8_t* out, std::uint32_t frames, bool wrongMarkers) {
    const std::uint32_t fb = frameBytes();
    if (format_ == 0 || format_ == 2) {
        const tPlaces places = placesOf(format_ == 0 ? 3 : 4);
        std::uint64_t n = inByte_ / fb;
        std::uint32_t p = static_cast<std::uint32_t>(inByte_ % fb);
        inByte_ += std::uint64_t(frames) * fb;
        // A frame is asked for at its first sample byte, not before: with loopback, the output
        // it repeats may arrive only then.
        Frame frame{};
        bool asked = false;
        for (std::uint32_t b = 0; b < frames * fb; ++b) {
            const tPlace at = places[p];
            if (at.row == 3) {
                // The marker comes from the slot number, and wrongMarkers swaps which of slot and
                // slot ^ 1 is written.
                out[b] = static_cast<std::uint8_t>(wrongMarkers ? at.slot : at.slot ^ 1);
            } else {
                if (!asked) frame = inputFrame(n);
                asked = true;
                out[b] = byteOf(frame[at.slot], at.row);
            }
            if (++p == fb) {
                p = 0;
                ++n;
                asked = false;
            }
        }
        return;
    }
    // Other formats use 4 bytes per slot. Format 3 writes high, middle, low and then a marker; the
    // rest write a zero byte followed by low, middle and high.
    for (std::uint32_t f = 0; f < frames; ++f, inByte_ += fb) {
        const Frame frame = inputFrame(inByte_ / fb);
        for (std::uint32_t c = 0; c < kSlots; ++c, out += 4) {
            const std::int32_t s = frame[c];
            if (format_ == 3) {
                out[0] = byteOf(s, 0);
                out[1] = byteOf(s, 1);
                out[2] = byteOf(s, 2);
                out[3] = static_cast<std::uint8_t>(wrongMarkers ? c ^ 1 : c);
            } else {
                out[0] = 0;
                out[1] = byteOf(s, 2);
                out[2] = byteOf(s, 1);
                out[3] = byteOf(s, 0);
            }
        }
    }
}

void ZentrelAudio::record(UsbTransfer& t) {
    if (streaming_ && !clockStarted_) {
        clockStarted_ = true;
        // The input clock starts at the first transfer seen while streaming, and play measures its
        // anchor from this point.
        firstMicroframe_ = std::uint64_t(t.startFrame) * 8;
    }
    std::uint32_t total = 0;
    const std::uint32_t fb = frameBytes();
    for (std::size_t i = 0; i < t.packets.size(); ++i) {
        auto& p = t.packets[i];
        // The length offered by the host caps the frames written, so a packet never overflows its
        // space in the buffer.
        const std::uint32_t reserved = p.length;
        p.length = 0;
        p.status = USBD_STATUS_SUCCESS;
        // When not streaming, packets succeed and stay empty.
        if (!streaming_) continue;
        const std::uint64_t microframe = std::uint64_t(t.startFrame) * 8 + i;
        std::uint32_t frames = framesIn(microframe) + faults_.extraFrames;
        frames = std::min(frames, reserved / fb);
        if (faults_.lostPackets > 0) {
            // The frames are gone with the packet: the stream goes on after them.
            --faults_.lostPackets;
            ++stats_.lostPackets;
            // The position moves past the dropped frames, so the next packet continues as if they
            // had been sent.
            inByte_ += std::uint64_t(frames) * fb;
            p.status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
            continue;
        }
        const bool wrong = faults_.corruptMarkers > 0;
        if (wrong) --faults_.corruptMarkers;
        writeInput(t.buffer + p.offset, frames, wrong);
        p.length = frames * fb;
        total += p.length;
        stats_.inputFrames += frames;
    }
    t.actualLength = total;
}

// ---- output

void ZentrelAudio::frameDone(Frame frame) {
    ++stats_.outputFrames;
    if (loopback_) played_.push_back(frame);
    if (capture_) captured_.push_back(frame);
}

void ZentrelAudio::readOutput(const std::uint8_t* bytes, std::uint32_t length) {
    const std::uint32_t fb = frameBytes();
    // The frame so far, the place in it and the count stay in locals through the loop: the bytes
    // may alias any member, which would otherwise be read and written again for every byte.
    Frame frame = outFrame_;
    std::uint64_t mismatches = 0;
    if (format_ == 0 || format_ == 2) {
        const tPlaces places = placesOf(format_ == 0 ? 3 : 4);
        std::uint32_t pos = outPos_;
        for (std::uint32_t b = 0; b < length; ++b) {
            const tPlace at = places[pos];
            std::int32_t& s = frame[at.slot];
            switch (at.row) {
            // Row 0 comes before rows 1 and 2 of the same slot, so it sets the sign-extended high
            // byte and the others OR in theirs: 0xFF, 0x12, 0x34 gives -65536 | 0x1234 = -60876.
            case 0: s = std::int32_t(static_cast<std::int8_t>(bytes[b])) * 65536; break;
            case 1: s |= std::int32_t(bytes[b]) << 8; break;
            case 2: s |= bytes[b]; break;
            // Each marker byte that differs from the slot number counts as one mismatch.
            default: mismatches += bytes[b] != at.slot; break;
            }
            if (++pos == fb) {
                pos = 0;
                frameDone(frame);
                frame = {};
            }
        }
        // A partial frame and its place carry over to the next packet through outFrame_ and
        // outPos_.
        outPos_ = pos;
    } else {
        // Only whole frames are read; leftover bytes at the end of the packet are dropped.
        for (std::uint32_t b = 0; b + fb <= length; b += fb) {
            for (std::uint32_t c = 0; c < kSlots; ++c) {
                const std::uint8_t* s = bytes + b + 4 * c;
                if (format_ == 3) {
                    frame[c] = std::int32_t(static_cast<std::int8_t>(s[0])) * 65536 | s[1] << 8 | s[2];
                    mismatches += s[3] != c;
                } else {
                    frame[c] = s[1] | s[2] << 8 | std::int32_t(static_cast<std::int8_t>(s[3])) * 65536;
                }
            }
            frameDone(frame);
            frame = {};
        }
    }
    outFrame_ = frame;
    stats_.markerMismatches += mismatches;
}

void ZentrelAudio::play(UsbTransfer& t) {
    for (std::size_t i = 0; i < t.packets.size(); ++i) {
        auto& p = t.packets[i];
        p.status = USBD_STATUS_SUCCESS;
        if (streaming_ && p.length && !anchored_ && clockStarted_) {
            const std::uint64_t m = std::uint64_t(t.startFrame) * 8 + i;
            // The anchor is how many frames input had produced by output microframe m. At 48000,
            // with input starting at microframe 800 and output at 816, it is 4896 - 4800 = 96.
            anchor_ = m * rate_ / 8000 - firstMicroframe_ * rate_ / 8000;
            anchored_ = true;
        }
        // Packets that reach past the buffer are not read, yet like every packet they report
        // success, and the whole length is reported as transferred.
        if (streaming_ && p.length && p.offset + std::uint64_t(p.length) <= t.length) readOutput(t.buffer + p.offset, p.length);
    }
    t.actualLength = t.length;
}

}  // namespace usbsim
