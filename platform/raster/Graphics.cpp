/*
 * Allocates bitmap storage and paints into it with fills, block copies, scaled graphics and text.
 * A canvas holds the brush, font and text settings plus a bare pointer to its surface, and reaches
 * the pixels through that bitmap's row pointers. Drawing a graphic on a canvas is handed to the
 * graphic, which draws back onto the same canvas: a bitmap does so through CopyRect at its own
 * size and through a raster image when scaled. Text goes to the engine's DrawText and MeasureText.
 * Row pointers must be fetched again after a change of size or format or an Assign.
 */
#include "platform/raster/Graphics.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Exceptions.h"
#include "platform/kernels/FillKernels.h"
#include "platform/raster/PixelRows.h"
#include "platform/raster/RasterImage.h"

namespace kalvero {

namespace {

constexpr int64_t MaxBitmapBytes = int64_t(1) << 30;

// Whether a hatch brush covers pixel (x, y); the pattern repeats every 8 pixels
// and is anchored at the surface origin, as brush origins are.
bool HatchCovers(TBrushStyle Style, int32_t X, int32_t Y) {
    // The mask also wraps coordinates below zero correctly: -1 gives 7, where the remainder
    // operator would give -1.
    const int32_t x = X & 7, y = Y & 7;
    switch (Style) {
        case TBrushStyle::bsHorizontal: return y == 0;
        case TBrushStyle::bsVertical: return x == 0;
        case TBrushStyle::bsFDiagonal: return x == y;
        case TBrushStyle::bsBDiagonal: return x == 7 - y;
        case TBrushStyle::bsCross: return x == 0 || y == 0;
        case TBrushStyle::bsDiagCross: return x == y || x == 7 - y;
        default: return false;
    }
}

}  // namespace

// Built once on first use and then shared; bitmaps copy it into their own palette, so editing one
// bitmap's palette leaves the ramp as it is.
const TPalette& GreyRamp() {
    static const TPalette Palette = [] {
        TPalette P;
        for (int i = 0; i < 256; ++i) P[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        return P;
    }();
    return Palette;
}

TRect IntersectRect(const TRect& A, const TRect& B) {
    TRect R{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
    if (R.Right < R.Left) R.Right = R.Left;
    if (R.Bottom < R.Top) R.Bottom = R.Top;
    return R;
}

// ---------------------------------------------------------------- TBitmap

TBitmap::TBitmap() : FPalette(GreyRamp()) {}

TBitmap::TBitmap(int32_t Width, int32_t Height, TPixelFormat Format) : FFormat(Format), FPalette(GreyRamp()) {
    SetSize(Width, Height);
}

// Defined here because destroying the owned canvas needs the complete TCanvas, which the header
// declares only after TBitmap.
TBitmap::~TBitmap() = default;

void TBitmap::SetPixelFormat(TPixelFormat Format) {
    if (FFormat == Format) return;
    FFormat = Format;
    const int32_t W = FWidth, H = FHeight;
    // A size of -1 can't equal the clamped size, so SetSize gets past its early return and
    // reallocates for the new format even though width and height are the same.
    FWidth = FHeight = -1;
    SetSize(W, H);
}

void TBitmap::SetSize(int32_t Width, int32_t Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FWidth && Height == FHeight) return;
    // Rounds the row up to a multiple of 4 bytes, in 64 bits because three times a large width
    // overflows 32. Five pixels at 24 bits take 15 bytes and get a stride of 16; at 8 bits they
    // get 8.
    const int64_t Stride = ((int64_t(Width) * BytesPerPixel() + 3) / 4) * 4;
    if (Stride * Height > MaxBitmapBytes)
        throw Exception("Out of memory: a bitmap of " + std::to_string(Width) + " x " + std::to_string(Height) +
                        " pixels is too large");
    // A bitmap without area has no rows, so its stride is 0; this also keeps the huge stride of a
    // very wide bitmap of height 0 out of the narrowing cast.
    const int32_t NewStride = Width && Height ? static_cast<int32_t>(Stride) : 0;
    // The pixels first: an allocation that fails leaves the bitmap as it was.
    FBits.assign(size_t(NewStride) * size_t(Height), 0);
    FWidth = Width;
    FHeight = Height;
    FStride = NewStride;
}

uint8_t* TBitmap::ScanLine(int32_t Y) {
    if (Y < 0 || Y >= FHeight) return nullptr;
    return FBits.data() + size_t(Y) * size_t(FStride);
}

const uint8_t* TBitmap::ScanLine(int32_t Y) const {
    if (Y < 0 || Y >= FHeight) return nullptr;
    return FBits.data() + size_t(Y) * size_t(FStride);
}

// Compares squared distances in RGB; the strict comparison lets the lowest index win a tie. On the
// grey ramp, red 10, green 20, blue 40 gives index 23, whose distance 169 + 9 + 289 = 467 just
// beats 468 for index 24.
uint8_t TBitmap::NearestIndex(TColor Color) const {
    const uint32_t C = ColorToRGB(Color);
    const int R = GetRValue(C), G = GetGValue(C), B = GetBValue(C);
    // An entry equal to the colour is the answer, the first one if several
    // are: a quick pass of plain compares finds it (the work bitmaps' grey
    // ramp always has it) before the distances are weighed.
    for (int i = 0; i < 256; ++i)
        if (FPalette[i].peRed == R && FPalette[i].peGreen == G && FPalette[i].peBlue == B) return uint8_t(i);
    int Best = 0;
    int BestDist = 1 << 30;
    for (int i = 0; i < 256; ++i) {
        const int dr = FPalette[i].peRed - R, dg = FPalette[i].peGreen - G, db = FPalette[i].peBlue - B;
        const int D = dr * dr + dg * dg + db * db;
        if (D < BestDist) {
            BestDist = D;
            Best = i;
            if (D == 0) break;
        }
    }
    return uint8_t(Best);
}

uint32_t TBitmap::Pixel(int32_t X, int32_t Y) const {
    const uint8_t* Row = ScanLine(Y);
    // The row is null for a Y outside the bitmap, but ScanLine knows nothing of X, which needs its
    // own check. The 0 returned here looks the same as a black pixel.
    if (!Row || X < 0 || X >= FWidth) return 0;
    if (FFormat == TPixelFormat::pf24bit) {
        const uint8_t* P = Row + size_t(X) * 3;
        return uint32_t(RGB(P[2], P[1], P[0]));
    }
    const TPaletteEntry& E = FPalette[Row[X]];
    return uint32_t(RGB(E.peRed, E.peGreen, E.peBlue));
}

void TBitmap::SetPixel(int32_t X, int32_t Y, TColor Color) {
    uint8_t* Row = ScanLine(Y);
    if (!Row || X < 0 || X >= FWidth) return;
    if (FFormat == TPixelFormat::pf24bit) {
        const uint32_t C = ColorToRGB(Color);
        uint8_t* P = Row + size_t(X) * 3;
        P[0] = GetBValue(C);
        P[1] = GetGValue(C);
        P[2] = GetRValue(C);
    } else {
        Row[X] = NearestIndex(Color);
    }
}

// Created on first use and kept, so brush, font and text settings last from one call to the next.
// The bitmap owns it.
TCanvas& TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
    return *FCanvas;
}

// The temporary canvas needs a non-const bitmap, hence the cast; CopyRect only reads from its
// source.
void TBitmap::Draw(TCanvas& Target, int32_t X, int32_t Y) const {
    // A bitmap is opaque: drawing it is a block copy.
    TCanvas Source(const_cast<TBitmap*>(this));
    Target.CopyRect(Rect(X, Y, X + FWidth, Y + FHeight), Source, Rect(0, 0, FWidth, FHeight));
}

void TBitmap::StretchDraw(TCanvas& Target, const TRect& Dest) const {
    // One stretch serves every graphic: a bitmap is an opaque raster image.
    if (Empty()) return;
    TRasterImage Opaque;
    Opaque.Assign(this);
    Opaque.StretchDraw(Target, Dest);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
    auto Copy = std::make_unique<TBitmap>();
    Copy->Assign(this);
    return Copy;
}

// The canvas is not copied: this bitmap keeps its own, which then draws on the new pixels. A
// source that is no bitmap goes to the base class.
void TBitmap::Assign(const TPersistent* Source) {
    if (auto* B = dynamic_cast<const TBitmap*>(Source)) {
        if (B == this) return;
        FWidth = B->FWidth;
        FHeight = B->FHeight;
        FStride = B->FStride;
        FFormat = B->FFormat;
        FBits = B->FBits;
        FPalette = B->FPalette;
        return;
    }
    TPersistent::Assign(Source);
}

// ---------------------------------------------------------------- TCanvas

void TCanvas::FillRect(const TRect& R) {
    if (!FSurface || Brush.Style == TBrushStyle::bsClear) return;
    const TRect Clip = IntersectRect(R, Rect(0, 0, FSurface->Width(), FSurface->Height()));
    if (Clip.Width() <= 0 || Clip.Height() <= 0) return;
    const uint32_t C = ColorToRGB(Brush.Color);
    const bool Solid = Brush.Style == TBrushStyle::bsSolid;
    if (FSurface->PixelFormat() == TPixelFormat::pf24bit) {
        const uint8_t B = GetBValue(C), G = GetGValue(C), Rd = GetRValue(C);
        if (Solid) {
            // Whole rows without alignment bytes between them are one run.
            const bool Whole = Clip.Width() == FSurface->Width() && FSurface->Stride() == FSurface->Width() * 3;
            // A width of 4 has stride 12 = 4 * 3 and is filled in one run; a width of 5 has stride
            // 16, not 15, and goes row by row so that the padding stays untouched.
            if (Whole) {
                kernels::FillPixels24(FSurface->ScanLine(Clip.Top), int64_t(Clip.Width()) * Clip.Height(), B, G, Rd);
                return;
            }
            for (int32_t y = Clip.Top; y < Clip.Bottom; ++y)
                FillPixels24(FSurface->ScanLine(y) + size_t(Clip.Left) * 3, Clip.Width(), B, G, Rd);
            return;
        }
        for (int32_t y = Clip.Top; y < Clip.Bottom; ++y) {
            uint8_t* P = FSurface->ScanLine(y) + size_t(Clip.Left) * 3;
            for (int32_t x = Clip.Left; x < Clip.Right; ++x, P += 3) {
                // The pattern is tested at surface coordinates, not relative to the rectangle, so
                // neighbouring fills join without a seam. The pixel pointer advances in the loop
                // header and so keeps step when a pixel is skipped.
                if (!HatchCovers(Brush.Style, x, y)) continue;
                P[0] = B;
                P[1] = G;
                P[2] = Rd;
            }
        }
    } else {
        // Looked up once for the whole fill, since each lookup may scan the palette twice.
        const uint8_t Index = FSurface->NearestIndex(Brush.Color);
        for (int32_t y = Clip.Top; y < Clip.Bottom; ++y) {
            uint8_t* Row = FSurface->ScanLine(y);
            if (Solid) {
                std::memset(Row + Clip.Left, Index, size_t(Clip.Width()));
                continue;
            }
            for (int32_t x = Clip.Left; x < Clip.Right; ++x)
                if (HatchCovers(Brush.Style, x, y)) Row[x] = Index;
        }
    }
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect) {
    TBitmap* D = FSurface;
    const TBitmap* S = Source.FSurface;
    if (!D || !S) return;
    // Same size only: clip the source rectangle by both surfaces at once.
    const int32_t W = std::min(Dest.Width(), SourceRect.Width());
    const int32_t H = std::min(Dest.Height(), SourceRect.Height());
    int32_t dx = Dest.Left, dy = Dest.Top, sx = SourceRect.Left, sy = SourceRect.Top;
    int32_t w = W, h = H;
    // Trims one axis, moving both starts together so that each source pixel keeps its target. With
    // d = -3, s = -5, n = 10 the first step gives d = 0, s = -2, n = 7 and the second d = 2, s =
    // 0, n = 5. The count may end up zero or negative, which the caller takes as nothing to copy.
    auto ClipAxis = [](int32_t& d, int32_t& s, int32_t& n, int32_t DLimit, int32_t SLimit) {
        if (d < 0) {
            s -= d;
            n += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            n += s;
            s = 0;
        }
        n = std::min({n, DLimit - d, SLimit - s});
    };
    ClipAxis(dx, sx, w, D->Width(), S->Width());
    ClipAxis(dy, sy, h, D->Height(), S->Height());
    if (w <= 0 || h <= 0) return;
    const bool Overlap = D == S;
    std::vector<uint8_t> Temp;
    // Equal formats copy raw bytes; between 8-bit bitmaps these are palette indices, which then
    // show through the target's own palette.
    if (D->PixelFormat() == S->PixelFormat()) {
        const int Bpp = D->BytesPerPixel();
        const size_t RowBytes = size_t(w) * Bpp;
        for (int32_t i = 0; i < h; ++i) {
            // Walk rows in the direction that keeps an overlapping self-copy intact.
            const int32_t r = (Overlap && dy > sy) ? h - 1 - i : i;
            // A self-copy within the same rows overlaps inside each row, which memmove handles and
            // memcpy would not.
            std::memmove(D->ScanLine(dy + r) + size_t(dx) * Bpp, S->ScanLine(sy + r) + size_t(sx) * Bpp, RowBytes);
        }
        return;
    }
    // Formats differ here, so the two bitmaps are distinct and the order of rows doesn't matter.
    // Going to 8 bits, each pixel takes the nearest entry of the target's palette.
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) D->SetPixel(dx + c, dy + r, static_cast<TColor>(S->Pixel(sx + c, sy + r)));
}

// A null or empty graphic draws nothing.
void TCanvas::Draw(int32_t X, int32_t Y, const TGraphic* Graphic) {
    if (Graphic && !Graphic->Empty()) Graphic->Draw(*this, X, Y);
}

void TCanvas::StretchDraw(const TRect& Dest, const TGraphic* Graphic) {
    if (Graphic && !Graphic->Empty()) Graphic->StretchDraw(*this, Dest);
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::u16string& Text) {
    if (FSurface)
        DrawText(*FSurface, X, Y, Font.LogFont(), Text, Font.Color(), TextAlign, TextStroke, LetterSpacing,
                 TextSetting);
}

// Takes the same font, spacing, setting and alignment as TextOut, so the two agree on the layout.
// The stroke is not passed, so its reach beyond the glyphs is not counted in the size.
TSize TCanvas::TextExtent(const std::u16string& Text) const {
    return MeasureText(Font.LogFont(), Text, LetterSpacing, TextSetting, TextAlign);
}

}  // namespace kalvero
