// What every image writer shares: a bitmap's rows as B,G,R bytes, the
// errors the writers raise, and writing to the stream of the options or to a
// new file that replaces the old one whole. The encoders themselves are in
// the file of their format (Png.cpp, Jpeg.cpp, Gif.cpp, Bmp.cpp, Webp.cpp,
// Avif.cpp).
#include "platform/codecs/ImageWriters.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/base/Exceptions.h"
#include "platform/codecs/CodecsPriv.h"
#include "platform/io/FileUtil.h"

namespace kalvero::codecs {

TBgrRows::TBgrRows(const TBitmap& Bitmap) : FWidth(Bitmap.Width()), FHeight(Bitmap.Height()) {
    FRows.reserve(FHeight);
    if (Bitmap.PixelFormat() == TPixelFormat::pf24bit) {
        for (int32_t y = 0; y < FHeight; ++y) FRows.push_back(Bitmap.ScanLine(y));
        return;
    }
    const size_t RowBytes = static_cast<size_t>(FWidth) * 3;
    FCopy.resize(RowBytes * FHeight);
    const TPalette& Palette = Bitmap.Palette();
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t* Source = Bitmap.ScanLine(y);
        uint8_t* Dest = FCopy.data() + RowBytes * y;
        for (int32_t x = 0; x < FWidth; ++x, Dest += 3) {
            const TPaletteEntry& Entry = Palette[Source[x]];
            Dest[0] = Entry.peBlue;
            Dest[1] = Entry.peGreen;
            Dest[2] = Entry.peRed;
        }
        FRows.push_back(FCopy.data() + RowBytes * y);
    }
}

void CheckNotEmpty(int32_t Width, int32_t Height, const std::string& FileName) {
    if (Width <= 0 || Height <= 0)
        throw EFileError(Format("Cannot save an empty image to %s: it has no width or height", FileName));
}

void RaiseEncoderError(const std::string& FileName, const std::string& Reason, int Error) {
    throw EFileError(Format("Unable to write to %s", ShortName(FileName)) + ": " + Reason, Error);
}

void RaiseEncoderError(const std::string& FileName, const TWriteFailure& Failure) {
    RaiseEncoderError(FileName, Failure.Reason, Failure.Errno);
}

TWriteFailure WriteFailure(std::FILE* Stream, int SystemError, const std::string& EncoderMessage) {
    if (std::ferror(Stream) && SystemError != 0) return {std::strerror(SystemError), SystemError};
    return {EncoderMessage};
}

void Save(const std::string& FileName, const TImageWriteOptions& Options,
          const std::function<void(std::FILE*)>& Write) {
    if (!Options.Stream) return WriteFileAtomically(FileName, Write);
    errno = 0;
    Write(Options.Stream);
    if (std::ferror(Options.Stream) || std::fflush(Options.Stream) != 0)
        RaiseEncoderError(FileName, std::strerror(errno ? errno : EIO), errno ? errno : EIO);
}

}  // namespace kalvero::codecs
