// Fill images: gradient, noise and texture, built at the mask's size into the
// blender's Fill (24-bit, B, G, R, rows top first).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/raster/PixelRows.h"
#include "render/ArtFontEx.h"
#include "render/ArtMask.h"
#include "render/kernels/BlendKernels.h"

namespace kalvero {

namespace {

// Channels are signed and wide, so that a falling ramp's negative differences and their products
// with a pixel index do not wrap as bytes would.
struct TRGB {
    int32_t R, G, B;
};

TRGB Resolve(TColor C) {
    const uint32_t V = ColorToRGB(C);
    return {GetRValue(V), GetGValue(V), GetBValue(V)};
}

}  // namespace

// Builds a single line of colours along the gradient's direction, then repeats it down the rows or
// spreads each of its entries over a whole row. Box, in fill pixels, is where the ramp runs.
void FillGradient(TBitmap& Fill, TSize Size, const TRect& Box, TGradualStyle Style, TColor Start, TColor End) {
    const int32_t W = Size.cx, H = Size.cy;
    Fill.SetPixelFormat(TPixelFormat::pf24bit);
    Fill.SetSize(W, H);

    const bool Columns = Style == gsLeftToRight || Style == gsRightToLeft || Style == gsCenterToLR;
    const bool Centre = Style == gsCenterToLR || Style == gsCenterToTB;
    // The centred styles count as reversed because their line is built from the edge inward: End
    // lies at the edge and Start in the middle.
    const bool Reversed = Style == gsRightToLeft || Style == gsBottomToTop || Centre;
    const int32_t L = Columns ? Box.Width() : Box.Height();
    // Half the line, rounded up: 5 pixels need 3 colours, 4 need 2.
    const int32_t n = Centre ? (L + 1) / 2 : L;
    const TRGB From = Resolve(Reversed ? End : Start);
    const TRGB To = Resolve(Reversed ? Start : End);
    // The fill already has its format and size here, but no gradient is written into it.
    if (L <= 0) return;

    // One line of L colours as B, G, R; division truncates toward zero.
    std::vector<uint8_t> Line(size_t(L) * 3);
    // Dividing by n stops the ramp one step short of To: from 0 to 255 in 5 steps gives 0, 51,
    // 102, 153, 204.
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* P = &Line[size_t(i) * 3];
        P[0] = uint8_t(From.B + (i * (To.B - From.B)) / n);
        P[1] = uint8_t(From.G + (i * (To.G - From.G)) / n);
        P[2] = uint8_t(From.R + (i * (To.R - From.R)) / n);
    }
    // The second half mirrors the first: with L = 4, entries 0 and 1 go to 3 and 2.
    if (Centre)
        for (int32_t j = 0; j < n; ++j) std::memcpy(&Line[size_t(L - 1 - j) * 3], &Line[size_t(j) * 3], 3);
    // Laid across the fill: the box's line, its end colours beyond it.
    const int32_t Across = Columns ? W : H, First = Columns ? Box.Left : Box.Top;
    // With First = 2, L = 3 and Across = 8 the entries taken are 0, 0, 0, 1, 2, 2, 2, 2. The rows
    // below read Across entries, so a shorter line must not reach them.
    if (First != 0 || Across != L) {
        std::vector<uint8_t> Wide(size_t(std::max(Across, 0)) * 3);
        for (int32_t i = 0; i < Across; ++i)
            std::memcpy(&Wide[size_t(i) * 3], &Line[size_t(std::clamp(i - First, 0, L - 1)) * 3], 3);
        Line.swap(Wide);
    }

    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Fill.ScanLine(y);
        if (Columns) {
            std::memcpy(Row, Line.data(), size_t(W) * 3);
        } else {
            const uint8_t* C = &Line[size_t(y) * 3];
            FillPixels24(Row, W, C[0], C[1], C[2]);
        }
    }
}

// The box is the whole mask, so the ramp spans it exactly, and the fill gets the size and format
// BlendFill insists on. The mask must therefore have its final size before this runs.
void TArtFontEx::MakeGradient() {
    const TArtGradual& G = FEffect->Gradual();
    if (!Canvas() || !G.Enabled()) return;
    const int32_t W = Mask().Width(), H = Mask().Height();
    FillGradient(Blend().Fill(), {W, H}, Rect(0, 0, W, H), G.Style(), G.StartColor(), G.EndColor());
}

