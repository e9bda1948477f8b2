// The readers against their libraries called directly on the same 1024 x 1024 files, a
// full-window blit, and a paragraph of text.
#include "PictureFixtures.h"

#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Font.h"
#include "QV/UIA/FontDescription.h"
#include "QV/UIA/FontManager.h"
#include "QV/UIA/Picture.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <vector>

using namespace fixtures;
using QV::UIA::Picture;

namespace {

constexpr int kSide = 1024;

Bytes photoLike(int channels) {
    Bytes out;
    out.reserve(static_cast<size_t>(kSide) * kSide * channels);
    std::uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1103515245u + 12345u;
                out.push_back(static_cast<std::uint8_t>((x + y * (c + 1)) / 8 + ((noise >> 16) & 15)));
            }
    return out;
}

const Bytes& pngFile() {
    static const Bytes file = makePng(pngOf(kSide, kSide, PNG_COLOR_TYPE_RGB_ALPHA, 8, photoLike(4)));
    return file;
}

const Bytes& jpegFile() {
    static const Bytes file = makeJpeg(jpegOf(kSide, kSide, JCS_RGB, 3, JCS_YCbCr, photoLike(3)));
    return file;
}

class BytesStream : public QV::GP::Stream {
public:
    explicit BytesStream(const Bytes& bytes) {
        storage_.setBuffer(bytes.data(), bytes.size());
        setStorage(&storage_);
    }

private:
    QV::GP::MemoryStorage storage_;
};

void BM_PngThroughReader(benchmark::State& state) {
    pngFile();  // made before the timing starts
    Picture picture;
    for (auto _ : state) {
        BytesStream stream(pngFile());
        if (!picture.load(stream, true)) state.SkipWithError("PNG not read");
        benchmark::DoNotOptimize(picture.getPixels());
    }
}
BENCHMARK(BM_PngThroughReader)->Unit(benchmark::kMillisecond);

struct tMemoryRead {
    const Bytes* bytes;
    size_t at;
};

void readMemory(png_structp png, png_bytep data, size_t length) {
    auto* m = static_cast<tMemoryRead*>(png_get_io_ptr(png));
    std::copy_n(m->bytes->data() + m->at, length, data);
    m->at += length;
}

// libpng on its own: the same transformations into one buffer.
void BM_PngThroughLibpng(benchmark::State& state) {
    pngFile();
    std::vector<std::uint32_t> pixels(static_cast<size_t>(kSide) * kSide);
    std::vector<png_bytep> rows(kSide);
    for (int y = 0; y < kSide; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * kSide);
    for (auto _ : state) {
        tMemoryRead source{&pngFile(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_read_fn(png, &source, readMemory);
        png_read_info(png, info);
        png_set_bgr(png);
        png_read_update_info(png, info);
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PngThroughLibpng)->Unit(benchmark::kMillisecond);

void BM_JpegThroughReader(benchmark::State& state) {
    jpegFile();
    Picture picture;
    for (auto _ : state) {
        BytesStream stream(jpegFile());
        if (!picture.loadJPEG(stream, true)) state.SkipWithError("JPEG not read");
        benchmark::DoNotOptimize(picture.getPixels());
    }
}
BENCHMARK(BM_JpegThroughReader)->Unit(benchmark::kMillisecond);

// libjpeg on its own: the file decoded to RGB rows.
void BM_JpegThroughLibjpeg(benchmark::State& state) {
    jpegFile();
    std::vector<JSAMPLE> image(static_cast<size_t>(kSide) * kSide * 3);
    for (auto _ : state) {
        jpeg_decompress_struct d{};
        jpeg_error_mgr error{};
        d.err = jpeg_std_error(&error);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpegFile().data(), static_cast<unsigned long>(jpegFile().size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = image.data() + static_cast<size_t>(d.output_scanline) * kSide * 3;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_JpegThroughLibjpeg)->Unit(benchmark::kMillisecond);

// The canvas of a 1280 x 800 window copied whole, as an opaque picture and as one with alpha.
void BM_FullWindowBlit(benchmark::State& state) {
    Picture source, window;
    source.resize(1280, 800, true);
    window.resize(1280, 800, true);
    std::fill_n(source.getPixels(), 1280 * 800, 0x80336699u);
    std::fill_n(window.getPixels(), 1280 * 800, 0xFF000000u);
    source.setHasAlpha(state.range(0) != 0);
    for (auto _ : state) {
        window.blit(0, 0, 1280, 800, source, 0, 0);
        benchmark::DoNotOptimize(window.getPixels());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1280 * 800 * 4);
}
BENCHMARK(BM_FullWindowBlit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A paragraph of about 600 characters in eight lines, glyphs already cached.
void BM_TextParagraph(benchmark::State& state) {
    std::ifstream file(ZT_FONT_FILE, std::ios::binary);
    const Bytes font((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    BytesStream stream(font);
    QV::UIA::FontManager manager;
    QV::UIA::FontDescription description;
    description.family = u"DejaVu Sans";
    description.size = 13;
    description.fontManager = &manager;
    QV::UIA::Font text;
    if (!text.openStream(stream, description)) {
        state.SkipWithError("font not opened");
        return;
    }
    std::u16string paragraph;
    for (int line = 0; line < 8; ++line)
        paragraph += u"The quick brown fox jumps over the lazy dog; 0123456789 audio samples.\n";
    Picture canvas;
    canvas.resize(640, 200, true);
    std::fill_n(canvas.getPixels(), 640 * 200, 0xFFFFFFFFu);
    for (auto _ : state) {
        text.drawText(canvas, QV::GP::Rect{4, 4, 636, 196}, paragraph.c_str(), 0xFF202020u, 0, 2);
        benchmark::DoNotOptimize(canvas.getPixels());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(paragraph.size()));
}
BENCHMARK(BM_TextParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
