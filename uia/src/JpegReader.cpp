// JPEG pictures through libjpeg, colour-managed to sRGB by Little CMS when they carry a profile.
// CMYK without a profile is converted from its inks.
//
// libjpeg reports errors by a jump back into the reader; everything with a destructor lives in
// one record made before the jump point, so a jump skips no destructor.
#include "DETAIL/JpegReader.h"

#include "QV/GP/IStorage.h"
#include "QV/GP/Stream.h"
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace QV::UIA {
namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr long kMaxDecoderMemory = 512L << 20;
constexpr unsigned char kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

struct tJpegErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr common) {
    std::longjmp(reinterpret_cast<tJpegErrorManager*>(common->err)->jump, 1);
}

// Readers report failure by their result alone.
void jpegOutputMessage(j_common_ptr) {}

JpegStreamSource& sourceOf(j_decompress_ptr decompressor) {
    return *reinterpret_cast<JpegStreamSource*>(decompressor->src);
}

void initSource(j_decompress_ptr decompressor) {
    decompressor->src->next_input_byte = nullptr;
    decompressor->src->bytes_in_buffer = 0;
}

// No byte read counts as the end of the data (libjpeg then suspends and the read fails), never as
// success with an empty buffer.
boolean fillInputBuffer(j_decompress_ptr decompressor) {
    JpegStreamSource& source = sourceOf(decompressor);
    const std::uint64_t count = source.stream->read(source.buffer, sizeof source.buffer);
    if (count == 0) return FALSE;
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = static_cast<std::size_t>(count);
    return TRUE;
}

void skipInputData(j_decompress_ptr decompressor, long count) {
    if (count <= 0) return;
    JpegStreamSource& source = sourceOf(decompressor);
    const std::size_t buffered = std::min(source.manager.bytes_in_buffer, static_cast<std::size_t>(count));
    source.manager.next_input_byte += buffered;
    source.manager.bytes_in_buffer -= buffered;
    const long remainder = count - static_cast<long>(buffered);
    GP::IStorage* storage = source.stream->getStorage();
    if (remainder > 0 && storage) storage->seek(static_cast<std::int32_t>(remainder), GP::IStorage::Current);
}

void termSource(j_decompress_ptr) {}

struct tColourSpace {
    J_COLOR_SPACE output;
    int lcmsSpace;
    bool useProfile;
};

bool colourSpaceOf(J_COLOR_SPACE space, tColourSpace& out) {
    switch (space) {
    case JCS_GRAYSCALE: out = {JCS_GRAYSCALE, PT_GRAY, false}; return true;
    case JCS_RGB: out = {JCS_RGB, PT_RGB, true}; return true;
    case JCS_YCbCr: out = {JCS_RGB, PT_RGB, false}; return true;
    case JCS_CMYK:
    case JCS_YCCK: out = {JCS_CMYK, PT_CMYK, true}; return true;
    default: return false;
    }
}

// Everything one read owns; made before the jump point.
struct tJpegRead {
    jpeg_decompress_struct decompressor{};
    tJpegErrorManager error{};
    JpegStreamSource source;
    ColorTransform colour;
    std::vector<std::uint8_t> profile;
    std::vector<JSAMPLE> scanline;
    bool created = false;

    ~tJpegRead() {
        if (created) jpeg_destroy_decompress(&decompressor);
    }
};

// Opens the profiles when the file's own is used and complete; false when one is unusable.
bool openProfiles(tJpegRead& r, const tColourSpace& space) {
    if (!space.useProfile || !readICCProfile(&r.decompressor, r.profile)) return true;
    r.colour.input = cmsOpenProfileFromMem(r.profile.data(), static_cast<cmsUInt32Number>(r.profile.size()));
    if (!r.colour.input) return false;
    if (_cmsLCMScolorSpace(cmsGetColorSpace(r.colour.input)) != space.lcmsSpace) return false;
    r.colour.output = cmsCreate_sRGBProfile();
    return r.colour.output != nullptr;
}

// Without profiles the transform only converts the format.
bool createTransform(tJpegRead& r, cmsUInt32Number inputFormat) {
    const bool managed = r.colour.input != nullptr;
    r.colour.transform = cmsCreateTransform(r.colour.input, inputFormat, r.colour.output, TYPE_BGRA_8,
                                            INTENT_PERCEPTUAL, managed ? 0 : cmsFLAGS_NULLTRANSFORM);
    return r.colour.transform != nullptr;
}

// A CMYK row without a profile, as inks on white paper: each of red, green and blue is what its
// complementary ink and the black leave of the light. Files that mark themselves with the
// Adobe segment store the inks inverted (255: no ink).
void inksToBgra(const JSAMPLE* cmyk, std::uint8_t* bgra, std::int32_t width, bool inverted) {
    for (std::int32_t x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
        auto left = [&](int i) { return inverted ? unsigned{cmyk[i]} : 255u - cmyk[i]; };
        const unsigned k = left(3);
        bgra[0] = static_cast<std::uint8_t>((left(2) * k + 127) / 255);
        bgra[1] = static_cast<std::uint8_t>((left(1) * k + 127) / 255);
        bgra[2] = static_cast<std::uint8_t>((left(0) * k + 127) / 255);
    }
}

}  // namespace

void JpegStreamSource::attach(j_decompress_ptr decompressor, GP::Stream& source) {
    stream = &source;
    manager.init_source = initSource;
    manager.fill_input_buffer = fillInputBuffer;
    manager.skip_input_data = skipInputData;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = termSource;
    manager.next_input_byte = nullptr;
    manager.bytes_in_buffer = 0;
    decompressor->src = &manager;
}

