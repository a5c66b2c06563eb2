// Colour glyphs in their own colours, for the drawing that keeps them apart
// from coverage (DrawText's TColorGlyphs): a colour-bitmap face's strike
// (CBDT, sbix; BGRA) resampled through the glyph's transform as GlyphCache.h
// resamples its alpha, or a COLR face's layers, each an outline filled with
// its palette colour over the ones before it.
//
// Pixels are four planes, blue, green, red and alpha, the colours
// premultiplied by alpha, top row first; (Left, Top) is the top-left pixel relative to the integer
// glyph origin, Top counted upward, as a TGlyphBitmap's. A COLR layer in the
// text's own colour (palette entry 0xFFFF) has no colour to take here: its
// coverage is kept apart (Foreground) for the coverage target. A picture does
// not grow with bold: colour glyphs are never emboldened (their silhouettes,
// drawn through GlyphCache, are).
//
// Cached per (face, glyph, transform, phase) within a budget; a glyph larger
// than the cache takes is made for a part in view only (Part). One cache per
// thread, as the faces it draws.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/text/GlyphCache.h"

namespace kalvero::text {

struct TColorGlyph {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Rows = 0;
    std::vector<uint8_t> Pixels;  // four planes of Width * Rows
    const uint8_t* Plane(int Index) const { return Pixels.data() + size_t(Index) * size_t(Width) * size_t(Rows); }
    uint8_t* Plane(int Index) { return Pixels.data() + size_t(Index) * size_t(Width) * size_t(Rows); }
    // COLR: the coverage of the layers in the text's colour, and of all the
    // layers together (the glyph's silhouette), in boxes of their own.
    TGlyphBitmap Foreground;
    TGlyphBitmap Silhouette;
    // The glyph has colours of its own (a BGRA strike, COLR layers); when not,
    // it draws as any other glyph of its face.
    bool Color = false;
    // Too large to cache: Part makes what is in view.
    bool TooLarge = false;
};

class TColorGlyphCache {
public:
    static TColorGlyphCache& Instance();

    // Key's glyph in colour; Key.Embolden and Key.Stroke are not looked at.
    // Valid as long as it is held.
    std::shared_ptr<const TColorGlyph> Glyph(const TGlyphKey& Key);

    // The part of Key's glyph inside the pixel box (Left, Top, Width, Rows;
    // relative to the origin as a TGlyphBitmap's), made afresh, not cached.
    TColorGlyph Part(const TGlyphKey& Key, int32_t Left, int32_t Top, int32_t Width, int32_t Rows);

private:
    TColorGlyphCache() = default;
    std::unordered_map<TGlyphKey, std::shared_ptr<const TColorGlyph>, TGlyphKeyHash> FGlyphs;
    size_t FBytes = 0;
};

}  // namespace kalvero::text
