// Image file writers for exporting what the preview shows.
//
// Each writer takes a TBitmap (24-bit B,G,R or 8-bit with its palette; row 0 at
// the top), and the PNG, WebP and AVIF writers a TRgbaImage with real alpha as
// well, and writes one file through WriteFileAtomically: the file appears
// complete or not at all, and an existing file is replaced only after the new
// one was written in full.
//
// Errors: a path that cannot be written raises EFileError "Unable to write to
// <FileName>: <reason>", the old file staying whole. A bitmap without width or
// height raises EFileError "Cannot save an empty image to <FileName>: it has no
// width or height", before anything touches the disk. An encoder's refusal
// (a GIF or JPEG too large for its format) raises EFileError naming the file
// and the encoder's message; the WebP and AVIF writers name their encoder too
// ("Unable to write to x.webp: WebP encoder: ..."), and leave no file.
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

// WebpQuality for lossless WebP, the default: text images pack well without
// loss, and the pixels are those of the PNG.
constexpr int32_t WebpLossless = 0;

// AVIF's default quality, chosen so that the edges of text stay clean. 90
// is an AV1 quantiser of 6 (of 0..63): in the images measured (a stroked,
// glowing word, small coloured text, a blurred scene) 999 pixels in 1,000
// stay within 9 levels (of 255) of the original in every channel, the worst
// at 15, where 85 (quantiser 9) lets the edges of a white stroke on a
// coloured ground ring by up to 18 and 80 (quantiser 13) by 26. The file is
// still a fraction of the PNG's: 6.5 KB for a 1280 x 720 scene whose PNG
// takes 59 KB and its lossless WebP 16 KB.
constexpr int32_t DefaultAvifQuality = 90;

struct TImageWriteOptions {
    int32_t JpegQuality = 100;  // 1..100
    // FastPngCompression, or a zlib level 0..9 with libpng's adaptive choice
    // of the row filters (9: the smallest files).
    int32_t PngCompression = FastPngCompression;
    int32_t WebpQuality = WebpLossless;        // WebpLossless, or 1..100 for lossy WebP
    int32_t AvifQuality = DefaultAvifQuality;  // 1..100; 100 is lossless
    std::FILE* Stream = nullptr;               // write here instead of the file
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

// WebP (libwebp), at most 16383 pixels wide and high. Lossless by default:
// every pixel, and the colour under a fully transparent one, is kept exactly,
// with a fast setting for text images (libwebp's method 1 of 0..6 at effort 0
// of 100): a 222 x 67 badge in about 1.2 ms (its fast PNG: 0.3 ms) for 46 %
// of the PNG's bytes, a blurred 1280 x 720 scene in about 70 ms for 28 %;
// the slower settings save a few per cent more. With WebpQuality 1..100,
// lossy (VP8: 4:2:0 colour through libwebp's sharp conversion for the edges;
// the alpha stays lossless). An opaque image has no alpha channel in the file.
void SaveAsWebp(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options = {});
void SaveAsWebp(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options = {});

// AVIF (libavif with libaom), one still image: 8-bit YCbCr 4:4:4, so thin
// strokes keep their colour, full range, sRGB (BT.709 primaries, sRGB
// transfer, BT.601 matrix). AvifQuality q sets the AV1 quantiser of colour and
// alpha alike to ((100 - q) * 63 + 50) / 100; at 100 the colour is stored as
// G, B, R planes (the identity matrix) and the file is lossless. Encoded at
// libavif's speed 8 of 0..10, on one thread: a 1280 x 720 scene in about
// 0.1 s, where libaom's own default takes 2.5 s for a file 12 % smaller,
// speed 6 twice as long for the same bytes and speed 9 doubles the file. One
// thread gives the same bytes on every machine (libaom's threads change
// them), and batches already run one image per core. An RGBA image whose
// pixels are all opaque gets no alpha plane, nor does a TBitmap.
void SaveAsAvif(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options = {});
void SaveAsAvif(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options = {});

}  // namespace kalvero
