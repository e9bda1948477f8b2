// The packet decoders and encoders on whatever a device may send: a request block whose packet
// lengths, offsets and statuses come from the input, over the data that follows them.
#include "AudioBuffer.h"
#include "USBAudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    using QV::DRV::AudioBuffer;
    using QV::DRV::USBAudioFormat;
    // Four header bytes pick the format, a channel count of 0 to 16, 1 to 32 packets and 3 to 66
    // ring frames; shorter inputs are skipped.
    if (size < 4) return 0;
    static const ULONG formats[] = {0, 2, 3, 129, 7};
    const ULONG format = formats[input[0] % 5];
    const ULONG channels = input[1] % 17;
    const ULONG packets = 1 + input[2] % 32;
    const ULONG ringFrames = 3 + input[3] % 64;
    input += 4;
    size -= 4;

    constexpr ULONG kPacketSize = 512;
    // The URB size in bytes, divided by 8 plus one word, rounds up into 8-byte words (100 bytes
    // gives 13 words, 104 bytes), so the block is aligned for the cast.
    std::vector<unsigned long long> block(GET_ISO_URB_SIZE(packets) / 8 + 1);
    auto& urb = reinterpret_cast<PURB>(block.data())->UrbIsochronousTransfer;
    std::vector<UCHAR> data(kPacketSize * packets);
    urb.NumberOfPackets = packets;
    ULONG total = 0;
    for (ULONG i = 0; i < packets; ++i) {
        // Each packet reads up to twelve bytes as offset, length and status; once input runs out,
        // the unread fields keep offset i*512, length 0 and status 0.
        std::uint32_t fields[3] = {i * kPacketSize, 0, 0};  // offset, length, status
        const std::size_t n = size < sizeof fields ? size : sizeof fields;
        std::memcpy(fields, input, n);
        input += n;
        size -= n;
        urb.IsoPacket[i].Offset = fields[0];
        urb.IsoPacket[i].Length = fields[1];
        // The mask leaves only the status's top and lowest bits.
        urb.IsoPacket[i].Status = USBD_STATUS(fields[2] & 0x80000001u);
        total += fields[1];
    }
    urb.TransferBufferLength = total;
    // The remaining input fills the data, cut at packets*512 bytes; the rest stays zero.
    std::memcpy(data.data(), input, size < data.size() ? size : data.size());

    QV::DRV::tIsocRequest slot{};
    slot.requestBlock = reinterpret_cast<PURB>(block.data());
    slot.data = data.data();
    slot.bytes = ULONG(data.size());
    AudioBuffer ring;
    if (!ring.init(channels, ringFrames)) return 0;
    // Decode, encode and silence run in turn on the same slot and ring.
    USBAudioFormat::decode(format, channels, slot, ring);
    USBAudioFormat::encode(format, channels, slot, ring);
    USBAudioFormat::writeSilence(format, channels, slot);
    return 0;
}
