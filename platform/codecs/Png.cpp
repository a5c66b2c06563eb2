// PNG files: any PNG read into a TRasterImage through libpng, and 8-bit RGB
// or RGBA files written (SaveAsPng, declared in ImageWriters.h).
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/Exceptions.h"
#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

// ---------------------------------------------------------------------------
// Reading (libpng). The setjmp lives in a function whose own locals are all
// trivial, so the jump back from libpng skips no destructor; what it fills in
// lives in the caller.

namespace {

struct TPngContext {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    char Message[200] = {};
    const std::string* FileName = nullptr;
    bool Icon = false;
    std::unique_ptr<TRasterImage>* Result = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

void PngRead(png_structp Png, png_bytep Out, png_size_t Length) {
    auto* C = static_cast<TPngContext*>(png_get_io_ptr(Png));
    if (Length > C->Size - C->Pos) png_error(Png, "unexpected end of file");
    std::memcpy(Out, C->Data + C->Pos, Length);
    C->Pos += Length;
}

void PngError(png_structp Png, png_const_charp Message) {
    auto* C = static_cast<TPngContext*>(png_get_error_ptr(Png));
    std::snprintf(C->Message, sizeof C->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Returns false after a libpng error (message in C.Message). May throw
// EInvalidGraphic for a picture too large; the caller frees libpng's structs.
bool DecodePngCore(TPngContext& C) {
    if (setjmp(png_jmpbuf(C.Png))) return false;
    png_set_read_fn(C.Png, &C, PngRead);
    // Only the pixels are wanted. Every ancillary chunk but tRNS (text,
    // profiles, metadata, private chunks) is skipped unread, in small pieces,
    // so a length that claims gigabytes costs nothing; none of them changes
    // the transformations below. What libpng still allocates for a chunk is
    // bounded, and the size limits are ours.
    png_set_keep_unknown_chunks(C.Png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(C.Png, 1 << 20);
    png_set_user_limits(C.Png, png_uint_32(MaxPictureBytes / 4), png_uint_32(MaxPictureBytes / 4));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: checksums would stop nearly every changed input at
    // its first chunk, before any of the code here runs.
    png_set_crc_action(C.Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(C.Png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
    png_read_info(C.Png, C.Info);
    const png_uint_32 Width = png_get_image_width(C.Png, C.Info);
    const png_uint_32 Height = png_get_image_height(C.Png, C.Info);
    CheckPictureSize(*C.FileName, Width, Height);

    const int ColorType = png_get_color_type(C.Png, C.Info);
    const int BitDepth = png_get_bit_depth(C.Png, C.Info);
    if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(C.Png);
    if (ColorType == PNG_COLOR_TYPE_GRAY && BitDepth < 8) png_set_expand_gray_1_2_4_to_8(C.Png);
    if (png_get_valid(C.Png, C.Info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(C.Png);
    if (BitDepth == 16) png_set_scale_16(C.Png);
    if (ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(C.Png);
    png_set_bgr(C.Png);
    png_set_filler(C.Png, 0xFF, PNG_FILLER_AFTER);
    const int Passes = png_set_interlace_handling(C.Png);
    png_read_update_info(C.Png, C.Info);
    if (png_get_rowbytes(C.Png, C.Info) != size_t(Width) * 4) png_error(C.Png, "unsupported pixel layout");

    *C.Result = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height), C.Icon);
    TRasterImage* Image = C.Result->get();
    for (int Pass = 0; Pass < Passes; ++Pass)
        for (png_uint_32 y = 0; y < Height; ++y) png_read_row(C.Png, Image->ScanLine(int32_t(y)), nullptr);
    return true;
}

}  // namespace

std::unique_ptr<TRasterImage> codecs::DecodePng(const uint8_t* Data, size_t Size, const std::string& FileName,
                                                bool Icon) {
    // The size comes first in the file; refuse it before libpng reads on.
    if (Size >= 24 && std::memcmp(Data + 12, "IHDR", 4) == 0) {
        auto Big32 = [](const uint8_t* P) {
            return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
        };
        CheckPictureSize(FileName, Big32(Data + 16), Big32(Data + 20));
    }
    std::unique_ptr<TRasterImage> Result;
    TPngContext C;
    C.Data = Data;
    C.Size = Size;
    C.FileName = &FileName;
    C.Icon = Icon;
    C.Result = &Result;
    C.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &C, PngError, PngWarning);
    if (!C.Png) throw std::bad_alloc();
    struct TGuard {
        TPngContext& C;
        ~TGuard() { png_destroy_read_struct(&C.Png, C.Info ? &C.Info : nullptr, nullptr); }
    } Guard{C};
    C.Info = png_create_info_struct(C.Png);
    if (!C.Info) throw std::bad_alloc();
    if (!DecodePngCore(C)) RaiseDamaged(FileName, C.Message);
    return Result;
}

// ---------------------------------------------------------------------------
// Writing. libpng reports errors by longjmp: the encoder runs in a function
// of its own that holds no C++ objects, so the jump skips no destructor; the
// error text it returns is turned into an exception by the caller.

namespace {

struct TPngWriteError {
    char Message[256];
    int SystemError = 0;
};

void PngWriteErrorExit(png_structp Png, png_const_charp Message) {
    auto* Error = static_cast<TPngWriteError*>(png_get_error_ptr(Png));
    Error->SystemError = errno;
    std::snprintf(Error->Message, sizeof Error->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void PngSilence(png_structp, png_const_charp) {}

// ColorType PNG_COLOR_TYPE_RGB takes B,G,R rows, PNG_COLOR_TYPE_RGBA R,G,B,A rows.
bool EncodePng(std::FILE* Stream, const uint8_t* const* Rows, int32_t Width, int32_t Height, int ColorType,
               int Compression, TPngWriteError* Error) {
    std::snprintf(Error->Message, sizeof Error->Message, "out of memory");
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, Error, PngWriteErrorExit, PngSilence);
    if (!Png) return false;
    png_infop Info = png_create_info_struct(Png);
    if (!Info) {
        png_destroy_write_struct(&Png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        return false;
    }
    png_init_io(Png, Stream);
    if (Compression == FastPngCompression) {
        png_set_compression_level(Png, 1);
        png_set_filter(Png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    } else {
        png_set_compression_level(Png, Compression);
    }
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), 8, ColorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(Png, Info);
    if (ColorType == PNG_COLOR_TYPE_RGB) png_set_bgr(Png);
    for (int32_t y = 0; y < Height; ++y) png_write_row(Png, Rows[y]);
    png_write_end(Png, nullptr);
    png_destroy_write_struct(&Png, &Info);
    return true;
}

}  // namespace

void SaveAsPng(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    Save(FileName, Options, [&](std::FILE* Stream) {
        TPngWriteError Error;
        if (!EncodePng(Stream, Rows.Rows(), Rows.Width(), Rows.Height(), PNG_COLOR_TYPE_RGB, Options.PngCompression,
                       &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

void SaveAsPng(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Image.Width, Image.Height, FileName);
    const size_t RowBytes = static_cast<size_t>(Image.Width) * 4;
    if (Image.Pixels.size() != RowBytes * Image.Height) throw Exception("The RGBA pixels do not match the image size");
    std::vector<const uint8_t*> Rows(Image.Height);
    for (int32_t y = 0; y < Image.Height; ++y) Rows[y] = Image.Pixels.data() + RowBytes * y;
    Save(FileName, Options, [&](std::FILE* Stream) {
        TPngWriteError Error;
        if (!EncodePng(Stream, Rows.data(), Image.Width, Image.Height, PNG_COLOR_TYPE_RGBA, Options.PngCompression,
                       &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

}  // namespace kalvero
