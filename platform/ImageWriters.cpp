#include "platform/ImageWriters.h"

// The C libraries below report errors by longjmp (libjpeg, libpng) or by return
// codes (giflib, libimagequant). Each libjpeg/libpng encoder runs in a function
// of its own that holds no C++ objects, so the jump skips no destructor; the
// error text it returns is turned into an exception by the caller.
#include <gif_lib.h>
#include <jpeglib.h>
#include <libimagequant.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/FileUtil.h"

namespace kalvero {

namespace {

// The rows of a bitmap as B,G,R bytes, top first: the bitmap's own rows at
// 24 bits, a copy resolved through the palette at 8 bits.
class TBgrRows {
public:
    explicit TBgrRows(const TBitmap& Bitmap) : FWidth(Bitmap.Width()), FHeight(Bitmap.Height()) {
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

void CheckNotEmpty(int32_t Width, int32_t Height, const std::string& FileName) {
    if (Width <= 0 || Height <= 0)
        throw EFileError(Format("Cannot save an empty image to %s: it has no width or height", FileName));
}

[[noreturn]] void RaiseEncoderError(const std::string& FileName, const std::string& Reason, int Error = 0) {
    throw EFileError(Format("Unable to write to %s", FileName) + ": " + Reason, Error);
}

// Why an encoder stopped, with the system's error number when it was the
// system's doing.
struct TWriteFailure {
    std::string Reason;
    int Errno = 0;
};

[[noreturn]] void RaiseEncoderError(const std::string& FileName, const TWriteFailure& Failure) {
    RaiseEncoderError(FileName, Failure.Reason, Failure.Errno);
}

// An encoder that stopped because the stream refused its bytes reports a
// guess ("out of disk space?"); the system's own reason, kept by the error
// handler before anything else could change errno, says what happened.
TWriteFailure WriteFailure(std::FILE* Stream, int SystemError, const std::string& EncoderMessage) {
    if (std::ferror(Stream) && SystemError != 0) return {std::strerror(SystemError), SystemError};
    return {EncoderMessage};
}

// Runs Write on the stream of the options, or on a new file that replaces
// FileName atomically.
void Save(const std::string& FileName, const TImageWriteOptions& Options,
          const std::function<void(std::FILE*)>& Write) {
    if (!Options.Stream) return WriteFileAtomically(FileName, Write);
    errno = 0;
    Write(Options.Stream);
    if (std::ferror(Options.Stream) || std::fflush(Options.Stream) != 0)
        RaiseEncoderError(FileName, std::strerror(errno ? errno : EIO), errno ? errno : EIO);
}

// --- JPEG -------------------------------------------------------------------

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
    int SystemError = 0;
};

void JpegErrorExit(j_common_ptr Info) {
    auto* Error = reinterpret_cast<TJpegError*>(Info->err);
    Error->SystemError = errno;
    (*Info->err->format_message)(Info, Error->Message);
    std::longjmp(Error->Jump, 1);
}

void JpegSilence(j_common_ptr) {}

bool EncodeJpeg(std::FILE* Stream, const uint8_t* const* Rows, int32_t Width, int32_t Height, int Quality,
                TJpegError* Error) {
    jpeg_compress_struct Info{};
    Info.err = jpeg_std_error(&Error->Manager);
    Error->Manager.error_exit = JpegErrorExit;
    Error->Manager.output_message = JpegSilence;
    Error->Message[0] = '\0';
    if (setjmp(Error->Jump)) {
        jpeg_destroy_compress(&Info);
        return false;
    }
    jpeg_create_compress(&Info);
    jpeg_stdio_dest(&Info, Stream);
    Info.image_width = static_cast<JDIMENSION>(Width);
    Info.image_height = static_cast<JDIMENSION>(Height);
    Info.input_components = 3;
    Info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&Info);  // YCbCr, JFIF header, Huffman tables, no progression
    // At 100 the scale factor is 0, so every entry of both tables becomes 1.
    jpeg_set_quality(&Info, Quality, TRUE);
    for (int c = 0; c < Info.num_components; ++c) {
        Info.comp_info[c].h_samp_factor = 1;
        Info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&Info, TRUE);
    while (Info.next_scanline < Info.image_height) {
        JSAMPROW Row = const_cast<JSAMPROW>(Rows[Info.next_scanline]);
        jpeg_write_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    return true;
}

// --- PNG --------------------------------------------------------------------

struct TPngError {
    char Message[256];
    int SystemError = 0;
};

void PngErrorExit(png_structp Png, png_const_charp Message) {
    auto* Error = static_cast<TPngError*>(png_get_error_ptr(Png));
    Error->SystemError = errno;
    std::snprintf(Error->Message, sizeof Error->Message, "%s", Message);
    png_longjmp(Png, 1);
}

void PngSilence(png_structp, png_const_charp) {}

// ColorType PNG_COLOR_TYPE_RGB takes B,G,R rows, PNG_COLOR_TYPE_RGBA R,G,B,A rows.
bool EncodePng(std::FILE* Stream, const uint8_t* const* Rows, int32_t Width, int32_t Height, int ColorType,
               int Compression, TPngError* Error) {
    std::snprintf(Error->Message, sizeof Error->Message, "out of memory");
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, Error, PngErrorExit, PngSilence);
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

// --- GIF --------------------------------------------------------------------

struct TIndexedImage {
    std::vector<GifColorType> Palette;
    std::vector<uint8_t> Indices;  // Width * Height, rows top first
};

// The exact palette of an image of at most 256 colours, in order of first
// appearance; false when the image has more.
bool IndexExactly(const TBgrRows& Rows, TIndexedImage& Result) {
    const int32_t Width = Rows.Width();
    std::unordered_map<uint32_t, uint8_t> Known;
    Result.Indices.resize(static_cast<size_t>(Width) * Rows.Height());
    uint8_t* Out = Result.Indices.data();
    for (int32_t y = 0; y < Rows.Height(); ++y) {
        const uint8_t* p = Rows[y];
        for (int32_t x = 0; x < Width; ++x, p += 3) {
            const uint32_t Key = p[0] | (p[1] << 8) | (p[2] << 16);
            auto Found = Known.find(Key);
            if (Found == Known.end()) {
                if (Known.size() == 256) return false;
                Found = Known.emplace(Key, static_cast<uint8_t>(Known.size())).first;
                Result.Palette.push_back(GifColorType{p[2], p[1], p[0]});
            }
            *Out++ = Found->second;
        }
    }
    return true;
}

// Every block libimagequant takes while one image is quantised, freed as a
// whole when the quantisation ends. libimagequant 2.17 loses a buffer of one
// converted row per thread on each pass over an image above 4 M pixels (its
// low-memory mode sets the row up again for every pass without freeing the one
// before); with the blocks in this pool nothing it forgets outlives the export.
// The pool is the calling thread's while it lives; a block taken on another
// thread (the library's worker threads take none today) is plain heap memory.
class TLiqPool {
public:
    TLiqPool() : FOuter(Current) { Current = this; }
    ~TLiqPool() {
        Current = FOuter;
        for (THeader* Block = FFirst.Next; Block != &FFirst;) {
            THeader* Next = Block->Next;
            std::free(Block);
            Block = Next;
        }
    }
    TLiqPool(const TLiqPool&) = delete;
    TLiqPool& operator=(const TLiqPool&) = delete;

