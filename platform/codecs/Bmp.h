// BMP files: Windows and OS/2 device-independent bitmaps, read into a
// TRasterImage (B, G, R, A; rows top first).
//
// Read: every header in use (OS/2 1.x core, OS/2 2.x of 16 to 64 bytes,
// Windows 3.x with its 52- and 56-byte extensions, 4.x and 5.x); 1, 2, 4 and
// 8-bit pixels through a colour table; 16 and 32-bit pixels in the default
// layout or any bit fields, each field scaled to 0..255 by rounding; 24-bit
// pixels; RLE8, RLE4 and OS/2 RLE24 compression; rows stored bottom-up or
// top-down. A colour table beside true-colour pixels, unused bytes before the
// pixels, and the file size, density and image size fields are passed over.
//
// Bitmaps draw opaque: alpha is 255 everywhere, whatever an alpha mask or the
// unused bits of a pixel hold. Pixels an RLE stream skips take colour 0 of its
// table (black for RLE24). Colour profiles are not applied.
//
// Refused with EInvalidGraphic ("Cannot load the picture "<file>": <reason>"):
// an unknown header, plane count, depth or compression (embedded JPEG or PNG,
// OS/2 Huffman, 64-bit pixels among them), a colour table that does not fit
// before the pixels or lacks an index a pixel uses, an RLE stream that runs
// outside the image, is compressed top-down or leaves more than 16 M pixels
// unset (a few bytes can skip any area), and a file cut short. Every offset
// and count is checked against the bytes present before it is followed, and
// the size against MaxPictureBytes before anything is allocated; an RLE
// stream is walked once without writing first, so a damaged one is refused
// before its image is allocated.
//
// Written by SaveAsBmp (ImageWriters.h), the encoder being in Bmp.cpp too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/codecs/Picture.h"

namespace kalvero {

// Decodes the Size bytes at Data, the whole BMP file FileName (named in
// messages only).
std::unique_ptr<TRasterImage> DecodeBmp(const uint8_t* Data, size_t Size, const std::string& FileName);

}  // namespace kalvero
