/*
 * Keeps each channel in its own array of capacity 32-bit samples, with one read index and one
 * write index shared by all channels, so the ring holds at most capacity - 1 frames and read ==
 * write means empty. init and initMix size the arrays; copyFromOutput and appendFrom append at
 * write. mix first moves the pending frames to the front and then adds one client's frames at a
 * time into the wide sums. A mix of count clients calls mix with index 0 to count - 1 in order,
 * with the same n each time, and only the last call writes the new samples and advances write past
 * them.
 */
#include "AudioBuffer.h"

#include "Lib.h"

#include <algorithm>
#include <cstring>

namespace QV::DRV {
namespace {

// Clamps a mixed sum to the signed 24-bit range: two clients at 0x7FFFFF sum to 0xFFFFFE and come
// out as 0x7FFFFF.
LONG clampSample(LONGLONG v) {
    return v > AudioBuffer::kSampleMax ? AudioBuffer::kSampleMax : v < AudioBuffer::kSampleMin ? AudioBuffer::kSampleMin : LONG(v);
}

// What the device plays of a client's 32-bit word: its low 24 bits, as a signed value.
LONGLONG heardAlone(LONG v) { return LONGLONG(LONG(ULONG(v) << 8) >> 8); }

}  // namespace

// More than kMaxChannels channels or fewer than 3 frames are refused with nothing changed.
bool AudioBuffer::init(ULONG channelCount, ULONG frames) {
    if (channelCount > kMaxChannels || frames < 3) return false;
    read = write = 0;
    // The same shape keeps its arrays, samples and any sums and only empties the ring; any other
    // shape frees everything, sums included, and allocates afresh.
    if (channelCount == channels && frames == capacity) return true;
    release();
    capacity = frames;
    for (ULONG k = 0; k < channelCount; ++k) {
        channel[k] = static_cast<LONG*>(allocate(sizeof(LONG) * size_t(frames)));
        // A failed allocation frees everything made so far and leaves the ring empty, with no
        // channels.
        if (!channel[k]) {
            channels = k;
            release();
            return false;
        }
        std::memset(channel[k], 0, sizeof(LONG) * size_t(frames));
    }
    channels = channelCount;
    return true;
}

bool AudioBuffer::initMix(ULONG channelCount, ULONG frames) {
    if (!init(channelCount, frames)) return false;
    for (ULONG k = 0; k < channels; ++k) {
        // Sums kept by a same-shape init are reused; they need no zeroing because the first
        // client's mix call overwrites them.
        if (!sum[k]) sum[k] = static_cast<LONGLONG*>(allocate(sizeof(LONGLONG) * size_t(frames)));
        if (!sum[k]) {
            release();
            return false;
        }
    }
    return true;
}

void AudioBuffer::release() {
    for (ULONG k = 0; k < kMaxChannels; ++k) {
        DRV::release(channel[k]);
        DRV::release(sum[k]);
        channel[k] = nullptr;
        sum[k] = nullptr;
    }
    channels = capacity = read = write = 0;
}

// Also zeroes read; a w at or above capacity leaves write where it was.
void AudioBuffer::clear(ULONG w) {
    for (ULONG k = 0; k < channels; ++k) std::memset(channel[k], 0, sizeof(LONG) * size_t(capacity));
    read = 0;
    if (w < capacity) write = w;
}

bool AudioBuffer::copyFromOutput(const tSharedBufferMapping& sb, ULONG p) {
    const ULONG n = sb.bufferFrames;
    // A period of capacity frames or more could never fit, since the ring holds capacity - 1.
    if (n >= capacity) {
        report("QV::DRV::AudioBuffer::copyFromOutput: output buffer too large! (capacity: %d, needed: %d)\n",
               capacity - 1, n);
        return false;
    }
    if (write >= capacity) return false;
    // Whether or not the copy wraps, a period that does not fit whole would write over frames
    // not yet taken.
    const ULONG room = capacity - 1 - available();
    if (n > room) {
        report("QV::DRV::AudioBuffer::copyFromOutput: output buffer overrun! (capacity: %d, available: %d, needed: "
               "%d)\n",
               capacity - 1, room, n);
        return false;
    }
    const ULONG c = std::min(channels, sb.outputChannels);
    // Worked example: with capacity 8, write 6 and n 4, two frames go to slots 6 and 7 and two to
    // slots 0 and 1, and write ends at 2.
    const ULONG first = write + n > capacity ? capacity - write : n;
    const ULONG rest = n - first;
    const ULONG mask = sb.buffer->outputChannelMask;
    for (ULONG k = 0; k < c; ++k) {
        LONG* to = channel[k];
        // Channels that the client's mask leaves out get silence, so every channel still advances
        // by the same n.
        if (mask & (1u << k)) {
            const LONG* from = sb.outputBlock(p, k);
            std::memcpy(to + write, from, sizeof(LONG) * first);
            if (rest) std::memcpy(to, from + first, sizeof(LONG) * rest);
        } else {
            std::memset(to + write, 0, sizeof(LONG) * first);
            if (rest) std::memset(to, 0, sizeof(LONG) * rest);
        }
    }
    write = (write + n) % capacity;
    return true;
}

bool AudioBuffer::appendFrom(const AudioBuffer& src) {
    if (src.empty()) return true;
    if (full()) return false;
    // At most capacity - 1 frames, taken from the source's read end.
    const ULONG n = std::min(src.available(), capacity - 1);
    const ULONG c = std::min(channels, src.channels);
    const ULONG srcHead = std::min(n, src.capacity - src.read);
    for (ULONG k = 0; k < c; ++k) {
        // Copied in up to three runs: the source's wrap and this ring's wrap.
        for (ULONG done = 0; done < n;) {
            const ULONG from = (src.read + done) % src.capacity;
            const ULONG to = (write + done) % capacity;
            // Each run stops at the source's wrap, this ring's wrap or the last frame: with source
            // capacity 8, read 6 and 4 frames, and write 7 here, the runs are 1, 1 and 2 frames.
            const ULONG run = std::min({n - done, (done < srcHead ? srcHead : n) - done, capacity - to});
            std::memcpy(channel[k] + to, src.channel[k] + from, sizeof(LONG) * run);
            done += run;
        }
    }
    advanceWrite(n);
    return true;
}

void AudioBuffer::mix(AudioBuffer& src, ULONG n, ULONG index, ULONG count) {
    if (n >= capacity) {
        report("QV::DRV::AudioBuffer::mix: mix buffer too small! (capacity: %d, needed: %d)\n", capacity - 1, n);
        return;
    }
    const bool first = index == 0;
    const bool last = index + 1 == count;
    const bool underrun = src.available() < n;
    if (underrun)
        report("QV::DRV::AudioBuffer::mix: output buffer underrun! (needed: %d, available: %d)\n", n,
               src.available());
    if (first) {
        // Frames not yet taken move to the start so that the n new frames lie in one run; when
        // they and the new frames would not fit, the oldest of them give way rather than the
        // new frames running past the end of the arrays.
        ULONG pending = available();
        // Example: with capacity 8, 5 pending frames plus n 4 exceed 7, so the 2 oldest frames are
        // dropped and 3 remain.
        if (pending + n > capacity - 1) {
            advanceRead(pending + n - (capacity - 1));
            pending = capacity - 1 - n;
        }
        for (ULONG k = 0; k < channels; ++k) {
            // Wrapped pending frames are rotated so that the frame at read comes first and the
            // wrapped part follows it.
            if (read + pending <= capacity)
                std::memmove(channel[k], channel[k] + read, sizeof(LONG) * pending);
            else
                std::rotate(channel[k], channel[k] + read, channel[k] + capacity);
        }
        read = 0;
        write = pending;
    }
    // A single client, index 0 of count 1, is both first and last and needs no sums.
    if (!last && channels && !sum[0]) {
        report("QV::DRV::AudioBuffer::mix: no sums to mix into!\n");
        return;
    }
    // A late client adds silence: the other clients' frames still go out.
    const ULONG headCount = underrun ? n : src.read + n > src.capacity ? src.capacity - src.read : n;
    for (ULONG k = 0; k < channels; ++k) {
        LONG* to = channel[k] + write;
        LONGLONG* total = sum[k];
        const bool adds = !underrun && k < src.channels;
        const LONG* head = adds ? src.channel[k] + src.read : nullptr;
        const LONG* tail = adds ? src.channel[k] : nullptr;
        for (ULONG i = 0; i < n; ++i) {
            // head covers the headCount source frames before its wrap and tail the rest from slot
            // 0; as heard alone, 0x00FFFFFF counts as -1 and 0x01000000 as 0.
            const LONGLONG v = adds ? heardAlone(i < headCount ? head[i] : tail[i - headCount]) : 0;
            const LONGLONG s = first ? v : total[i] + v;
            if (last)
                to[i] = clampSample(s);
            else
                total[i] = s;
        }
    }
    // An underrun leaves the source's frames in place for the next period.
    if (!underrun) src.advanceRead(n);
    // Only the last client publishes: write moves past the n frames just clamped into place.
    if (last) advanceWrite(n);
}

}  // namespace QV::DRV
