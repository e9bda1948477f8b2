#pragma once
// Small pictures in the three file formats, written by the libraries themselves (PNG, JPEG) or
// byte by byte (TGA), for the reader tests and the fuzz corpus.
#include <cstdint>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

struct tPng {
    int width = 1, height = 1;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    Bytes rows;  // packed rows as libpng takes them, one after the other
    std::vector<std::uint8_t> palette;  // red, green, blue for each entry
    Bytes paletteAlpha;                 // the tRNS alpha of palette entries
    bool hasKeyColour = false;          // a tRNS key colour (grey or RGB)
    std::uint16_t keyRed = 0, keyGreen = 0, keyBlue = 0, keyGrey = 0;
    bool interlaced = false;
};
Bytes makePng(const tPng& spec);
tPng pngOf(int width, int height, int colourType, int bitDepth, Bytes rows);

struct tJpeg {
    int width = 1, height = 1;
    J_COLOR_SPACE input = JCS_RGB;  // the samples' colour space
    int components = 3;
    J_COLOR_SPACE stored = JCS_YCbCr;  // the file's colour space
    Bytes samples;
    std::vector<Bytes> app2;  // APP2 marker payloads, in order
    int quality = 95;
    bool progressive = false;
};
Bytes makeJpeg(const tJpeg& spec);
tJpeg jpegOf(int width, int height, J_COLOR_SPACE input, int components, J_COLOR_SPACE stored, Bytes samples);

// APP2 payloads for an ICC profile split into chunks: "ICC_PROFILE\0", sequence, count, data.
// sequences lists the chunk numbers to write (1-based, in that order); count is what each claims.
std::vector<Bytes> iccChunks(const Bytes& profile, int chunkCount, const std::vector<int>& sequences, int count);

// An RGB profile that is not sRGB: other primaries and gamma 1.8, so managed pixels differ.
Bytes widerRgbProfile();

struct tTga {
    std::uint8_t imageType = 2;
    std::uint16_t width = 1, height = 1;
    std::uint8_t depth = 32;
    std::uint8_t descriptor = 0x20;  // top-down
    Bytes id;                        // the image ID field
    std::uint16_t colourMapLength = 0;
    std::uint8_t colourMapEntrySize = 0;
    Bytes data;  // pixel data (or run-length packets) as stored
};
Bytes makeTga(const tTga& spec);
tTga tgaOf(std::uint8_t imageType, std::uint16_t width, std::uint16_t height, std::uint8_t depth, std::uint8_t descriptor,
           Bytes id, std::uint16_t colourMapLength, std::uint8_t colourMapEntrySize, Bytes data);

}  // namespace fixtures
