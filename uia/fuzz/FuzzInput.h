#pragma once
// The fuzzers' and the replay test's one way into the readers: a read-only stream over the input.
#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

#include <cstddef>
#include <cstdint>

namespace fuzzing {

class InputStream : public QV::GP::Stream {
public:
    InputStream(const std::uint8_t* data, std::size_t size) {
        storage_.setBuffer(data, size);
        setStorage(&storage_);
    }

private:
    QV::GP::MemoryStorage storage_;
};

enum class eTarget { Png, Jpeg, Tga, Properties };

// Runs one input through one reader; touches every pixel a successful read claims to have.
inline void run(eTarget target, const std::uint8_t* data, std::size_t size) {
    InputStream stream(data, size);
    QV::UIA::Picture picture;
    bool read = false;
    switch (target) {
    case eTarget::Png: read = picture.loadPNG(stream, true); break;
    case eTarget::Jpeg: read = picture.loadJPEG(stream, true); break;
    case eTarget::Tga: read = picture.loadTGA(stream, true); break;
    case eTarget::Properties: {
        // Properties as a stream may bring them, on a small picture that is then analysed and
        // drawn sliced and by frames.
        picture.read(stream);
        if (!picture.resize(8, 8, true)) return;
        for (std::int32_t i = 0; i < 64; ++i) picture.getPixels()[i] = (i % 3) ? 0xFF000000u * (i & 1) : 0x80FFFFFFu;
        picture.analyseSections();
        QV::UIA::Picture canvas;
        if (!canvas.resize(16, 16, true)) return;
        canvas.drawFrameSliced(QV::GP::Rect{-3, -2, 19, 18}, picture, 1, nullptr);
        canvas.drawFrame(2, 2, picture, 3, nullptr);
        return;
    }
    }
    if (!read) return;
    std::uint32_t sum = 0;
    const std::int64_t count = std::int64_t{picture.getWidth()} * picture.getHeight();
    for (std::int64_t i = 0; i < count; ++i) sum += picture.getPixels()[i];
    volatile std::uint32_t sink = sum;
    (void)sink;
}

}  // namespace fuzzing
