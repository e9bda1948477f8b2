// Writes the fuzzers' seed files, made with the tests' fixture writers, under the folder given:
// png/, jpeg/, tga/ and properties/ (the layout of fuzz/corpus).
#include "PictureFixtures.h"

#include "QV/GP/MemoryStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/PictureProperties.h"

#include <png.h>

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace fixtures;

namespace {

void save(const std::filesystem::path& folder, const char* name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

Bytes gradient(int width, int height, int channels) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::uint8_t>(x * 40 + y * 20 + c * 70));
    return out;
}

Bytes properties(bool alpha, int orientation, int frames, int flags, int border) {
    QV::GP::MemoryStorage storage;
    storage.setOwnedBuffer(0, false, 64, 0);
    QV::GP::Stream stream;
    stream.setStorage(&storage);
    QV::UIA::PictureProperties p;
    p.setHasAlpha(alpha);
    p.setStripOrientation(orientation);
    p.setFrameCount(frames);
    p.setTopBottomBorders(flags & 1);
    p.setLeftRightBorders(flags & 2);
    p.setTopBorder(border);
    p.setBottomBorder(border);
    p.setLeftBorder(border);
    p.setRightBorder(border);
    p.write(stream);
    return Bytes(storage.data(), storage.data() + storage.doTell());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: uia_fuzz_corpus <folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    save(root / "png", "grey2.png", makePng(pngOf(5, 3, PNG_COLOR_TYPE_GRAY, 2, {0x1B, 0x40, 0xE4, 0x00, 0xFF, 0x00})));
    save(root / "png", "rgb16.png", makePng(pngOf(3, 2, PNG_COLOR_TYPE_RGB, 16, gradient(3, 2, 6))));
    save(root / "png", "rgba.png", makePng(pngOf(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, gradient(4, 4, 4))));
    tPng palette = pngOf(4, 2, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 0, 1, 2, 2, 1});
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    palette.paletteAlpha = {0, 0x80};
    save(root / "png", "palette-trns.png", makePng(palette));
    tPng interlaced = pngOf(9, 9, PNG_COLOR_TYPE_RGB, 8, gradient(9, 9, 3));
    interlaced.interlaced = true;
    save(root / "png", "interlaced.png", makePng(interlaced));

    save(root / "jpeg", "ycc.jpg", makeJpeg(jpegOf(8, 8, JCS_RGB, 3, JCS_YCbCr, gradient(8, 8, 3))));
    save(root / "jpeg", "grey.jpg", makeJpeg(jpegOf(8, 4, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, gradient(8, 4, 1))));
    save(root / "jpeg", "cmyk.jpg", makeJpeg(jpegOf(4, 4, JCS_CMYK, 4, JCS_CMYK, gradient(4, 4, 4))));
    tJpeg managed = jpegOf(8, 8, JCS_RGB, 3, JCS_RGB, gradient(8, 8, 3));
    managed.app2 = iccChunks(widerRgbProfile(), 2, {1, 2}, 2);
    save(root / "jpeg", "rgb-icc.jpg", makeJpeg(managed));

    save(root / "tga", "rgb24-bottom-up.tga", makeTga(tgaOf(2, 3, 2, 24, 0x00, {}, 0, 0, gradient(3, 2, 3))));
    save(root / "tga", "rgb16.tga", makeTga(tgaOf(2, 2, 2, 16, 0x20, {'i'}, 0, 0, {0xFF, 0x7F, 0, 0x80, 0, 0, 0x1F, 0})));
    save(root / "tga", "rle32.tga",
         makeTga(tgaOf(10, 3, 2, 32, 0x20, {}, 0, 0,
                       {0x82, 1, 2, 3, 0xFF, 0x02, 4, 5, 6, 0x80, 7, 8, 9, 0xFF, 0xA, 0xB, 0xC, 0x00})));
    save(root / "tga", "colourmap24.tga", makeTga(tgaOf(2, 1, 1, 24, 0x20, {}, 2, 24, {1, 2, 3})));

    save(root / "properties", "plain", properties(false, 1, 0, 0, 0));
    save(root / "properties", "sliced", properties(true, 1, 2, 3, 2));
    save(root / "properties", "horizontal", properties(true, 2, 4, 2, 1));
    return 0;
}
