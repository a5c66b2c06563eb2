#include "render/ArtColorLayer.h"

#include <algorithm>

#include "platform/codecs/ImageWriters.h"
#include "platform/raster/Font.h"
#include "render/ArtBlend.h"
#include "render/ArtFont.h"

namespace kalvero {

TArtColorLayer::TArtColorLayer(TArtFont* Owner) {
    for (auto& Plane : FPlanes) Plane = std::make_unique<TArtMask>(Owner);
}

TArtColorLayer::~TArtColorLayer() = default;

bool TArtColorLayer::Rasterize(const std::u16string& Text, const TArtMask& Like, TArtMask& Fill) {
    for (auto& Plane : FPlanes) Plane->Clear({0, 0});
    TColorGlyphs Glyphs;
    Fill.RasterizeText(Text, {Like.Width(), Like.Height()}, {0, 0}, &Glyphs);
    if (Glyphs.Empty()) return false;
    const int32_t Scale = Fill.Scale();
    // The planes' box in mask pixels, inside the mask.
    const int32_t Left = Glyphs.Left / Scale, Top = Glyphs.Top / Scale;
    const int32_t Width = std::min(Glyphs.Width / Scale, Fill.Width() - Left);
    const int32_t Height = std::min(Glyphs.Height / Scale, Fill.Height() - Top);
    if (Width <= 0 || Height <= 0) return false;
    for (int i = 0; i < 4; ++i) {
        TArtMask& Plane = *FPlanes[size_t(i)];
        Plane.Clear({Fill.Width(), Fill.Height()});
        TArtMask::Reduce(Glyphs.Plane(i), Glyphs.Width, Width, Height, Plane.ScanLine(Top) + Left, Plane.Stride());
        // The reduction takes a full block to 254 (a mask's full coverage);
        // a picture's opaque pixels stay opaque.
        for (int32_t y = Top; y < Top + Height; ++y) {
            uint8_t* Row = Plane.ScanLine(y);
            for (int32_t x = Left; x < Left + Width; ++x) Row[x] = uint8_t(std::min(255, (Row[x] * 255 + 127) / 254));
        }
    }
    return true;
}

void TArtColorLayer::FlipHorz() {
    for (auto& Plane : FPlanes) Plane->FlipHorz();
}

void TArtColorLayer::FlipVert() {
    for (auto& Plane : FPlanes) Plane->FlipVert();
}

void TArtColorLayer::ApplyBlur(uint8_t Strength) {
    for (auto& Plane : FPlanes) Plane->ApplyBlur(Strength);
}

void BlendColorLayer(TArtBlend& Blend, int32_t X, int32_t Y, uint8_t Alpha, const TArtColorLayer& Layer) {
    if (Layer.Empty() || !Blend.Owner() || !Blend.Owner()->Canvas()) return;
    TRgbaImage* AlphaTarget = Blend.AlphaTarget();
    TBitmap* Surface = Blend.Owner()->Canvas()->Surface();
    if (!AlphaTarget && !Surface) return;
    const int32_t TargetWidth = AlphaTarget ? AlphaTarget->Width : Surface->Width();
    const int32_t TargetHeight = AlphaTarget ? AlphaTarget->Height : Surface->Height();
    const TArtMask& A = Layer.Plane(3);
    const int32_t X0 = int32_t(std::max<int64_t>(0, -int64_t(X)));
    const int32_t X1 = int32_t(std::min<int64_t>(A.Width(), int64_t(TargetWidth) - X));
    const int32_t Y0 = int32_t(std::max<int64_t>(0, -int64_t(Y)));
    const int32_t Y1 = int32_t(std::min<int64_t>(A.Height(), int64_t(TargetHeight) - Y));
    const int32_t k = OpacityFactor(Alpha);
    for (int32_t y = Y0; y < Y1; ++y) {
        const uint8_t* Planes[4] = {Layer.Plane(0).ScanLine(y), Layer.Plane(1).ScanLine(y), Layer.Plane(2).ScanLine(y),
                                    A.ScanLine(y)};
        for (int32_t x = X0; x < X1; ++x) {
            const int32_t Weight = (Planes[3][x] * k) >> 8;  // the layer's alpha at this opacity
            if (Weight == 0) continue;
            int32_t C[3];  // blue, green, red, premultiplied and weighted
            for (int i = 0; i < 3; ++i) C[i] = (std::min(Planes[i][x], Planes[3][x]) * k) >> 8;
            const int32_t Keep = 255 - Weight;
            if (AlphaTarget) {
                // Straight R, G, B, A over: an opaque pixel as on the bitmap.
                uint8_t* P = AlphaTarget->Pixels.data() + (size_t(Y + y) * size_t(AlphaTarget->Width) + size_t(X + x)) * 4;
                const int32_t Below = P[3];
                if (Below == 255) {
                    for (int i = 0; i < 3; ++i) P[2 - i] = uint8_t(C[i] + (P[2 - i] * Keep + 127) / 255);
                    continue;
                }
                const int32_t Kept = Below * Keep;        // what shows of the pixel below, times 255
                const int32_t Sum = Weight * 255 + Kept;  // the new alpha, times 255
                for (int i = 0; i < 3; ++i) P[2 - i] = uint8_t((C[i] * 255 * 255 + P[2 - i] * Kept + Sum / 2) / Sum);
                P[3] = uint8_t((Sum + 127) / 255);
                continue;
            }
            if (Surface->PixelFormat() == TPixelFormat::pf24bit) {
                uint8_t* D = Surface->ScanLine(Y + y) + size_t(X + x) * 3;
                for (int i = 0; i < 3; ++i) D[i] = uint8_t(C[i] + (D[i] * Keep + 127) / 255);
                continue;
            }
            const uint32_t Below = Surface->Pixel(X + x, Y + y);  // 0x00BBGGRR
            const int32_t B = (Below >> 16) & 255, G = (Below >> 8) & 255, R = Below & 255;
            Surface->SetPixel(X + x, Y + y,
                              RGB(C[2] + (R * Keep + 127) / 255, C[1] + (G * Keep + 127) / 255,
                                  C[0] + (B * Keep + 127) / 255));
        }
    }
}

}  // namespace kalvero
