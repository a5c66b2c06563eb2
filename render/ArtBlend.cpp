#include "render/ArtBlend.h"

#include "render/ArtFont.h"
#include "render/ArtMask.h"

namespace kalvero {

TArtBlend::TArtBlend(TArtFont* Owner)
    : FFill(std::make_unique<TBitmap>()), FBuffer(std::make_unique<TBitmap>()), FOwner(Owner) {}

TArtBlend::~TArtBlend() = default;

void TArtBlend::Assign(const TPersistent* Source) {
    if (auto* B = dynamic_cast<const TArtBlend*>(Source)) {
        FFill->Assign(B->FFill.get());
        return;
    }
    TPersistent::Assign(Source);
}

void TArtBlend::BlendColor(int32_t X, int32_t Y, TColor Color, uint8_t Alpha, const TArtMask& Mask) {
    if (!FOwner || !FOwner->Canvas()) return;
    BlendThrough(X, Y, ColorToRGB(Color), nullptr, Alpha, Mask);
}

void TArtBlend::BlendFill(int32_t X, int32_t Y, uint8_t Alpha, const TArtMask& Mask) {
    if (!FOwner || !FOwner->Canvas()) return;
    if (FFill->Width() != Mask.Width() || FFill->Height() != Mask.Height() ||
        FFill->PixelFormat() != TPixelFormat::pf24bit)
        return;
    BlendThrough(X, Y, 0, FFill.get(), Alpha, Mask);
}

void TArtBlend::BlendThrough(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, uint8_t Alpha,
                             const TArtMask& Mask) {
    TCanvas& Target = *FOwner->Canvas();
    const int32_t W = Mask.Width(), H = Mask.Height();
    FBuffer->SetPixelFormat(TPixelFormat::pf24bit);
    FBuffer->SetSize(W, H);
    const int32_t k = (int32_t(Alpha) * 256) / 100;

    // The background: the target's own pixels under a clear or hatched brush,
    // the brush colour under a solid one.
    TCanvas& BufferCanvas = FBuffer->Canvas();
    BufferCanvas.Brush.Assign(Target.Brush);
    if (Target.Brush.Style != TBrushStyle::bsSolid)
        BufferCanvas.CopyRect(Rect(0, 0, W, H), Target, Rect(X, Y, X + W, Y + H));
    else
        BufferCanvas.FillRect(Rect(0, 0, W, H));

    const uint8_t CB = GetBValue(RGBColor), CG = GetGValue(RGBColor), CR = GetRValue(RGBColor);
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* M = Mask.ScanLine(y);
        uint8_t* D = FBuffer->ScanLine(y);
        const uint8_t* S = Source ? Source->ScanLine(y) : nullptr;
        if (!M) break;
        for (int32_t x = 0; x < W; ++x, D += 3) {
            const int32_t w = (int32_t(M[x]) * k) >> 8;
            if (w == 0) continue;
            const uint8_t sb = S ? S[3 * x] : CB, sg = S ? S[3 * x + 1] : CG, sr = S ? S[3 * x + 2] : CR;
            if (w == 255) {
                D[0] = sb;
                D[1] = sg;
                D[2] = sr;
            } else {
                D[0] = BlendChannel(D[0], sb, w);
                D[1] = BlendChannel(D[1], sg, w);
                D[2] = BlendChannel(D[2], sr, w);
            }
        }
    }
    Target.CopyRect(Rect(X, Y, X + W, Y + H), BufferCanvas, Rect(0, 0, W, H));
}

}  // namespace kalvero
