#include "render/ArtMask.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/Exceptions.h"
#include "render/ArtFont.h"
#include "render/kernels/MaskKernels.h"

namespace kalvero {

namespace {

// Round to nearest, ties to even (the default floating-point rounding mode).
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

int32_t AlignedStride(int32_t Width) { return ((Width + 3) / 4) * 4; }

// The canvas font's description with height and width multiplied by Scale.
TLogFont ScaledFont(const TCanvas& Canvas, int32_t Scale) {
    TLogFont F = Canvas.Font.LogFont();
    F.lfHeight *= Scale;
    F.lfWidth *= Scale;
    return F;
}

// The canvas's text setting in work pixels: lengths multiplied by Scale.
TTextSetting ScaledSetting(const TCanvas& Canvas, int32_t Scale) {
    TTextSetting S = Canvas.TextSetting;
    S.Wrap *= Scale;
    return S;
}

double EscapementAngle(const TLogFont& F) { return F.lfEscapement * std::numbers::pi / 1800.0; }

}  // namespace

const TPalette& GreyPalette() { return GreyRamp(); }

void RotatedExtent(TSize Size, double Angle, TSize& Extent, TPoint& Offset) {
    const double s = std::sin(-Angle), c = std::cos(-Angle);
    const double hw = Size.cx / 2.0, hh = Size.cy / 2.0;
    const double A = hw * c, B = hh * c, C = hw * s, D = hh * s;
    const TPoint P[4] = {
        {RoundEven(D - A), RoundEven(-C - B)},  // top-left
        {RoundEven(A + D), RoundEven(C - B)},   // top-right
        {RoundEven(-A - D), RoundEven(B - C)},  // bottom-left
        {RoundEven(A - D), RoundEven(C + B)},   // bottom-right
    };
    int32_t MinX = P[0].X, MaxX = P[0].X, MinY = P[0].Y, MaxY = P[0].Y;
    for (const TPoint& Q : P) {
        MinX = std::min(MinX, Q.X);
        MaxX = std::max(MaxX, Q.X);
        MinY = std::min(MinY, Q.Y);
        MaxY = std::max(MaxY, Q.Y);
    }
    Extent = {MaxX - MinX, MaxY - MinY};
    Offset = {Extent.cx / 2 + P[0].X, Extent.cy / 2 + P[0].Y};
}

TArtMask::TArtMask(TArtFont* Owner) : FOwner(Owner) {}

TArtMask::~TArtMask() = default;

void TArtMask::Assign(const TPersistent* Source) {
    if (auto* M = dynamic_cast<const TArtMask*>(Source)) {
        if (M == this) return;
        FWidth = M->FWidth;
        FHeight = M->FHeight;
        FWorkStride = M->FWorkStride;
        FStride = M->FStride;
        FBits.assign(M->FBits.begin(), M->FBits.begin() + size_t(M->FStride) * size_t(M->FHeight));
        return;
    }
    TPersistent::Assign(Source);
}

void TArtMask::CalcExtent(const std::u16string& Text, TPoint& Offset, TSize& Extent) {
    Extent = {0, 0};
    if (!FOwner || !FOwner->Canvas()) return;
    const TCanvas& Canvas = *FOwner->Canvas();
    const TLogFont Font = ScaledFont(Canvas, FScale);
    const double Angle = EscapementAngle(Font);
    // The canvas's letter spacing is in mask pixels; the work canvas's in work pixels.
    const int32_t Spacing = Canvas.LetterSpacing * FScale;
    const TTextSetting Setting = ScaledSetting(Canvas, FScale);
    const TSize Measured = MeasureText(Font, Text, Spacing, Setting, Canvas.TextAlign);
    int32_t cx = (Measured.cx + FScale - 1) / FScale;
    const int32_t cy = (Measured.cy + FScale - 1) / FScale;
    // The slant reaches past the advance by about a third of a character: of
    // the longest line, when the text has several; of a character as the font
    // sets it, whatever the spacing.
    const size_t n = LongestLineUnits(Text);
    if (Canvas.Font.LogFont().lfItalic && n > 0) {
        const int32_t Unspaced =
            Spacing == 0 ? cx : (MeasureText(Font, Text, 0, Setting, Canvas.TextAlign).cx + FScale - 1) / FScale;
        cx += RoundEven(double(Unspaced) / double(n) * 0.3);
    }
    if (Angle != 0)
        RotatedExtent({cx, cy}, Angle, Extent, Offset);
    else
        Extent = {cx, cy};
}

void TArtMask::GetExtent(const std::u16string& Text, TSize& Extent) {
    TPoint Unused;
    CalcExtent(Text, Unused, Extent);
}

void TArtMask::Rasterize(const std::u16string& Text, TColorGlyphs* ColorGlyphs) {
    TSize Extent;
    GetExtent(Text, Extent);
    RasterizeText(Text, Extent, {0, 0}, ColorGlyphs);
}

void TArtMask::AllocWorkBitmap() {
    if (FWorkBitmap) return;
    auto Bitmap = std::make_unique<TBitmap>(0, 0, TPixelFormat::pf8bit);
    Bitmap->Palette() = GreyPalette();
    Bitmap->Canvas().Brush = {clBlack, TBrushStyle::bsSolid};
    FWorkBitmap = std::move(Bitmap);
}

void TArtMask::FreeWorkBitmap() { FWorkBitmap.reset(); }

void TArtMask::RasterizeText(const std::u16string& Text, TSize Extent, TPoint Origin, TColorGlyphs* ColorGlyphs) {
    if (!FOwner || !FOwner->Canvas()) return;
    // Refuse a drawing that would not fit in memory before anything changes,
    // so the mask keeps its last good contents.
    const int64_t NeedW = int64_t(std::max(Extent.cx, 0)) * FScale;
    const int64_t NeedH = int64_t(std::max(Extent.cy, 0)) * FScale;
    if (((NeedW + 3) / 4) * 4 * NeedH > MaxWorkBitmapBytes) throw Exception("Text too large to render");
    FWidth = std::max(Extent.cx, 0);
    FHeight = std::max(Extent.cy, 0);
    // The row layout follows the new size at once, so the mask stays
    // consistent even when drawing fails below.
    FStride = AlignedStride(FWidth);
    FBits.resize(size_t(FStride) * size_t(FHeight));
    const TLogFont Font = ScaledFont(*FOwner->Canvas(), FScale);
    int32_t x = Origin.X * FScale, y = Origin.Y * FScale;
    if (EscapementAngle(Font) != 0) {
        TPoint Offset;
        TSize Unused;
        CalcExtent(Text, Offset, Unused);
        x += Offset.X * FScale;
        y += Offset.Y * FScale;
    }
    const TAlignment Align = FOwner->Canvas()->TextAlign;
    const int32_t Spacing = FOwner->Canvas()->LetterSpacing * FScale;
    const TTextSetting Setting = ScaledSetting(*FOwner->Canvas(), FScale);
    // A stroke comes with the work bitmap that RasterizeStroke made.
    const TTextStroke Stroke = FWorkBitmap ? FWorkBitmap->Canvas().TextStroke : TTextStroke{};
    if (ColorGlyphs) ColorGlyphs->Scale = FScale;
    if (ComposeGlyphs(Font, Text, x, y, Align, Spacing, Stroke, Setting, ColorGlyphs)) {
        FWorkStride = AlignedStride(std::max(FWorkBitmap ? FWorkBitmap->Width() : 0, FWidth * FScale));
        FreeWorkBitmap();
        return;
    }

    AllocWorkBitmap();
    TBitmap& Work = *FWorkBitmap;
    // Grow, never shrink: a label re-renders the same text over and over.
    const int32_t WorkW = std::max(Work.Width(), FWidth * FScale);
    const int32_t WorkH = std::max(Work.Height(), FHeight * FScale);
    const bool Resized = WorkW != Work.Width() || WorkH != Work.Height();
    if (Resized) Work.SetSize(WorkW, WorkH);

    TCanvas& WorkCanvas = Work.Canvas();
    WorkCanvas.Font.SetLogFont(Font);
    WorkCanvas.Font.SetColor(clWhite);
    WorkCanvas.TextAlign = Align;
    WorkCanvas.LetterSpacing = Spacing;
    WorkCanvas.TextSetting = Setting;
    // A bitmap just sized is all zero, which the grey palette shows black.
    if (!Resized) WorkCanvas.FillRect(Rect(0, 0, Work.Width(), Work.Height()));
    if (ColorGlyphs)
        DrawText(Work, x, y, Font, Text, clWhite, Align, WorkCanvas.TextStroke, Spacing, Setting, ColorGlyphs);
    else
        WorkCanvas.TextOut(x, y, Text);

    FWorkStride = AlignedStride(Work.Width());
    if (FHeight > 0 && FWidth > 0) Reduce(Work.ScanLine(0), FWorkStride, FWidth, FHeight, ScanLine(0), FStride);
    FreeWorkBitmap();
}

void TArtMask::Reduce(const uint8_t* Work, int32_t WorkStride, int32_t Width, int32_t Height, uint8_t* MaskBits,
                      int32_t MaskStride) {
    // MaskBits is the top mask row; rows go down in memory by -MaskStride
    // because the mask is stored bottom-up.
    kernels::Reduce(Work, WorkStride, Width, Height, MaskBits, -ptrdiff_t(MaskStride));
}

uint8_t* TArtMask::ScanLine(int32_t Y) {
    if (Y < 0 || Y > FHeight - 1 || FBits.empty()) return nullptr;
    return ScanLineOf(Y, FBits.data());
}

const uint8_t* TArtMask::ScanLine(int32_t Y) const {
    if (Y < 0 || Y > FHeight - 1 || FBits.empty()) return nullptr;
    return ScanLineOf(Y, FBits.data());
}

uint8_t* TArtMask::ScanLineOf(int32_t Y, uint8_t* Data) const {
    return Data + size_t(FHeight - 1 - Y) * size_t(FStride);
}

const uint8_t* TArtMask::ScanLineOf(int32_t Y, const uint8_t* Data) const {
    return Data + size_t(FHeight - 1 - Y) * size_t(FStride);
}

}  // namespace kalvero
