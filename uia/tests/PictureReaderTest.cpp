// The PNG, JPEG and TGA readers on small fixtures that the tests write themselves.
#include "PictureFixtures.h"
#include "PictureTestSupport.h"

#include "DETAIL/JpegReader.h"

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

using QV::UIA::Picture;
using namespace fixtures;

namespace {

// Loads through Picture::load, which picks the reader, and records a mismatch with expectSuccess
// as a non-fatal failure. The picture is returned either way so the caller can inspect what the
// load left behind.
std::unique_ptr<Picture> loaded(const Bytes& bytes, bool checkAlpha = true, bool expectSuccess = true) {
    auto p = std::make_unique<Picture>();
    BytesStream stream(bytes);
    EXPECT_EQ(expectSuccess, p->load(stream, checkAlpha));
    return p;
}

// Each value is emitted low byte first, the order makePng expects for 16-bit rows and the order
// TGA uses for 16-bit pixels.
Bytes littleEndian16(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A gradient of RGB samples.
Bytes rgbSamples(int width, int height) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // max(1, ...) keeps a width or height of 1 from dividing by zero. For width 9, x = 4
            // gives 4 * 255 / 8 = 127.
            out.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)));
            out.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)));
            out.push_back(static_cast<std::uint8_t>(128));
        }
    return out;
}

}  // namespace

// Pixels are compared as 32-bit 0xAARRGGBB values. 2-bit grey 0x1B splits into 0, 1, 2, 3, each
// scaled by 0x55. 16-bit samples keep their high byte, so 0x12FF gives 0x12. Grey 0x40 with alpha
// 0x80 stays 0x40 and is not premultiplied.
TEST(PngReader, EveryColourTypeBecomesBgra) {
    struct tCase {
        const char* name;
        tPng spec;
        std::vector<std::uint32_t> pixels;
        bool hasAlpha;
    } cases[] = {
        {"grey", pngOf(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 0x80, 0xFF}), {0xFF000000, 0xFF808080, 0xFFFFFFFF}, false},
        {"grey 2-bit", pngOf(4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B}), {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}, false},
        {"grey 16-bit", pngOf(2, 1, PNG_COLOR_TYPE_GRAY, 16, littleEndian16({0x12FF, 0xAB00})), {0xFF121212, 0xFFABABAB}, false},
        {"rgb", pngOf(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), {0xFF010203, 0xFF040506}, false},
        {"rgb 16-bit", pngOf(1, 1, PNG_COLOR_TYPE_RGB, 16, littleEndian16({0x1100, 0x2200, 0x3300})), {0xFF112233}, false},
        {"grey alpha", pngOf(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {0x40, 0x80, 0x50, 0xFF}), {0x80404040, 0xFF505050}, true},
        {"rgba opaque", pngOf(1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}), {0xFF010203, 0xFF040506}, false},
        {"rgba 16-bit", pngOf(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, littleEndian16({0x1000, 0x2000, 0x3000, 0x7F00})), {0x7F102030}, true},
    };
    for (auto& c : cases) {
        auto p = loaded(makePng(c.spec));
        EXPECT_EQ(c.pixels, pixelsOf(*p)) << c.name;
        // With the alpha check on, the flag follows the content: an RGBA file whose alpha bytes
        // are all 0xFF reports no alpha.
        EXPECT_EQ(c.hasAlpha, p->getHasAlpha()) << c.name;
        EXPECT_EQ(c.spec.width, p->getWidth()) << c.name;
        // Capacity is the 40-byte header plus 4 bytes per pixel, with no slack.
        EXPECT_EQ(40 + 4 * c.spec.width * c.spec.height, p->getCapacity()) << c.name;  // exactly its size
    }
}

TEST(PngReader, TransparencyChunksGiveRealAlpha) {
    // Indices 0, 1 and 2 select palette entries (10,20,30), (40,50,60) and (70,80,90). Entry 0
    // gets alpha 0 and becomes 0x000A141E; entry 1 gets alpha 0x80.
    tPng palette = pngOf(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
    palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    palette.paletteAlpha = {0x00, 0x80};  // the third entry stays opaque
    auto p = loaded(makePng(palette));
    EXPECT_EQ((std::vector<std::uint32_t>{0x000A141E, 0x8028323C, 0xFF46505A}), pixelsOf(*p));
    EXPECT_TRUE(p->getHasAlpha());

    tPng key = pngOf(2, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 9, 9, 9});
    key.hasKeyColour = true;
    key.keyRed = 9;
    key.keyGreen = 9;
    key.keyBlue = 9;
    // The second pixel equals the key colour 9,9,9 and so becomes fully transparent; the first
    // stays opaque.
    auto q = loaded(makePng(key));
    EXPECT_EQ((std::vector<std::uint32_t>{0xFF010203, 0x00090909}), pixelsOf(*q));
    EXPECT_TRUE(q->getHasAlpha());

    // With checkAlpha false the flag stays at a new Picture's false, even though a pixel is
    // transparent.
    auto unchecked = loaded(makePng(key), false);
    EXPECT_FALSE(unchecked->getHasAlpha());
}

