// Fill images: gradient, noise and texture, built at the mask's size into the
// blender's Fill (24-bit, B, G, R, rows top first).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Random.h"
#include "render/ArtFontEx.h"

namespace kalvero {

namespace {

uint8_t ClampByte(int32_t V) { return static_cast<uint8_t>(V < 0 ? 0 : (V > 255 ? 255 : V)); }

struct TRGB {
    int32_t R, G, B;
};

TRGB Resolve(TColor C) {
    const uint32_t V = ColorToRGB(C);
    return {GetRValue(V), GetGValue(V), GetBValue(V)};
}

}  // namespace

void TArtFontEx::MakeGradient() {
    const TArtGradual& G = FEffect->Gradual();
    if (!Canvas() || !G.Enabled()) return;
    TBitmap& Fill = Blend().Fill();
    const int32_t W = Mask().Width(), H = Mask().Height();
    Fill.SetPixelFormat(TPixelFormat::pf24bit);
    Fill.SetSize(W, H);

    const TGradualStyle Style = G.Style();
    const bool Columns = Style == gsLeftToRight || Style == gsRightToLeft || Style == gsCenterToLR;
    const bool Centre = Style == gsCenterToLR || Style == gsCenterToTB;
    const bool Reversed = Style == gsRightToLeft || Style == gsBottomToTop || Centre;
    const int32_t L = Columns ? W : H;
    const int32_t n = Centre ? (L + 1) / 2 : L;
    const TRGB From = Resolve(Reversed ? G.EndColor() : G.StartColor());
    const TRGB To = Resolve(Reversed ? G.StartColor() : G.EndColor());
    if (L <= 0) return;

    // One line of L colours as B, G, R; division truncates toward zero.
    std::vector<uint8_t> Line(size_t(L) * 3);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* P = &Line[size_t(i) * 3];
        P[0] = uint8_t(From.B + (i * (To.B - From.B)) / n);
        P[1] = uint8_t(From.G + (i * (To.G - From.G)) / n);
        P[2] = uint8_t(From.R + (i * (To.R - From.R)) / n);
    }
    if (Centre)
        for (int32_t j = 0; j < n; ++j) std::memcpy(&Line[size_t(L - 1 - j) * 3], &Line[size_t(j) * 3], 3);

    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Fill.ScanLine(y);
        if (Columns) {
            std::memcpy(Row, Line.data(), size_t(W) * 3);
        } else {
            const uint8_t* C = &Line[size_t(y) * 3];
            for (int32_t x = 0; x < W; ++x, Row += 3) {
                Row[0] = C[0];
                Row[1] = C[1];
                Row[2] = C[2];
            }
        }
    }
}

void TArtFontEx::MakeNoiseFill() {
    if (!Canvas()) return;
    const TRGB Base = Resolve(Canvas()->Font.Color());
    const uint32_t N = FEffect->Noise();
    const int32_t h = int32_t(N / 2);
    TBitmap& Fill = Blend().Fill();
    const int32_t W = Mask().Width(), H = Mask().Height();
    Fill.SetPixelFormat(TPixelFormat::pf24bit);
    Fill.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = Fill.ScanLine(y);
        for (int32_t x = 0; x < W; ++x, Row += 3) {
            const int32_t r = Base.R + int32_t(Random(N)) - h;
            const int32_t g = Base.G + int32_t(Random(N)) - h;
            const int32_t b = Base.B + int32_t(Random(N)) - h;
            Row[0] = ClampByte(b);
            Row[1] = ClampByte(g);
            Row[2] = ClampByte(r);
        }
    }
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
    FillCanvas.Brush = {TextColor, TBrushStyle::bsSolid};
    FillCanvas.FillRect(Rect(0, 0, W, H));

    const TGraphic* Graphic = T.Picture().Graphic();
    if (!Graphic) return;
    switch (T.Mode()) {
        case tmTiled: TileGraphic(FillCanvas, Rect(0, 0, W, H), Graphic); break;
        case tmStretched: StretchDrawGraphic(FillCanvas, Rect(0, 0, W, H), Graphic, TextColor); break;
        case tmCenter: FillCanvas.Draw((W - Graphic->Width()) / 2, (H - Graphic->Height()) / 2, Graphic); break;
        case tmNormal: FillCanvas.Draw(0, 0, Graphic); break;
        default: break;
    }
}

void TArtFontEx::AddNoise(uint8_t Range) {
    TBitmap& Fill = Blend().Fill();
    const int32_t Half = Range / 2;
    for (int32_t y = 0; y < Fill.Height(); ++y) {
        uint8_t* Row = Fill.ScanLine(y);
        const int32_t Bytes = Fill.Width() * Fill.BytesPerPixel();
        for (int32_t i = 0; i < Bytes; ++i) Row[i] = ClampByte(Row[i] + int32_t(Random(Range)) - Half);
    }
}

void TArtFontEx::TileGraphic(TCanvas& Target, const TRect& R, const TGraphic* Graphic) const {
    // A graphic that reports no width or height cannot be tiled; draw nothing.
    if (!Graphic || Graphic->Empty() || Graphic->Width() <= 0 || Graphic->Height() <= 0) return;
    const int32_t GW = Graphic->Width(), GH = Graphic->Height();
    const int32_t Rows = R.Height() / GH + 1, Cols = R.Width() / GW + 1;
    if (Rows <= 0 || Cols <= 0) return;
    for (int32_t r = 0; r < Rows; ++r)
        for (int32_t c = 0; c < Cols; ++c) Target.Draw(R.Left + c * GW, R.Top + r * GH, Graphic);
}

void StretchDrawGraphic(TCanvas& Target, const TRect& R, const TGraphic* Graphic, TColor Backdrop) {
    if (!Graphic) return;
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
