#include "USBAudioFormat.h"

#include "Lib.h"

#include <cstring>

namespace QV::DRV {
namespace {

// Formats 0 and 2 lay a frame out in two halves (even channels, then odd channels) of rows of
// h = C / 2 bytes: high, middle and low bytes, and in format 2 the marker bytes. A position in
// the frame runs on from packet to packet within one request.
//
// The place of a byte is followed from byte to byte: the codecs run for every byte of the
// stream, where dividing for each byte's place costs more than the byte's own work.
class RowCursor {
public:
    // At byte p of a frame of rows rows of h bytes in each half.
    RowCursor(ULONG h, ULONG rows, ULONG p) : h_(h), rows_(rows), col_(p % h), row_(p / h % rows), half_(p / h / rows) {}
    ULONG channel() const { return 2 * col_ + half_; }
    ULONG row() const { return row_; }
    // Moves on one byte; true when that ends the frame.
    bool next() {
        if (++col_ < h_) return false;
        col_ = 0;
        if (++row_ < rows_) return false;
        row_ = 0;
        if (++half_ < 2) return false;
        half_ = 0;
        return true;
    }

private:
    ULONG h_, rows_, col_, row_, half_;
};

// The samples of one frame of a ring: a copy of its channel pointers, which the bytes of a packet
// cannot alias.
class RingSamples {
public:
    RingSamples(const AudioBuffer& ring, ULONG index) : channels_(ring.channels), index_(index) {
        for (ULONG c = 0; c < channels_; ++c) channel_[c] = ring.channel[c];
    }
    // Channel c's sample of the frame; null for a channel the ring does not hold.
    LONG* at(ULONG c) const { return c < channels_ ? channel_[c] + index_ : nullptr; }
    // Its value; silence for a channel the ring does not hold.
    LONG valueAt(ULONG c) const { return c < channels_ ? channel_[c][index_] : 0; }
    ULONG index() const { return index_; }
    void moveTo(ULONG index) { index_ = index; }

private:
    ULONG channels_;
    ULONG index_;
    LONG* channel_[AudioBuffer::kMaxChannels] = {};
};

enum eRow { eHigh = 0, eMiddle = 1, eLow = 2, eMarker = 3 };

bool evenChannels(ULONG channels) { return channels >= 2 && channels % 2 == 0; }

// The bytes of a packet that lie inside the slot's data, or 0 for a packet that would not.
ULONG packetBytes(const tIsocRequest& slot, ULONG offset, ULONG length) {
    if (offset > slot.bytes || length > slot.bytes - offset) return 0;
    return length;
}

LONG signExtendedHigh(UCHAR b) { return LONG(static_cast<signed char>(b)) * 65536; }

bool decodeRows(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring, ULONG rows, ULONG start,
                const char* name) {
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    if (urb.TransferBufferLength == 0) return true;
    if (ring.full()) {
        report("QV::DRV::USBAudioFormat::%s: sample buffer overrun! (frame %d)\n", name, urb.StartFrame);
        return false;
    }
    if (!evenChannels(channels)) return false;
    RowCursor at(channels / 2, rows, start * (channels / 2));
    // The ring's fields stay in locals through the loop: the packets' bytes may alias them, which
    // would otherwise have every byte read them again.
    RingSamples ringSamples(ring, ring.write);
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
        if (!USBD_SUCCESS(packet.Status)) continue;
        const UCHAR* bytes = slot.data + packet.Offset;
        const ULONG n = packetBytes(slot, packet.Offset, packet.Length);
        for (ULONG b = 0; b < n; ++b) {
            const ULONG c = at.channel();
            const UCHAR byte = bytes[b];
            const ULONG row = at.row();
            if (row == eMarker) {
                if (byte != (c ^ 1)) return false;
            } else if (LONG* sample = ringSamples.at(c)) {
                if (row == eHigh)
                    *sample = signExtendedHigh(byte);
                else if (row == eMiddle)
                    *sample |= LONG(byte) << 8;
                else
                    *sample |= byte;
            }
            if (at.next()) {
                ring.advanceWrite(1);
                ringSamples.moveTo(ring.write);
            }
        }
    }
    return true;
}

// Formats 3 and 129: four bytes per sample, channel after channel, every packet from channel 0.
template <class Sample>
bool decodeSlots(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring, const char* name, Sample sampleOf) {
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    if (urb.TransferBufferLength == 0) return true;
    if (ring.full()) {
        report("QV::DRV::USBAudioFormat::%s: sample buffer overrun! (frame %d)\n", name, urb.StartFrame);
        return false;
    }
    if (channels == 0) return false;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
        if (!USBD_SUCCESS(packet.Status)) continue;
        const UCHAR* bytes = slot.data + packet.Offset;
        const ULONG n = packetBytes(slot, packet.Offset, packet.Length);
        ULONG c = 0;
        for (ULONG b = 0; b + 4 <= n; b += 4) {
            LONG sample;
            if (!sampleOf(bytes + b, c, &sample)) return false;
            if (c < ring.channels) ring.channel[c][ring.write] = sample;
            if (++c == channels) {
                c = 0;
                ring.advanceWrite(1);
            }
        }
    }
    return true;
}

