// Text layout: from a string of UTF-16 code units to glyphs placed on a
// baseline.
//
// The text is split into runs of one face each (the requested face wherever it
// has the character, a fallback face where it has not), and HarfBuzz shapes
// each run. Positions are kept in ems (font units / units per em), so one
// layout serves every size; y is up, from the start of the baseline.
//
// Layouts are cached per (face name, bold, italic, text); the cache is emptied
// when it grows past a fixed budget, and a layout too large for it is kept on
// its own until another string is laid out (a document's caption can be
// megabytes long). Process-wide, used from one thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/FontFaces.h"

namespace kalvero::text {

// One glyph of a shaped string: its face and its origin in ems (y up) from the
// start of the baseline.
struct TPlacedGlyph {
    TStyledFace Face;
    uint32_t Glyph = 0;
    double X = 0;
    double Y = 0;
};

struct TShaped {
    std::vector<TPlacedGlyph> Glyphs;
    double Advance = 0;  // ems
};


class TShapeCache {
public:
    static TShapeCache& Instance();

    // The layout of Text in Font (Name is the request's face name, for the key).
    // The reference stays valid until the next call.
    const TShaped& Shape(TResolved& Font, const std::string& Name, const std::u16string& Text);

private:
    TShapeCache();
    std::unordered_map<std::string, TShaped> FShaped;
    size_t FShapedBytes = 0;
    // The last shape too large to cache, kept while the same string is asked for.
    std::string FUncachedKey;
    TShaped FUncached;
    HbBufferPtr FBuffer;
    std::string FKey;  // scratch for cache keys
};

}  // namespace kalvero::text