void ColorTransform::release() {
    if (transform) cmsDeleteTransform(transform);
    if (input) cmsCloseProfile(input);
    if (output) cmsCloseProfile(output);
    transform = nullptr;
    input = output = nullptr;
}

bool readICCProfile(j_decompress_ptr decompressor, std::vector<std::uint8_t>& profile) {
    profile.clear();
    std::array<const jpeg_marker_struct*, 256> chunks{};
    int count = 0;
    bool found = false;
    for (jpeg_saved_marker_ptr m = decompressor->marker_list; m; m = m->next) {
        if (m->marker != kIccMarker || m->data_length <= 13 ||
            std::memcmp(m->data, kIccSignature, sizeof kIccSignature) != 0)
            continue;
        const int sequence = m->data[12];
        if (found && m->data[13] != count) return false;
        count = m->data[13];
        found = true;
        if (sequence == 0 || sequence > count || chunks[static_cast<std::size_t>(sequence)]) return false;
        chunks[static_cast<std::size_t>(sequence)] = m;
    }
    if (!found) return false;
    for (int i = 1; i <= count; ++i) {
        const jpeg_marker_struct* chunk = chunks[static_cast<std::size_t>(i)];
        if (!chunk) {
            profile.clear();
            return false;
        }
        profile.insert(profile.end(), chunk->data + 14, chunk->data + chunk->data_length);
    }
    return !profile.empty();
}

bool Picture::loadJPEG(GP::Stream& stream, bool checkAlpha) {
    auto read = std::make_unique<tJpegRead>();
    tJpegRead& r = *read;
    r.decompressor.err = jpeg_std_error(&r.error.manager);
    r.error.manager.error_exit = jpegErrorExit;
    r.error.manager.output_message = jpegOutputMessage;
    if (setjmp(r.error.jump)) return false;  // the record releases what was made
    jpeg_create_decompress(&r.decompressor);
    r.created = true;
    // Multi-scan files make libjpeg hold the whole image's coefficients, sized by the header;
    // beyond this it fails the read instead of allocating.
    r.decompressor.mem->max_memory_to_use = kMaxDecoderMemory;
    r.source.attach(&r.decompressor, stream);
    jpeg_save_markers(&r.decompressor, kIccMarker, 0xFFFF);
    if (jpeg_read_header(&r.decompressor, TRUE) != JPEG_HEADER_OK) return false;

    tColourSpace space{};
    if (!colourSpaceOf(r.decompressor.jpeg_color_space, space)) return false;
    r.decompressor.out_color_space = space.output;
    const bool inverted = space.lcmsSpace == PT_CMYK && r.decompressor.saw_Adobe_marker;
    const int channels = r.decompressor.num_components;
    const cmsUInt32Number inputFormat =
        COLORSPACE_SH(space.lcmsSpace) | FLAVOR_SH(inverted ? 1 : 0) | CHANNELS_SH(channels) | BYTES_SH(1);
    if (!openProfiles(r, space)) return false;
    // Grey and RGB files without a profile need no more than the format converted: libjpeg
    // writes them straight into the picture's rows as blue, green, red and an opaque alpha,
    // which is what the format-only transform would give, at half the cost. CMYK without a
    // profile is converted from its inks here.
    const bool direct = !r.colour.input && space.lcmsSpace != PT_CMYK;
    const bool inks = !r.colour.input && space.lcmsSpace == PT_CMYK;
    if (direct)
        r.decompressor.out_color_space = JCS_EXT_BGRA;
    else if (!inks && !createTransform(r, inputFormat))
        return false;

    // The size is not trusted: bound it before anything is allocated for it.
    if (std::int64_t{r.decompressor.image_width} * r.decompressor.image_height > kMaxReadPixels) {
        refuseSize(r.decompressor.image_width, r.decompressor.image_height);
        return false;
    }
    if (!jpeg_start_decompress(&r.decompressor)) return false;
    const auto width = static_cast<std::int32_t>(r.decompressor.output_width);
    const auto height = static_cast<std::int32_t>(r.decompressor.output_height);
    // A transform reads as many channels a pixel as the file has components.
    if (r.decompressor.output_components != (direct ? 4 : channels) ||
        std::int64_t{width} * height > kMaxReadPixels || !resize(width, height, true))
        return false;
    if (direct) {
        for (std::int32_t y = 0; y < height; ++y) {
            auto row = reinterpret_cast<JSAMPROW>(getRow(y));
            if (jpeg_read_scanlines(&r.decompressor, &row, 1) != 1) return false;
        }
    } else {
        r.scanline.resize(static_cast<std::size_t>(channels) * static_cast<std::size_t>(width));
        // The transform leaves the alpha byte as it finds it.
        std::fill_n(pixels_, std::int64_t{width} * height, 0xFFFFFFFFu);
        for (std::int32_t y = 0; y < height; ++y) {
            JSAMPROW row = r.scanline.data();
            if (jpeg_read_scanlines(&r.decompressor, &row, 1) != 1) return false;
            if (inks)
                inksToBgra(r.scanline.data(), reinterpret_cast<std::uint8_t*>(getRow(y)), width, inverted);
            else
                cmsDoTransform(r.colour.transform, r.scanline.data(), getRow(y), static_cast<cmsUInt32Number>(width));
        }
    }
    jpeg_finish_decompress(&r.decompressor);
    if (checkAlpha) hasAlpha_ = false;
    return true;
}

}  // namespace QV::UIA
