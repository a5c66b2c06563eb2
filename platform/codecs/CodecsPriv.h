// What the picture readers and the image writers in platform/codecs/ share,
// private to that folder. Reading: the error every reader raises for a damaged
// file, the size check before allocating, little-endian fields, and the
// decoders LoadGraphicFromBytes dispatches to (BMP's own, DecodeBmp, is in
// Bmp.h). Writing: a bitmap's rows as B,G,R bytes, the errors the writers
// raise, and writing to a stream or to a new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/raster/Graphics.h"
#include "platform/raster/RasterImage.h"

namespace kalvero::codecs {

using TBytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Reading

// Raises EInvalidGraphic "Cannot load the picture "<FileName>": <Reason>".
[[noreturn]] void RaiseDamaged(const std::string& FileName, const std::string& Reason);

// Refuses a picture of Width x Height before anything is allocated for it.
void CheckPictureSize(const std::string& FileName, int64_t Width, int64_t Height);

// Little-endian fields.
inline uint32_t Get16(const uint8_t* P) { return uint32_t(P[0]) | (uint32_t(P[1]) << 8); }
inline uint32_t Get32(const uint8_t* P) { return Get16(P) | (Get16(P + 2) << 16); }

// Each decodes a whole file, FileName naming it in messages. DecodePng reads
// a PNG file or the PNG image inside an icon file (Icon set).
std::unique_ptr<TRasterImage> DecodePng(const uint8_t* Data, size_t Size, const std::string& FileName, bool Icon);
std::unique_ptr<TRasterImage> DecodeJpeg(const TBytes& Data, const std::string& FileName);
// GIF: the first image only, on a canvas of the logical screen.
std::unique_ptr<TRasterImage> DecodeGif(const TBytes& Data, const std::string& FileName);
// ICO: the largest image of the directory, then the one with the deepest colours.
std::unique_ptr<TRasterImage> DecodeIcon(const TBytes& Data, const std::string& FileName);

// ---------------------------------------------------------------------------
// Writing

// The rows of a bitmap as B,G,R bytes, top first: the bitmap's own rows at
// 24 bits, a copy resolved through the palette at 8 bits.
class TBgrRows {
public:
    explicit TBgrRows(const TBitmap& Bitmap);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    const uint8_t* operator[](int32_t y) const { return FRows[y]; }
    const uint8_t* const* Rows() const { return FRows.data(); }

private:
    int32_t FWidth;
    int32_t FHeight;
    std::vector<const uint8_t*> FRows;
    std::vector<uint8_t> FCopy;
};

// Raises EFileError "Cannot save an empty image to <FileName>: it has no width
// or height" unless both are positive.
void CheckNotEmpty(int32_t Width, int32_t Height, const std::string& FileName);

// Raises EFileError "Unable to write to <FileName>: <Reason>", with the
// system's error number Error when there is one.
[[noreturn]] void RaiseEncoderError(const std::string& FileName, const std::string& Reason, int Error = 0);

// Why an encoder stopped, with the system's error number when it was the
// system's doing.
struct TWriteFailure {
    std::string Reason;
    int Errno = 0;
};

[[noreturn]] void RaiseEncoderError(const std::string& FileName, const TWriteFailure& Failure);

// An encoder that stopped because the stream refused its bytes reports a
// guess ("out of disk space?"); the system's own reason, kept by the error
// handler before anything else could change errno, says what happened.
TWriteFailure WriteFailure(std::FILE* Stream, int SystemError, const std::string& EncoderMessage);

// Runs Write on the stream of the options, or on a new file that replaces
// FileName atomically.
void Save(const std::string& FileName, const TImageWriteOptions& Options, const std::function<void(std::FILE*)>& Write);

}  // namespace kalvero::codecs
