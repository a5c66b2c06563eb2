/*
 * Paints a colour or the fill image through a coverage mask. The two public blends check their
 * preconditions, fold both opacities into one factor k and hand over to one of three paths: the
 * alpha image while one is set, the rows of a 24-bit surface directly, or FBuffer for other pixel
 * formats. Each path lays its background first and then runs a kernel over it, so those two steps
 * cannot change places. The owner's canvas is needed on all three, because even the alpha path
 * reads its brush.
 */
#include "render/ArtBlend.h"

#include <algorithm>
#include <cstring>

#include "platform/codecs/ImageWriters.h"
#include "platform/raster/PixelRows.h"
#include "render/ArtFont.h"
#include "render/ArtMask.h"
#include "render/kernels/BlendKernels.h"

namespace kalvero {

TArtBlend::TArtBlend(TArtFont* Owner)
    : FFill(std::make_unique<TBitmap>()), FBuffer(std::make_unique<TBitmap>()), FOwner(Owner) {}

TArtBlend::~TArtBlend() = default;

void TArtBlend::Assign(const TPersistent* Source) {
    if (auto* B = dynamic_cast<const TArtBlend*>(Source)) {
        // The pixels go into the existing bitmap object, so a reference taken earlier from Fill()
        // stays valid.
        FFill->Assign(B->FFill.get());
        return;
    }
    TPersistent::Assign(Source);
}

void TArtBlend::BlendColor(int32_t X, int32_t Y, TColor Color, uint8_t Alpha, const TArtMask& Mask,
                           uint8_t ColorAlpha) {
    if (!FOwner || !FOwner->Canvas()) return;
    // With Alpha 50 and ColorAlpha 128, k is first 128 and then (128 * 128 + 127) / 255 = 64, a
    // quarter of the full 256.
    const int32_t k = OpacityFactor(Alpha, ColorAlpha);
    if (FAlphaTarget)
        BlendOverAlpha(X, Y, ColorToRGB(Color), nullptr, k, Mask);
    else
        BlendThrough(X, Y, ColorToRGB(Color), nullptr, k, Mask);
}

void TArtBlend::BlendFill(int32_t X, int32_t Y, uint8_t Alpha, const TArtMask& Mask, uint8_t ColorAlpha) {
    if (!FOwner || !FOwner->Canvas()) return;
    // The paths below index the fill with the mask's own coordinates at three bytes a pixel, so
    // another size or format would read the wrong bytes or run past the rows.
    if (FFill->Width() != Mask.Width() || FFill->Height() != Mask.Height() ||
        FFill->PixelFormat() != TPixelFormat::pf24bit)
        return;
    const int32_t k = OpacityFactor(Alpha, ColorAlpha);
    if (FAlphaTarget)
        BlendOverAlpha(X, Y, 0, FFill.get(), k, Mask);
    else
        BlendThrough(X, Y, 0, FFill.get(), k, Mask);
}

void TArtBlend::BlendThrough(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k,
                             const TArtMask& Mask) {
    TCanvas& Target = *FOwner->Canvas();
    TBitmap* Surface = Target.Surface();
    if (!Surface) return;
    // The row arithmetic below counts three bytes a pixel, so other formats leave here.
    if (Surface->PixelFormat() != TPixelFormat::pf24bit) {
        BlendThroughBuffer(X, Y, RGBColor, Source, k, Mask);
        return;
    }
    const uint8_t CB = GetBValue(RGBColor), CG = GetGValue(RGBColor), CR = GetRValue(RGBColor);
    const uint32_t Back = ColorToRGB(Target.Brush.Color);
    const bool Solid = Target.Brush.Style == TBrushStyle::bsSolid;

    // Only the part of the mask's rectangle that lies on the target, in mask
    // pixels: the rest would be composed and then dropped.
    const int32_t X0 = int32_t(std::max<int64_t>(0, -int64_t(X)));
    // With X = -3, a mask 10 wide and a surface 5 wide, X0 is 3 and X1 is min(10, 5 + 3) = 8: mask
    // columns 3..7 land on surface columns 0..4. The 64-bit sums keep an extreme X from
    // overflowing.
    const int32_t X1 = int32_t(std::min<int64_t>(Mask.Width(), int64_t(Surface->Width()) - X));
    const int32_t Y0 = int32_t(std::max<int64_t>(0, -int64_t(Y)));
    const int32_t Y1 = int32_t(std::min<int64_t>(Mask.Height(), int64_t(Surface->Height()) - Y));
    // Must come before the row pointers are formed, since Y + Y0 need not be a row of the surface
    // when nothing overlaps.
    if (X0 >= X1 || Y0 >= Y1) return;
    const int32_t N = X1 - X0;

    // Under a solid brush the mask's rectangle starts as the brush colour;
    // under a clear or hatched one as the target's own pixels.
    uint8_t* D = Surface->ScanLine(Y + Y0) + size_t(X + X0) * 3;
    const ptrdiff_t DStride = Surface->Stride();
    // The fill covers the whole clipped rectangle, so the brush colour also shows where the mask
    // is 0.
    if (Solid)
        for (int32_t y = Y0; y < Y1; ++y)
            FillPixels24(D + (y - Y0) * DStride, N, GetBValue(Back), GetGValue(Back), GetRValue(Back));
    // The mask's rows lie bottom-up.
    const uint8_t* M = Mask.ScanLine(Y0) + X0;
    // Negated so that a step to the next y moves back by one stride in memory and stays level with
    // the target's row.
    const ptrdiff_t MStride = -ptrdiff_t(Mask.Stride());
    // The fill is entered at the same (X0, Y0) as the mask, so clipping at the left or top does
    // not shift the image.
    if (Source)
        kernels::BlendFillRows(D, DStride, M, MStride, Source->ScanLine(Y0) + size_t(X0) * 3, Source->Stride(), N,
                               Y1 - Y0, k);
    else
        kernels::BlendColorRows(D, DStride, M, MStride, N, Y1 - Y0, k, CB, CG, CR);
}

void TArtBlend::BlendThroughBuffer(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k,
                                   const TArtMask& Mask) {
    TCanvas& Target = *FOwner->Canvas();
    const int32_t W = Mask.Width(), H = Mask.Height();
    // One buffer serves masks of differing sizes, so format and size are set again for each blend.
    FBuffer->SetPixelFormat(TPixelFormat::pf24bit);
    FBuffer->SetSize(W, H);

    // The background: the target's own pixels under a clear or hatched brush,
    // the brush colour under a solid one.
    TCanvas& BufferCanvas = FBuffer->Canvas();
    // FillRect below paints with the buffer canvas's own brush, hence the copy of the target's.
    BufferCanvas.Brush.Assign(Target.Brush);
    if (Target.Brush.Style != TBrushStyle::bsSolid)
        BufferCanvas.CopyRect(Rect(0, 0, W, H), Target, Rect(X, Y, X + W, Y + H));
    else
        BufferCanvas.FillRect(Rect(0, 0, W, H));

    const uint8_t CB = GetBValue(RGBColor), CG = GetGValue(RGBColor), CR = GetRValue(RGBColor);
    // ScanLine(0) needs a row to exist, which an empty mask does not give.
    if (W > 0 && H > 0) {
        uint8_t* D = FBuffer->ScanLine(0);
        const uint8_t* M = Mask.ScanLine(0);
        const ptrdiff_t MStride = -ptrdiff_t(Mask.Stride());
        if (Source)
            kernels::BlendFillRows(D, FBuffer->Stride(), M, MStride, Source->ScanLine(0), Source->Stride(), W, H, k);
        else
            kernels::BlendColorRows(D, FBuffer->Stride(), M, MStride, W, H, k, CB, CG, CR);
    }
    // Nothing was clipped on this path: the rectangle may reach beyond the target, and the copy is
    // left to cut it.
    Target.CopyRect(Rect(X, Y, X + W, Y + H), BufferCanvas, Rect(0, 0, W, H));
}

void TArtBlend::BlendOverAlpha(int32_t X, int32_t Y, uint32_t RGBColor, const TBitmap* Source, int32_t k,
                               const TArtMask& Mask) {
    TRgbaImage& Target = *FAlphaTarget;
    const TBrush& Brush = FOwner->Canvas()->Brush;
    // Only the part of the mask's rectangle that lies on the image: the
    // 24-bit path drops the rest when it copies its buffer back.
    const int32_t X0 = std::max(0, -X), X1 = std::min(Mask.Width(), Target.Width - X);
    const int32_t Y0 = std::max(0, -Y), Y1 = std::min(Mask.Height(), Target.Height - Y);
    if (X0 >= X1 || Y0 >= Y1) return;
    const size_t RowBytes = size_t(Target.Width) * 4;
    const uint32_t Backdrop = ColorToRGB(Brush.Color);
    const bool Solid = Brush.Style == TBrushStyle::bsSolid;

    const uint8_t CB = GetBValue(RGBColor), CG = GetGValue(RGBColor), CR = GetRValue(RGBColor);
    // The image keeps red first, while the 24-bit rows keep blue first.
    const uint8_t Opaque[4] = {GetRValue(Backdrop), GetGValue(Backdrop), GetBValue(Backdrop), 255};
    for (int32_t y = Y0; y < Y1; ++y) {
        const uint8_t* M = Mask.ScanLine(y);
        if (!M) break;
        const uint8_t* S = Source ? Source->ScanLine(y) + size_t(X0) * 3 : nullptr;
        // Rows are packed without padding, top row first. Y + y and X + X0 cannot be negative
        // here, because Y0 and X0 start at -Y and -X for a negative offset.
        uint8_t* D = Target.Pixels.data() + size_t(Y + y) * RowBytes + size_t(X + X0) * 4;
        if (Solid)
            for (int32_t x = X0; x < X1; ++x) std::memcpy(D + size_t(x - X0) * 4, Opaque, 4);
        // A null S means the plain colour, which this kernel takes in the order red, green, blue.
        kernels::BlendOverRow(D, M + X0, S, X1 - X0, k, CR, CG, CB);
    }
}

}  // namespace kalvero