// Scales the mask's coverage by a ramp between the two colours' alphas, since the 24-bit fill has
// no room for alpha.
void TArtFontEx::FadeByGradient(TArtMask& Target) const {
    const TArtGradual& G = FEffect->Gradual();
    const TArtExtra& X = FEffect->Extra();
    const int32_t W = Target.Width(), H = Target.Height();
    // The layout of MakeGradient, for one channel: the alpha.
    const TGradualStyle Style = G.Style();
    const bool Columns = Style == gsLeftToRight || Style == gsRightToLeft || Style == gsCenterToLR;
    const bool Centre = Style == gsCenterToLR || Style == gsCenterToTB;
    const bool Reversed = Style == gsRightToLeft || Style == gsBottomToTop || Centre;
    const int32_t L = Columns ? W : H;
    const int32_t n = Centre ? (L + 1) / 2 : L;
    // The alphas swap ends just as MakeGradient's colours do, so each alpha stays with its own
    // colour.
    const int32_t From = Reversed ? X.EndColorAlpha() : X.StartColorAlpha();
    const int32_t To = Reversed ? X.StartColorAlpha() : X.EndColorAlpha();
    if (L <= 0 || !Target.Bits()) return;
    std::vector<uint8_t> Line(static_cast<size_t>(L));
    // From 255 to 0 in 4 steps gives 255, 192, 128, 64, as the negative quotient truncates toward
    // zero.
    for (int32_t i = 0; i < n; ++i) Line[size_t(i)] = uint8_t(From + (i * (To - From)) / n);
    if (Centre)
        for (int32_t j = 0; j < n; ++j) Line[size_t(L - 1 - j)] = Line[size_t(j)];

    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Target.ScanLine(y);
        for (int32_t x = 0; x < W; ++x) {
            const int32_t A = Line[size_t(Columns ? x : y)];
            // Rounded product: coverage 200 at alpha 128 becomes 100, and alpha 255 leaves the
            // byte as it was.
            Row[x] = uint8_t((Row[x] * A + 127) / 255);
        }
    }
}

// The noise is built around the canvas font's colour, so without a canvas the fill stays as it is.
void TArtFontEx::MakeNoiseFill() {
    if (!Canvas()) return;
    const TRGB Base = Resolve(Canvas()->Font.Color());
    const uint32_t N = FEffect->Noise();
    TBitmap& Fill = Blend().Fill();
    const int32_t W = Mask().Width(), H = Mask().Height();
    Fill.SetPixelFormat(TPixelFormat::pf24bit);
    Fill.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y) kernels::NoiseFillRow(Fill.ScanLine(y), W, N, Base.B, Base.G, Base.R);
}

void TArtFontEx::MakeTexture() {
    const TArtTexture& T = FEffect->Texture();
    if (!Canvas() || !T.Enabled()) return;
    TBitmap& Fill = Blend().Fill();
    const int32_t W = Mask().Width(), H = Mask().Height();
    Fill.SetPixelFormat(TPixelFormat::pf24bit);
    Fill.SetSize(W, H);
    TCanvas& FillCanvas = Fill.Canvas();
    const TColor TextColor = Canvas()->Font.Color();
    // The text colour goes down first and shows wherever the picture does not reach; with no
    // picture, or a mode the switch does not handle, it is the whole fill.
    FillCanvas.Brush = {TextColor, TBrushStyle::bsSolid};
    FillCanvas.FillRect(Rect(0, 0, W, H));

    const TGraphic* Graphic = T.Picture().Graphic();
    if (!Graphic) return;
    switch (T.Mode()) {
        case tmTiled: TileGraphic(FillCanvas, Rect(0, 0, W, H), Graphic); break;
        case tmStretched: StretchDrawGraphic(FillCanvas, Rect(0, 0, W, H), Graphic, TextColor); break;
        // A picture 40 wide in a mask of 100 starts at 30; one 140 wide starts at -20 and loses 20
        // columns on either side.
        case tmCenter: FillCanvas.Draw((W - Graphic->Width()) / 2, (H - Graphic->Height()) / 2, Graphic); break;
        case tmNormal: FillCanvas.Draw(0, 0, Graphic); break;
        default: break;
    }
}

// Changes the fill in place, so it belongs after the method that builds the fill, which would
// otherwise overwrite the noise. The kernel is given a count of bytes, not pixels.
void TArtFontEx::AddNoise(uint8_t Range) {
    TBitmap& Fill = Blend().Fill();
    for (int32_t y = 0; y < Fill.Height(); ++y)
        kernels::AddNoiseRow(Fill.ScanLine(y), Fill.Width() * Fill.BytesPerPixel(), Range);
}

void TArtFontEx::TileGraphic(TCanvas& Target, const TRect& R, const TGraphic* Graphic) const {
    // A graphic that reports no width or height cannot be tiled; draw nothing.
    if (!Graphic || Graphic->Empty() || Graphic->Width() <= 0 || Graphic->Height() <= 0) return;
    const int32_t GW = Graphic->Width(), GH = Graphic->Height();
    // The extra tile covers the remainder: a width of 100 with tiles of 30 takes 4 columns, at 0,
    // 30, 60 and 90. The last may pass R's edge, and cutting it is left to Target.
    const int32_t Rows = R.Height() / GH + 1, Cols = R.Width() / GW + 1;
    if (Rows <= 0 || Cols <= 0) return;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Cols; ++c) Target.Draw(R.Left + c * GW, R.Top + r * GH, Graphic);
}

void StretchDrawGraphic(TCanvas& Target, const TRect& R, const TGraphic* Graphic, TColor Backdrop) {
    if (!Graphic) return;
    // An icon is first drawn at its own size on a bitmap of the Backdrop colour, so the stretch
    // works on plain pixels and the icon's clear parts show Backdrop.
    if (Graphic->IsIcon()) {
        TBitmap Solid(Graphic->Width(), Graphic->Height(), TPixelFormat::pf24bit);
        Solid.Canvas().Brush = {Backdrop, TBrushStyle::bsSolid};
        Solid.Canvas().FillRect(Rect(0, 0, Solid.Width(), Solid.Height()));
        Solid.Canvas().Draw(0, 0, Graphic);
        Target.StretchDraw(R, &Solid);
        return;
    }
    Target.StretchDraw(R, Graphic);
}

}  // namespace kalvero
