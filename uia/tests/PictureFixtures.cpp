/*
 * Builds test pictures in memory. makePng and makeJpeg drive libpng and libjpeg with a memory
 * destination, and makeTga assembles the header and body by hand. iccChunks splits an ICC profile
 * into APP2 payloads for tJpeg::app2, and widerRgbProfile creates such a profile with Little CMS.
 * The pngOf, jpegOf and tgaOf helpers fill the main fields of a spec and leave the rest at the
 * header's defaults. A test takes one, sets any extra fields, then passes it to the matching make
 * function, which returns the finished file bytes.
 */
#include "PictureFixtures.h"

#include <lcms2.h>
#include <png.h>

#include <cstring>
#include <stdexcept>

namespace fixtures {
namespace {

// libpng write callback: the io pointer is the Bytes handed to png_set_write_fn, so each block
// libpng emits is appended to the result in order.
void appendPng(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing to flush, since the bytes already sit in memory.
void flushPng(png_structp) {}

}  // namespace

Bytes makePng(const tPng& spec) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point. The structs are destroyed and the
    // failure becomes an exception, so a spec libpng rejects (such as a bit depth the colour type
    // does not allow) fails the test instead of yielding a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG fixture could not be written");
    }
    // Must precede png_write_info, which is the first call that produces output.
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
                 spec.colourType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The flat palette is read in groups of three, and bytes that do not make a whole entry are
    // dropped: 7 bytes give 2 entries.
    std::vector<png_color> palette;
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 key{};
    key.red = spec.keyRed;
    key.green = spec.keyGreen;
    key.blue = spec.keyBlue;
    key.gray = spec.keyGrey;
    // Palette alpha wins over a key colour when both are set, because only one tRNS chunk is
    // written. key holds all four fields, and libpng writes those the colour type uses.
    if (!spec.paletteAlpha.empty())
        png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
    else if (spec.hasKeyColour)
        png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // Set after png_write_info so it applies to the rows. libpng swaps each 16-bit sample into the
    // big-endian order PNG stores, so a test supplies 0x12FF as the bytes FF 12.
    if (spec.bitDepth == 16) png_set_swap(png);  // rows are given little-endian
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    // png_write_image wants non-const row pointers, hence the copy. spec.rows must hold at least
    // rowBytes * height bytes, e.g. 3 bytes per row for 3 pixels of 8-bit grey. For interlaced
    // output png_write_image runs the passes itself.
    Bytes copy = spec.rows;
    for (int y = 0; y < spec.height; ++y) rows.push_back(copy.data() + rowBytes * static_cast<size_t>(y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Compresses spec.samples (width * components bytes per row, top to bottom) into a buffer that
// jpeg_mem_dest allocates and grows, then copies that buffer out.
Bytes makeJpeg(const tJpeg& spec) {
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    // The standard error manager ends the process on a fatal libjpeg error rather than returning,
    // so a bad spec does not show up as a failed call here.
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(spec.width);
    c.image_height = static_cast<JDIMENSION>(spec.height);
    c.input_components = spec.components;
    // in_color_space has to be set before jpeg_set_defaults, which chooses its defaults from it.
    // The colourspace and quality calls come afterwards because jpeg_set_defaults would overwrite
    // them.
    c.in_color_space = spec.input;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, spec.stored);
    jpeg_set_quality(&c, spec.quality, TRUE);
    if (spec.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline. Each
    // APP2 payload becomes its own marker, in list order.
    for (const Bytes& marker : spec.app2)
        jpeg_write_marker(&c, JPEG_APP0 + 2, marker.data(), static_cast<unsigned int>(marker.size()));
    const size_t stride = static_cast<size_t>(spec.width) * static_cast<size_t>(spec.components);
    // jpeg_write_scanlines takes non-const rows, hence the copy; next_scanline advances by one per
    // call.
    Bytes samples = spec.samples;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = samples.data() + stride * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The buffer outlives jpeg_destroy_compress and belongs to the caller, so it is released with
    // free once copied.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<Bytes> iccChunks(const Bytes& profile, int chunkCount, const std::vector<int>& sequences, int count) {
    std::vector<Bytes> out;
    // Chunk size is the profile length divided by chunkCount, rounded up. 1000 bytes in 3 chunks
    // gives 334, so chunk 3 holds bytes 668 to 1000.
    const size_t chunkSize = (profile.size() + static_cast<size_t>(chunkCount) - 1) / static_cast<size_t>(chunkCount);
    for (int sequence : sequences) {
        // Each payload is the 12-byte signature with its terminating zero, then a sequence byte
        // and a count byte. count is written as given, so a test can make chunks whose claimed
        // count disagrees with how many exist.
        Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        marker.push_back(static_cast<std::uint8_t>(sequence));
        marker.push_back(static_cast<std::uint8_t>(count));
        // Offsets are clamped to the profile length, so a sequence beyond chunkCount yields a
        // payload that is only the header.
        const size_t from = std::min(profile.size(), chunkSize * static_cast<size_t>(sequence - 1));
        const size_t to = std::min(profile.size(), from + chunkSize);
        marker.insert(marker.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
                      profile.begin() + static_cast<std::ptrdiff_t>(to));
        out.push_back(marker);
    }
    return out;
}

Bytes widerRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    // One curve serves all three channels; it is freed only after cmsCreateRGBProfile has used it.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the needed size. The second writes the
    // profile into a buffer of that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

Bytes makeTga(const tTga& spec) {
    Bytes out;
    auto put16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    // The 18-byte TGA header with multi-byte fields little-endian: ID length, colour map type (1
    // when colourMapLength is non-zero), image type, first map index, map length, entry size, x
    // and y origin (both 0 here), width, height, depth, descriptor.
    out.push_back(static_cast<std::uint8_t>(spec.id.size()));
    out.push_back(spec.colourMapLength ? 1 : 0);
    out.push_back(spec.imageType);
    put16(0);
    put16(spec.colourMapLength);
    out.push_back(spec.colourMapEntrySize);
    put16(0);
    put16(0);
    put16(spec.width);
    put16(spec.height);
    out.push_back(spec.depth);
    out.push_back(spec.descriptor);
    out.insert(out.end(), spec.id.begin(), spec.id.end());
    // Colour map entries are filled with 0xEE and sized in whole bytes: 3 entries of 24 bits take
    // 9 bytes, 3 entries of 15 bits take 6.
    out.insert(out.end(), static_cast<size_t>(spec.colourMapLength) * ((spec.colourMapEntrySize + 7u) / 8u), 0xEE);
    // data is appended as given, with no check against width, height or depth, so short or
    // run-length bodies can be built.
    out.insert(out.end(), spec.data.begin(), spec.data.end());
    return out;
}

// The remaining fields keep their defaults: no palette, no transparency, not interlaced.
tPng pngOf(int width, int height, int colourType, int bitDepth, Bytes rows) {
    tPng spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = colourType;
    spec.bitDepth = bitDepth;
    spec.rows = std::move(rows);
    return spec;
}

tJpeg jpegOf(int width, int height, J_COLOR_SPACE input, int components, J_COLOR_SPACE stored, Bytes samples) {
    tJpeg spec;
    spec.width = width;
    spec.height = height;
    spec.input = input;
    spec.components = components;
    spec.stored = stored;
    spec.samples = std::move(samples);
    return spec;
}

tTga tgaOf(std::uint8_t imageType, std::uint16_t width, std::uint16_t height, std::uint8_t depth, std::uint8_t descriptor,
           Bytes id, std::uint16_t colourMapLength, std::uint8_t colourMapEntrySize, Bytes data) {
    tTga spec;
    spec.imageType = imageType;
    spec.width = width;
    spec.height = height;
    spec.depth = depth;
    spec.descriptor = descriptor;
    spec.id = std::move(id);
    spec.colourMapLength = colourMapLength;
    spec.colourMapEntrySize = colourMapEntrySize;
    spec.data = std::move(data);
    return spec;
}

}  // namespace fixtures
