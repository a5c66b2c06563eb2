// ICO files: a directory of images, each a PNG or a device-independent bitmap
// without file header whose height counts the colour rows and the 1-bit
// transparency mask (set bit = transparent) below them.
//
// The largest image of the directory is read (of those as large, the one
// with the deepest colours): a PNG through the PNG reader, a bitmap here.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codecs/CodecsPriv.h"

namespace kalvero {

using namespace codecs;

namespace {

std::unique_ptr<TRasterImage> DecodeIconDib(const uint8_t* P, size_t Size, const std::string& FileName) {
    if (Size < 40 || Get32(P) < 40 || Get32(P) > Size) RaiseDamaged(FileName, "bad icon image header");
    const int64_t Width = int32_t(Get32(P + 4));
    const int64_t FullHeight = int32_t(Get32(P + 8));
    const uint32_t Bits = Get16(P + 14), Compression = Get32(P + 16), ColorsUsed = Get32(P + 32);
    if (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32)
        RaiseDamaged(FileName, "unsupported icon colour depth");
    if (Compression != 0) RaiseDamaged(FileName, "unsupported icon compression");
    const int64_t Height = FullHeight / 2;
    CheckPictureSize(FileName, Width, Height);

    size_t Pos = Get32(P);
    uint32_t PaletteSize = 0;
    if (Bits <= 8) {
        PaletteSize = ColorsUsed ? ColorsUsed : (1u << Bits);
        if (PaletteSize > 256) RaiseDamaged(FileName, "bad icon colour table");
    }
    const uint8_t* Palette = P + Pos;
    if (uint64_t(PaletteSize) * 4 > Size - Pos) RaiseDamaged(FileName, "the icon image is cut short");
    Pos += size_t(PaletteSize) * 4;
    const uint64_t Stride = (uint64_t(Width) * Bits + 31) / 32 * 4;
    const uint64_t MaskStride = (uint64_t(Width) + 31) / 32 * 4;
    if (Stride * uint64_t(Height) > Size - Pos) RaiseDamaged(FileName, "the icon image is cut short");
    const uint8_t* Xor = P + Pos;
    Pos += size_t(Stride * uint64_t(Height));
    // A 32-bit image carries its own alpha and may leave the mask out.
    const bool HasMask = MaskStride * uint64_t(Height) <= Size - Pos;
    if (!HasMask && Bits != 32) RaiseDamaged(FileName, "the icon image is cut short");
    const uint8_t* Mask = P + Pos;

    auto Image = std::make_unique<TRasterImage>(int32_t(Width), int32_t(Height), true);
    bool AnyAlpha = false;
    for (int64_t y = 0; y < Height; ++y) {
        const uint8_t* Row = Xor + size_t(Stride * uint64_t(Height - 1 - y));
        uint8_t* Out = Image->ScanLine(int32_t(y));
        for (int64_t x = 0; x < Width; ++x, Out += 4) {
            uint32_t Index = 0;
            switch (Bits) {
                case 1: Index = (Row[x >> 3] >> (7 - (x & 7))) & 1; break;
                case 4: Index = (Row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
                case 8: Index = Row[x]; break;
                case 24:
                    std::memcpy(Out, Row + x * 3, 3);
                    Out[3] = 255;
                    continue;
                default:
                    std::memcpy(Out, Row + x * 4, 4);
                    AnyAlpha = AnyAlpha || Out[3] != 0;
                    continue;
            }
            if (Index < PaletteSize) std::memcpy(Out, Palette + Index * 4, 3);
            Out[3] = 255;
        }
    }
    // Old 32-bit icons leave the alpha bytes zero and rely on the mask.
    const bool UseMask = HasMask && (Bits != 32 || !AnyAlpha);
    for (int64_t y = 0; y < Height; ++y) {
        uint8_t* Out = Image->ScanLine(int32_t(y));
        const uint8_t* Row = UseMask ? Mask + size_t(MaskStride * uint64_t(Height - 1 - y)) : nullptr;
        for (int64_t x = 0; x < Width; ++x, Out += 4) {
            if (Row) {
                if ((Row[x >> 3] >> (7 - (x & 7))) & 1)
                    Out[0] = Out[1] = Out[2] = Out[3] = 0;
                else
                    Out[3] = 255;
            } else if (Bits == 32 && !AnyAlpha) {
                Out[3] = 255;
            }
        }
    }
    return Image;
}

}  // namespace

std::unique_ptr<TRasterImage> codecs::DecodeIcon(const TBytes& Data, const std::string& FileName) {
    const size_t Size = Data.size();
    if (Size < 6 || Get16(&Data[0]) != 0 || (Get16(&Data[2]) != 1 && Get16(&Data[2]) != 2))
        RaiseDamaged(FileName, "not an icon file");
    const uint32_t Count = Get16(&Data[4]);
    if (Count == 0) RaiseDamaged(FileName, "the icon file holds no image");
    if (6 + size_t(Count) * 16 > Size) RaiseDamaged(FileName, "the icon directory is cut short");

    // The largest image, then the deepest colours, among those inside the file:
    // a texture shows the most detail when it is stretched least. An entry
    // that starts past the end is passed over as a bad directory entry; one
    // that starts inside and runs past the end means the file was cut short.
    int Best = -1;
    uint64_t BestArea = 0;
    uint32_t BestBits = 0;
    for (uint32_t i = 0; i < Count; ++i) {
        const uint8_t* E = &Data[6 + size_t(i) * 16];
        const uint32_t Width = E[0] ? E[0] : 256, Height = E[1] ? E[1] : 256;
        const uint32_t Bytes = Get32(E + 8), Offset = Get32(E + 12);
        if (Offset < Size && Bytes > Size - Offset) RaiseDamaged(FileName, "the icon file is cut short");
        if (Offset >= Size || Bytes == 0) continue;
        uint32_t Bits = Get16(E + 6);
        if (Bits == 0) Bits = E[2] == 0 ? 8 : E[2] <= 2 ? 1 : E[2] <= 16 ? 4 : 8;
        const uint64_t Area = uint64_t(Width) * Height;
        if (Best < 0 || Area > BestArea || (Area == BestArea && Bits > BestBits)) {
            Best = int(i);
            BestArea = Area;
            BestBits = Bits;
        }
    }
    if (Best < 0) RaiseDamaged(FileName, "the icon directory points outside the file");
    const uint8_t* E = &Data[6 + size_t(Best) * 16];
    const uint8_t* P = &Data[Get32(E + 12)];
    const size_t Bytes = Get32(E + 8);
    static constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (Bytes >= 8 && std::memcmp(P, PngSignature, 8) == 0) return DecodePng(P, Bytes, FileName, true);
    return DecodeIconDib(P, Bytes, FileName);
}

}  // namespace kalvero
