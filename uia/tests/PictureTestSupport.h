#pragma once
// Small helpers for picture tests: pictures filled from a table, and streams over bytes.
#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A read-only stream over a copy of some bytes.
class BytesStream : public QV::GP::Stream {
public:
    explicit BytesStream(Bytes bytes) : bytes_(std::move(bytes)) {
        storage_.setBuffer(bytes_.data(), bytes_.size());
        setStorage(&storage_);
    }
    QV::GP::MemoryStorage& storage() { return storage_; }

private:
    Bytes bytes_;
    QV::GP::MemoryStorage storage_;
};

// A writable stream that collects what is written.
class SinkStream : public QV::GP::Stream {
public:
    SinkStream() {
        storage_.setOwnedBuffer(0, false, 64, 0);
        setStorage(&storage_);
    }
    // What was written, up to the position.
    Bytes bytes() { return Bytes(storage_.data(), storage_.data() + storage_.doTell()); }

private:
    QV::GP::MemoryStorage storage_;
};

inline std::unique_ptr<QV::UIA::Picture> makePicture(std::int32_t width, std::int32_t height, std::uint32_t fill) {
    auto p = std::make_unique<QV::UIA::Picture>();
    p->resize(width, height, true);
    std::fill_n(p->getPixels(), width * height, fill);
    return p;
}

inline std::uint32_t pixelAt(const QV::UIA::Picture& p, std::int32_t x, std::int32_t y) { return p.getRow(y)[x]; }

// Every pixel of a picture, row after row.
inline std::vector<std::uint32_t> pixelsOf(const QV::UIA::Picture& p) {
    return std::vector<std::uint32_t>(p.getPixels(), p.getPixels() + p.getWidth() * p.getHeight());
}
