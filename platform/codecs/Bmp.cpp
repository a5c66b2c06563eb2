// BMP files: reading them (DecodeBmp, see Bmp.h) and writing 24-bit Windows
// bitmaps (SaveAsBmp, declared in ImageWriters.h).
#include "platform/codecs/Bmp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/codecs/CodecsPriv.h"
#include "platform/codecs/ImageWriters.h"

namespace kalvero {

using namespace codecs;

// ---------------------------------------------------------------------------
// Reading

namespace {

constexpr const char* CutShort = "the file is cut short";

// The most pixels an RLE stream may leave unset: 64 MiB of image. A stream
// that sets every pixel is bounded only by MaxPictureBytes.
constexpr int64_t MaxUnsetRlePixels = int64_t(16) << 20;

enum class TCompression { None, Rle8, Rle4, Rle24, BitFields };

// What the headers say, every offset checked against the file's size.
struct TLayout {
    int64_t Width = 0;
    int64_t Height = 0;  // rows, positive
    bool TopDown = false;
    uint32_t Bits = 0;
    TCompression Compression = TCompression::None;
    uint32_t Masks[3] = {};  // red, green, blue
    size_t PixelOffset = 0;
    // The colour table as B, G, R, 255; entries past Colours stay zero and a
    // pixel that names one is refused.
    uint8_t Table[256 * 4] = {};
    uint32_t Colours = 0;
};

// One colour field of a 16 or 32-bit pixel, scaled to 0..255 with rounding:
// a 5-bit 31 is 255, not 248, and a 2-bit 1 is 85.
class TField {
public:
    explicit TField(uint32_t Mask) : FMask(Mask), FShift(Mask ? std::countr_zero(Mask) : 0), FMax(Mask >> FShift) {
        if (FMax == 0 || FMax > 0xFFFF) return;
        FLut.resize(size_t(FMax) + 1);
        for (uint32_t v = 0; v <= FMax; ++v) FLut[v] = Scale(v);
    }
    uint8_t operator()(uint32_t Pixel) const {
        if (FMax == 0) return 0;
        const uint32_t V = (Pixel & FMask) >> FShift;
        return FLut.empty() ? Scale(V) : FLut[V];
    }

private:
    // V <= FMax holds: V's bits are a subset of FMax's.
    uint8_t Scale(uint32_t V) const { return uint8_t((uint64_t(V) * 510 + FMax) / (uint64_t(FMax) * 2)); }

