// Rendered glyphs: a FreeType outline turned into 8-bit coverage under one
// transform at one sub-pixel phase, cached per (face, glyph, transform, phase,
// emboldening, stroke).
//
// A face of colour bitmaps (TFaceFile::ColorBitmaps, emoji fonts) has no
// outlines: its glyph's coverage is the alpha of the strike nearest above the
// size asked for, resampled through the same transform (strike pixels map to
// font units at units per em / ppem), so the glyph draws as a silhouette in
// the text's colour. Emboldening dilates the alpha. Such a glyph has no
// outline to stroke (see TTextStroke).
//
// A stroked glyph is stroked by FreeType's FT_Stroker after the transform, so
// the stroke is as wide on screen at every angle; outside and inside strokes
// are the full stroke united with or cut to the glyph's own coverage, which
// stays whole where a single offset border would fold over itself at tight
// corners and small counters.
//
// Spaces. The transform maps font units (y up) to 26.6 device pixels, y up, as
// FreeType wants outlines; a bitmap's (Left, Top) is its top-left pixel
// relative to the integer glyph origin, Top counted upward. Glyphs are drawn
// unhinted, so they match the unhinted, linearly scaled measure at every size.
//
// The cache is emptied when it grows past a fixed budget. A glyph too large
// for it is not cached: its transformed outline is handed back to be rendered
// straight into the target. One cache per thread, as the faces it draws.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "platform/raster/Font.h"
#include "platform/text/FontFaces.h"

namespace kalvero::text {

constexpr int Phases = 4;  // sub-pixel positions per pixel, each axis

struct TGlyphKey {
    const TFaceFile* File = nullptr;
    uint32_t Glyph = 0;
    FT_Fixed Matrix[4] = {};  // font units -> 26.6 device pixels, y up
    uint8_t Phase = 0;        // x phase * Phases + y phase
    bool Embolden = false;
    TTextStroke Stroke;  // radius in 26.6 device pixels
    friend bool operator==(const TGlyphKey& A, const TGlyphKey& B) {
        return A.File == B.File && A.Glyph == B.Glyph && A.Phase == B.Phase && A.Embolden == B.Embolden &&
               A.Stroke == B.Stroke && std::equal(std::begin(A.Matrix), std::end(A.Matrix), std::begin(B.Matrix));
    }
};

struct TGlyphKeyHash {
    size_t operator()(const TGlyphKey& K) const {
        uint64_t H = reinterpret_cast<uintptr_t>(K.File);
        auto Mix = [&H](uint64_t V) { H = (H ^ V) * 0x100000001B3ull + (H >> 29); };
        Mix(K.Glyph);
        for (FT_Fixed M : K.Matrix) Mix(uint64_t(M));
        Mix(uint64_t(K.Phase) << 1 | uint64_t(K.Embolden));
        if (K.Stroke.Kind != TStrokeKind::None) Mix(uint64_t(uint32_t(K.Stroke.Radius)) << 8 | uint64_t(K.Stroke.Kind));
        return size_t(H);
    }
};

// Coverage of one glyph, top row first; (Left, Top) is the top-left pixel
// relative to the glyph origin, Top counted upward.
struct TGlyphBitmap {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Coverage;
};

class TGlyphCache {
public:
    static TGlyphCache& Instance();

    // The cached coverage for Key, rendered on a miss. A glyph too large to
    // cache yields nullptr and its transformed outline (font slot, 26.6, y up,
    // relative to the integer origin) through Direct, valid until the next
    // glyph is loaded. A colour-bitmap glyph too large to cache yields
    // nullptr and no outline: GlyphPart makes the part of it that is needed.
    // So does a stroked glyph too large to cache.
    const TGlyphBitmap* Glyph(const TGlyphKey& Key, FT_Outline** Direct);

    // The part of a colour-bitmap or stroked glyph inside the pixel box
    // (Left, Top, Width, Rows; relative to the integer origin as a
    // TGlyphBitmap's), made afresh and not cached.
    TGlyphBitmap GlyphPart(const TGlyphKey& Key, int32_t Left, int32_t Top, int32_t Width, int32_t Rows);

    // Counts the times the cache was emptied: while it stays, every bitmap
    // Glyph handed out stays where it is, unchanged.
    uint64_t Generation() const { return FGeneration; }

private:
    TGlyphCache() = default;
    std::unordered_map<TGlyphKey, TGlyphBitmap, TGlyphKeyHash> FGlyphs;
    size_t FGlyphBytes = 0;
    uint64_t FGeneration = 0;
};

int64_t FloorDiv(int64_t A, int64_t B);

// The full stroke of Source (26.6): the band within Radius (26.6) of it on
// both sides, with round joins and caps, as an outline of its own (nonzero
// fill) that this object owns.
class TStrokeOutline {
public:
    TStrokeOutline(FT_Outline& Source, FT_Pos Radius);
    ~TStrokeOutline();
    TStrokeOutline(const TStrokeOutline&) = delete;
    TStrokeOutline& operator=(const TStrokeOutline&) = delete;
    // nullptr when FreeType could not make it.
    FT_Outline* Get() { return FMade ? &FOutline : nullptr; }

private:
    FT_Outline FOutline{};
    bool FMade = false;
};

}  // namespace kalvero::text
