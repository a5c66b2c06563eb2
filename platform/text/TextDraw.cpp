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
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/kernels/CoverageKernels.h"
#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "platform/text/ColorGlyphs.h"
#include "platform/text/Features.h"
#include "platform/text/FontFaces.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextLayout.h"
#include "platform/text/Unicode.h"

namespace kalvero {

namespace {

using namespace text;

constexpr double DefaultEm = 16.0;       // lfHeight 0
constexpr double MaxEm = 100000.0;       // larger requests are clamped, in x and y
constexpr double ObliqueShear = 0.2126;  // tan(12 degrees), FreeType's FT_GlyphSlot_Oblique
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
        kernels::MixCoverageRows(Target.ScanLine(int32_t(Y0)) + X0, Target.Stride(), Src, Glyph.Width, int32_t(X1 - X0),
                                 int32_t(Y1 - Y0), Paint.Index);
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
double SpacingFor(const TSizing& Size, int32_t LetterSpacing) { return std::max(double(LetterSpacing), -Size.EmX / 2); }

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
    double Cos, Sin;      // escapement, counter-clockwise on screen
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
            Put(4, T0 + R, VBottom + R), Put(5, T0 + R, VTop - R), Put(6, T1 - R, VTop - R),
                Put(7, T1 - R, VBottom + R);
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

// Lays Glyph, its top-left pixel at target (X, Y), into the piece: each row
// copied where nothing lies there yet (glyphs seldom overlap; in a piece
// just made nothing does), else premultiplied over what lies there.
void LayColor(TColorGlyphs::TPiece& Out, int64_t X, int64_t Y, const TColorGlyph& Glyph, bool Fresh) {
    const int64_t X0 = std::max<int64_t>(X, Out.Left), X1 = std::min<int64_t>(X + Glyph.Width, Out.Left + Out.Width);
    const int64_t Y0 = std::max<int64_t>(Y, Out.Top), Y1 = std::min<int64_t>(Y + Glyph.Rows, Out.Top + Out.Height);
    if (X0 >= X1 || Y0 >= Y1) return;
    const size_t Count = size_t(X1 - X0);
    const uint8_t* From[4] = {Glyph.Plane(0), Glyph.Plane(1), Glyph.Plane(2), Glyph.Plane(3)};
    uint8_t* To[4] = {Out.Plane(0), Out.Plane(1), Out.Plane(2), Out.Plane(3)};
    for (int64_t y = Y0; y < Y1; ++y) {
        const size_t S = size_t(y - Y) * size_t(Glyph.Width) + size_t(X0 - X);
        const size_t D = size_t(y - Out.Top) * size_t(Out.Width) + size_t(X0 - Out.Left);
        const uint8_t* DA = To[3] + D;
        if (Fresh || std::all_of(DA, DA + Count, [](uint8_t A) { return A == 0; })) {
            for (int k = 0; k < 4; ++k) std::copy_n(From[k] + S, Count, To[k] + D);
            continue;
        }
        for (size_t i = 0; i < Count; ++i) {
            const uint32_t A = From[3][S + i];
            if (!A) continue;
            if (A == 255 || !To[3][D + i]) {
                for (int k = 0; k < 4; ++k) To[k][D + i] = From[k][S + i];
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const uint32_t T = To[k][D + i] * (255 - A) + 128;
                To[k][D + i] = uint8_t(From[k][S + i] + ((T + (T >> 8)) >> 8));
            }
        }
    }
}

// The pieces for the pending glyphs (origins and sizes already scaled):
// the boxes they cover inside the scaled target, those that meet made one,
// and in each the glyphs laid over the ones before them.
void MakeColorPieces(TColorGlyphs& Out, const std::vector<TPendingColor>& Pending, int32_t Right, int32_t Bottom) {
    Out.Pieces.clear();
    std::vector<TRect> Boxes;
    for (const TPendingColor& P : Pending) {
        const TColorGlyph& G = *P.Glyph;
        int64_t L = 0, T = 0, R = Right, B = Bottom;  // one too large to cache reaches everywhere
        if (!G.TooLarge) {
            if (G.Width <= 0) continue;
            L = std::max<int64_t>(P.X + G.Left, 0), T = std::max<int64_t>(P.Y - G.Top, 0);
            R = std::min<int64_t>(P.X + G.Left + G.Width, Right), B = std::min<int64_t>(P.Y - G.Top + G.Rows, Bottom);
        }
        if (L < R && T < B) Boxes.push_back(Rect(int32_t(L), int32_t(T), int32_t(R), int32_t(B)));
    }
    // Boxes that meet become their union, until none meet.
    auto Meet = [](const TRect& A, const TRect& B) {
        return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
    };
    for (bool Merged = true; Merged;) {
        Merged = false;
        for (size_t i = 0; i < Boxes.size() && !Merged; ++i)
            for (size_t j = i + 1; j < Boxes.size() && !Merged; ++j)
                if (Meet(Boxes[i], Boxes[j])) {
                    Boxes[i] =
                        Rect(std::min(Boxes[i].Left, Boxes[j].Left), std::min(Boxes[i].Top, Boxes[j].Top),
                             std::max(Boxes[i].Right, Boxes[j].Right), std::max(Boxes[i].Bottom, Boxes[j].Bottom));
                    Boxes.erase(Boxes.begin() + std::ptrdiff_t(j));
                    Merged = true;
                }
    }
    for (const TRect& Box : Boxes) {
        TColorGlyphs::TPiece& Piece = Out.Pieces.emplace_back();
        Piece.Left = Box.Left, Piece.Top = Box.Top, Piece.Width = Box.Width(), Piece.Height = Box.Height();
        const size_t Size = size_t(Piece.Width) * size_t(Piece.Height);
        Piece.Planes = std::make_unique_for_overwrite<uint8_t[]>(4 * Size);
        // A piece of one glyph, the common case, is that glyph's pixels (but
        // where the target cuts it): nothing needs clearing.
        const TPendingColor* Only = nullptr;
        int Inside = 0;
        for (const TPendingColor& P : Pending) {
            const TColorGlyph& G = *P.Glyph;
            const TRect R = Rect(int32_t(P.X + G.Left), int32_t(P.Y - G.Top), int32_t(P.X + G.Left + G.Width),
                                 int32_t(P.Y - G.Top + G.Rows));
            if (G.TooLarge || Meet(R, Box)) ++Inside, Only = &P;
        }
        if (Inside != 1 || Only->Glyph->TooLarge) {
            std::fill_n(Piece.Planes.get(), 4 * Size, uint8_t(0));
        } else {
            const TColorGlyph& G = *Only->Glyph;
            const int64_t L = Only->X + G.Left - Piece.Left, T = Only->Y - G.Top - Piece.Top;
            for (int k = 0; k < 4; ++k) {
                uint8_t* Plane = Piece.Plane(k);
                for (int64_t y = 0; y < Piece.Height; ++y) {
                    uint8_t* Row = Plane + size_t(y) * size_t(Piece.Width);
                    if (y < T || y >= T + G.Rows) {
                        std::fill_n(Row, Piece.Width, uint8_t(0));
                        continue;
                    }
                    std::fill_n(Row, std::clamp<int64_t>(L, 0, Piece.Width), uint8_t(0));
                    const int64_t End = std::clamp<int64_t>(L + G.Width, 0, Piece.Width);
                    std::fill_n(Row + End, Piece.Width - End, uint8_t(0));
                }
            }
            LayColor(Piece, Only->X + G.Left, Only->Y - G.Top, G, true);
            continue;
        }
        for (const TPendingColor& P : Pending) {
            if (!P.Glyph->TooLarge) {
                LayColor(Piece, P.X + P.Glyph->Left, P.Y - P.Glyph->Top, *P.Glyph, false);
                continue;
            }
            // Only the part inside the piece is made, in bands of rows.
            for (int32_t Band = 0; Band < Piece.Height; Band += 256) {
                const TColorGlyph Part = TColorGlyphCache::Instance().Part(
                    P.Key, int32_t(Piece.Left - P.X), int32_t(P.Y - (Piece.Top + Band)), Piece.Width,
                    std::min(256, Piece.Height - Band));
                if (Part.Width > 0) LayColor(Piece, P.X + Part.Left, P.Y - Part.Top, Part, false);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Lines and arcs

// Where a line starts in its block and how it spreads: each line starts at
// its indent; justified, every line but the last is spread to the block's
// width between its words, and one that is not keeps to its paragraph's side.
struct TLinePlace {
    double Indent = 0;
    double Widen = 0;   // pixels added after each word blank
    double Length = 0;  // the line's length as drawn
};

TLinePlace PlaceLine(const TShaped& Shaped, size_t Index, const TSizing& Size, double Spacing, double Block,
                     TAlignment Align) {
    const TShapedLine& Line = Shaped.Lines[Index];
    TLinePlace P;
    P.Length = LineLength(Line, Size, Spacing);
    P.Indent = Align == taCenter ? (Block - P.Length) / 2 : Align == taRightJustify ? Block - P.Length : 0;
    if (Align == taJustify) {
        if (Index + 1 < Shaped.Lines.size() && Line.Words > 0 && Block > P.Length) {
            P.Widen = (Block - P.Length) / Line.Words;
            P.Length = Block;
        } else if (Line.Rtl) {
            P.Indent = Block - P.Length;
        }
    }
    return P;
}

// A glyph's pen position along its line, pixels from the line's start.
double PenOf(const TPlacedGlyph& G, const TShapedLine& Line, const TSizing& Size, double Spacing, const TLinePlace& P) {
    double U = G.X * Size.EmX;
    if (Spacing != 0) U += G.Gaps * Spacing;
    if (P.Widen != 0) U += std::min(G.Words, Line.Words) * P.Widen;
    return U;
}

// The circle the lines bend along (TTextSetting::Arc), in the baseline frame
// (pixels, V up, from the start of the first line's baseline): its centre
// lies Radius below the middle of the block for an upward bend (Sign +1),
// above it for a downward one; each further line lies on a circle of its
// own about the same centre, a line step further in or out. A glyph keeps
// its advance along its circle: the middle of its advance sits on it, at
// the arc length from the block's middle that the straight line gives it,
// and it turns to the tangent there.
struct TArc {
    bool On = false;
    double Half = 0;    // the block's middle
    double Radius = 0;  // of the first baseline
    double Sign = 1;

    // The frame point of a glyph's origin and its turn (radians, counter-
    // clockwise): pen U0 and advance A along a baseline at height Line, the
    // glyph Rise above it.
    void Place(double U0, double A, double Line, double Rise, double& U, double& V, double& Turn) const {
        double R = Radius + Sign * Line;
        if (std::abs(R) < 1e-6) R = R < 0 ? -1e-6 : 1e-6;
        const double Phi = (U0 + A / 2 - Half) / R;
        const double Sn = std::sin(Phi), Cs = std::cos(Phi);
        // On the circle, then back along the tangent by half the advance and
        // out along the normal by the rise.
        const double PX = Half + R * Sn, PY = Sign * (R * Cs - Radius);
        U = PX - A / 2 * Cs + Rise * Sign * Sn;
        V = PY + A / 2 * Sign * Sn + Rise * Cs;
        Turn = -Sign * Phi;
    }
};

TArc ArcFor(const TTextSetting& Setting, double Block) {
    TArc Arc;
    if (Setting.Arc == 0 || !(Block > 0)) return Arc;
    Arc.On = true;
    Arc.Half = Block / 2;
    Arc.Radius = Block / (std::abs(Setting.Arc) * std::numbers::pi / 180.0);
    Arc.Sign = Setting.Arc > 0 ? 1 : -1;
    return Arc;
}

// The box in the baseline frame that the bent lines' cells cover: each
// glyph's advance by the cell's height (descent to ascent), on its circle.
struct TFrameBox {
    double Left = std::numeric_limits<double>::max(), Right = std::numeric_limits<double>::lowest();
    double Bottom = std::numeric_limits<double>::max(), Top = std::numeric_limits<double>::lowest();
    bool Empty() const { return Left > Right; }
    void Add(double U, double V) {
        Left = std::min(Left, U), Right = std::max(Right, U), Bottom = std::min(Bottom, V), Top = std::max(Top, V);
    }
};

TFrameBox ArcBox(const TShaped& Shaped, const TSizing& Size, double Spacing, double Block, TAlignment Align,
                 int64_t Step, const TArc& Arc) {
    TFrameBox Box;
    for (size_t Index = 0; Index < Shaped.Lines.size(); ++Index) {
        const TShapedLine& Line = Shaped.Lines[Index];
        const TLinePlace P = PlaceLine(Shaped, Index, Size, Spacing, Block, Align);
        for (size_t g = Line.First; g < Line.First + Line.Count; ++g) {
            const TPlacedGlyph& G = Shaped.Glyphs[g];
            const double A = G.Advance * Size.EmX;
            if (!(A > 0)) continue;
            double U, V, Turn;
            Arc.Place(P.Indent + PenOf(G, Line, Size, Spacing, P), A, -double(Index * Step), 0, U, V, Turn);
            const double C = std::cos(Turn), S = std::sin(Turn);
            for (double Along : {0.0, A})
                for (double Up : {-double(Size.Descent), double(Size.Ascent)})
                    Box.Add(U + Along * C - Up * S, V + Along * S + Up * C);
        }
    }
    return Box;
}

// Renders the polygons Contours (screen points, each closed) into the target.
void RenderPolygon(FT_Library Library, const TPaint& Paint,
                   const std::vector<std::vector<std::pair<double, double>>>& Contours, const TTextStroke& Stroke) {
    std::vector<FT_Vector> Points;
    std::vector<char> Tags;
    std::vector<short> Ends;
    for (const auto& Contour : Contours) {
        for (const auto& [X, Y] : Contour) {
            // Far outside the target the rasteriser's numbers would overflow.
            if (std::abs(X) > 1e6 || std::abs(Y) > 1e6) return;
            Points.push_back({FT_Pos(std::lround(X * 64)), FT_Pos(std::lround((Paint.Height - Y) * 64))});
            Tags.push_back(FT_CURVE_TAG_ON);
        }
        Ends.push_back(short(Points.size() - 1));
    }
    if (Points.empty() || Points.size() > 32000) return;
    FT_Outline Outline{};
    Outline.n_contours = short(Ends.size());
    Outline.n_points = short(Points.size());
    Outline.points = Points.data();
    Outline.tags = Tags.data();
    Outline.contours = Ends.data();
    if (!Stroke.On() || Stroke.Kind == TStrokeKind::Outside || Stroke.Kind == TStrokeKind::Inside)
        RenderDirect(Library, Outline, Paint);
    if (Stroke.On() && Stroke.Kind != TStrokeKind::Inside) {
        TStrokeOutline Band(Outline, Stroke.Radius);
        if (Band.Get()) RenderDirect(Library, *Band.Get(), Paint);
    }
}

// Draws an underline or strike-out on an arc: the band from pen U0 to U1
// between heights VBottom and VTop above the baseline at height Line, as one
// polygon along the circle; an inside stroke is the band less the band
// shrunk by the radius.
void DrawArcLine(const TDrawContext& C, const TArc& Arc, double Line, double U0, double U1, double Centre,
                 double Thickness, const TTextStroke& Stroke) {
    if (!(U1 > U0)) return;
    Thickness = std::max(1.0, std::round(Thickness));
    const double VTop = Centre + Thickness / 2, VBottom = VTop - Thickness;
    const double R = std::max(std::abs(Arc.Radius + Arc.Sign * Line), 1.0);
    auto Band = [&](double A, double B, double Low, double High, bool Reversed) {
        // A point every two degrees at most, and every few pixels.
        const int N =
            int(std::clamp(std::ceil(std::max((B - A) / R / (std::numbers::pi / 90), (B - A) / 8)), 1.0, 4000.0));
        std::vector<std::pair<double, double>> Points;
        for (int Side = 0; Side < 2; ++Side)
            for (int i = 0; i <= N; ++i) {
                const double U = Side == 0 ? A + (B - A) * i / N : B - (B - A) * i / N;
                double FU, FV, Turn, SX, SY;
                Arc.Place(U, 0, Line, Side == 0 ? Low : High, FU, FV, Turn);
                C.ToScreen(FU, FV, SX, SY);
                Points.push_back({SX, SY});
            }
        if (Reversed) std::reverse(Points.begin(), Points.end());
        return Points;
    };
    std::vector<std::vector<std::pair<double, double>>> Contours{Band(U0, U1, VBottom, VTop, false)};
    if (Stroke.On() && Stroke.Kind == TStrokeKind::Inside) {
        const double In = Stroke.Radius / 64.0;
        if (U1 - U0 > 2 * In && VTop - VBottom > 2 * In)
            Contours.push_back(Band(U0 + In, U1 - In, VBottom + In, VTop - In, true));
    }
    RenderPolygon(C.Library, C.Paint, Contours, Stroke);
}

}  // namespace

// ---------------------------------------------------------------------------
// Font.h

TSize MeasureText(const TLogFont& Font, const std::u16string& Text, int32_t LetterSpacing, const TTextSetting& Setting,
                  TAlignment Align) {
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    TSize Result{0, Size.Ascent + Size.Descent};
    if (Text.empty()) return Result;
    const TShaped& Shaped =
        TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text, ShapeOptionsFor(Setting, Size, LetterSpacing));
    const int64_t Height = int64_t(Result.cy) + LineStep(Size, Setting) * int64_t(Shaped.Lines.size() - 1);
    Result.cy = int32_t(std::min<int64_t>(Height, std::numeric_limits<int32_t>::max()));
    // Rounded up, so that the advance of the whole text fits in the width.
    const double Spacing = SpacingFor(Size, LetterSpacing);
    const double Block = BlockLength(Shaped, Size, Spacing);
    const double Width = std::ceil(Block - 1e-6);
    Result.cx = int32_t(std::clamp(Width, 0.0, double(std::numeric_limits<int32_t>::max())));
    if (const TArc Arc = ArcFor(Setting, Block); Arc.On) {
        // Each line's cells on its circle, where its alignment puts it.
        const TFrameBox Box = ArcBox(Shaped, Size, Spacing, Block, Align, LineStep(Size, Setting), Arc);
        if (!Box.Empty()) {
            Result.cx = int32_t(std::clamp(std::ceil(Box.Right - Box.Left - 1e-6), 0.0, 1e9));
            Result.cy = int32_t(std::clamp(std::ceil(Box.Top - Box.Bottom - 1e-6), 0.0, 1e9));
        }
    }
    return Result;
}

namespace {

// DrawText's body, and TextGlyphImages' without drawing: with Collect set,
// Paint has no target, every glyph that a bitmap of the cache draws is
// appended to Collect instead of blended, and anything else the text would
// draw returns false at once (colour glyphs that ColorGlyphs takes apart
// excepted).
bool DrawOrCollect(const TPaint& Paint, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text,
                   TAlignment Align, const TTextStroke& Stroke, int32_t LetterSpacing, const TTextSetting& Setting,
                   TColorGlyphs* ColorGlyphs, std::vector<TGlyphImage>* Collect) {
    if (Collect && (Font.lfUnderline || Font.lfStrikeOut)) return false;
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    const TShaped& Shaped =
        TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text, ShapeOptionsFor(Setting, Size, LetterSpacing));

    double Cos, Sin;
    Turn(Font.lfEscapement, Cos, Sin);
    const double Spacing = SpacingFor(Size, LetterSpacing);
    const double Block = BlockLength(Shaped, Size, Spacing);
    const int64_t Step = LineStep(Size, Setting);
    // The first line's baseline starts (0, Ascent) below the reference point,
    // turned; on an arc the reference point is the top-left of the bent
    // lines' box.
    const TArc Arc = ArcFor(Setting, Block);
    double RefU = 0, RefV = Size.Ascent;
    if (Arc.On) {
        const TFrameBox Box = ArcBox(Shaped, Size, Spacing, Block, Align, Step, Arc);
        if (!Box.Empty()) RefU = Box.Left, RefV = Box.Top;
    }
    const TDrawContext First{TFontLookup::Instance().Library(), Paint, Cos, Sin, X - (RefU * Cos - RefV * Sin),
                             Y + (RefU * Sin + RefV * Cos)};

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
    std::vector<TPendingColor> PendingColor;
    TFaceSetup Turned;  // on an arc: the setup of the glyph being drawn, at its own turn
    for (size_t Index = 0; Index < Shaped.Lines.size(); ++Index) {
        const TShapedLine& Line = Shaped.Lines[Index];
        const TLinePlace Place = PlaceLine(Shaped, Index, Size, Spacing, Block, Align);
        const double Length = Place.Length, Indent = Place.Indent;
        // Each line starts at its indent, one line step below the one before.
        TDrawContext C = First;
        if (!Arc.On && (Index > 0 || Indent != 0)) First.ToScreen(Indent, -double(Index * Step), C.BaseX, C.BaseY);

        for (size_t g = Line.First; g < Line.First + Line.Count; ++g) {
            const TPlacedGlyph& G = Shaped.Glyphs[g];
            const TFaceSetup* Setup = &SetupFor(G.Face);
            double OX, OY;
            if (!Arc.On) {
                C.ToScreen(PenOf(G, Line, Size, Spacing, Place), G.Y * Size.EmY, OX, OY);
            } else {
                // On its circle, turned to the tangent: the escapement and the
                // glyph's own turn make one rotation.
                double U, V, Angle;
                Arc.Place(Indent + PenOf(G, Line, Size, Spacing, Place), G.Advance * Size.EmX, -double(Index * Step),
                          G.Y * Size.EmY, U, V, Angle);
                First.ToScreen(U, V, OX, OY);
                const double TC = std::cos(Angle), TS = std::sin(Angle);
                const double RC = Cos * TC - Sin * TS, RS = Sin * TC + Cos * TS;
                const double Sx = Size.EmX / G.Face.File->UnitsPerEm, Sy = Size.EmY / G.Face.File->UnitsPerEm;
                const double K = G.Face.Oblique ? ObliqueShear : 0.0;
                Turned.Face = G.Face;
                Turned.Matrix[0] = RC * Sx;
                Turned.Matrix[1] = (RC * K - RS) * Sy;
                Turned.Matrix[2] = RS * Sx;
                Turned.Matrix[3] = (RS * K + RC) * Sy;
                for (int i = 0; i < 4; ++i) Turned.Fixed[i] = FT_Fixed(std::llround(Turned.Matrix[i] * 64 * 65536));
                Turned.Bounds = FaceBounds(G.Face, Turned.Matrix);
                Setup = &Turned;
            }
            const TFaceSetup& S = *Setup;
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
                    if (Own.Width > 0 && Collect) return false;  // not a bitmap of the glyph cache
                    if (Own.Width > 0) BlendGlyph(Paint, IX + Own.Left, IY - Own.Top, Own);
                    // The glyph at the planes' scale: its transform and origin
                    // divided by it.
                    const double Inv = 1.0 / std::max(ColorGlyphs->Scale, 1);
                    TGlyphKey Scaled = Key;
                    for (int i = 0; i < 4; ++i)
                        Scaled.Matrix[i] = FT_Fixed(std::llround(S.Matrix[i] * Inv * 64 * 65536));
                    const int64_t SX = std::llround(OX * Inv * Phases), SY = std::llround(OY * Inv * Phases);
                    const int64_t JX = FloorDiv(SX, Phases), JY = FloorDiv(SY, Phases);
                    Scaled.Phase = uint8_t((SX - JX * Phases) * Phases + (SY - JY * Phases));
                    if (Inv != 1) Colour = TColorGlyphCache::Instance().Glyph(Scaled);
                    PendingColor.push_back({std::move(Colour), Scaled, JX, JY});
                    continue;
                }
                if (Colour->Color && !Colour->TooLarge && G.Face.File->ColorLayers) {
                    if (Collect) return false;
                    const TGlyphBitmap& All = Colour->Silhouette;
                    if (All.Width > 0) BlendGlyph(Paint, IX + All.Left, IY - All.Top, All);
                    continue;
                }
            }
            FT_Outline* Direct = nullptr;
            if (const TGlyphBitmap* Bitmap = TGlyphCache::Instance().Glyph(Key, &Direct)) {
                if (Bitmap->Width <= 0) continue;
                if (Collect)
                    Collect->push_back({Bitmap->Coverage.data(), Bitmap->Width, Bitmap->Rows, IX + Bitmap->Left,
                                        IY - Bitmap->Top, Bitmap});
                else
                    BlendGlyph(Paint, IX + Bitmap->Left, IY - Bitmap->Top, *Bitmap);
            } else if (Collect) {
                // Drawn from its outline or in parts below, which only a
                // target can take.
                if (Direct || G.Face.File->ColorBitmaps || Key.Stroke.On()) return false;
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

        const double LineAt = -double(Index * Step);
        if (Font.lfUnderline) {
            if (Arc.On)
                DrawArcLine(First, Arc, LineAt, Indent, Indent + Length, Face.UnderlineCentre * PerUnit,
                            Face.UnderlineThickness * PerUnit, Stroke);
            else
                DrawLine(C, Length, Face.UnderlineCentre * PerUnit, Face.UnderlineThickness * PerUnit, Unturned,
                         Stroke);
        }
        if (Font.lfStrikeOut) {
            if (Arc.On)
                DrawArcLine(First, Arc, LineAt, Indent, Indent + Length, Face.StrikeoutCentre * PerUnit,
                            Face.StrikeoutThickness * PerUnit, Stroke);
            else
                DrawLine(C, Length, Face.StrikeoutCentre * PerUnit, Face.StrikeoutThickness * PerUnit, Unturned,
                         Stroke);
        }
    }
    if (ColorGlyphs && !PendingColor.empty())
        MakeColorPieces(*ColorGlyphs, PendingColor, Paint.Width / std::max(ColorGlyphs->Scale, 1),
                        Paint.Height / std::max(ColorGlyphs->Scale, 1));
    return true;
}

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
            std::string Has;
            for (FT_UInt i = 0; i < Master->num_axis; ++i) Has += (i ? ", " : "") + TagText(Master->axis[i].tag);
            Warnings.push_back(Name + " has no axis \"" + TagText(V.tag) + "\" (its axes: " + Has +
                               "); it is left out");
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

// An arc so tight that the text overlaps itself: a line whose cells reach
// past the centre of its circle, or one that runs round more than once.
void ArcWarnings(const TShaped& Shaped, const TSizing& Size, const TTextSetting& Setting, double Spacing,
                 std::vector<std::string>& Warnings) {
    const double Block = BlockLength(Shaped, Size, Spacing);
    const TArc Arc = ArcFor(Setting, Block);
    if (!Arc.On) return;
    const int64_t Step = LineStep(Size, Setting);
    bool Centre = false, Round = false;
    for (size_t Index = 0; Index < Shaped.Lines.size(); ++Index) {
        const double Radius = Arc.Radius + Arc.Sign * -double(Index * Step);
        // The side of the baseline toward the centre: the descent below an
        // upward bend, the ascent above a downward one.
        const double Inner = Arc.Sign > 0 ? Size.Descent : Size.Ascent;
        Centre = Centre || Radius - Inner < 0;
        Round = Round ||
                (Radius > 0 && LineLength(Shaped.Lines[Index], Size, Spacing) > 2 * std::numbers::pi * Radius + 0.5);
    }
    const std::string Arc_ = "the arc of " + std::to_string(Setting.Arc) + " degrees";
    if (Centre)
        Warnings.push_back(Arc_ +
                           " is too tight for this text: its letters reach past the circle's centre and overlap");
    else if (Round)
        Warnings.push_back(Arc_ +
                           " is too tight for this text: a line runs round the circle past its start and overlaps");
}

}  // namespace

void DrawText(TBitmap& Target, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text, TColor Color,
              TAlignment Align, const TTextStroke& Stroke, int32_t LetterSpacing, const TTextSetting& Setting,
              TColorGlyphs* ColorGlyphs) {
    if (ColorGlyphs) ColorGlyphs->Pieces.clear();
    if (Text.empty() || Target.Width() <= 0 || Target.Height() <= 0) return;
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
    DrawOrCollect(Paint, X, Y, Font, Text, Align, Stroke, LetterSpacing, Setting, ColorGlyphs, nullptr);
}

bool TextGlyphImages(int32_t Width, int32_t Height, int32_t X, int32_t Y, const TLogFont& Font,
                     const std::u16string& Text, TAlignment Align, const TTextStroke& Stroke, int32_t LetterSpacing,
                     std::vector<TGlyphImage>& Out, const TTextSetting& Setting, TColorGlyphs* ColorGlyphs) {
    Out.clear();
    if (ColorGlyphs) ColorGlyphs->Pieces.clear();
    if (Text.empty() || Width <= 0 || Height <= 0) return true;
    TPaint Paint;
    Paint.Width = Width;
    Paint.Height = Height;
    Paint.Indexed = true;
    // A glyph made on the way may empty the cache and take the bitmaps of
    // those before it: then once more, into a cache that has room.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        const uint64_t Generation = GlyphImageGeneration();
        if (!DrawOrCollect(Paint, X, Y, Font, Text, Align, Stroke, LetterSpacing, Setting, ColorGlyphs, &Out))
            return false;
        if (GlyphImageGeneration() == Generation) return true;
        Out.clear();
    }
    return false;
}

uint64_t GlyphImageGeneration() { return TGlyphCache::Instance().Generation(); }

std::vector<std::string> TextSettingWarnings(const TLogFont& Font, const std::u16string& Text,
                                             const TTextSetting& Setting, int32_t LetterSpacing) {
    std::vector<std::string> Warnings;
    if (Text.empty()) return Warnings;
    TResolved& Resolved = TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    FaceSettingWarnings(Resolved, Setting, Warnings);
    if (Setting.Wrap <= 0 && Setting.Arc == 0) return Warnings;
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    const TShaped& Shaped =
        TShapeCache::Instance().Shape(Resolved, Font.lfFaceName, Text, ShapeOptionsFor(Setting, Size, LetterSpacing));
    ArcWarnings(Shaped, Size, Setting, SpacingFor(Size, LetterSpacing), Warnings);
    if (Setting.Wrap <= 0) return Warnings;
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

}  // namespace kalvero
