#pragma once
// An isochronous request slot built in plain memory, for the codecs: a request block with its
// packets and the slot's data.
#include "IsocUSBRequestQueue.h"

#include <cstring>
#include <memory>
#include <vector>

class IsocSlot {
public:
    // Packets of the given lengths, back to back, each reserved `reserved` bytes apart when
    // reserved is not 0 (as the input requests are laid out).
    explicit IsocSlot(std::vector<ULONG> lengths, ULONG reserved = 0)
        : block_(GET_ISO_URB_SIZE(lengths.size() ? lengths.size() : 1) / 8 + 1) {
        ULONG offset = 0, total = 0;
        auto& urb = reinterpret_cast<PURB>(block_.data())->UrbIsochronousTransfer;
        urb.NumberOfPackets = ULONG(lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i) {
            urb.IsoPacket[i].Offset = offset;
            urb.IsoPacket[i].Length = lengths[i];
            offset += reserved ? reserved : lengths[i];
            total += lengths[i];
        }
        urb.TransferBufferLength = total;
        data_.assign(offset ? offset : 1, 0);
        slot.requestBlock = reinterpret_cast<PURB>(block_.data());
        slot.data = data_.data();
        slot.bytes = ULONG(data_.size());
    }

    _URB_ISOCH_TRANSFER& urb() { return slot.urb(); }
    std::vector<UCHAR>& data() { return data_; }
    // The bytes of packet i.
    std::vector<UCHAR> packet(ULONG i) {
        const auto& p = urb().IsoPacket[i];
        return std::vector<UCHAR>(data_.begin() + p.Offset, data_.begin() + p.Offset + p.Length);
    }
    void setPacket(ULONG i, const std::vector<UCHAR>& bytes) {
        std::memcpy(data_.data() + urb().IsoPacket[i].Offset, bytes.data(), bytes.size());
        urb().IsoPacket[i].Length = ULONG(bytes.size());
    }

    QV::DRV::tIsocRequest slot{};

private:
    std::vector<unsigned long long> block_;
    std::vector<UCHAR> data_;
};
