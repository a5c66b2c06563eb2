// Image file writers for exporting what the preview shows.
//
// Each writer takes a TBitmap (24-bit B,G,R or 8-bit with its palette; row 0 at
// the top) and writes one file through WriteFileAtomically: the file appears
// complete or not at all, and an existing file is replaced only after the new
// one was written in full.
//
// Errors: a path that cannot be written raises EFileError "Unable to write to
// <FileName>: <reason>", the old file staying whole. A bitmap without width or
// height raises EFileError "Cannot save an empty image to <FileName>: it has no
// width or height", before anything touches the disk. An encoder's refusal
// (a GIF or JPEG too large for its format) raises EFileError naming the file
// and the encoder's message.
//
// TImageWriteOptions: how the encoders work and where the bytes go. With a
// Stream, the writers encode into it (standard output, memory) instead of a
// file, and FileName only names it in messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/raster/Graphics.h"

namespace kalvero {

// PNG: zlib level 1 with the Sub row filter. Text images are mostly runs of
// one colour along the rows, which Sub turns into zeros and the fastest level
// already packs: a badge is written about 3x as fast as with libpng's
// defaults (level 6, every filter tried on every row) for a file of about the
// same size (bench/batch_bench.cpp, BM_PngBadge).
constexpr int32_t FastPngCompression = -1;

struct TImageWriteOptions {
    int32_t JpegQuality = 100;  // 1..100
    // FastPngCompression, or a zlib level 0..9 with libpng's adaptive choice
    // of the row filters (9: the smallest files).
    int32_t PngCompression = FastPngCompression;
    std::FILE* Stream = nullptr;  // write here instead of the file
};

// Baseline JFIF, YCbCr, without chroma subsampling (4:4:4), so the colour edges
// of text stay sharp; at quality 100 (the default) every quantisation table
// entry is 1.
void SaveAsJpeg(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options = {});

// One image, 256 colours at most. A bitmap of up to 256 distinct colours keeps
// them exactly (palette in order of first appearance, top row first); a richer
// one is reduced by libimagequant with Floyd-Steinberg dithering. With
// Transparent, a graphic control extension 21 F9 04 01 00 00 idx 00 precedes
// the image, idx being the palette index of the bottom-left pixel, and the file
// is GIF89a; without it there is no extension and the file is GIF87a.
void SaveAsGif(const TBitmap& Bitmap, const std::string& FileName, bool Transparent,
               const TImageWriteOptions& Options = {});

// Windows bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER, 24 bits per pixel,
// uncompressed, rows bottom-up and padded to 4 bytes, 96 pixels per inch.
void SaveAsBmp(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options = {});

// PNG, 8-bit RGB, not interlaced.
void SaveAsPng(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options = {});

// Pixels with straight (not premultiplied) alpha: 4 bytes per pixel in the
// order R, G, B, A; rows top first, Width * 4 bytes each without padding.
struct TRgbaImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes
};

// PNG, 8-bit RGBA, not interlaced.
void SaveAsPng(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options = {});

}  // namespace kalvero
