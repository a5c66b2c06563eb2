#include "platform/text/GlyphCache.h"

#include FT_BITMAP_H
#include FT_STROKER_H

#include <cmath>
#include <limits>
#include <optional>

namespace kalvero::text {

namespace {

constexpr size_t GlyphCacheBudget = size_t(64) << 20;  // bytes of coverage
// A glyph larger than this is rendered straight into the target, uncached.
constexpr int64_t MaxCachedGlyphPixels = int64_t(4) << 20;
constexpr int32_t MaxCachedGlyphSide = 16384;
// Samples per target pixel and axis at most, when a strike is shrunk a lot.
constexpr int MaxSamplesPerAxis = 32;

// A colour glyph's alpha at one strike: top row first, the top-left pixel at
// (Left, Top) strike pixels from the origin, y up.
struct TStrikeAlpha {
    int32_t Left = 0, Top = 0, Width = 0, Rows = 0;
    std::vector<uint8_t> Alpha;
    double UnitsX = 1, UnitsY = 1;  // font units per strike pixel
};

// The largest stretch of the 2x2 matrix (A B; C D): its larger singular value.
double LargestStretch(double A, double B, double C, double D) {
    const double Sum = A * A + B * B + C * C + D * D, Det = A * D - B * C;
    return std::sqrt((Sum + std::sqrt(std::max(Sum * Sum - 4 * Det * Det, 0.0))) / 2);
}

// Grows the alpha by RX, RY pixels on every side: the maximum over an
// ellipse, so that corners round as an emboldened outline's do.
void Dilate(TStrikeAlpha& S, int32_t RX, int32_t RY) {
    if (RX <= 0 && RY <= 0) return;
    struct TOffset {
        int32_t X, Y;
    };
    std::vector<TOffset> Offsets;
    for (int32_t dy = -RY; dy <= RY; ++dy)
        for (int32_t dx = -RX; dx <= RX; ++dx) {
            const double U = RX ? double(dx) / RX : 0, V = RY ? double(dy) / RY : 0;
            if (U * U + V * V <= 1 + 1e-9) Offsets.push_back({dx, dy});
        }
    const int32_t W = S.Width + 2 * RX, H = S.Rows + 2 * RY;
    std::vector<uint8_t> Out(size_t(W) * size_t(H), 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t M = 0;
            for (const TOffset& O : Offsets) {
                const int32_t SX = x - RX + O.X, SY = y - RY + O.Y;
                if (SX >= 0 && SY >= 0 && SX < S.Width && SY < S.Rows)
                    M = std::max(M, S.Alpha[size_t(SY) * size_t(S.Width) + size_t(SX)]);
            }
            Out[size_t(y) * size_t(W) + size_t(x)] = M;
        }
    S.Alpha = std::move(Out);
    S.Width = W, S.Rows = H;
    S.Left -= RX, S.Top += RY;
}

// Loads Glyph from the strike nearest above Ppem pixels per em (the largest
// when none is) and keeps its alpha; false when it has no bitmap there.
bool LoadStrikeAlpha(const TFaceFile& File, uint32_t Glyph, double Ppem, TStrikeAlpha& Out) {
    FT_Face Face = File.Face.get();
    const int Best = NearestStrike(Face, Ppem);
    if (Best < 0 || FT_Select_Size(Face, Best) != 0 || FT_Load_Glyph(Face, Glyph, FT_LOAD_COLOR) != 0) return false;
    const FT_GlyphSlot Slot = Face->glyph;
    if (Slot->format != FT_GLYPH_FORMAT_BITMAP) return false;
    const FT_Bitmap_Size& Strike = Face->available_sizes[Best];
    Out.UnitsX = File.UnitsPerEm * 64 / double(Strike.x_ppem > 0 ? Strike.x_ppem : Strike.y_ppem);
    Out.UnitsY = File.UnitsPerEm * 64 / double(Strike.y_ppem);
    Out.Left = Slot->bitmap_left;
    Out.Top = Slot->bitmap_top;

    FT_Bitmap Gray;
    FT_Bitmap_Init(&Gray);
    const FT_Bitmap* B = &Slot->bitmap;
    const bool Converted = B->pixel_mode == FT_PIXEL_MODE_MONO || B->pixel_mode == FT_PIXEL_MODE_GRAY2 ||
                           B->pixel_mode == FT_PIXEL_MODE_GRAY4;
    if (Converted) {
        if (FT_Bitmap_Convert(TFontLookup::Instance().Library(), B, &Gray, 1) != 0) {
            FT_Bitmap_Done(TFontLookup::Instance().Library(), &Gray);
            return false;
        }
        B = &Gray;
    }
    bool Known = B->pixel_mode == FT_PIXEL_MODE_BGRA || B->pixel_mode == FT_PIXEL_MODE_GRAY;
    if (Known) {
        Out.Width = int32_t(B->width);
        Out.Rows = int32_t(B->rows);
        Out.Alpha.assign(size_t(Out.Width) * size_t(Out.Rows), 0);
        const int Levels = std::max(B->num_grays - 1, 1);
        // The pitch steps one row down, whichever way the rows are stored.
        const unsigned char* Top =
            B->pitch < 0 ? B->buffer - ptrdiff_t(B->pitch) * (ptrdiff_t(B->rows) - 1) : B->buffer;
        for (int32_t y = 0; y < Out.Rows; ++y) {
            const unsigned char* Src = Top + ptrdiff_t(B->pitch) * y;
            uint8_t* Dst = Out.Alpha.data() + size_t(y) * size_t(Out.Width);
            if (B->pixel_mode == FT_PIXEL_MODE_BGRA)
                for (int32_t x = 0; x < Out.Width; ++x) Dst[x] = Src[4 * x + 3];
            else
                for (int32_t x = 0; x < Out.Width; ++x) Dst[x] = uint8_t((Src[x] * 255 + Levels / 2) / Levels);
        }
    }
    if (Converted) FT_Bitmap_Done(TFontLookup::Instance().Library(), &Gray);
    return Known;
}

enum class TBitmapResult { Made, TooLarge };

// A glyph's pixel box (y up: Top above Bottom) cut to Clip when given. The
// result to return at once when nothing is left to make (an empty box) or the
// box is too large to cache whole (only without a clip); nothing otherwise.
std::optional<TBitmapResult> FitBox(const TGlyphBitmap* Clip, int64_t& Left, int64_t& Right, int64_t& Top,
                                    int64_t& Bottom) {
    if (Clip) {
        Left = std::max<int64_t>(Left, Clip->Left), Right = std::min<int64_t>(Right, int64_t(Clip->Left) + Clip->Width);
        Top = std::min<int64_t>(Top, Clip->Top), Bottom = std::max<int64_t>(Bottom, int64_t(Clip->Top) - Clip->Rows);
    }
    const int64_t Width = Right - Left, Rows = Top - Bottom;
    if (Width <= 0 || Rows <= 0) return TBitmapResult::Made;
    if (!Clip && (Width > MaxCachedGlyphSide || Rows > MaxCachedGlyphSide || Width * Rows > MaxCachedGlyphPixels))
        return TBitmapResult::TooLarge;
    return std::nullopt;
}

// The coverage of a colour-bitmap glyph under Key's transform, within the
// pixel box Clip (relative to the origin, as a TGlyphBitmap's) when given.
// Every target pixel maps back into the strike, where its square is sampled
// bilinearly at up to MaxSamplesPerAxis points an axis, so a strike that is
// shrunk a lot averages over the area a pixel covers.
TBitmapResult MakeBitmapGlyph(const TGlyphKey& Key, const TGlyphBitmap* Clip, TGlyphBitmap& Out) {
    const TFaceFile& File = *Key.File;
    // Font units -> device pixels, y up.
    const double Scale = 1.0 / (64.0 * 65536.0);
    const double M0 = Key.Matrix[0] * Scale, M1 = Key.Matrix[1] * Scale;
    const double M2 = Key.Matrix[2] * Scale, M3 = Key.Matrix[3] * Scale;
    TStrikeAlpha S;
    if (!LoadStrikeAlpha(File, Key.Glyph, LargestStretch(M0, M1, M2, M3) * File.UnitsPerEm, S) || S.Width <= 0 ||
        S.Rows <= 0)
        return TBitmapResult::Made;

    const int PhaseX = Key.Phase / Phases, PhaseY = Key.Phase % Phases;
    double OffsetX = double(PhaseX) / Phases, OffsetY = -double(PhaseY) / Phases;
    if (Key.Embolden) {
        // As for outlines: grown by Strength in width and height, shifted by
        // half of it so that the left side bearing stays.
        const FT_Pos Strength = FT_Pos(std::lround(File.UnitsPerEm * EmboldenPerEm));
        const double Half = double(Strength / 2);
        Dilate(S, int32_t(std::lround(Half / S.UnitsX)), int32_t(std::lround(Half / S.UnitsY)));
        OffsetX += M0 * Half, OffsetY += M2 * Half;
    }
    // Strike pixels (x right, y up, from the origin) -> device pixels.
    const double A = M0 * S.UnitsX, B = M1 * S.UnitsY, C = M2 * S.UnitsX, D = M3 * S.UnitsY;
    const double Det = A * D - B * C;
    if (!(std::abs(Det) > 1e-12)) return TBitmapResult::Made;

    // The device box of the strike bitmap, widened by the half pixel over
    // which bilinear sampling fades its edge.
    double X0 = std::numeric_limits<double>::max(), X1 = std::numeric_limits<double>::lowest();
    double Y0 = X0, Y1 = X1;
    for (double U : {S.Left - 0.5, S.Left + S.Width + 0.5})
        for (double V : {S.Top - S.Rows - 0.5, S.Top + 0.5}) {
            const double X = A * U + B * V + OffsetX, Y = C * U + D * V + OffsetY;
            X0 = std::min(X0, X), X1 = std::max(X1, X), Y0 = std::min(Y0, Y), Y1 = std::max(Y1, Y);
        }
    int64_t Left = int64_t(std::floor(X0)), Right = int64_t(std::ceil(X1));
    int64_t Bottom = int64_t(std::floor(Y0)), Top = int64_t(std::ceil(Y1));
    if (const auto Early = FitBox(Clip, Left, Right, Top, Bottom)) return *Early;
    const int64_t Width = Right - Left, Rows = Top - Bottom;

    // Device pixels -> strike pixels.
    const double IA = D / Det, IB = -B / Det, IC = -C / Det, ID = A / Det;
    const int N = int(std::clamp(std::ceil(LargestStretch(IA, IB, IC, ID) - 1e-9), 1.0, double(MaxSamplesPerAxis)));
    const double Step = 1.0 / N;
    auto AlphaAt = [&S](int64_t X, int64_t Y) -> double {
        if (X < 0 || Y < 0 || X >= S.Width || Y >= S.Rows) return 0;
        return S.Alpha[size_t(Y) * size_t(S.Width) + size_t(X)];
    };
    Out.Left = int32_t(Left);
    Out.Top = int32_t(Top);
    Out.Width = int32_t(Width);
    Out.Rows = int32_t(Rows);
    Out.Coverage.assign(size_t(Width * Rows), 0);
    uint8_t* Dst = Out.Coverage.data();
    for (int64_t r = 0; r < Rows; ++r)
        for (int64_t c = 0; c < Width; ++c, ++Dst) {
            double Sum = 0;
            for (int j = 0; j < N; ++j) {
                const double Y = double(Top - r) - (j + 0.5) * Step - OffsetY;
                for (int i = 0; i < N; ++i) {
                    const double X = double(Left + c) + (i + 0.5) * Step - OffsetX;
                    // Strike pixel coordinates, pixel centres at whole numbers, rows down.
                    const double SX = IA * X + IB * Y - S.Left - 0.5;
                    const double SY = S.Top - (IC * X + ID * Y) - 0.5;
                    if (SX <= -1 || SY <= -1 || SX >= S.Width || SY >= S.Rows) continue;
                    const double FX = std::floor(SX), FY = std::floor(SY);
                    const double TX = SX - FX, TY = SY - FY;
                    const int64_t PX = int64_t(FX), PY = int64_t(FY);
                    Sum += (AlphaAt(PX, PY) * (1 - TX) + AlphaAt(PX + 1, PY) * TX) * (1 - TY) +
                           (AlphaAt(PX, PY + 1) * (1 - TX) + AlphaAt(PX + 1, PY + 1) * TX) * TY;
                }
            }
            *Dst = uint8_t(std::min(std::lround(Sum / (N * N)), 255L));
        }
    return TBitmapResult::Made;
}

// Loads Key's glyph outline into its face's slot, emboldened, transformed and
// moved to its phase (26.6 device pixels, y up, relative to the integer
// origin); nullptr when the glyph has none. Valid until the next glyph loads.
FT_Outline* LoadOutline(const TGlyphKey& Key) {
    FT_Face Face = Key.File->Face.get();
    if (FT_Load_Glyph(Face, Key.Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    FT_Outline& Outline = Face->glyph->outline;
    if (Key.Embolden) {
        // Grown by Strength in width, half on each side; the advance grows
        // by the same, so the left side bearing stays.
        const FT_Pos Strength = FT_Pos(std::lround(Key.File->UnitsPerEm * EmboldenPerEm));
        FT_Outline_EmboldenXY(&Outline, Strength, Strength);
        FT_Outline_Translate(&Outline, Strength / 2, 0);
    }
    FT_Matrix Matrix{Key.Matrix[0], Key.Matrix[1], Key.Matrix[2], Key.Matrix[3]};
    FT_Outline_Transform(&Outline, &Matrix);
    const int PhaseX = Key.Phase / Phases, PhaseY = Key.Phase % Phases;
    FT_Outline_Translate(&Outline, PhaseX * 64 / Phases, -PhaseY * 64 / Phases);
    return &Outline;
}

// Renders Outline into Width x Rows coverage bytes (top row first) whose
// bottom-left pixel lies at (Left, Bottom) pixels from the origin, y up.
void RenderInBox(FT_Outline& Outline, int64_t Left, int64_t Bottom, int64_t Width, int64_t Rows, uint8_t* Buffer) {
    FT_Outline_Translate(&Outline, FT_Pos(-Left * 64), FT_Pos(-Bottom * 64));
    FT_Bitmap Target{};
    Target.rows = unsigned(Rows);
    Target.width = unsigned(Width);
    Target.pitch = int(Width);
    Target.buffer = Buffer;
    Target.num_grays = 256;
    Target.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(TFontLookup::Instance().Library(), &Outline, &Target);
    FT_Outline_Translate(&Outline, FT_Pos(Left * 64), FT_Pos(Bottom * 64));
}

// The coverage of Key's glyph stroked as Key.Stroke says, within the pixel
// box Clip when given. The stroke is made after the transform, so its width
// is the same on screen at every angle and slant. Outside and inside strokes
// take the full stroke (the band within the radius of the outline) united
// with or cut to the glyph's own coverage: exact wherever the band is, and
// free of the folds that a single offset border makes where the radius
// exceeds a corner's or a counter's curvature.
TBitmapResult MakeStrokedGlyph(const TGlyphKey& Key, const TGlyphBitmap* Clip, TGlyphBitmap& Out) {
    FT_Outline* Fill = LoadOutline(Key);
    if (!Fill || Fill->n_points == 0) return TBitmapResult::Made;
    TStrokeOutline Band(*Fill, Key.Stroke.Radius);
    if (!Band.Get()) return TBitmapResult::Made;
    const bool Inside = Key.Stroke.Kind == TStrokeKind::Inside;
    FT_BBox Box;
    FT_Outline_Get_CBox(Inside ? Fill : Band.Get(), &Box);
    int64_t Left = FloorDiv(Box.xMin, 64), Bottom = FloorDiv(Box.yMin, 64);
    int64_t Right = FloorDiv(Box.xMax + 63, 64), Top = FloorDiv(Box.yMax + 63, 64);
    if (const auto Early = FitBox(Clip, Left, Right, Top, Bottom)) return *Early;
    const int64_t Width = Right - Left, Rows = Top - Bottom;

    Out.Left = int32_t(Left);
    Out.Top = int32_t(Top);
    Out.Width = int32_t(Width);
    Out.Rows = int32_t(Rows);
    Out.Coverage.assign(size_t(Width * Rows), 0);
    RenderInBox(*Band.Get(), Left, Bottom, Width, Rows, Out.Coverage.data());
    if (Key.Stroke.Kind == TStrokeKind::Center) return TBitmapResult::Made;
    std::vector<uint8_t> Own(Out.Coverage.size(), 0);
    RenderInBox(*Fill, Left, Bottom, Width, Rows, Own.data());
    uint8_t* D = Out.Coverage.data();
    if (Inside)
        for (size_t i = 0; i < Own.size(); ++i) D[i] = std::min(D[i], Own[i]);
    else
        for (size_t i = 0; i < Own.size(); ++i) D[i] = std::max(D[i], Own[i]);
    return TBitmapResult::Made;
}

// A colour-bitmap glyph has no outline: an outside stroke holds its
// silhouette, the other strokes nothing.
bool DrawsSilhouette(const TGlyphKey& Key) {
    return Key.Stroke.Kind == TStrokeKind::None || Key.Stroke.Kind == TStrokeKind::Outside;
}

}  // namespace

TStrokeOutline::TStrokeOutline(FT_Outline& Source, FT_Pos Radius) {
    FT_Library Library = TFontLookup::Instance().Library();
    FT_Stroker Stroker = nullptr;
    if (FT_Stroker_New(Library, &Stroker) != 0) return;
    FT_Stroker_Set(Stroker, Radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    FT_UInt Points = 0, Contours = 0;
    if (FT_Stroker_ParseOutline(Stroker, &Source, 0) == 0 && FT_Stroker_GetCounts(Stroker, &Points, &Contours) == 0 &&
        FT_Outline_New(Library, Points, FT_Int(Contours), &FOutline) == 0) {
        FMade = true;
        FOutline.n_points = 0;
        FOutline.n_contours = 0;
        FT_Stroker_Export(Stroker, &FOutline);
    }
    FT_Stroker_Done(Stroker);
}

TStrokeOutline::~TStrokeOutline() {
    if (FMade) FT_Outline_Done(TFontLookup::Instance().Library(), &FOutline);
}

int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

TGlyphCache& TGlyphCache::Instance() {
    thread_local TGlyphCache Cache;
    return Cache;
}

const TGlyphBitmap* TGlyphCache::Glyph(const TGlyphKey& Key, FT_Outline** Direct) {
    *Direct = nullptr;
    if (auto It = FGlyphs.find(Key); It != FGlyphs.end()) return &It->second;
    if (FGlyphBytes > GlyphCacheBudget) {
        FGlyphs.clear();
        FGlyphBytes = 0;
        ++FGeneration;
    }

    TGlyphBitmap Bitmap;
    if (Key.File->ColorBitmaps) {
        if (DrawsSilhouette(Key) && MakeBitmapGlyph(Key, nullptr, Bitmap) == TBitmapResult::TooLarge) return nullptr;
    } else if (Key.Stroke.Kind != TStrokeKind::None) {
        if (MakeStrokedGlyph(Key, nullptr, Bitmap) == TBitmapResult::TooLarge) return nullptr;
    } else if (FT_Outline* Loaded = LoadOutline(Key)) {
        FT_Outline& Outline = *Loaded;
        FT_BBox Box;
        FT_Outline_Get_CBox(&Outline, &Box);
        const int64_t Left = FloorDiv(Box.xMin, 64), Bottom = FloorDiv(Box.yMin, 64);
        const int64_t Right = FloorDiv(Box.xMax + 63, 64), Top = FloorDiv(Box.yMax + 63, 64);
        const int64_t Width = Right - Left, Rows = Top - Bottom;
        if (Outline.n_points > 0 && Width > 0 && Rows > 0) {
            if (Width > MaxCachedGlyphSide || Rows > MaxCachedGlyphSide || Width * Rows > MaxCachedGlyphPixels) {
                *Direct = &Outline;
                return nullptr;
            }
            Bitmap.Left = int32_t(Left);
            Bitmap.Top = int32_t(Top);
            Bitmap.Width = int32_t(Width);
            Bitmap.Rows = int32_t(Rows);
            Bitmap.Coverage.assign(size_t(Width * Rows), 0);
            FT_Outline_Translate(&Outline, -Left * 64, -Bottom * 64);
            FT_Bitmap Target{};
            Target.rows = unsigned(Rows);
            Target.width = unsigned(Width);
            Target.pitch = int(Width);
            Target.buffer = Bitmap.Coverage.data();
            Target.num_grays = 256;
            Target.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(TFontLookup::Instance().Library(), &Outline, &Target);
        }
    }
    FGlyphBytes += Bitmap.Coverage.size() + sizeof(TGlyphBitmap) + sizeof(TGlyphKey);
    return &FGlyphs.emplace(Key, std::move(Bitmap)).first->second;
}

TGlyphBitmap TGlyphCache::GlyphPart(const TGlyphKey& Key, int32_t Left, int32_t Top, int32_t Width, int32_t Rows) {
    TGlyphBitmap Clip, Part;
    Clip.Left = Left, Clip.Top = Top, Clip.Width = Width, Clip.Rows = Rows;
    if (Key.File->ColorBitmaps) {
        if (DrawsSilhouette(Key)) MakeBitmapGlyph(Key, &Clip, Part);
    } else if (Key.Stroke.Kind != TStrokeKind::None) {
        MakeStrokedGlyph(Key, &Clip, Part);
    }
    return Part;
}

}  // namespace kalvero::text
