// GIF files: the first image of a GIF read into a TRasterImage through
// giflib, and one-image files of up to 256 colours written (SaveAsGif,
// declared in ImageWriters.h), the colours reduced by libimagequant when there
// are more.
#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

// ---------------------------------------------------------------------------
// Reading (giflib): the first image only, on a canvas of the logical screen.

namespace {

struct TGifInput {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
};

int GifRead(GifFileType* Gif, GifByteType* Out, int Length) {
    auto* In = static_cast<TGifInput*>(Gif->UserData);
    const size_t N = std::min(size_t(std::max(Length, 0)), In->Size - In->Pos);
    if (N) std::memcpy(Out, In->Data + In->Pos, N);
    In->Pos += N;
    return int(N);
}

}  // namespace

std::unique_ptr<TRasterImage> codecs::DecodeGif(const TBytes& Data, const std::string& FileName) {
    TGifInput In{Data.data(), Data.size(), 0};
    int Error = 0;
    struct TCloser {
        void operator()(GifFileType* Gif) const {
            int Ignored = 0;
            DGifCloseFile(Gif, &Ignored);
        }
    };
    std::unique_ptr<GifFileType, TCloser> Gif(DGifOpen(&In, GifRead, &Error));
    auto Fail = [&](int Code) { RaiseDamaged(FileName, GifErrorString(Code) ? GifErrorString(Code) : "GIF error"); };
    if (!Gif) Fail(Error);

    int Transparent = -1;
    for (;;) {
        GifRecordType Type;
        if (DGifGetRecordType(Gif.get(), &Type) == GIF_ERROR) Fail(Gif->Error);
        if (Type == TERMINATE_RECORD_TYPE) RaiseDamaged(FileName, "the file holds no image");
        if (Type == EXTENSION_RECORD_TYPE) {
            int Code = 0;
            GifByteType* Ext = nullptr;
            if (DGifGetExtension(Gif.get(), &Code, &Ext) == GIF_ERROR) Fail(Gif->Error);
            if (Code == GRAPHICS_EXT_FUNC_CODE && Ext && Ext[0] >= 4) Transparent = (Ext[1] & 1) ? Ext[4] : -1;
            while (Ext) {
                if (DGifGetExtensionNext(Gif.get(), &Ext) == GIF_ERROR) Fail(Gif->Error);
            }
            continue;
        }
        if (Type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(Gif.get()) == GIF_ERROR) Fail(Gif->Error);
        const GifImageDesc& Desc = Gif->Image;
        const ColorMapObject* Map = Desc.ColorMap ? Desc.ColorMap : Gif->SColorMap;
        if (!Map) RaiseDamaged(FileName, "the image has no colour table");
        if (Desc.Width <= 0 || Desc.Height <= 0) RaiseDamaged(FileName, "the image has no pixels");
        const int64_t Width = std::max<int64_t>(Gif->SWidth, int64_t(Desc.Left) + Desc.Width);
        const int64_t Height = std::max<int64_t>(Gif->SHeight, int64_t(Desc.Top) + Desc.Height);
        CheckPictureSize(FileName, Width, Height);

        auto Image = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height));
        std::vector<GifPixelType> Line(size_t(Desc.Width));
        auto ReadRow = [&](int32_t y) {
            if (DGifGetLine(Gif.get(), Line.data(), Desc.Width) == GIF_ERROR) Fail(Gif->Error);
            uint8_t* Out = Image->ScanLine(Desc.Top + y) + size_t(Desc.Left) * 4;
            for (int32_t x = 0; x < Desc.Width; ++x, Out += 4) {
                const int Index = Line[size_t(x)];
                if (Index == Transparent) continue;
                if (Index < Map->ColorCount) {
                    Out[0] = Map->Colors[Index].Blue;
                    Out[1] = Map->Colors[Index].Green;
                    Out[2] = Map->Colors[Index].Red;
                }
                Out[3] = 255;
            }
        };
        if (Desc.Interlace) {
            static constexpr int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
            for (int Pass = 0; Pass < 4; ++Pass)
                for (int32_t y = Start[Pass]; y < Desc.Height; y += Step[Pass]) ReadRow(y);
        } else {
            for (int32_t y = 0; y < Desc.Height; ++y) ReadRow(y);
        }
        return Image;
    }
}

// ---------------------------------------------------------------------------
// Writing. giflib and libimagequant report errors by return codes.

namespace {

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

}  // namespace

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
    Save(FileName, Options,
         [&](std::FILE* Stream) { EncodeGif(Stream, Rows.Width(), Rows.Height(), Image, Transparent, FileName); });
}

}  // namespace kalvero