// The bytes the encoders write: the request's packets lie back to back from the start of its data.
ULONG requestBytes(const tIsocRequest& slot) {
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    ULONGLONG total = 0;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i) total += urb.IsoPacket[i].Length;
    return total > slot.bytes ? slot.bytes : ULONG(total);
}

LONG sampleAt(const AudioBuffer& ring, ULONG c) { return c < ring.channels ? ring.channel[c][ring.read] : 0; }

bool encodeRows(ULONG channels, tIsocRequest& slot, AudioBuffer& ring, ULONG rows, ULONG start, const char* name) {
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    if (urb.TransferBufferLength == 0) return true;
    auto underrun = [&] {
        report("QV::DRV::USBAudioFormat::%s: output buffer underrun! (frame %d)\n", name, urb.StartFrame);
        return false;
    };
    if (ring.empty()) return underrun();
    if (!evenChannels(channels)) return false;
    RowCursor at(channels / 2, rows, start * (channels / 2));
    const ULONG n = requestBytes(slot);
    UCHAR* out = slot.data;
    // As in decodeRows: the ring's fields in locals, as the bytes written may alias them.
    RingSamples ringSamples(ring, ring.read);
    const ULONG write = ring.write;
    for (ULONG b = 0; b < n; ++b) {
        const ULONG c = at.channel();
        switch (at.row()) {
        case eHigh:
            if (ringSamples.index() == write) return underrun();
            out[b] = UCHAR(ringSamples.valueAt(c) >> 16);
            break;
        case eMiddle: out[b] = UCHAR(ringSamples.valueAt(c) >> 8); break;
        case eLow: out[b] = UCHAR(ringSamples.valueAt(c)); break;
        default: out[b] = UCHAR(c); break;
        }
        if (at.next()) {
            ring.advanceRead(1);
            ringSamples.moveTo(ring.read);
        }
    }
    return true;
}

template <class Bytes>
bool encodeSlots(ULONG channels, tIsocRequest& slot, AudioBuffer& ring, const char* name, Bytes bytesOf) {
    const _URB_ISOCH_TRANSFER& urb = slot.urb();
    if (urb.TransferBufferLength == 0) return true;
    if (channels == 0) return false;
    UCHAR* out = slot.data;
    ULONG at = 0;
    for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
        const ULONG n = packetBytes(slot, at, urb.IsoPacket[i].Length);
        ULONG c = 0;
        for (ULONG b = 0; b + 4 <= n; b += 4) {
            if (ring.empty()) {
                report("QV::DRV::USBAudioFormat::%s: output buffer underrun! (frame %d)\n", name, urb.StartFrame);
                return false;
            }
            bytesOf(sampleAt(ring, c), c, out + at + b);
            if (++c == channels) {
                c = 0;
                ring.advanceRead(1);
            }
        }
        at += n;
    }
    return true;
}

}  // namespace

bool USBAudioFormat::decodeMovra0(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring) {
    return decodeRows(channels, slot, ring, 3, 2, "decodeMovra0");
}

bool USBAudioFormat::decodeMovra2(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring) {
    return decodeRows(channels, slot, ring, 4, 3, "decodeMovra2");
}

bool USBAudioFormat::decodeMovra3(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring) {
    return decodeSlots(channels, slot, ring, "decodeMovra3", [](const UCHAR* b, ULONG c, LONG* sample) {
        *sample = signExtendedHigh(b[0]) | LONG(b[1]) << 8 | b[2];
        return b[3] == c;
    });
}