TEST(PngReader, InterlacedImagesAreReadWhole) {
    tPng spec = pngOf(9, 9, PNG_COLOR_TYPE_RGB, 8, rgbSamples(9, 9));
    spec.interlaced = true;
    // The same 9 by 9 gradient, written with and without Adam7 interlacing, must decode to
    // identical pixels.
    auto interlaced = loaded(makePng(spec));
    spec.interlaced = false;
    auto plain = loaded(makePng(spec));
    EXPECT_EQ(pixelsOf(*plain), pixelsOf(*interlaced));
}

TEST(PngReader, RefusesTruncatedDataAndOversizedHeaders) {
    Bytes png = makePng(pngOf(8, 8, PNG_COLOR_TYPE_RGB, 8, rgbSamples(8, 8)));
    // Dropping the last 30 bytes cuts into the image data and removes the IEND chunk.
    Bytes truncated(png.begin(), png.end() - 30);
    Picture p;
    BytesStream stream(truncated);
    EXPECT_FALSE(p.loadPNG(stream, true));

    // A 20000 x 20000 header with a valid checksum and no data: refused before allocating.
    Bytes header(png.begin(), png.begin() + 33);
    // Bytes 16 to 23 are the IHDR width and height, big-endian, and 0x00004E20 is 20000. The CRC
    // at bytes 29 to 32 covers the chunk type at byte 12 plus the 13 data bytes, 17 bytes in all.
    // It is recomputed so the reader cannot reject the header for a bad checksum.
    header[16] = 0;
    header[17] = 0;
    header[18] = 0x4E;
    header[19] = 0x20;
    header[20] = 0;
    header[21] = 0;
    header[22] = 0x4E;
    header[23] = 0x20;
    const uLong crc = crc32(crc32(0, nullptr, 0), &header[12], 17);
    for (int i = 0; i < 4; ++i) header[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    Bytes huge = header;
    // The original image data follows, far too little for 20000 rows.
    huge.insert(huge.end(), png.begin() + 33, png.end());
    Picture q;
    BytesStream hugeStream(huge);
    EXPECT_FALSE(q.loadPNG(hugeStream, true));
    // A capacity of 0 shows nothing was allocated for the claimed size.
    EXPECT_EQ(0, q.getCapacity());
}

TEST(TgaReader, PixelDepthsAndRowOrders) {
    // TGA pixel bytes run blue, green, red, then alpha, so {1,2,3} becomes 0xFF030201. In 16-bit
    // pixels the 5-bit fields are shifted left by 3: red 31, green 1 and blue 2 give F8, 08 and
    // 10. Descriptor 0 stores the bottom row first, so the two rows come out swapped.
    struct tCase {
        const char* name;
        tTga spec;
        std::vector<std::uint32_t> pixels;
        bool hasAlpha;
    } cases[] = {
        {"16-bit", tgaOf(2, 3, 1, 16, 0x20, {}, 0, 0, littleEndian16({0x7FFF, 0x8000, 0x0000})),
         {0xFFF8F8F8, 0xFF000000, 0x00000000}, true},
        {"16-bit channels", tgaOf(2, 1, 1, 16, 0x20, {}, 0, 0, littleEndian16({0x7C00 | 0x0020 | 0x0002})), {0xFFF80810}, false},
        {"24-bit bottom-up", tgaOf(2, 1, 2, 24, 0x00, {}, 0, 0, {1, 2, 3, 4, 5, 6}), {0xFF060504, 0xFF030201}, false},
        {"24-bit top-down", tgaOf(2, 1, 2, 24, 0x20, {}, 0, 0, {1, 2, 3, 4, 5, 6}), {0xFF030201, 0xFF060504}, false},
        {"32-bit", tgaOf(2, 2, 1, 32, 0x20, {}, 0, 0, {1, 2, 3, 0xFF, 4, 5, 6, 0x7F}), {0xFF030201, 0x7F060504}, true},
        {"32-bit opaque", tgaOf(2, 1, 1, 32, 0x20, {}, 0, 0, {1, 2, 3, 0xFF}), {0xFF030201}, false},
        {"id and colour map skipped", tgaOf(2, 1, 1, 24, 0x20, {'i', 'd'}, 3, 24, {7, 8, 9}), {0xFF090807}, false},
        {"32-bit run-length",
         tgaOf(10, 6, 1, 32, 0x20, {}, 0, 0, {0x82, 1, 2, 3, 0xFF, 0x02, 4, 5, 6, 0xFF, 7, 8, 9, 0xFF, 0xA, 0xB, 0xC, 0xFF}),
         {0xFF030201, 0xFF030201, 0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A}, false},
        {"run past the last pixel", tgaOf(10, 2, 1, 32, 0x20, {}, 0, 0, {0xFF, 1, 2, 3, 0xFF}), {0xFF030201, 0xFF030201}, false},
        {"24-bit run-length", tgaOf(10, 3, 1, 24, 0x20, {}, 0, 0, {0x81, 1, 2, 3, 0x00, 4, 5, 6}),
         {0xFF030201, 0xFF030201, 0xFF060504}, false},
    };
    // In run-length data, a packet byte with the high bit set repeats the next pixel (low 7 bits +
    // 1) times, so 0x82 gives three copies. 0x02 is followed by three literal pixels. 0xFF asks
    // for 128 copies where only 2 pixels remain, and that case is expected to load.
    for (auto& c : cases) {
        auto p = loaded(makeTga(c.spec));
        EXPECT_EQ(c.pixels, pixelsOf(*p)) << c.name;
        EXPECT_EQ(c.hasAlpha, p->getHasAlpha()) << c.name;
    }
    // Without the alpha check the flag is left as it was.
    tTga transparent = tgaOf(2, 1, 1, 16, 0x20, {}, 0, 0, littleEndian16({0}));
    // A 16-bit pixel of 0 is transparent, yet with checkAlpha false the flag set beforehand
    // survives the load.
    auto p = std::make_unique<Picture>();
    p->setHasAlpha(true);
    BytesStream stream(makeTga(transparent));
    ASSERT_TRUE(p->loadTGA(stream, false));
    EXPECT_TRUE(p->getHasAlpha());
}

TEST(TgaReader, RefusesOtherTypesHugeSizesAndShortData) {
    struct tCase {
        const char* name;
        tTga spec;
    } cases[] = {
        {"colour-mapped", tgaOf(1, 1, 1, 8, 0x20, {}, 0, 0, {0})},
        {"32767 x 32767", tgaOf(2, 32767, 32767, 32, 0x20, {}, 0, 0, {1, 2, 3, 4})},
        {"short", tgaOf(2, 2, 2, 24, 0x20, {}, 0, 0, {1, 2, 3, 4, 5, 6, 7})},
        {"short run-length", tgaOf(10, 4, 1, 32, 0x20, {}, 0, 0, {0x83, 1, 2})},
        {"depth 8", tgaOf(2, 1, 1, 8, 0x20, {}, 0, 0, {1})},
    };
    // Every case must fail. Image type 1 is colour-mapped. 32767 squared at 32 bits is refused
    // before allocating, hence capacity 0. 2 by 2 at 24 bits needs 12 bytes but has 7. Run packet
    // 0x83 needs a 4-byte pixel but has 2. Depth 8 is not accepted for type 2.
    for (auto& c : cases) {
        Picture p;
        BytesStream stream(makeTga(c.spec));
        EXPECT_FALSE(p.loadTGA(stream, true)) << c.name;
        if (c.spec.width == 32767) {
            EXPECT_EQ(0, p.getCapacity());
        }
    }
}

TEST(PictureLoad, EachReaderSeesTheStreamFromWhereItStarted) {
    // The readers start at the stream's current position: after a seek past the 3 junk bytes, the
    // TGA behind them loads.
    Bytes prefix = {0xAA, 0xBB, 0xCC};
    Bytes tga = makeTga(tgaOf(2, 1, 1, 24, 0x20, {}, 0, 0, {7, 8, 9}));
    Bytes data = prefix;
    data.insert(data.end(), tga.begin(), tga.end());
    BytesStream stream(data);
    stream.getStorage()->seek(3, QV::GP::IStorage::Begin);
    Picture p;
    ASSERT_TRUE(p.load(stream, true));
    EXPECT_EQ((std::vector<std::uint32_t>{0xFF090807}), pixelsOf(p));

    // 40 bytes of 0x55 match none of the formats, and a Stream without storage cannot be loaded at
    // all.
    Bytes garbage(40, 0x55);
    Picture q;
    BytesStream garbageStream(garbage);
    EXPECT_FALSE(q.load(garbageStream, true));
    QV::GP::Stream noStorage;
    EXPECT_FALSE(q.load(noStorage, true));
}

namespace {

class JpegReader : public ::testing::Test {
protected:
    // Side length of the gradient fixture; rgb() stores it in the given JPEG colour space with
    // optional APP2 payloads.
    static constexpr int kSize = 8;
    tJpeg rgb(J_COLOR_SPACE stored, std::vector<Bytes> app2 = {}) {
        tJpeg spec = jpegOf(kSize, kSize, JCS_RGB, 3, stored, rgbSamples(kSize, kSize));
        spec.app2 = std::move(app2);
        return spec;
    }
    // What the file's own RGB samples become in sRGB through the given profile.
    static std::vector<std::uint32_t> managed(const Picture& unmanaged, const Bytes& profile) {
        // Builds the reference: Little CMS treats the profile as the source space and converts to
        // sRGB with perceptual intent, applied to the pixels of a profile-less load. TYPE_BGRA_8
        // matches the memory byte order of each 0xAARRGGBB pixel on a little-endian machine.
        cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        std::vector<std::uint32_t> pixels = pixelsOf(unmanaged);
        cmsDoTransform(t, pixels.data(), pixels.data(), static_cast<cmsUInt32Number>(pixels.size()));
        cmsDeleteTransform(t);
        cmsCloseProfile(in);
        cmsCloseProfile(out);
        // Alpha is forced to opaque, so the comparison covers the colour and the opaque alpha the
        // reader is expected to give.
        for (auto& px : pixels) px |= 0xFF000000;
        return pixels;
    }
    // Each of the four bytes of every pixel may differ by at most 1, which allows rounding
    // differences between two transforms. The first byte that fails stops the test.
    static void expectWithinOne(const std::vector<std::uint32_t>& expected, const Picture& p) {
        const auto actual = pixelsOf(p);
        ASSERT_EQ(expected.size(), actual.size());
        for (size_t i = 0; i < actual.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                const int e = static_cast<int>((expected[i] >> shift) & 0xFF);
                const int a = static_cast<int>((actual[i] >> shift) & 0xFF);
                ASSERT_LE(std::abs(e - a), 1) << "pixel " << i << " byte " << shift / 8;
            }
    }
};

}  // namespace

TEST_F(JpegReader, RgbWithAProfileIsManagedToSrgb) {
    const Bytes profile = widerRgbProfile();
    auto plain = loaded(makeJpeg(rgb(JCS_RGB)));
    // The three chunks are written once in sequence and once as 3, 1, 2. Both must be joined by
    // sequence number and give the same managed pixels.
    auto withProfile = loaded(makeJpeg(rgb(JCS_RGB, iccChunks(profile, 3, {1, 2, 3}, 3))));
    auto outOfOrder = loaded(makeJpeg(rgb(JCS_RGB, iccChunks(profile, 3, {3, 1, 2}, 3))));
    const auto expected = managed(*plain, profile);
    // Guards the test itself: if the profile changed nothing, a reader that ignores it would pass.
    EXPECT_NE(pixelsOf(*plain), expected);  // the profile makes a difference
    expectWithinOne(expected, *withProfile);
    expectWithinOne(expected, *outOfOrder);
    EXPECT_FALSE(withProfile->getHasAlpha());
    for (std::uint32_t px : pixelsOf(*withProfile)) ASSERT_EQ(0xFFu, px >> 24);
}

TEST_F(JpegReader, IncompleteOrUnusedProfilesLeaveThePixelsAlone) {
    const Bytes profile = widerRgbProfile();
    auto plain = loaded(makeJpeg(rgb(JCS_RGB)));
    // Chunk 2 of 3 is missing, so the pixels must match the profile-less file exactly.
    auto missingChunk = loaded(makeJpeg(rgb(JCS_RGB, iccChunks(profile, 3, {1, 3}, 3))));
    EXPECT_EQ(pixelsOf(*plain), pixelsOf(*missingChunk));

    auto ycc = loaded(makeJpeg(rgb(JCS_YCbCr)));
    // A YCbCr-stored file with a complete one-chunk profile must decode to the same pixels as
    // without it.
    auto yccWithProfile = loaded(makeJpeg(rgb(JCS_YCbCr, iccChunks(profile, 1, {1}, 1))));
    EXPECT_EQ(pixelsOf(*ycc), pixelsOf(*yccWithProfile));
}

TEST_F(JpegReader, AProfileOfAnotherColourSpaceFailsTheRead) {
    Bytes cmykProfile = widerRgbProfile();
    // Bytes 16 to 19 of an ICC header hold the data colour space. Claiming CMYK for an RGB-stored
    // file must make loadJPEG fail.
    std::memcpy(&cmykProfile[16], "CMYK", 4);
    Picture p;
    BytesStream stream(makeJpeg(rgb(JCS_RGB, iccChunks(cmykProfile, 2, {1, 2}, 2))));
    EXPECT_FALSE(p.loadJPEG(stream, true));
}

TEST_F(JpegReader, GreyAndCmykFiles) {
    // Quality 100 keeps the grey values close; the checks are only equal red, green and blue plus
    // full alpha.
    tJpeg grey = jpegOf(4, 2, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, {0, 50, 100, 150, 200, 250, 255, 255});
    grey.quality = 100;
    auto g = loaded(makeJpeg(grey));
    ASSERT_EQ(4, g->getWidth());
    for (std::uint32_t px : pixelsOf(*g)) {
        EXPECT_EQ(0xFFu, px >> 24);
        EXPECT_EQ(px & 0xFF, (px >> 8) & 0xFF);  // a grey picture stays grey
        EXPECT_EQ(px & 0xFF, (px >> 16) & 0xFF);
    }

    // 16 bytes are 2 by 2 pixels of 4 components; only the size and opaque alpha are checked.
    tJpeg cmyk = jpegOf(2, 2, JCS_CMYK, 4, JCS_CMYK, Bytes(16, 0x40));
    auto c = loaded(makeJpeg(cmyk));
    EXPECT_EQ(2, c->getWidth());
    EXPECT_EQ(2, c->getHeight());
    for (std::uint32_t px : pixelsOf(*c)) EXPECT_EQ(0xFFu, px >> 24);
}

// Red, green, blue and 50 % grey blocks of 16 by 16 in a CMYK file without a profile, its inks
// stored inverted as the Adobe segment that the writer adds says: each block comes out in its
// own colour, not in its ink complements.
TEST_F(JpegReader, CmykWithoutAProfileIsConvertedFromItsInks) {
    struct Block {
        std::uint8_t c, m, y, k;  // ink, 0 to 255
        std::uint32_t rgb;
    };
    const Block blocks[] = {
        {0, 255, 255, 0, 0xFF0000}, {255, 0, 255, 0, 0x00FF00}, {255, 255, 0, 0, 0x0000FF}, {0, 0, 0, 128, 0x7F7F7F}};
    constexpr int kBlock = 16;
    // Each row lays the four 16-pixel blocks side by side, and each ink is stored as 255 - ink.
    // The grey block's k = 128 leads to the expected 0x7F, since 255 - 128 = 127.
    Bytes samples;
    for (int y = 0; y < kBlock; ++y)
        for (const Block& b : blocks)
            for (int x = 0; x < kBlock; ++x)
                for (std::uint8_t ink : {b.c, b.m, b.y, b.k}) samples.push_back(static_cast<std::uint8_t>(255 - ink));
    tJpeg cmyk = jpegOf(4 * kBlock, kBlock, JCS_CMYK, 4, JCS_CMYK, samples);
    cmyk.quality = 100;
    auto p = loaded(makeJpeg(cmyk));
    ASSERT_EQ(4 * kBlock, p->getWidth());
    const auto pixels = pixelsOf(*p);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Samples the centre of block i (row 8, column i * 16 + 8), away from block edges where
        // compression mixes colours; each channel may be off by 3.
        const std::uint32_t px = pixels[kBlock / 2 * p->getWidth() + i * kBlock + kBlock / 2];
        EXPECT_EQ(px >> 24, 0xFFu);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((px >> shift) & 0xFF) - int((blocks[i].rgb >> shift) & 0xFF)), 3) << "byte " << shift / 8;
    }
}

