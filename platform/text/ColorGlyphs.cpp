/*
 * Turns a glyph key into colour pixels, either by resampling an embedded bitmap strike or by
 * painting COLR layers over one another. Both routes find the glyph's pixel box first, give up
 * when an unclipped box is too large to cache, cut it to the clip, then allocate and fill four
 * planes. Glyph keeps whole results in a cache for each thread, while Part builds one rectangle
 * and stores nothing. Both routes work through the face's single glyph slot, so whatever a load
 * leaves there must be used or copied before the next load.
 */
#include "platform/text/ColorGlyphs.h"

#include FT_COLOR_H

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalvero::text {

namespace {

constexpr size_t ColorGlyphBudget = size_t(64) << 20;  // bytes of pixels
// 2048 x 2048 pixels is exactly this many and still passes, because the test is for more.
constexpr int64_t MaxCachedColorPixels = int64_t(4) << 20;
constexpr int MaxSamplesPerAxis = 32;  // as for the silhouettes

// A box of pixels relative to the origin, y up: Top above Bottom.
struct TBox {
    // Right and Top are exclusive edges: row r, counted from the top, spans y from Top - r - 1 to
    // Top - r.
    int64_t Left, Right, Bottom, Top;
    int64_t Width() const { return Right - Left; }
    int64_t Rows() const { return Top - Bottom; }
};

// Box cut to Clip (a TColorGlyph's box convention) when given; false when
// nothing is left.
bool CutTo(TBox& Box, const TGlyphBitmap* Clip) {
    // Without a clip only the emptiness test remains. The sums are taken in 64 bits so that a clip
    // near the 32-bit limits cannot wrap. A box 0 .. 10 cut to Left 4, Width 3 becomes 4 .. 7.
    if (Clip) {
        Box.Left = std::max<int64_t>(Box.Left, Clip->Left);
        Box.Right = std::min<int64_t>(Box.Right, int64_t(Clip->Left) + Clip->Width);
        Box.Top = std::min<int64_t>(Box.Top, Clip->Top);
        Box.Bottom = std::max<int64_t>(Box.Bottom, int64_t(Clip->Top) - Clip->Rows);
    }
    return Box.Width() > 0 && Box.Rows() > 0;
}

bool TooLargeToCache(const TBox& Box) { return Box.Width() * Box.Rows() > MaxCachedColorPixels; }

// Box must have passed CutTo, since a negative extent would turn into a huge size here. Zero bytes
// mean transparent, so pixels that nothing paints need no further work.
void Allocate(TColorGlyph& Out, const TBox& Box) {
    Out.Left = int32_t(Box.Left), Out.Top = int32_t(Box.Top);
    Out.Width = int32_t(Box.Width()), Out.Rows = int32_t(Box.Rows());
    Out.Pixels.assign(size_t(Out.Width) * size_t(Out.Rows) * 4, 0);
}

// ---------------------------------------------------------------------------
// Bitmap strikes

// A strike's BGRA glyph (premultiplied, as FreeType gives it), top row
// first, its top-left pixel (Left, Top) strike pixels from the origin, y up.
struct TStrike {
    int32_t Left = 0, Top = 0, Width = 0, Rows = 0;
    std::vector<uint8_t> Pixels;
    double UnitsX = 1, UnitsY = 1;  // font units per strike pixel
};

// The strike nearest above Ppem pixels per em (the largest when none is), as
// the silhouettes take it; false when the glyph has no colour bitmap there.
bool LoadStrike(const TFaceFile& File, uint32_t Glyph, double Ppem, TStrike& Out) {
    // Selecting a size and loading a glyph both change the shared face, so the pixels are copied
    // out before anything else can load into its slot.
    FT_Face Face = File.Face.get();
    const int Best = NearestStrike(Face, Ppem);
    if (Best < 0 || FT_Select_Size(Face, Best) != 0 || FT_Load_Glyph(Face, Glyph, FT_LOAD_COLOR) != 0) return false;
    const FT_GlyphSlot Slot = Face->glyph;
    if (Slot->format != FT_GLYPH_FORMAT_BITMAP || Slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) return false;
    const FT_Bitmap_Size& Strike = Face->available_sizes[Best];
    // The strike's ppem is in 26.6 fixed point, hence the 64: with 2048 units per em and 128
    // pixels per em (8192), one strike pixel is 2048 * 64 / 8192 = 16 units. A missing x_ppem
    // falls back to the vertical one.
    Out.UnitsX = File.UnitsPerEm * 64 / double(Strike.x_ppem > 0 ? Strike.x_ppem : Strike.y_ppem);
    Out.UnitsY = File.UnitsPerEm * 64 / double(Strike.y_ppem);
    Out.Left = Slot->bitmap_left;
    Out.Top = Slot->bitmap_top;
    const FT_Bitmap& B = Slot->bitmap;
    Out.Width = int32_t(B.width);
    Out.Rows = int32_t(B.rows);
    Out.Pixels.resize(size_t(Out.Width) * size_t(Out.Rows) * 4);
    // With a negative pitch the buffer begins at the bottom row, so the top row lies rows - 1
    // strides further on. Adding the pitch then moves down one row in both cases, and the copy
    // drops any row padding.
    const unsigned char* Top = B.pitch < 0 ? B.buffer - ptrdiff_t(B.pitch) * (ptrdiff_t(B.rows) - 1) : B.buffer;
    for (int32_t y = 0; y < Out.Rows; ++y)
        std::copy_n(Top + ptrdiff_t(B.pitch) * y, size_t(Out.Width) * 4, Out.Pixels.data() + size_t(y) * Out.Width * 4);
    return Out.Width > 0 && Out.Rows > 0;
}

// Font units -> device pixels, y up, of Key's matrix.
struct TLinear {
    double M0, M1, M2, M3;
    // The matrix is 16.16 and yields 26.6 pixels, so both scales are divided out: an entry of 64 *
    // 65536 means one device pixel per font unit.
    explicit TLinear(const TGlyphKey& Key) {
        const double Scale = 1.0 / (64.0 * 65536.0);
        M0 = Key.Matrix[0] * Scale, M1 = Key.Matrix[1] * Scale, M2 = Key.Matrix[2] * Scale, M3 = Key.Matrix[3] * Scale;
    }
};

// The larger singular value of the matrix, the most it lengthens any vector. For a scale of 3 by
// 2, Sum is 13 and Det 6, so the root is 5 and the result sqrt((13 + 5) / 2) = 3. The max keeps
// rounding from giving a negative root when both stretches are equal.
double LargestStretch(double A, double B, double C, double D) {
    const double Sum = A * A + B * B + C * C + D * D, Det = A * D - B * C;
    return std::sqrt((Sum + std::sqrt(std::max(Sum * Sum - 4 * Det * Det, 0.0))) / 2);
}

// The strike glyph under Key's transform: every device pixel maps back into
// the strike, where its square is sampled bilinearly at up to
// MaxSamplesPerAxis points an axis, each channel alike.
void MakeStrikeGlyph(const TGlyphKey& Key, const TGlyphBitmap* Clip, TColorGlyph& Out) {
    const TFaceFile& File = *Key.File;
    const TLinear L(Key);
    TStrike S;
    if (!LoadStrike(File, Key.Glyph, LargestStretch(L.M0, L.M1, L.M2, L.M3) * File.UnitsPerEm, S)) return;
    // Set as soon as a strike is found, so a glyph that ends up too large or wholly clipped still
    // counts as a colour glyph.
    Out.Color = true;
    // Phase packs two subpixel steps, x in the quotient and y in the remainder. The y step moves
    // the glyph down while y points up, hence the minus sign.
    const int PhaseX = Key.Phase / Phases, PhaseY = Key.Phase % Phases;
    const double OffsetX = double(PhaseX) / Phases, OffsetY = -double(PhaseY) / Phases;
    // Strike pixels (x right, y up, from the origin) -> device pixels.
    const double A = L.M0 * S.UnitsX, B = L.M1 * S.UnitsY, C = L.M2 * S.UnitsX, D = L.M3 * S.UnitsY;
    const double Det = A * D - B * C;
    // The inverse below divides by Det. Written as a negated comparison, the test also stops a
    // NaN.
    if (!(std::abs(Det) > 1e-12)) return;
    double X0 = std::numeric_limits<double>::max(), X1 = std::numeric_limits<double>::lowest();
    double Y0 = X0, Y1 = X1;
    // Bilinear samples fade to nothing half a strike pixel beyond the edge, so the corners are
    // pushed out by that much before they are mapped.
    for (double U : {S.Left - 0.5, S.Left + S.Width + 0.5})
        for (double V : {S.Top - S.Rows - 0.5, S.Top + 0.5}) {
            const double X = A * U + B * V + OffsetX, Y = C * U + D * V + OffsetY;
            X0 = std::min(X0, X), X1 = std::max(X1, X), Y0 = std::min(Y0, Y), Y1 = std::max(Y1, Y);
        }
    TBox Box{int64_t(std::floor(X0)), int64_t(std::ceil(X1)), int64_t(std::floor(Y0)), int64_t(std::ceil(Y1))};
    // The limit holds only for whole glyphs; a clipped request is bounded by its clip instead.
    if (!Clip && TooLargeToCache(Box)) {
        Out.TooLarge = true;
        return;
    }
    if (!CutTo(Box, Clip)) return;
    Allocate(Out, Box);

    const double IA = D / Det, IB = -B / Det, IC = -C / Det, ID = A / Det;
    // The inverse's stretch tells how many strike pixels a device pixel spans: 2.5 gives 3 samples
    // an axis, and enlarging gives 1. The small subtraction keeps an exact 2 that rounding has
    // nudged up from becoming 3.
    const int N = int(std::clamp(std::ceil(LargestStretch(IA, IB, IC, ID) - 1e-9), 1.0, double(MaxSamplesPerAxis)));
    const double Step = 1.0 / N;
    const uint8_t* Px = S.Pixels.data();
    // Outside the strike everything reads as transparent, which softens the edges instead of
    // repeating the border pixels.
    auto At = [&](int64_t X, int64_t Y, int Channel) -> double {
        if (X < 0 || Y < 0 || X >= S.Width || Y >= S.Rows) return 0;
        return Px[(size_t(Y) * size_t(S.Width) + size_t(X)) * 4 + size_t(Channel)];
    };
    uint8_t* Planes[4] = {Out.Plane(0), Out.Plane(1), Out.Plane(2), Out.Plane(3)};
    size_t Index = 0;
    for (int64_t r = 0; r < Box.Rows(); ++r)
        for (int64_t c = 0; c < Box.Width(); ++c, ++Index) {
            double Sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < N; ++j) {
                const double Y = double(Box.Top - r) - (j + 0.5) * Step - OffsetY;
                for (int i = 0; i < N; ++i) {
                    const double X = double(Box.Left + c) + (i + 0.5) * Step - OffsetX;
                    // Subtracting a half puts whole numbers on pixel centres, so the fraction is
                    // the weight of the next pixel. SY also flips the axis, since strike rows run
                    // downwards.
                    const double SX = IA * X + IB * Y - S.Left - 0.5;
                    const double SY = S.Top - (IC * X + ID * Y) - 0.5;
                    // All four neighbours lie outside here. The sample still counts in the N * N
                    // divisor, so partly covered pixels come out fainter.
                    if (SX <= -1 || SY <= -1 || SX >= S.Width || SY >= S.Rows) continue;
                    const double FX = std::floor(SX), FY = std::floor(SY);
                    const double TX = SX - FX, TY = SY - FY;
                    const int64_t PX = int64_t(FX), PY = int64_t(FY);
                    for (int k = 0; k < 4; ++k)
                        Sum[k] += (At(PX, PY, k) * (1 - TX) + At(PX + 1, PY, k) * TX) * (1 - TY) +
                                  (At(PX, PY + 1, k) * (1 - TX) + At(PX + 1, PY + 1, k) * TX) * TY;
                }
            }
            const uint8_t Alpha = uint8_t(std::lround(std::min(Sum[3] / (N * N), 255.0)));
            Planes[3][Index] = Alpha;
            // Premultiplied colour never exceeds its alpha, rounding aside.
            for (int k = 0; k < 3; ++k)
                Planes[k][Index] = uint8_t(std::min(std::lround(Sum[k] / (N * N)), long(Alpha)));
        }
}

// ---------------------------------------------------------------------------
// COLR layers

// Loads Glyph's outline in Key's transform and phase (26.6 device pixels, y
// up), into the face's slot; nullptr when it has none.
FT_Outline* LoadLayerOutline(const TGlyphKey& Key, uint32_t Glyph) {
    // The outline belongs to the face's slot and lasts only until the next load. It is loaded
    // unscaled, in font units, so that the key's matrix alone sets its size.
    FT_Face Face = Key.File->Face.get();
    if (FT_Load_Glyph(Face, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || Face->glyph->outline.n_points == 0)
        return nullptr;
    FT_Outline& Outline = Face->glyph->outline;
    FT_Matrix Matrix{Key.Matrix[0], Key.Matrix[1], Key.Matrix[2], Key.Matrix[3]};
    FT_Outline_Transform(&Outline, &Matrix);
    const int PhaseX = Key.Phase / Phases, PhaseY = Key.Phase % Phases;
    // The same offset as for strikes, in 1/64 pixel.
    FT_Outline_Translate(&Outline, PhaseX * 64 / Phases, -PhaseY * 64 / Phases);
    return &Outline;
}

struct TLayer {
    FT_UInt Glyph;
    FT_UInt ColorIndex;
};

std::vector<TLayer> LayersOf(FT_Face Face, uint32_t Glyph) {
    std::vector<TLayer> Layers;
    FT_LayerIterator It{};
    // A null pointer makes FreeType start at the first layer; layers then come bottom to top, the
    // order in which they are painted.
    It.p = nullptr;
    FT_UInt LayerGlyph = 0, ColorIndex = 0;
    while (FT_Get_Color_Glyph_Layer(Face, Glyph, &LayerGlyph, &ColorIndex, &It))
        Layers.push_back({LayerGlyph, ColorIndex});
    return Layers;
}

// Coverage of Outline in the box (top row first).
void RenderCoverage(FT_Outline& Outline, const TBox& Box, std::vector<uint8_t>& Coverage) {
    // The buffer is reused between layers, so the previous coverage must be cleared.
    Coverage.assign(size_t(Box.Width()) * size_t(Box.Rows()), 0);
    // Moves the box's lower left corner to the origin, where the bitmap starts. The outline itself
    // is changed, so it has to be loaded again before any other use.
    FT_Outline_Translate(&Outline, FT_Pos(-Box.Left * 64), FT_Pos(-Box.Bottom * 64));
    FT_Bitmap Target{};
    Target.rows = unsigned(Box.Rows());
    Target.width = unsigned(Box.Width());
    Target.pitch = int(Box.Width());
    Target.buffer = Coverage.data();
    Target.num_grays = 256;
    Target.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(TFontLookup::Instance().Library(), &Outline, &Target);
}

// A over B for coverage: a + b - ab, rounded.
inline uint8_t Unite(uint8_t A, uint8_t B) { return uint8_t(A + B - (A * B + 127) / 255); }

void MakeLayeredGlyph(const TGlyphKey& Key, const TGlyphBitmap* Clip, TColorGlyph& Out) {
    FT_Face Face = Key.File->Face.get();
    const std::vector<TLayer> Layers = LayersOf(Face, Key.Glyph);
    if (Layers.empty()) return;
    Out.Color = true;
    FT_Color* Palette = nullptr;
    FT_Palette_Data Data{};
    // Without a palette every layer is treated as one in the foreground colour.
    if (FT_Palette_Data_Get(Face, &Data) != 0 || FT_Palette_Select(Face, 0, &Palette) != 0) Palette = nullptr;

    // The box of all layers, then each layer rendered in it and laid over
    // the ones before.
    TBox Box{std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
             std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    // A measuring pass: the slot holds one outline at a time, so each layer is loaded here and
    // again for painting.
    for (const TLayer& Layer : Layers)
        if (FT_Outline* Outline = LoadLayerOutline(Key, Layer.Glyph)) {
            FT_BBox B;
            FT_Outline_Get_CBox(Outline, &B);
            // Control boxes are in 1/64 pixel and are widened to whole pixels: xMin -1 gives -1,
            // xMax 64 gives 1 and 65 gives 2.
            Box.Left = std::min(Box.Left, FloorDiv(B.xMin, 64)),
            Box.Bottom = std::min(Box.Bottom, FloorDiv(B.yMin, 64));
            Box.Right = std::max(Box.Right, FloorDiv(B.xMax + 63, 64)),
            Box.Top = std::max(Box.Top, FloorDiv(B.yMax + 63, 64));
        }
    // True only when no layer had an outline and the starting extremes remain; subtracting those
    // for a width would overflow.
    if (Box.Left > Box.Right) return;
    if (!Clip && TooLargeToCache(Box)) {
        Out.TooLarge = true;
        return;
    }
    if (!CutTo(Box, Clip)) return;
    Allocate(Out, Box);
    const size_t Count = size_t(Out.Width) * size_t(Out.Rows);
    std::vector<uint8_t> Foreground(Count, 0), Silhouette(Count, 0), Coverage;
    bool AnyForeground = false;
    for (const TLayer& Layer : Layers) {
        FT_Outline* Outline = LoadLayerOutline(Key, Layer.Glyph);
        if (!Outline) continue;
        RenderCoverage(*Outline, Box, Coverage);
        // Index 0xFFFF is COLR's mark for the text's own colour. An index past the palette is
        // treated alike, which also keeps the lookup below in range.
        const bool Own = Layer.ColorIndex == 0xFFFF || !Palette || Layer.ColorIndex >= Data.num_palette_entries;
        const FT_Color Colour = Own ? FT_Color{0, 0, 0, 255} : Palette[Layer.ColorIndex];
        uint8_t* Planes[4] = {Out.Plane(0), Out.Plane(1), Out.Plane(2), Out.Plane(3)};
        for (size_t i = 0; i < Count; ++i) {
            const uint8_t C = Coverage[i];
            if (!C) continue;
            Silhouette[i] = Unite(Silhouette[i], C);
            // Such a layer has no palette colour, so it leaves the planes alone and only adds its
            // shape to the mask.
            if (Own) {
                AnyForeground = true;
                Foreground[i] = Unite(Foreground[i], C);
                continue;
            }
            const int32_t A = (C * Colour.alpha + 127) / 255;  // the layer's alpha here
            const int32_t Keep = 255 - A;
            // Taking 255 for the alpha channel lets one formula serve all four planes, with colour
            // stored premultiplied. With A = 64, a value of 255 over 200 gives 64 + 150 = 214. The
            // terms are at most A and 255 - A, so the sum fits a byte.
            const int32_t Own[4] = {Colour.blue, Colour.green, Colour.red, 255};
            for (int k = 0; k < 4; ++k)
                Planes[k][i] = uint8_t((Own[k] * A + 127) / 255 + (Planes[k][i] * Keep + 127) / 255);
        }
    }
    // The masks share the box of the planes, so one index addresses the same pixel in each. The
    // source vector is moved from and must not be read afterwards.
    auto Keep = [&](TGlyphBitmap& Into, std::vector<uint8_t>& From) {
        Into.Left = Out.Left, Into.Top = Out.Top, Into.Width = Out.Width, Into.Rows = Out.Rows;
        Into.Coverage = std::move(From);
    };
    if (AnyForeground) Keep(Out.Foreground, Foreground);
    Keep(Out.Silhouette, Silhouette);
}

// Bitmaps take precedence for the whole file: a glyph without a usable strike does not fall back
// to layers. A file with neither leaves Out as it was.
void Make(const TGlyphKey& Key, const TGlyphBitmap* Clip, TColorGlyph& Out) {
    if (Key.File->ColorBitmaps)
        MakeStrikeGlyph(Key, Clip, Out);
    else if (Key.File->ColorLayers)
        MakeLayeredGlyph(Key, Clip, Out);
}

}  // namespace

TColorGlyphCache& TColorGlyphCache::Instance() {
    // One cache per thread, so lookups need no lock.
    thread_local TColorGlyphCache Cache;
    return Cache;
}

std::shared_ptr<const TColorGlyph> TColorGlyphCache::Glyph(const TGlyphKey& Key) {
    // Neither route reads emboldening or stroke, so keys that differ only in those share one
    // entry.
    TGlyphKey Plain = Key;
    Plain.Embolden = false;
    Plain.Stroke = {};
    if (auto It = FGlyphs.find(Plain); It != FGlyphs.end()) return It->second;
    // The whole cache is dropped at once, and only before a new glyph is made, so the total can
    // pass the budget by the last glyph added. Callers holding a shared pointer keep their glyph.
    if (FBytes > ColorGlyphBudget) {
        FGlyphs.clear();
        FBytes = 0;
    }
    auto Made = std::make_shared<TColorGlyph>();
    // Empty and too large results are stored as well, so the work is not repeated for them.
    Make(Plain, nullptr, *Made);
    FBytes += Made->Pixels.size() + Made->Foreground.Coverage.size() + Made->Silhouette.Coverage.size() +
              sizeof(TColorGlyph) + sizeof(TGlyphKey);
    return FGlyphs.emplace(Plain, std::move(Made)).first->second;
}

TColorGlyph TColorGlyphCache::Part(const TGlyphKey& Key, int32_t Left, int32_t Top, int32_t Width, int32_t Rows) {
    // Only the clip's box is read, so its coverage stays empty. The result may be smaller than the
    // rectangle asked for, and its own Left and Top say where it lies.
    TGlyphBitmap Clip;
    Clip.Left = Left, Clip.Top = Top, Clip.Width = Width, Clip.Rows = Rows;
    TColorGlyph Out;
    Make(Key, &Clip, Out);
    return Out;
}

}  // namespace kalvero::text
