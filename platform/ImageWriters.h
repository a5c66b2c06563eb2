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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace kalvero {

// Baseline JFIF, YCbCr, quality 100 (every quantisation table entry is 1),
// without chroma subsampling (4:4:4), so the colour edges of text stay sharp.
void SaveAsJpeg(const TBitmap& Bitmap, const std::string& FileName);

// One image, 256 colours at most. A bitmap of up to 256 distinct colours keeps
// them exactly (palette in order of first appearance, top row first); a richer
// one is reduced by libimagequant with Floyd-Steinberg dithering. With
// Transparent, a graphic control extension 21 F9 04 01 00 00 idx 00 precedes
// the image, idx being the palette index of the bottom-left pixel, and the file
// is GIF89a; without it there is no extension and the file is GIF87a.
void SaveAsGif(const TBitmap& Bitmap, const std::string& FileName, bool Transparent);

// Windows bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER, 24 bits per pixel,
// uncompressed, rows bottom-up and padded to 4 bytes, 96 pixels per inch.
void SaveAsBmp(const TBitmap& Bitmap, const std::string& FileName);

// PNG, 8-bit RGB, not interlaced.
void SaveAsPng(const TBitmap& Bitmap, const std::string& FileName);

// Pixels with straight (not premultiplied) alpha: 4 bytes per pixel in the
// order R, G, B, A; rows top first, Width * 4 bytes each without padding.
struct TRgbaImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes
};

// PNG, 8-bit RGBA, not interlaced.
void SaveAsPng(const TRgbaImage& Image, const std::string& FileName);

}  // namespace kalvero
