#include "platform/text/GlyphCache.h"

#include <cmath>

namespace kalvero::text {

namespace {

constexpr size_t GlyphCacheBudget = size_t(64) << 20;  // bytes of coverage
// A glyph larger than this is rendered straight into the target, uncached.
constexpr int64_t MaxCachedGlyphPixels = int64_t(4) << 20;
constexpr int32_t MaxCachedGlyphSide = 16384;

}  // namespace

int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

TGlyphCache& TGlyphCache::Instance() {
    static TGlyphCache Cache;
    return Cache;
}

const TGlyphBitmap* TGlyphCache::Glyph(const TGlyphKey& Key, FT_Outline** Direct) {
    *Direct = nullptr;
    if (auto It = FGlyphs.find(Key); It != FGlyphs.end()) return &It->second;
    if (FGlyphBytes > GlyphCacheBudget) {
        FGlyphs.clear();
        FGlyphBytes = 0;
    }

    FT_Face Face = Key.File->Face.get();
    TGlyphBitmap Bitmap;
    if (FT_Load_Glyph(Face, Key.Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
        Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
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

}  // namespace kalvero::text