    // libimagequant's allocator: 16-byte aligned blocks, as its vector code
    // needs.
    static void* Allocate(size_t Size) {
        if (Size > SIZE_MAX - HeaderBytes - Alignment) return nullptr;
        const size_t Total = (HeaderBytes + Size + Alignment - 1) & ~(Alignment - 1);
        void* Memory = std::aligned_alloc(Alignment, Total);
        if (!Memory) return nullptr;
        auto* Block = ::new (Memory) THeader;
        Block->Pool = Current;
        if (TLiqPool* Pool = Block->Pool) {
            const std::lock_guard<std::mutex> Lock(Pool->FLock);
            Block->Prev = &Pool->FFirst;
            Block->Next = Pool->FFirst.Next;
            Block->Next->Prev = Block;
            Pool->FFirst.Next = Block;
        }
        return reinterpret_cast<uint8_t*>(Block) + HeaderBytes;
    }
    static void Release(void* Pointer) {
        if (!Pointer) return;
        auto* Block = reinterpret_cast<THeader*>(static_cast<uint8_t*>(Pointer) - HeaderBytes);
        if (TLiqPool* Pool = Block->Pool) {
            const std::lock_guard<std::mutex> Lock(Pool->FLock);
            Block->Prev->Next = Block->Next;
            Block->Next->Prev = Block->Prev;
        }
        std::free(Block);
    }

private:
    struct THeader {
        THeader* Prev = this;
        THeader* Next = this;
        TLiqPool* Pool = nullptr;
    };
    static constexpr size_t Alignment = 16;
    static constexpr size_t HeaderBytes = (sizeof(THeader) + Alignment - 1) & ~(Alignment - 1);
    static thread_local TLiqPool* Current;