TEST_F(JpegReader, TruncatedDataFails) {
    const Bytes jpeg = makeJpeg(rgb(JCS_YCbCr));
    // Keeping 2 bytes leaves only the start-of-image marker, 100 bytes cuts inside the headers,
    // and half the file cuts inside the scan data.
    for (size_t keep : {size_t{2}, size_t{100}, jpeg.size() / 2}) {
        Picture p;
        BytesStream stream(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep)));
        EXPECT_FALSE(p.loadJPEG(stream, true)) << keep;
    }
}

TEST_F(JpegReader, HugeMultiScanHeadersAreRefusedBeforeAllocating) {
    tJpeg spec = rgb(JCS_YCbCr);
    spec.progressive = true;
    // A progressive file uses the SOF2 frame marker FF C2, which the loop below searches for. The
    // unmodified file must first load at 8 pixels wide.
    Bytes jpeg = makeJpeg(spec);
    auto small = loaded(jpeg);
    EXPECT_EQ(kSize, small->getWidth());
    // 16000 x 16000 in the frame header: the coefficients alone would need more than 512 MiB.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC2) continue;
        // After the marker come a 2-byte length and a 1-byte precision, then height and width,
        // big-endian; 0x3E80 is 16000.
        jpeg[i + 5] = 0x3E;
        jpeg[i + 6] = 0x80;
        jpeg[i + 7] = 0x3E;
        jpeg[i + 8] = 0x80;
        break;
    }
    Picture p;
    BytesStream stream(jpeg);
    EXPECT_FALSE(p.loadJPEG(stream, true));
    // Capacity 0 shows the reader refused from the header alone.
    EXPECT_EQ(0, p.getCapacity());
}

