// Drawing text: placed glyphs blended onto an 8- or 24-bit TBitmap, with
// underline and strike-out, and the measure that drawing keeps to.
//
// "Device space" is target pixels: glyph outlines are transformed y up (as
// FreeType wants them) and placed on the screen, y down, about the reference
// point (X, Y), the top-left of the text cell. The baseline lies `Ascent`
// pixels below (X, Y) before the escapement turns everything about that point.
// Glyph origins are rounded to quarter pixels in x and y (see GlyphCache.h).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "platform/kernels/CoverageKernels.h"
#include "platform/text/ColorGlyphs.h"
#include "platform/text/Features.h"
#include "platform/text/FontFaces.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextLayout.h"
#include "platform/text/Unicode.h"

namespace kalvero {

namespace {

using namespace text;

constexpr double DefaultEm = 16.0;        // lfHeight 0
constexpr double MaxEm = 100000.0;        // larger requests are clamped, in x and y
constexpr double ObliqueShear = 0.2126;   // tan(12 degrees), FreeType's FT_GlyphSlot_Oblique
// FreeType's spans carry 16-bit x coordinates: direct rendering goes in tiles.
constexpr int32_t SpanTileWidth = 16384;

// Pixel sizes for one request on its primary face.
struct TSizing {
    double EmX = DefaultEm;  // horizontal pixels per em
    double EmY = DefaultEm;  // vertical pixels per em
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t LineHeight = 0;  // from one baseline to the next: the cell and the leading
};

// ---------------------------------------------------------------------------
// Painting

// What a coverage value is blended toward on one target.
struct TPaint {
    TBitmap* Target = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Indexed = false;  // 8 bits per pixel
    uint8_t Index = 0;     // 8-bit target: the palette index nearest the colour
    uint8_t Blue = 0, Green = 0, Red = 0;
};

// (D * (255 - C) + T * C) / 255, rounded; exact at C = 0 and C = 255. 8-bit
// rows go through the vector form of the same rule.
inline uint8_t Mix(uint16_t D, uint16_t T, uint16_t C) { return kernels::MixCoveragePixel(D, T, C); }

// Blends Count pixels of row Y from column X with per-pixel coverage (Step 1)
// or one coverage for all (Step 0). The range must lie inside the target.
void BlendRun(const TPaint& Paint, int32_t X, int32_t Y, int32_t Count, const uint8_t* Coverage, int Step) {
    uint8_t* Row = Paint.Target->ScanLine(Y);
    if (!Row) return;
    if (Paint.Indexed) {
        if (Step)
            kernels::MixCoverageRows(Row + X, 0, Coverage, 0, Count, 1, Paint.Index);
        else
            kernels::MixCoverageConstant(Row + X, Count, *Coverage, Paint.Index);
    } else {
        uint8_t* D = Row + size_t(X) * 3;
        for (int32_t i = 0; i < Count; ++i, D += 3) {
            const uint16_t C = Coverage[i * Step];
            if (!C) continue;
            D[0] = Mix(D[0], Paint.Blue, C);
            D[1] = Mix(D[1], Paint.Green, C);
            D[2] = Mix(D[2], Paint.Red, C);
        }
    }
}

// Blends a glyph bitmap whose top-left pixel lands at (X, Y), clipped.
void BlendGlyph(const TPaint& Paint, int64_t X, int64_t Y, const TGlyphBitmap& Glyph) {
    const int64_t X0 = std::max<int64_t>(X, 0), X1 = std::min<int64_t>(X + Glyph.Width, Paint.Width);
    const int64_t Y0 = std::max<int64_t>(Y, 0), Y1 = std::min<int64_t>(Y + Glyph.Rows, Paint.Height);
    if (X0 >= X1 || Y0 >= Y1) return;
    const uint8_t* Src = Glyph.Coverage.data() + size_t(Y0 - Y) * size_t(Glyph.Width) + size_t(X0 - X);
    if (Paint.Indexed) {
        // The work bitmap's case: the whole glyph in one call.
        TBitmap& Target = *Paint.Target;
        kernels::MixCoverageRows(Target.ScanLine(int32_t(Y0)) + X0, Target.Stride(), Src, Glyph.Width,
                                 int32_t(X1 - X0), int32_t(Y1 - Y0), Paint.Index);
        return;
    }
    for (int64_t y = Y0; y < Y1; ++y, Src += Glyph.Width)
        BlendRun(Paint, int32_t(X0), int32_t(y), int32_t(X1 - X0), Src, 1);
}

struct TSpanTarget {
    const TPaint* Paint;
    int32_t TileX;
};

void BlendSpans(int Y, int Count, const FT_Span* Spans, void* User) {
    const auto* T = static_cast<const TSpanTarget*>(User);
    const TPaint& Paint = *T->Paint;
    const int32_t Row = Paint.Height - 1 - Y;  // raster rows count upward
    if (Row < 0 || Row >= Paint.Height) return;
    for (int i = 0; i < Count; ++i) {
        const int64_t X0 = std::max<int64_t>(int64_t(T->TileX) + Spans[i].x, 0);
        const int64_t X1 = std::min<int64_t>(int64_t(T->TileX) + Spans[i].x + Spans[i].len, Paint.Width);
        if (X0 < X1) BlendRun(Paint, int32_t(X0), Row, int32_t(X1 - X0), &Spans[i].coverage, 0);
    }
}

// Renders an outline given in raster space (26.6, y up from the bottom edge of
// the target) straight into the target, clipped to it.
void RenderDirect(FT_Library Library, FT_Outline& Outline, const TPaint& Paint) {
    for (int32_t TileX = 0; TileX < Paint.Width; TileX += SpanTileWidth) {
        TSpanTarget Target{&Paint, TileX};
        FT_Raster_Params Params{};
        Params.source = &Outline;
        Params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        Params.gray_spans = BlendSpans;
        Params.user = &Target;
        Params.clip_box = {0, 0, std::min(SpanTileWidth, Paint.Width - TileX), Paint.Height};
        FT_Outline_Translate(&Outline, -FT_Pos(TileX) * 64, 0);
        FT_Outline_Render(Library, &Outline, &Params);
        FT_Outline_Translate(&Outline, FT_Pos(TileX) * 64, 0);
    }
}

// Fills the quadrilateral with the given screen corners (in order), antialiased.
void FillQuad(FT_Library Library, const TPaint& Paint, const double (&Corners)[4][2]) {
    FT_Vector Points[4];
    char Tags[4];
    short Contour = 3;
    for (int i = 0; i < 4; ++i) {
        Points[i].x = FT_Pos(std::lround(Corners[i][0] * 64));
        Points[i].y = FT_Pos(std::lround((Paint.Height - Corners[i][1]) * 64));
        Tags[i] = FT_CURVE_TAG_ON;
    }
    FT_Outline Outline{};
    Outline.n_contours = 1;
    Outline.n_points = 4;
    Outline.points = Points;
    Outline.tags = Tags;
    Outline.contours = &Contour;
    RenderDirect(Library, Outline, Paint);
}

// ---------------------------------------------------------------------------
// Sizes

TSizing SizeFor(const TFaceFile& Face, const TLogFont& Font) {
    TSizing S;
    const double Cell = Face.WinAscent + Face.WinDescent;
    const int64_t Height = Font.lfHeight;
    if (Height < 0)
        S.EmY = double(-Height);
    else if (Height > 0)
        S.EmY = double(Height) * Face.UnitsPerEm / Cell;
    S.EmY = std::min(S.EmY, MaxEm);
    S.EmX = S.EmY;
    if (Font.lfWidth != 0) {
        const double Average = Face.AvgCharWidth > 0 ? Face.AvgCharWidth / Face.UnitsPerEm : 0.5;
        S.EmX = std::min(std::abs(double(Font.lfWidth)) / Average, MaxEm);
    }
    const double PerUnit = S.EmY / Face.UnitsPerEm;
    S.Ascent = int32_t(std::lround(Face.WinAscent * PerUnit));
    if (Height > 0 && S.EmY < MaxEm)
        S.Descent = int32_t(std::max<int64_t>(Height - S.Ascent, 0));  // the cell is exactly as asked
    else
        S.Descent = int32_t(std::lround(Face.WinDescent * PerUnit));
    S.LineHeight = S.Ascent + S.Descent + int32_t(std::lround(Face.LineGap * PerUnit));
    return S;
}

// Letter spacing in pixels: held at no less than minus half the em (its
// horizontal size), so that a cluster never starts left of the one before's
// middle by more than the cluster's own width.
double SpacingFor(const TSizing& Size, int32_t LetterSpacing) {
    return std::max(double(LetterSpacing), -Size.EmX / 2);
}

// A line's length in pixels with Spacing between its clusters, never below 0.
// Without spacing, exactly the advance the layout gives.
double LineLength(const TShapedLine& Line, const TSizing& Size, double Spacing) {
    if (Spacing == 0) return Line.Advance * Size.EmX;
    return std::max(Line.Advance * Size.EmX + Line.Gaps * Spacing, 0.0);
}

// Pixels from one baseline to the next: the line height, times the
// setting's line spacing.
int64_t LineStep(const TSizing& Size, const TTextSetting& Setting) {
    if (Setting.LineSpacing == 100) return Size.LineHeight;
    return std::llround(double(Size.LineHeight) * Setting.LineSpacing / 100.0);
}

// The layout's options for Setting at Size: the wrap width and the spacing
// (held as SpacingFor holds it) in ems.
TShapeOptions ShapeOptionsFor(const TTextSetting& Setting, const TSizing& Size, int32_t LetterSpacing) {
    TShapeOptions Options;
    if (Setting.Wrap > 0) {
        Options.WrapEm = Setting.Wrap / Size.EmX;
        Options.SpacingEm = SpacingFor(Size, LetterSpacing) / Size.EmX;
    }
    Options.Features = Setting.Features;
    Options.Variations = Setting.Variations;
    return Options;
}

// The widest line's length in pixels.
double BlockLength(const TShaped& Shaped, const TSizing& Size, double Spacing) {
    if (Spacing == 0) return Shaped.Advance * Size.EmX;
    double Longest = 0;
    for (const TShapedLine& Line : Shaped.Lines) Longest = std::max(Longest, LineLength(Line, Size, Spacing));
    return Longest;
}

// Turning by the escapement: exact for the right angles.
void Turn(int32_t Escapement, double& Cos, double& Sin) {
    const int32_t E = ((Escapement % 3600) + 3600) % 3600;
    switch (E) {
        case 0: Cos = 1, Sin = 0; return;
        case 900: Cos = 0, Sin = 1; return;
        case 1800: Cos = -1, Sin = 0; return;
        case 2700: Cos = 0, Sin = -1; return;
        default: {
            const double A = E * std::numbers::pi / 1800.0;
            Cos = std::cos(A), Sin = std::sin(A);
        }
    }
}

struct TDrawContext {
    FT_Library Library;
    const TPaint& Paint;
    double Cos, Sin;    // escapement, counter-clockwise on screen
    double BaseX, BaseY;  // start of the baseline, screen

