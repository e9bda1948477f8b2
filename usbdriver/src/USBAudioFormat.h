#pragma once
// The device's isochronous packet formats: between the bytes of a request and the samples of a
// ring. Formats 0, 2 and 3 are the maker's own, 129 is 24-bit PCM in 32-bit slots.
#include "AudioBuffer.h"
#include "IsocUSBRequestQueue.h"

namespace QV::DRV {

class USBAudioFormat {
public:
    enum eFormat : ULONG { Movra0 = 0, Movra2 = 2, Movra3 = 3, PCM24 = 129 };

    // False on a full ring (tested once per request) or a marker that does not match.
    static bool decodeMovra0(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring);
    static bool decodeMovra2(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring);
    static bool decodeMovra3(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring);
    static bool decodePCM24(ULONG channels, const tIsocRequest& slot, AudioBuffer& ring);
    // False when the ring runs empty.
    static bool encodeMovra0(ULONG channels, tIsocRequest& slot, AudioBuffer& ring);
    static bool encodeMovra2(ULONG channels, tIsocRequest& slot, AudioBuffer& ring);
    static bool encodeMovra3(ULONG channels, tIsocRequest& slot, AudioBuffer& ring);
    static bool encodePCM24(ULONG channels, tIsocRequest& slot, AudioBuffer& ring);
    static void writeSilence(ULONG format, ULONG channels, tIsocRequest& slot);
    // Frames that an output request of the format leaves begun for the next one to finish: formats
    // 0 and 2 start every request inside a frame, so their encoder reads one frame more than it
    // takes.
    static ULONG framesCarried(ULONG format) { return format == Movra0 || format == Movra2 ? 1 : 0; }

    // By the format value; any other format fails.
    static bool decode(ULONG format, ULONG channels, const tIsocRequest& slot, AudioBuffer& ring);
    static bool encode(ULONG format, ULONG channels, tIsocRequest& slot, AudioBuffer& ring);
};

}  // namespace QV::DRV
