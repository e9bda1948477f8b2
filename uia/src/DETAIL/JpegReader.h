#pragma once
// The parts of one JPEG read: the libjpeg source over a stream, the colour transform to sRGB,
// and the assembly of an embedded ICC profile from its APP2 chunks.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace QV::GP {
class Stream;
}

namespace QV::UIA {

// libjpeg's source manager over a stream, 512 bytes at a time.
struct JpegStreamSource {
    jpeg_source_mgr manager{};
    GP::Stream* stream = nullptr;
    JOCTET buffer[512]{};

    // Installs the source on a decompressor; the source must outlive the read.
    void attach(j_decompress_ptr decompressor, GP::Stream& source);
};

// The profiles and transform of one read; each is released when present.
struct ColorTransform {
    cmsHPROFILE input = nullptr;
    cmsHPROFILE output = nullptr;
    cmsHTRANSFORM transform = nullptr;

    ColorTransform() = default;
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;
    ~ColorTransform() { release(); }
    void release();
};

// Appends the chunks 1..count of an embedded ICC profile from the saved APP2 markers, in
// sequence order. False, with an empty profile, when there is none, a count disagrees, a
// sequence number is 0, too large, repeated or missing.
bool readICCProfile(j_decompress_ptr decompressor, std::vector<std::uint8_t>& profile);

}  // namespace QV::UIA