    TLiqPool* FOuter;
    std::mutex FLock;
    THeader FFirst;  // the ring's anchor; the blocks follow it
};

thread_local TLiqPool* TLiqPool::Current = nullptr;

struct TLiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

void Quantize(const TBgrRows& Rows, TIndexedImage& Result, const std::string& FileName) {
    const int32_t Width = Rows.Width();
    const int32_t Height = Rows.Height();
    std::vector<uint8_t> Rgba(static_cast<size_t>(Width) * Height * 4);
    uint8_t* Out = Rgba.data();
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* p = Rows[y];
        for (int32_t x = 0; x < Width; ++x, p += 3, Out += 4) {
            Out[0] = p[2];
            Out[1] = p[1];
            Out[2] = p[0];
            Out[3] = 255;
        }
    }
    // Declared first, so it ends after the library's handles.
    const TLiqPool Pool;
    // The library's refusals: out of memory is told as such by the caller,
    // who knows the size of what was rendered.
    auto Check = [&](liq_error Error) {
        if (Error == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
        if (Error != LIQ_OK) RaiseEncoderError(FileName, "cannot reduce colours");
    };
    std::unique_ptr<liq_attr, TLiqDeleter> Attr(liq_attr_create_with_allocator(TLiqPool::Allocate, TLiqPool::Release));
    if (!Attr) throw std::bad_alloc();
    Check(liq_set_max_colors(Attr.get(), 256));
    std::unique_ptr<liq_image, TLiqDeleter> Image(liq_image_create_rgba(Attr.get(), Rgba.data(), Width, Height, 0));
    if (!Image) RaiseEncoderError(FileName, "image too large to reduce its colours");
    liq_result* Quantized = nullptr;
    Check(liq_image_quantize(Image.get(), Attr.get(), &Quantized));
    if (!Quantized) RaiseEncoderError(FileName, "cannot reduce colours");
    std::unique_ptr<liq_result, TLiqDeleter> Quantization(Quantized);
    liq_set_dithering_level(Quantization.get(), 1.0f);  // full Floyd-Steinberg
    Result.Indices.resize(static_cast<size_t>(Width) * Height);
    Check(liq_write_remapped_image(Quantization.get(), Image.get(), Result.Indices.data(), Result.Indices.size()));
    // The palette is final only after remapping.
    const liq_palette* Palette = liq_get_palette(Quantization.get());
    for (unsigned i = 0; i < Palette->count; ++i)
        Result.Palette.push_back(GifColorType{Palette->entries[i].r, Palette->entries[i].g, Palette->entries[i].b});
}

// The encoder's output, and the system's reason for the first write it refused.
struct TGifSink {
    std::FILE* Stream;
    int SystemError = 0;
};

int GifWrite(GifFileType* Gif, const GifByteType* Bytes, int Count) {
    auto* Sink = static_cast<TGifSink*>(Gif->UserData);
    const size_t Written = std::fwrite(Bytes, 1, static_cast<size_t>(Count), Sink->Stream);
    if (Written != static_cast<size_t>(Count) && Sink->SystemError == 0) Sink->SystemError = errno;
    return static_cast<int>(Written);
}

TWriteFailure GifReason(int Error, const TGifSink& Sink) {
    const char* Text = GifErrorString(Error);
    return WriteFailure(Sink.Stream, Sink.SystemError, Text ? Text : "GIF encoder error");
}

struct TGifMapDeleter {
    void operator()(ColorMapObject* p) const { GifFreeMapObject(p); }
};

void EncodeGif(std::FILE* Stream, int32_t Width, int32_t Height, TIndexedImage& Image, bool Transparent,
               const std::string& FileName) {
    // GIF colour tables hold a power of two entries, at least 2.
    const int Size = 1 << GifBitSize(static_cast<int>(Image.Palette.size()));
    Image.Palette.resize(Size, GifColorType{0, 0, 0});
    std::unique_ptr<ColorMapObject, TGifMapDeleter> Map(GifMakeMapObject(Size, Image.Palette.data()));
    if (!Map) RaiseEncoderError(FileName, "out of memory");

    int Error = 0;
    TGifSink Sink{Stream};
    GifFileType* Gif = EGifOpen(&Sink, GifWrite, &Error);
    if (!Gif) RaiseEncoderError(FileName, GifReason(Error, Sink));
    // Closing writes the trailer and frees the handle, on every path.
    auto Close = [&] {
        int CloseError = 0;
        const bool Ok = EGifCloseFile(Gif, &CloseError) == GIF_OK;
        Gif = nullptr;
        if (!Ok) Error = CloseError;
        return Ok;
    };
    auto Fail = [&] {
        const int PutError = Gif->Error;
        Close();
        RaiseEncoderError(FileName, GifReason(PutError, Sink));
    };

    EGifSetGifVersion(Gif, Transparent);
    if (EGifPutScreenDesc(Gif, Width, Height, 8, 0, Map.get()) != GIF_OK) Fail();
    if (Transparent) {
        // Packed field 1: a transparent colour and nothing else; no delay.
        const uint8_t BottomLeft = Image.Indices[static_cast<size_t>(Width) * (Height - 1)];
        const GifByteType Control[4] = {0x01, 0x00, 0x00, BottomLeft};
        if (EGifPutExtension(Gif, GRAPHICS_EXT_FUNC_CODE, 4, Control) != GIF_OK) Fail();
    }
    if (EGifPutImageDesc(Gif, 0, 0, Width, Height, false, nullptr) != GIF_OK) Fail();
    for (int32_t y = 0; y < Height; ++y)
        if (EGifPutLine(Gif, Image.Indices.data() + static_cast<size_t>(Width) * y, Width) != GIF_OK) Fail();
    if (!Close()) RaiseEncoderError(FileName, GifReason(Error, Sink));
}

// --- BMP --------------------------------------------------------------------

void PutLE(uint8_t* p, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) p[i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

void SaveAsJpeg(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    Save(FileName, Options, [&](std::FILE* Stream) {
        TJpegError Error;
        if (!EncodeJpeg(Stream, Rows.Rows(), Rows.Width(), Rows.Height(), Options.JpegQuality, &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

void SaveAsGif(const TBitmap& Bitmap, const std::string& FileName, bool Transparent,
               const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    if (Bitmap.Width() > 65535 || Bitmap.Height() > 65535)
        RaiseEncoderError(FileName, "a GIF image is at most 65535 pixels wide and high");
    const TBgrRows Rows(Bitmap);
    TIndexedImage Image;
    if (!IndexExactly(Rows, Image)) {
        Image = {};
        Quantize(Rows, Image, FileName);
    }
    Save(FileName, Options, [&](std::FILE* Stream) {
        EncodeGif(Stream, Rows.Width(), Rows.Height(), Image, Transparent, FileName);
    });
}

void SaveAsBmp(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    const uint64_t RowBytes = (static_cast<uint64_t>(Rows.Width()) * 3 + 3) & ~uint64_t{3};
    const uint64_t ImageBytes = RowBytes * Rows.Height();
    constexpr uint32_t HeaderBytes = 14 + 40;
    if (ImageBytes + HeaderBytes > 0xFFFFFFFFu) RaiseEncoderError(FileName, "too large for a Windows bitmap");
    constexpr uint32_t PixelsPerMeter = 3780;  // 96 pixels per inch

    uint8_t Header[HeaderBytes] = {'B', 'M'};
    PutLE(Header + 2, static_cast<uint32_t>(HeaderBytes + ImageBytes), 4);  // bfSize
    PutLE(Header + 10, HeaderBytes, 4);                                     // bfOffBits
    PutLE(Header + 14, 40, 4);                                              // biSize
    PutLE(Header + 18, static_cast<uint32_t>(Rows.Width()), 4);             // biWidth
    PutLE(Header + 22, static_cast<uint32_t>(Rows.Height()), 4);            // biHeight > 0: bottom-up
    PutLE(Header + 26, 1, 2);                                               // biPlanes
    PutLE(Header + 28, 24, 2);                                              // biBitCount
    PutLE(Header + 34, static_cast<uint32_t>(ImageBytes), 4);               // biSizeImage; BI_RGB
    PutLE(Header + 38, PixelsPerMeter, 4);
    PutLE(Header + 42, PixelsPerMeter, 4);

    Save(FileName, Options, [&](std::FILE* Stream) {
        std::fwrite(Header, 1, sizeof Header, Stream);
        const size_t PixelBytes = static_cast<size_t>(Rows.Width()) * 3;
        const uint8_t Padding[3] = {0, 0, 0};
        for (int32_t y = Rows.Height() - 1; y >= 0; --y) {
            std::fwrite(Rows[y], 1, PixelBytes, Stream);
            if (RowBytes > PixelBytes) std::fwrite(Padding, 1, RowBytes - PixelBytes, Stream);
        }
    });
}

void SaveAsPng(const TBitmap& Bitmap, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Bitmap.Width(), Bitmap.Height(), FileName);
    const TBgrRows Rows(Bitmap);
    Save(FileName, Options, [&](std::FILE* Stream) {
        TPngError Error;
        if (!EncodePng(Stream, Rows.Rows(), Rows.Width(), Rows.Height(), PNG_COLOR_TYPE_RGB, Options.PngCompression,
                       &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

void SaveAsPng(const TRgbaImage& Image, const std::string& FileName, const TImageWriteOptions& Options) {
    CheckNotEmpty(Image.Width, Image.Height, FileName);
    const size_t RowBytes = static_cast<size_t>(Image.Width) * 4;
    if (Image.Pixels.size() != RowBytes * Image.Height)
        throw Exception("The RGBA pixels do not match the image size");
    std::vector<const uint8_t*> Rows(Image.Height);
    for (int32_t y = 0; y < Image.Height; ++y) Rows[y] = Image.Pixels.data() + RowBytes * y;
    Save(FileName, Options, [&](std::FILE* Stream) {
        TPngError Error;
        if (!EncodePng(Stream, Rows.data(), Image.Width, Image.Height, PNG_COLOR_TYPE_RGBA, Options.PngCompression,
                       &Error))
            RaiseEncoderError(FileName, WriteFailure(Stream, Error.SystemError, Error.Message));
    });
}

}  // namespace kalvero