    // Screen position of the point (U, V) of the baseline frame (pixels, V up).
    void ToScreen(double U, double V, double& SX, double& SY) const {
        SX = BaseX + U * Cos - V * Sin;
        SY = BaseY - (U * Sin + V * Cos);
    }
};

// Draws the line (underline or strike-out) from U = 0 to U = Length with its
// centre at height Centre above the baseline, turned with the text.
// The line with its corners at U = T0 and T1, V = VBottom and VTop in the
// baseline frame, stroked: outside, the quad and its stroke; centre, the
// stroke; inside, the quad less the quad shrunk by the radius (the inner
// contour runs the other way round).
void StrokeQuad(const TDrawContext& C, double T0, double T1, double VBottom, double VTop, const TTextStroke& Stroke) {
    FT_Vector Points[8];
    char Tags[8];
    short Contours[2] = {3, 7};
    auto Put = [&](int i, double U, double V) {
        double X, Y;
        C.ToScreen(U, V, X, Y);
        Points[i].x = FT_Pos(std::lround(X * 64));
        Points[i].y = FT_Pos(std::lround((C.Paint.Height - Y) * 64));
        Tags[i] = FT_CURVE_TAG_ON;
    };
    Put(0, T0, VBottom), Put(1, T1, VBottom), Put(2, T1, VTop), Put(3, T0, VTop);
    FT_Outline Quad{};
    Quad.n_contours = 1;
    Quad.n_points = 4;
    Quad.points = Points;
    Quad.tags = Tags;
    Quad.contours = Contours;
    if (Stroke.Kind == TStrokeKind::Inside) {
        const double R = Stroke.Radius / 64.0;
        if (T1 - T0 > 2 * R && VTop - VBottom > 2 * R) {
            Put(4, T0 + R, VBottom + R), Put(5, T0 + R, VTop - R), Put(6, T1 - R, VTop - R), Put(7, T1 - R, VBottom + R);
            Quad.n_contours = 2;
            Quad.n_points = 8;
        }
        RenderDirect(C.Library, Quad, C.Paint);
        return;
    }
    if (Stroke.Kind == TStrokeKind::Outside) RenderDirect(C.Library, Quad, C.Paint);
    TStrokeOutline Band(Quad, Stroke.Radius);
    if (Band.Get()) RenderDirect(C.Library, *Band.Get(), C.Paint);
}

void DrawLine(const TDrawContext& C, double Length, double Centre, double Thickness, bool Unturned,
              const TTextStroke& Stroke) {
    if (Length <= 0) return;
    Thickness = std::max(1.0, std::round(Thickness));
    double VTop = Centre + Thickness / 2;
    if (Unturned) VTop = C.BaseY - std::round(C.BaseY - VTop);  // whole rows
    const double VBottom = VTop - Thickness;
    const double VMid = (VTop + VBottom) / 2;

    // Clip the centre line to the target, widened by the thickness, so that no
    // coordinate handed to the rasteriser is far outside it (Liang-Barsky).
    double X0, Y0;
    C.ToScreen(0, VMid, X0, Y0);
    const double DX = C.Cos, DY = -C.Sin;
    const double Margin = Thickness + 2 + (Stroke.On() ? Stroke.Radius / 64.0 : 0);
    double T0 = 0, T1 = Length;
    auto Clip = [&](double P, double Q) {
        if (P == 0) return Q >= 0;
        const double R = Q / P;
        if (P < 0) {
            if (R > T1) return false;
            T0 = std::max(T0, R);
        } else {
            if (R < T0) return false;
            T1 = std::min(T1, R);
        }
        return true;
    };
    if (!Clip(-DX, X0 + Margin) || !Clip(DX, C.Paint.Width + Margin - X0) || !Clip(-DY, Y0 + Margin) ||
        !Clip(DY, C.Paint.Height + Margin - Y0) || T0 >= T1)
        return;
    if (Stroke.On()) {
        StrokeQuad(C, T0, T1, VBottom, VTop, Stroke);
        return;
    }
    double Q[4][2];
    C.ToScreen(T0, VBottom, Q[0][0], Q[0][1]);
    C.ToScreen(T1, VBottom, Q[1][0], Q[1][1]);
    C.ToScreen(T1, VTop, Q[2][0], Q[2][1]);
    C.ToScreen(T0, VTop, Q[3][0], Q[3][1]);
    FillQuad(C.Library, C.Paint, Q);
}

// The pixel box, relative to a glyph origin, that any glyph of a face can
// cover under Matrix (font units -> pixels, y up).
struct TBounds {
    double Left, Right, Bottom, Top;
};

TBounds FaceBounds(const TStyledFace& Face, const double (&Matrix)[4]) {
    const double Grow = Face.Embolden ? Face.File->UnitsPerEm * EmboldenPerEm : 0;
    const FT_BBox& B = Face.File->Box;
    const double Xs[2] = {B.xMin - Grow, B.xMax + Grow}, Ys[2] = {B.yMin - Grow, B.yMax + Grow};
    TBounds R{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
              std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (double X : Xs)
        for (double Y : Ys) {
            const double U = X * Matrix[0] + Y * Matrix[1], V = X * Matrix[2] + Y * Matrix[3];
            R.Left = std::min(R.Left, U), R.Right = std::max(R.Right, U);
            R.Bottom = std::min(R.Bottom, V), R.Top = std::max(R.Top, V);
        }
    R.Left -= 2, R.Bottom -= 2, R.Right += 2, R.Top += 2;
    return R;
}

// ---------------------------------------------------------------------------
// Colour glyphs

bool IsColorFace(const TFaceFile& File) { return File.ColorBitmaps || File.ColorLayers; }

// A colour glyph waiting to be laid into the planes: its origin on the target.
struct TPendingColor {
    std::shared_ptr<const TColorGlyph> Glyph;
    TGlyphKey Key;
    int64_t X, Y;  // the integer origin, target pixels, y down
};

// Premultiplied source over the planes' pixel i.
inline void Over(TColorGlyphs& Out, size_t I, const uint8_t* Source) {
    const uint8_t A = Source[3];
    if (!A) return;
    const size_t Plane = size_t(Out.Width) * size_t(Out.Height);
    uint8_t* D = Out.Planes.data() + I;
    if (A == 255 || !D[3 * Plane]) {
        for (int k = 0; k < 4; ++k) D[k * Plane] = Source[k];
        return;
    }
    const int32_t Keep = 255 - A;
    for (int k = 0; k < 4; ++k) D[k * Plane] = uint8_t(Source[k] + (D[k * Plane] * Keep + 127) / 255);
}

// Lays Glyph, its top-left pixel at target (X, Y), into the planes.
void LayColor(TColorGlyphs& Out, int64_t X, int64_t Y, const TColorGlyph& Glyph) {
    const int64_t X0 = std::max<int64_t>(X, Out.Left), X1 = std::min<int64_t>(X + Glyph.Width, Out.Left + Out.Width);
    const int64_t Y0 = std::max<int64_t>(Y, Out.Top), Y1 = std::min<int64_t>(Y + Glyph.Rows, Out.Top + Out.Height);
    for (int64_t y = Y0; y < Y1; ++y) {
        const uint8_t* S = Glyph.Pixels.data() + (size_t(y - Y) * size_t(Glyph.Width) + size_t(X0 - X)) * 4;
        const size_t Row = size_t(y - Out.Top) * size_t(Out.Width);
        for (int64_t x = X0; x < X1; ++x, S += 4) Over(Out, Row + size_t(x - Out.Left), S);
    }
}

// The planes for the pending glyphs: the box they cover, on Grain, inside
// the target, and each glyph laid over the ones before it.
void MakeColorPlanes(TColorGlyphs& Out, const std::vector<TPendingColor>& Pending, int32_t TargetWidth,
                     int32_t TargetHeight) {
    const int32_t Grain = std::max(Out.Grain, 1);
    Out.Left = Out.Top = Out.Width = Out.Height = 0;
    Out.Planes.clear();
    const int64_t Right = TargetWidth - TargetWidth % Grain, Bottom = TargetHeight - TargetHeight % Grain;
    int64_t L = Right, T = Bottom, R = 0, B = 0;
    for (const TPendingColor& P : Pending) {
        const TColorGlyph& G = *P.Glyph;
        if (G.TooLarge) {
            L = 0, T = 0, R = Right, B = Bottom;
            break;
        }
        if (G.Width <= 0) continue;
        L = std::min(L, P.X + G.Left), T = std::min(T, P.Y - G.Top);
        R = std::max(R, P.X + G.Left + G.Width), B = std::max(B, P.Y - G.Top + G.Rows);
    }
    L = std::max<int64_t>(FloorDiv(L, Grain) * Grain, 0), T = std::max<int64_t>(FloorDiv(T, Grain) * Grain, 0);
    R = std::min<int64_t>(FloorDiv(R + Grain - 1, Grain) * Grain, Right);
    B = std::min<int64_t>(FloorDiv(B + Grain - 1, Grain) * Grain, Bottom);
    if (L >= R || T >= B) return;
    Out.Left = int32_t(L), Out.Top = int32_t(T), Out.Width = int32_t(R - L), Out.Height = int32_t(B - T);
    Out.Planes.assign(size_t(Out.Width) * size_t(Out.Height) * 4, 0);
    for (const TPendingColor& P : Pending) {
        if (!P.Glyph->TooLarge) {
            LayColor(Out, P.X + P.Glyph->Left, P.Y - P.Glyph->Top, *P.Glyph);
            continue;
        }
        // Only the part inside the planes is made, in bands of rows.
        for (int32_t Band = 0; Band < Out.Height; Band += 256) {
            const TColorGlyph Part = TColorGlyphCache::Instance().Part(
                P.Key, int32_t(Out.Left - P.X), int32_t(P.Y - (Out.Top + Band)), Out.Width,
                std::min(256, Out.Height - Band));
            if (Part.Width > 0) LayColor(Out, P.X + Part.Left, P.Y - Part.Top, Part);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Font.h

TSize MeasureText(const TLogFont& Font, const std::u16string& Text, int32_t LetterSpacing,
                  const TTextSetting& Setting) {
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    TSize Result{0, Size.Ascent + Size.Descent};
    if (Text.empty()) return Result;
    const TShaped& Shaped = TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text,
                                                          ShapeOptionsFor(Setting, Size, LetterSpacing));
    const int64_t Height = int64_t(Result.cy) + LineStep(Size, Setting) * int64_t(Shaped.Lines.size() - 1);
    Result.cy = int32_t(std::min<int64_t>(Height, std::numeric_limits<int32_t>::max()));
    // Rounded up, so that the advance of the whole text fits in the width.
    const double Width = std::ceil(BlockLength(Shaped, Size, SpacingFor(Size, LetterSpacing)) - 1e-6);
    Result.cx = int32_t(std::clamp(Width, 0.0, double(std::numeric_limits<int32_t>::max())));
    return Result;
}

void DrawText(TBitmap& Target, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text,
              TColor Color, TAlignment Align, const TTextStroke& Stroke,
              int32_t LetterSpacing, const TTextSetting& Setting, TColorGlyphs* ColorGlyphs) {
    if (ColorGlyphs) MakeColorPlanes(*ColorGlyphs, {}, 0, 0);
    if (Text.empty() || Target.Width() <= 0 || Target.Height() <= 0) return;
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    const TShaped& Shaped = TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text,
                                                          ShapeOptionsFor(Setting, Size, LetterSpacing));

    TPaint Paint;
    Paint.Target = &Target;
    Paint.Width = Target.Width();
    Paint.Height = Target.Height();
    Paint.Indexed = Target.PixelFormat() == TPixelFormat::pf8bit;
    if (Paint.Indexed) {
        Paint.Index = Target.NearestIndex(Color);
    } else {
        const uint32_t Rgb = ColorToRGB(Color);
        Paint.Red = GetRValue(Rgb), Paint.Green = GetGValue(Rgb), Paint.Blue = GetBValue(Rgb);
    }

    double Cos, Sin;
    Turn(Font.lfEscapement, Cos, Sin);
    // The first line's baseline starts (0, Ascent) below the reference point, turned.
    const TDrawContext First{TFontLookup::Instance().Library(), Paint, Cos, Sin, X + Size.Ascent * Sin,
                             Y + Size.Ascent * Cos};

    // Per face: the glyph transform and the box its glyphs can cover.
    struct TFaceSetup {
        TStyledFace Face;
        double Matrix[4];
        FT_Fixed Fixed[4];
        TBounds Bounds;
    };
    std::vector<TFaceSetup> Setups;
    auto SetupFor = [&](const TStyledFace& Face) -> const TFaceSetup& {
        for (const TFaceSetup& S : Setups)
            if (S.Face == Face) return S;
        TFaceSetup S;
        S.Face = Face;
        const double Sx = Size.EmX / Face.File->UnitsPerEm, Sy = Size.EmY / Face.File->UnitsPerEm;
        const double K = Face.Oblique ? ObliqueShear : 0.0;
        // Turn * Shear * Scale, y up.
        S.Matrix[0] = Cos * Sx;
        S.Matrix[1] = (Cos * K - Sin) * Sy;
        S.Matrix[2] = Sin * Sx;
        S.Matrix[3] = (Sin * K + Cos) * Sy;
        for (int i = 0; i < 4; ++i) S.Fixed[i] = FT_Fixed(std::llround(S.Matrix[i] * 64 * 65536));
        S.Bounds = FaceBounds(Face, S.Matrix);
        Setups.push_back(S);
        return Setups.back();
    };

    const TFaceFile& Face = *Resolved.Primary.File;
    const double PerUnit = Size.EmY / Face.UnitsPerEm;
    const bool Unturned = Cos == 1;
    // How far a stroke reaches past a glyph's box, in pixels.
    const double Reach = Stroke.On() ? Stroke.Radius / 64.0 + 1 : 0;
    const double Spacing = SpacingFor(Size, LetterSpacing);
    const double Block = BlockLength(Shaped, Size, Spacing);
    const int64_t Step = LineStep(Size, Setting);
    std::vector<TPendingColor> PendingColor;
    for (size_t Index = 0; Index < Shaped.Lines.size(); ++Index) {
        const TShapedLine& Line = Shaped.Lines[Index];
        double Length = LineLength(Line, Size, Spacing);
        // Each line starts at its indent, one line step below the one before.
        // Justified, every line but the last is spread to the block's width
        // between its words; one that is not keeps to its paragraph's side.
        double Indent = Align == taCenter ? (Block - Length) / 2 : Align == taRightJustify ? Block - Length : 0;
        double Widen = 0;  // pixels added after each word blank
        if (Align == taJustify) {
            if (Index + 1 < Shaped.Lines.size() && Line.Words > 0 && Block > Length) {
                Widen = (Block - Length) / Line.Words;
                Length = Block;
            } else if (Line.Rtl) {
                Indent = Block - Length;
            }
        }
        TDrawContext C = First;
        if (Index > 0 || Indent != 0) First.ToScreen(Indent, -double(Index * Step), C.BaseX, C.BaseY);

        for (size_t g = Line.First; g < Line.First + Line.Count; ++g) {
            const TPlacedGlyph& G = Shaped.Glyphs[g];
            const TFaceSetup& S = SetupFor(G.Face);
            double U = G.X * Size.EmX;
            if (Spacing != 0) U += G.Gaps * Spacing;
            if (Widen != 0) U += std::min(G.Words, Line.Words) * Widen;
            double OX, OY;
            C.ToScreen(U, G.Y * Size.EmY, OX, OY);
            // Skip glyphs that cannot reach the target; this also keeps every
            // coordinate below in a safe range, whatever X and Y are.
            if (OX + S.Bounds.Right + Reach < 0 || OX + S.Bounds.Left - Reach > Paint.Width ||
                OY - S.Bounds.Top - Reach > Paint.Height || OY - S.Bounds.Bottom + Reach < 0)
                continue;
            const int64_t QX = std::llround(OX * Phases), QY = std::llround(OY * Phases);
            const int64_t IX = FloorDiv(QX, Phases), IY = FloorDiv(QY, Phases);
            TGlyphKey Key;
            Key.File = G.Face.File;
            Key.Glyph = G.Glyph;
            std::copy(std::begin(S.Fixed), std::end(S.Fixed), Key.Matrix);
            Key.Phase = uint8_t((QX - IX * Phases) * Phases + (QY - IY * Phases));
            Key.Embolden = G.Face.Embolden;
            if (Stroke.On()) Key.Stroke = Stroke;
            if (IsColorFace(*G.Face.File) && !Stroke.On() && (ColorGlyphs || G.Face.File->ColorLayers)) {
                // In colour, apart from the coverage; or, for COLR layers
                // drawn as a silhouette, the coverage of them all.
                std::shared_ptr<const TColorGlyph> Colour = TColorGlyphCache::Instance().Glyph(Key);
                if (Colour->Color && ColorGlyphs) {
                    const TGlyphBitmap& Own = Colour->Foreground;
                    if (Own.Width > 0) BlendGlyph(Paint, IX + Own.Left, IY - Own.Top, Own);
                    PendingColor.push_back({std::move(Colour), Key, IX, IY});
                    continue;
                }
                if (Colour->Color && !Colour->TooLarge) {
                    const TGlyphBitmap& All = Colour->Silhouette;
                    if (All.Width > 0) BlendGlyph(Paint, IX + All.Left, IY - All.Top, All);
                    continue;
                }
            }
            FT_Outline* Direct = nullptr;
            if (const TGlyphBitmap* Bitmap = TGlyphCache::Instance().Glyph(Key, &Direct)) {
                if (Bitmap->Width > 0) BlendGlyph(Paint, IX + Bitmap->Left, IY - Bitmap->Top, *Bitmap);
            } else if (Direct) {
                FT_Outline_Translate(Direct, FT_Pos(IX * 64), FT_Pos((Paint.Height - IY) * 64));
                RenderDirect(C.Library, *Direct, Paint);
            } else if (G.Face.File->ColorBitmaps) {
                // Too large to cache: only the part inside the target is made,
                // in bands of rows.
                for (int32_t Band = 0; Band < Paint.Height; Band += 256) {
                    const TGlyphBitmap Part = TGlyphCache::Instance().GlyphPart(
                        Key, int32_t(-IX), int32_t(IY - Band), Paint.Width, std::min(256, Paint.Height - Band));
                    if (Part.Width > 0) BlendGlyph(Paint, IX + Part.Left, IY - Part.Top, Part);
                }
            } else if (Key.Stroke.On()) {
                // A stroked glyph too large to cache, made in tiles as wide
                // as the rasteriser's spans reach.
                for (int32_t Band = 0; Band < Paint.Height; Band += 256)
                    for (int32_t Tile = 0; Tile < Paint.Width; Tile += SpanTileWidth) {
                        const TGlyphBitmap Part = TGlyphCache::Instance().GlyphPart(
                            Key, int32_t(Tile - IX), int32_t(IY - Band), std::min(SpanTileWidth, Paint.Width - Tile),
                            std::min(256, Paint.Height - Band));
                        if (Part.Width > 0) BlendGlyph(Paint, IX + Part.Left, IY - Part.Top, Part);
                    }
            }
        }

        if (Font.lfUnderline)
            DrawLine(C, Length, Face.UnderlineCentre * PerUnit, Face.UnderlineThickness * PerUnit, Unturned, Stroke);
        if (Font.lfStrikeOut)
            DrawLine(C, Length, Face.StrikeoutCentre * PerUnit, Face.StrikeoutThickness * PerUnit, Unturned, Stroke);
    }
    if (ColorGlyphs && !PendingColor.empty()) MakeColorPlanes(*ColorGlyphs, PendingColor, Paint.Width, Paint.Height);
}

namespace {

// What the primary face lacks of the setting's features and axes.
void FaceSettingWarnings(TResolved& Resolved, const TTextSetting& Setting, std::vector<std::string>& Warnings) {
    const std::string& Name = Resolved.Family;
    TFaceFile& Face = *Resolved.Primary.File;
    std::vector<std::string> Unread;
    for (const hb_feature_t& F : ParseFeatures(Setting.Features, &Unread))
        if (!FaceHasFeature(Face, F.tag))
            Warnings.push_back(Name + " has no OpenType feature \"" + TagText(F.tag) + "\"; it is left out");
    for (const std::string& Item : Unread)
        Warnings.push_back("the feature \"" + Item + "\" cannot be read; it is left out");
    Unread.clear();
    const std::vector<hb_variation_t> Axes = ParseVariations(Setting.Variations, &Unread);
    for (const std::string& Item : Unread)
        Warnings.push_back("the axis setting \"" + Item + "\" cannot be read; it is left out");
    if (Axes.empty()) return;
    FT_MM_Var* Master = nullptr;
    if (!Face.Variable || FT_Get_MM_Var(Face.Face.get(), &Master) != 0) {
        Warnings.push_back(Name + " has no variable axes; " + Setting.Variations + " is left out");
        return;
    }
    auto Number = [](double V) {
        char Text[32];
        std::snprintf(Text, sizeof Text, "%g", V);
        return std::string(Text);
    };
    for (const hb_variation_t& V : Axes) {
        const FT_Var_Axis* Axis = nullptr;
        for (FT_UInt i = 0; i < Master->num_axis; ++i)
            if (Master->axis[i].tag == V.tag) Axis = &Master->axis[i];
        if (!Axis) {
            Warnings.push_back(Name + " has no axis \"" + TagText(V.tag) + "\"; it is left out");
            continue;
        }
        const double Min = Axis->minimum / 65536.0, Max = Axis->maximum / 65536.0;
        if (V.value < Min || V.value > Max)
            Warnings.push_back("the axis \"" + TagText(V.tag) + "\" of " + Name + " goes from " + Number(Min) + " to " +
                               Number(Max) + "; " + Number(V.value) + " is taken as " +
                               Number(std::clamp(double(V.value), Min, Max)));
    }
    FT_Done_MM_Var(TFontLookup::Instance().Library(), Master);
}

}  // namespace

std::vector<std::string> TextSettingWarnings(const TLogFont& Font, const std::u16string& Text,
                                             const TTextSetting& Setting, int32_t LetterSpacing) {
    std::vector<std::string> Warnings;
    if (Text.empty()) return Warnings;
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    FaceSettingWarnings(Resolved, Setting, Warnings);
    if (Setting.Wrap <= 0) return Warnings;
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    const TShaped& Shaped = TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text,
                                                          ShapeOptionsFor(Setting, Size, LetterSpacing));
    // A line that is wider than the wrap holds a single cluster (the only
    // way the wrapping leaves one so); the widest such names it.
    const TShapedLine* Widest = nullptr;
    for (const TShapedLine& Line : Shaped.Lines)
        if (Line.Advance * Size.EmX > Setting.Wrap + 0.5 && (!Widest || Line.Advance > Widest->Advance)) Widest = &Line;
    if (!Widest) return Warnings;
    // The line's own characters, from the cleaned paragraph its glyphs name.
    std::u16string Cluster;
    for (const std::u16string& Line : SplitLines(Text)) {
        const std::u16string Clean = TShapeCache::CleanLine(Line);
        const TPlacedGlyph& First = Shaped.Glyphs[Widest->First];
        uint32_t From = First.Cluster, To = First.Cluster;
        for (size_t g = Widest->First; g < Widest->First + Widest->Count; ++g)
            From = std::min(From, Shaped.Glyphs[g].Cluster), To = std::max(To, Shaped.Glyphs[g].Cluster);
        if (To < Clean.size()) {
            size_t Units = 1;
            CodePointAt(Clean, To, Units);
            Cluster = Clean.substr(From, To + Units - From);
            break;
        }
    }
    Warnings.push_back("the wrap width of " + std::to_string(Setting.Wrap) + " pixels is narrower than \"" +
                       Utf16ToUtf8(Cluster) + "\" (" +
                       std::to_string(int64_t(std::ceil(Widest->Advance * Size.EmX - 1e-6))) +
                       " pixels), which stands on a line of its own");
    return Warnings;
}

bool HasColorGlyphs(const TLogFont& Font, const std::u16string& Text, const TTextSetting&) {
    if (Text.empty()) return false;
    // Wrapping moves glyphs between lines, but keeps their faces.
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TShaped& Shaped = TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text);
    return std::any_of(Shaped.Glyphs.begin(), Shaped.Glyphs.end(),
                       [](const TPlacedGlyph& G) { return IsColorFace(*G.Face.File); });
}

}  // namespace kalvero
