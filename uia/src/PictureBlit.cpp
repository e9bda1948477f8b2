// Copying one picture into another, once or tiled.
#include "QV/UIA/Picture.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZT_BLEND_AVX2 1
#endif

namespace QV::UIA {
namespace {

// Weights a and 255 - a; the source's alpha byte is kept.
inline std::uint32_t copyBlend(std::uint32_t d, std::uint32_t s) {
    const std::uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    const std::uint32_t na = 255 - a;
    const std::uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na) >> 8;
    const std::uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na) >> 8;
    const std::uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * na) >> 8;
    return (s & 0xFF000000) | (r << 16) | (g << 8) | b;
}

#ifdef ZT_BLEND_AVX2
// copyBlendRow eight pixels at a time, for processors with AVX2; the unpacking and packing work
// within each 128-bit half, so the steps are those of the four-pixel loop below.
// (s x a + d x (255 - a)) >> 8 on 16-bit channels.
__attribute__((target("avx2"))) inline __m256i mix256(__m256i full, __m256i s16, __m256i d16, __m256i a) {
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(s16, a), _mm256_mullo_epi16(d16, _mm256_sub_epi16(full, a)));
    return _mm256_srli_epi16(sum, 8);
}

__attribute__((target("avx2"))) std::int32_t copyBlendRowAvx2(std::uint32_t* d, const std::uint32_t* s,
                                                              std::int32_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i alpha = _mm256_and_si256(sv, alphaMask);
        const __m256i opaque = _mm256_cmpeq_epi32(alpha, alphaMask);
        const __m256i clear = _mm256_cmpeq_epi32(alpha, zero);
        if (_mm256_movemask_epi8(opaque) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), sv);
            continue;
        }
        if (_mm256_movemask_epi8(clear) == -1) continue;
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        const __m256i a32 = _mm256_srli_epi32(sv, 24);
        const __m256i a16 = _mm256_or_si256(a32, _mm256_slli_epi32(a32, 16));
        const __m256i low = mix256(full, _mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero),
                                _mm256_unpacklo_epi32(a16, a16));
        const __m256i high = mix256(full, _mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero),
                                 _mm256_unpackhi_epi32(a16, a16));
        __m256i blended = _mm256_packus_epi16(low, high);
        blended = _mm256_or_si256(_mm256_andnot_si256(alphaMask, blended), alpha);
        blended = _mm256_blendv_epi8(blended, sv, opaque);
        blended = _mm256_blendv_epi8(blended, dv, clear);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), blended);
    }
    return x;
}

bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// One row of copyBlend. Four pixels at a time where SSE2 is there (every x86-64): each channel
// is widened to 16 bits, where (s x a + d x (255 - a)) stays below 65536, so the result is the
// scalar one bit for bit.
void copyBlendRow(std::uint32_t* d, const std::uint32_t* s, std::int32_t count) {
    std::int32_t x = 0;
#ifdef ZT_BLEND_AVX2
    if (hasAvx2()) x = copyBlendRowAvx2(d, s, count);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= count; x += 4) {  // what AVX2 left, or the whole row without it
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i alpha = _mm_and_si128(sv, alphaMask);
        const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaMask);
        const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
        const int opaqueBits = _mm_movemask_epi8(opaque);
        if (opaqueBits == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), sv);
            continue;
        }
        if (_mm_movemask_epi8(clear) == 0xFFFF) continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i a32 = _mm_srli_epi32(sv, 24);
        const __m128i a16 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));  // a in both halves of a pixel
        const __m128i aLow = _mm_unpacklo_epi32(a16, a16);   // pixels 0 and 1, a in every channel
        const __m128i aHigh = _mm_unpackhi_epi32(a16, a16);  // pixels 2 and 3
        auto mix = [&](__m128i s16, __m128i d16, __m128i a) {
            const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(full, a)));
            return _mm_srli_epi16(sum, 8);
        };
        const __m128i low = mix(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), aLow);
        const __m128i high = mix(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), aHigh);
        __m128i blended = _mm_packus_epi16(low, high);
        blended = _mm_or_si128(_mm_andnot_si128(alphaMask, blended), alpha);  // the source's alpha
        blended = _mm_or_si128(_mm_and_si128(opaque, sv), _mm_andnot_si128(opaque, blended));
        blended = _mm_or_si128(_mm_and_si128(clear, dv), _mm_andnot_si128(clear, blended));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), blended);
    }
#endif
    for (; x < count; ++x) d[x] = copyBlend(d[x], s[x]);
}

}  // namespace

// px, py in picture pixels; the area is already inside this picture. The source rectangle is
// cut to the source so that nothing is read outside it.
void Picture::copyArea(std::int32_t px, std::int32_t py, std::int32_t width, std::int32_t height,
                       const Picture& source, std::int32_t sx, std::int32_t sy) {
    if (!source.pixels_) return;
    if (sx < 0) {
        width += sx;
        px -= sx;
        sx = 0;
    }
    if (sy < 0) {
        height += sy;
        py -= sy;
        sy = 0;
    }
    width = std::min(width, source.width_ - sx);
    height = std::min(height, source.height_ - sy);
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
    const bool upwards = &source == this && sy < py;  // overlapping rows of one picture
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t row = upwards ? height - 1 - i : i;
        std::uint32_t* d = getRow(py + row) + px;
        const std::uint32_t* s = source.getRow(sy + row) + sx;
        if (!source.hasAlpha_) {
            std::memmove(d, s, bytes);
        } else {
            copyBlendRow(d, s, width);
        }
    }
}

void Picture::blit(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                   std::int32_t sx, std::int32_t sy) {
    if (width <= 0 || height <= 0 || !pixels_) return;
    GP::Rect r{x, y, x + width, y + height};
    std::int32_t cutLeft = 0, cutTop = 0;
    if (!clipRect(r, &cutLeft, &cutTop)) return;
    copyArea(r.left + origin_.x, r.top + origin_.y, r.right - r.left, r.bottom - r.top, source, sx - cutLeft,
             sy - cutTop);
}

void Picture::blitTiled(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const Picture& source,
                        std::int32_t sx, std::int32_t sy, std::int32_t tileWidth, std::int32_t tileHeight) {
    if (width <= 0 || height <= 0 || tileWidth < 1 || tileHeight < 1 || !pixels_) return;
    GP::Rect r{x, y, x + width, y + height};
    std::int32_t cutLeft = 0, cutTop = 0;
    if (!clipRect(r, &cutLeft, &cutTop)) return;
    const std::int32_t firstX = (-cutLeft) % tileWidth;
    std::int32_t ty = (-cutTop) % tileHeight;
    for (std::int32_t row = r.top; row < r.bottom; ty = 0) {
        const std::int32_t h = std::min(tileHeight - ty, r.bottom - row);
        std::int32_t tx = firstX;
        for (std::int32_t col = r.left; col < r.right; tx = 0) {
            const std::int32_t w = std::min(tileWidth - tx, r.right - col);
            copyArea(col + origin_.x, row + origin_.y, w, h, source, sx + tx, sy + ty);
            col += w;
        }
        row += h;
    }
}

}  // namespace QV::UIA