TEST(IccProfile, ChunksAreCheckedAndJoinedInSequence) {
    struct tCase {
        const char* name;
        std::vector<Bytes> markers;
        bool complete;
        Bytes joined;
    };
    // Builds one APP2 payload: the 12-byte signature, then sequence, count and data.
    auto chunk = [](int sequence, int count, Bytes data) {
        Bytes m = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, static_cast<std::uint8_t>(sequence),
                   static_cast<std::uint8_t>(count)};
        m.insert(m.end(), data.begin(), data.end());
        return m;
    };
    // Failing cases cover a gap in the sequence, disagreeing counts, sequence 0, a sequence above
    // its count, a repeated chunk, no markers, an APP2 marker without the ICC signature, and a
    // profile with no data.
    const tCase cases[] = {
        {"in order", {chunk(1, 2, {1, 2}), chunk(2, 2, {3})}, true, {1, 2, 3}},
        {"reversed", {chunk(2, 2, {3}), chunk(1, 2, {1, 2})}, true, {1, 2, 3}},
        {"missing", {chunk(1, 3, {1}), chunk(3, 3, {3})}, false, {}},
        {"counts differ", {chunk(1, 2, {1}), chunk(2, 3, {2})}, false, {}},
        {"sequence 0", {chunk(0, 1, {1})}, false, {}},
        {"beyond count", {chunk(2, 1, {1})}, false, {}},
        {"twice", {chunk(1, 2, {1}), chunk(1, 2, {1})}, false, {}},
        {"none", {}, false, {}},
        {"other APP2", {Bytes{'F', 'P', 'X', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, false, {}},
        {"header only", {chunk(1, 1, {})}, false, {}},
    };
    for (const auto& c : cases) {
        // Mimics libjpeg's saved-marker list: nodes linked through next, each pointing at a
        // mutable copy of its payload that lives until the check is done.
        std::vector<jpeg_marker_struct> saved(c.markers.size());
        std::vector<Bytes> data = c.markers;
        for (size_t i = 0; i < saved.size(); ++i) {
            saved[i].next = i + 1 < saved.size() ? &saved[i + 1] : nullptr;
            saved[i].marker = JPEG_APP0 + 2;
            saved[i].data_length = static_cast<unsigned int>(data[i].size());
            saved[i].data = data[i].data();
        }
        // Only marker_list is filled in; no other decompressor state is set up for readICCProfile.
        jpeg_decompress_struct decompressor{};
        decompressor.marker_list = saved.empty() ? nullptr : saved.data();
        // Pre-filled so the test shows that a failure leaves the profile empty and a success
        // replaces the contents rather than appending.
        Bytes profile = {9, 9};
        EXPECT_EQ(c.complete, QV::UIA::readICCProfile(&decompressor, profile)) << c.name;
        EXPECT_EQ(c.joined, profile) << c.name;
    }
}
