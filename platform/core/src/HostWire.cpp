/*
 * Cuts a byte stream into frames: feed() appends what was read, and next() gives one whole frame
 * at a time, or none until enough bytes have come. A frame's payload points into the reader's
 * buffer, so it holds only until the next feed() or next(). A header that fails its checks fails
 * the reader for good.
 */
#include "platform/HostWire.h"

#include <cstring>

namespace platform::wire {

void FrameReader::feed(const std::uint8_t* bytes, std::size_t length) {
    if (failed_) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + length);
}

std::optional<Frame> FrameReader::next() {
    if (failed_ || buffer_.size() - start_ < kHeaderSize) return std::nullopt;
    // Read bytes are dropped only past 64 KiB and more than half the buffer, so the erase's copy
    // stays rare.
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    const std::uint8_t* h = buffer_.data() + start_;
    std::uint32_t magic, length;
    std::uint16_t version, type;
    std::memcpy(&magic, h, 4);
    std::memcpy(&version, h + 4, 2);
    std::memcpy(&type, h + 6, 2);
    std::memcpy(&length, h + 8, 4);
    if (magic != kMagic || version != kVersion || !known_(type) || length > kMaxPayload + 64) {
        failed_ = true;
        return std::nullopt;
    }
    if (buffer_.size() - start_ - kHeaderSize < length) return std::nullopt;
    start_ += kHeaderSize + length;
    return Frame{type, h + kHeaderSize, length};
}

}  // namespace platform::wire