    uint32_t FMask, FShift, FMax;
    std::vector<uint8_t> FLut;
};

TLayout ReadLayout(const uint8_t* Data, size_t Size, const std::string& FileName) {
    if (Size == 0) RaiseDamaged(FileName, "the file is empty");
    if (Size < 2 || Data[0] != 'B' || Data[1] != 'M') RaiseDamaged(FileName, "not a BMP file");
    if (Size < 18) RaiseDamaged(FileName, CutShort);

    // OS/2 2.x headers may stop after any field from the 16th byte to the
    // 64th; of those, 40 reads as Windows 3.x, which it matches field for field.
    const uint32_t HeaderSize = Get32(Data + 14);
    enum { Core, Os2, Windows } Kind;
    if (HeaderSize == 12)
        Kind = Core;
    else if (HeaderSize == 40 || HeaderSize == 52 || HeaderSize == 56 || HeaderSize == 108 || HeaderSize == 124)
        Kind = Windows;
    else if (HeaderSize >= 16 && HeaderSize <= 64 && HeaderSize % 2 == 0)
        Kind = Os2;
    else
        RaiseDamaged(FileName, "unknown bitmap header size (" + std::to_string(HeaderSize) + " bytes)");
    if (Size - 14 < HeaderSize) RaiseDamaged(FileName, CutShort);
    const uint8_t* H = Data + 14;

    TLayout L;
    int64_t Height;
    uint32_t Planes;
    if (Kind == Core) {
        L.Width = Get16(H + 4);
        Height = Get16(H + 6);
        Planes = Get16(H + 8);
        L.Bits = Get16(H + 10);
    } else {
        L.Width = int32_t(Get32(H + 4));
        Height = int32_t(Get32(H + 8));
        Planes = Get16(H + 12);
        L.Bits = Get16(H + 14);
    }
    L.TopDown = Height < 0;
    L.Height = Height < 0 ? -Height : Height;
    CheckPictureSize(FileName, L.Width, L.Height);
    if (Planes != 1) RaiseDamaged(FileName, "bad number of planes (" + std::to_string(Planes) + ")");

    const uint32_t Compression = HeaderSize >= 20 ? Get32(H + 16) : 0;
    const uint32_t ColoursUsed = HeaderSize >= 36 ? Get32(H + 32) : 0;
    uint32_t NeedBits = 0;  // the only depth the compression allows, or 0
    bool AlphaField = false;
    switch (Compression) {
        case 0: break;
        case 1: L.Compression = TCompression::Rle8, NeedBits = 8; break;
        case 2: L.Compression = TCompression::Rle4, NeedBits = 4; break;
        case 3:
            if (Kind == Os2) RaiseDamaged(FileName, "unsupported bitmap compression (Huffman)");
            L.Compression = TCompression::BitFields;
            break;
        case 4:
            if (Kind != Os2) RaiseDamaged(FileName, "unsupported bitmap compression (JPEG)");
            L.Compression = TCompression::Rle24, NeedBits = 24;
            break;
        case 5: RaiseDamaged(FileName, "unsupported bitmap compression (PNG)");
        case 6:
            if (Kind == Os2) RaiseDamaged(FileName, "unsupported bitmap compression (6)");
            L.Compression = TCompression::BitFields, AlphaField = true;
            break;
        default: RaiseDamaged(FileName, "unsupported bitmap compression (" + std::to_string(Compression) + ")");
    }
    const uint32_t B = L.Bits;
    if (B != 1 && B != 2 && B != 4 && B != 8 && B != 16 && B != 24 && B != 32)
        RaiseDamaged(FileName, "unsupported colour depth (" + std::to_string(B) + " bits per pixel)");
    if ((NeedBits && B != NeedBits) || (L.Compression == TCompression::BitFields && B != 16 && B != 32))
        RaiseDamaged(FileName, "bad compression for " + std::to_string(B) + " bits per pixel");
    const bool Rle = NeedBits != 0;
    if (Rle && L.TopDown) RaiseDamaged(FileName, "a compressed bitmap cannot be stored top-down");

    // A 40-byte header has its bit fields after it; the longer ones in it.
    size_t TableStart = 14 + size_t(HeaderSize);
    if (L.Compression == TCompression::BitFields) {
        const uint8_t* M = H + 40;
        if (HeaderSize == 40) {
            const size_t FieldBytes = AlphaField ? 16 : 12;
            if (Size - TableStart < FieldBytes) RaiseDamaged(FileName, CutShort);
            TableStart += FieldBytes;
        }
        for (int c = 0; c < 3; ++c) L.Masks[c] = Get32(M + 4 * c);
    } else if (B == 16) {
        L.Masks[0] = 0x7C00, L.Masks[1] = 0x03E0, L.Masks[2] = 0x001F;
    } else if (B == 32) {
        L.Masks[0] = 0xFF0000, L.Masks[1] = 0xFF00, L.Masks[2] = 0xFF;
    }

    const uint32_t Offset = Get32(Data + 10);
    if (Offset < TableStart) RaiseDamaged(FileName, "bad pixel data offset");
    if (Offset > Size) RaiseDamaged(FileName, CutShort);
    L.PixelOffset = Offset;

    // The colour table lies between the headers and the pixels, which bounds
    // it: an OS/2 1.x file has no count and may hold fewer than 2^bits. A
    // table beside true-colour pixels only helps a palette display.
    if (B <= 8) {
        const size_t Entry = Kind == Core ? 3 : 4;
        const size_t Room = (Offset - TableStart) / Entry;
        if (ColoursUsed > Room) RaiseDamaged(FileName, "bad colour table size (" + std::to_string(ColoursUsed) + ")");
        const size_t Count = std::min<size_t>({ColoursUsed ? ColoursUsed : (size_t(1) << B), Room, 256});
        if (Count == 0) RaiseDamaged(FileName, "the bitmap has no colour table");
        const uint8_t* In = Data + TableStart;
        for (size_t i = 0; i < Count; ++i, In += Entry) {
            std::memcpy(&L.Table[i * 4], In, 3);
            L.Table[i * 4 + 3] = 255;
        }
        L.Colours = uint32_t(Count);
    }

    if (!Rle) {
        const uint64_t RowBytes = (uint64_t(L.Width) * B + 7) / 8;
        const uint64_t Stride = (RowBytes + 3) / 4 * 4;
        // The last row's padding may be left out.
        if (Stride * uint64_t(L.Height - 1) + RowBytes > Size - Offset) RaiseDamaged(FileName, CutShort);
    }
    return L;
}

// Walks an RLE stream from the bottom row up. With Image, writes each pixel it
// sets; without, only checks. Returns why the stream is damaged, or nullptr,
// and adds the pixels it sets to Set. Every pixel is set at most once (the
// position only moves on), so a walk costs the stream's length plus the
// image's area.
const char* WalkRle(const TLayout& L, const uint8_t* P, size_t N, TRasterImage* Image, int64_t& Set) {
    const int64_t W = L.Width, H = L.Height;
    const bool Four = L.Compression == TCompression::Rle4, Direct = L.Compression == TCompression::Rle24;
    constexpr const char* Outside = "the RLE data runs outside the image";
    constexpr const char* BadIndex = "a pixel uses a colour the colour table does not have";
    int64_t x = 0, y = 0;
    size_t i = 0;
    // Pixels x .. x + Count - 1 of row y, colour k given by Colour(k) as
    // B, G, R.
    auto Fill = [&](int64_t Count, auto&& Colour) {
        Set += Count;
        if (!Image) return;
        uint8_t* Out = Image->ScanLine(int32_t(H - 1 - y)) + size_t(x) * 4;
        for (int64_t k = 0; k < Count; ++k, Out += 4) {
            std::memcpy(Out, Colour(k), 3);
            Out[3] = 255;
        }
    };
    for (;;) {
        if (N - i < 2) return y >= H || (y == H - 1 && x == W) ? nullptr : CutShort;
        const uint32_t Count = P[i], Code = P[i + 1];
        i += 2;
        if (Count > 0) {
            // Count pixels of one colour; RLE4 alternates the two in Code.
            if (y >= H || x + Count > W) return Outside;
            if (Direct) {
                if (N - i < 2) return CutShort;
                const uint8_t* C = P + i - 1;
                i += 2;
                Fill(Count, [C](int64_t) { return C; });
            } else {
                const uint32_t A = Four ? Code >> 4 : Code, B = Four ? Code & 15 : Code;
                if (std::max(A, B) >= L.Colours) return BadIndex;
                const uint8_t *CA = &L.Table[A * 4], *CB = &L.Table[B * 4];
                Fill(Count, [CA, CB](int64_t k) { return (k & 1) ? CB : CA; });
            }
            x += Count;
            continue;
        }
        if (Code == 0) {  // end of the row
            x = 0;
            ++y;
            continue;
        }
        if (Code == 1) return nullptr;  // end of the bitmap
        if (Code == 2) {                // move right and up
            if (N - i < 2) return CutShort;
            x += P[i];
            y += P[i + 1];
            i += 2;
            if (x > W || y > H) return Outside;
            continue;
        }
        // Code pixels given one by one, padded to an even number of bytes.
        const size_t Bytes = Direct ? size_t(Code) * 3 : Four ? (Code + 1) / 2 : Code;
        if (N - i < Bytes) return CutShort;
        if (y >= H || x + Code > W) return Outside;
        const uint8_t* In = P + i;
        if (Direct) {
            Fill(Code, [In](int64_t k) { return In + k * 3; });
        } else {
            for (uint32_t k = 0; k < Code; ++k) {
                const uint32_t Index = Four ? (In[k >> 1] >> ((k & 1) ? 0 : 4)) & 15 : In[k];
                if (Index >= L.Colours) return BadIndex;
            }
            Fill(Code, [&](int64_t k) {
                const uint32_t Index = Four ? (In[k >> 1] >> ((k & 1) ? 0 : 4)) & 15 : In[k];
                return &L.Table[Index * 4];
            });
        }
        x += Code;
        i += Bytes;
        if ((Bytes & 1) && i < N) ++i;  // a last pad byte may be missing
    }
}

}  // namespace

std::unique_ptr<TRasterImage> DecodeBmp(const uint8_t* Data, size_t Size, const std::string& FileName) {
    const TLayout L = ReadLayout(Data, Size, FileName);
    const uint8_t* Pixels = Data + L.PixelOffset;
    const size_t PixelBytes = Size - L.PixelOffset;
    const int32_t Width = int32_t(L.Width), Height = int32_t(L.Height);

    if (L.Compression == TCompression::Rle8 || L.Compression == TCompression::Rle4 ||
        L.Compression == TCompression::Rle24) {
        int64_t Set = 0;
        if (const char* Damage = WalkRle(L, Pixels, PixelBytes, nullptr, Set)) RaiseDamaged(FileName, Damage);
        // A few bytes of skips and an early end can leave any area unset;
        // past a bound that is no picture but a request for memory.
        const int64_t Unset = L.Width * L.Height - Set;
        if (Unset > MaxUnsetRlePixels)
            RaiseDamaged(FileName, "the RLE data leaves too much of the image unset (" + std::to_string(Unset) +
                                       " of " + std::to_string(L.Width * L.Height) + " pixels)");
        auto Image = std::make_unique<TRasterImage>(Width, Height);
        // What the stream skips keeps colour 0 (black without a table).
        uint8_t Background[4] = {0, 0, 0, 255};
        if (L.Colours) std::memcpy(Background, L.Table, 3);
        uint8_t* First = Image->ScanLine(0);
        for (int32_t x = 0; x < Width; ++x) std::memcpy(First + size_t(x) * 4, Background, 4);
        for (int32_t y = 1; y < Height; ++y) std::memcpy(Image->ScanLine(y), First, size_t(Width) * 4);
        Set = 0;
        WalkRle(L, Pixels, PixelBytes, Image.get(), Set);
        return Image;
    }

    auto Image = std::make_unique<TRasterImage>(Width, Height);
    const uint32_t B = L.Bits;
    const size_t Stride = (size_t(Width) * B + 31) / 32 * 4;
    auto RowOf = [&](int32_t y) {  // the file's row for image row y
        return Pixels + Stride * size_t(L.TopDown ? y : Height - 1 - y);
    };
    if (B <= 8) {
        const uint32_t Mask = (1u << B) - 1;
        uint32_t Largest = 0;
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* Row = RowOf(y);
            uint8_t* Out = Image->ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, Out += 4) {
                const size_t Bit = size_t(x) * B;
                const uint32_t Index = (Row[Bit >> 3] >> (8 - B - (Bit & 7))) & Mask;
                Largest = std::max(Largest, Index);
                std::memcpy(Out, &L.Table[Index * 4], 4);
            }
        }
        if (Largest >= L.Colours) RaiseDamaged(FileName, "a pixel uses a colour the colour table does not have");
    } else if (B == 24) {
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* In = RowOf(y);
            uint8_t* Out = Image->ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, In += 3, Out += 4) {
                std::memcpy(Out, In, 3);
                Out[3] = 255;
            }
        }
    } else {
        const TField Red(L.Masks[0]), Green(L.Masks[1]), Blue(L.Masks[2]);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* In = RowOf(y);
            uint8_t* Out = Image->ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, In += B / 8, Out += 4) {
                const uint32_t P = B == 16 ? Get16(In) : Get32(In);
                Out[0] = Blue(P);
                Out[1] = Green(P);
                Out[2] = Red(P);
                Out[3] = 255;
            }
        }
    }
    return Image;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void PutLE(uint8_t* p, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) p[i] = static_cast<uint8_t>(Value >> (8 * i));
}

}  // namespace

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

}  // namespace kalvero
