#pragma once
// The multi-channel ring of 24-bit samples (in 32-bit integers) that the engine's codecs, its
// clients and its mix read and write. It holds at most capacity - 1 frames.
#include "SharedAudioBuffer.h"

namespace QV::DRV {

class AudioBuffer {
public:
    static constexpr ULONG kMaxChannels = 16;
    static constexpr LONG kSampleMax = 0x7FFFFF;
    static constexpr LONG kSampleMin = -0x800000;

    AudioBuffer() = default;
    ~AudioBuffer() { release(); }
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    bool init(ULONG channelCount, ULONG frames);
    // init, and the wide sums the mix of several clients adds up in.
    bool initMix(ULONG channelCount, ULONG frames);
    // Silence everywhere; read = 0 and, below the capacity, write = w: w frames ready to take.
    void clear(ULONG w);
    void release();
    // Appends output period p of a client's shared buffer; false, with nothing copied, when it
    // does not fit whole.
    bool copyFromOutput(const tSharedBufferMapping& sb, ULONG p);
    // Appends every frame src holds (src keeps them), wrapping over frames not yet taken as a
    // decoder does; false, with nothing copied, when there are frames and this ring is full.
    bool appendFrom(const AudioBuffer& src);
    // Adds the next n frames of src, each sample as the device would play it alone (its low 24
    // bits, signed), to the sum of the clients before it (index 0 starts the sum); the last of
    // count clamps the sum to 24 bits and publishes it. Sums of more than one client need
    // initMix.
    void mix(AudioBuffer& src, ULONG n, ULONG index, ULONG count);

    ULONG available() const { return (write + capacity - read) % capacity; }
    bool full() const { return (write + 1) % capacity == read; }
    bool empty() const { return read == write; }
    void advanceRead(ULONG n) { read = (read + n) % capacity; }
    void advanceWrite(ULONG n) { write = (write + n) % capacity; }

    ULONG channels = 0;
    ULONG capacity = 0;
    ULONG read = 0;
    ULONG write = 0;
    LONG* channel[kMaxChannels] = {};
    // The mix's running sums, 64 bits wide so that no number of clients wraps them.
    LONGLONG* sum[kMaxChannels] = {};
};

}  // namespace QV::DRV