bool USBAudioFormat::decodePCM24(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring) {
    return decodeSlots(channels, slot, ring, "decodePCM24", [](const UCHAR* b, ULONG, LONG* sample) {
        *sample = LONG(b[1]) | LONG(b[2]) << 8 | signExtendedHigh(b[3]);
        return true;
    });
}

bool USBAudioFormat::encodeMovra0(ULONG channels, tIsocRequest& slot, AudioBuffer& ring) {
    return encodeRows(channels, slot, ring, 3, 4, "encodeMovra0");
}

bool USBAudioFormat::encodeMovra2(ULONG channels, tIsocRequest& slot, AudioBuffer& ring) {
    return encodeRows(channels, slot, ring, 4, 5, "encodeMovra2");
}

bool USBAudioFormat::encodeMovra3(ULONG channels, tIsocRequest& slot, AudioBuffer& ring) {
    return encodeSlots(channels, slot, ring, "encodeMovra3", [](LONG s, ULONG c, UCHAR* out) {
        out[0] = UCHAR(s >> 16);
        out[1] = UCHAR(s >> 8);
        out[2] = UCHAR(s);
        out[3] = UCHAR(c);
    });
}

bool USBAudioFormat::encodePCM24(ULONG channels, tIsocRequest& slot, AudioBuffer& ring) {
    return encodeSlots(channels, slot, ring, "encodePCM24", [](LONG s, ULONG, UCHAR* out) {
        out[0] = 0;
        out[1] = UCHAR(s);
        out[2] = UCHAR(s >> 8);
        out[3] = UCHAR(s >> 16);
    });
}

void USBAudioFormat::writeSilence(ULONG format, ULONG channels, tIsocRequest& slot) {
    _URB_ISOCH_TRANSFER& urb = slot.urb();
    const ULONG h = channels / 2;
    switch (format) {
    case Movra0:
    case PCM24:
        urb.TransferBufferLength = 0;
        return;
    case Movra2:
        std::memset(slot.data, 0, slot.bytes);
        if (h == 0) return;
        for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
            const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
            const ULONG n = packetBytes(slot, packet.Offset, packet.Length);
            UCHAR* bytes = slot.data + packet.Offset;
            // The marker rows of a stream that starts in the middle row of half 1.
            for (ULONG at = 2 * h, half = 1; at < n; at += 3 * h, half ^= 1)
                for (ULONG j = 0; j < h && at < n; ++j, ++at) bytes[at] = UCHAR(2 * j + half);
        }
        return;
    case Movra3:
        std::memset(slot.data, 0, slot.bytes);
        if (h == 0) return;
        for (ULONG i = 0; i < urb.NumberOfPackets; ++i) {
            const USBD_ISO_PACKET_DESCRIPTOR& packet = urb.IsoPacket[i];
            const ULONG n = packetBytes(slot, packet.Offset, packet.Length);
            UCHAR* bytes = slot.data + packet.Offset;
            ULONG d = 0;
            for (ULONG at = 0; at + 8 <= n; at += 8) {
                bytes[at + 3] = UCHAR(2 * d);
                bytes[at + 7] = UCHAR(2 * d + 1);
                d = (d + 1) % h;
            }
        }
        return;
    default:
        return;
    }
}

bool USBAudioFormat::decode(ULONG format, ULONG channels, const tIsocRequest& slot, AudioBuffer& ring) {
    switch (format) {
    case Movra0: return decodeMovra0(channels, slot, ring);
    case Movra2: return decodeMovra2(channels, slot, ring);
    case Movra3: return decodeMovra3(channels, slot, ring);
    case PCM24: return decodePCM24(channels, slot, ring);
    default: return false;
    }
}

bool USBAudioFormat::encode(ULONG format, ULONG channels, tIsocRequest& slot, AudioBuffer& ring) {
    switch (format) {
    case Movra0: return encodeMovra0(channels, slot, ring);
    case Movra2: return encodeMovra2(channels, slot, ring);
    case Movra3: return encodeMovra3(channels, slot, ring);
    case PCM24: return encodePCM24(channels, slot, ring);
    default: return false;
    }
}

}  // namespace QV::DRV
