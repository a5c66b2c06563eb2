#include "platform/text/TextLayout.h"

#include "platform/Exceptions.h"
#include "platform/text/Unicode.h"

namespace kalvero::text {

namespace {

constexpr size_t ShapeCacheEntries = 2048;
// Bytes of keys and glyphs in the shape cache; a string whose shape alone is
// larger is not cached (a document's caption can be megabytes long).
constexpr size_t ShapeCacheBudget = size_t(16) << 20;
// HarfBuzz keeps a buffer's largest allocation: one that held a text longer
// than this is replaced by a fresh one after use.
constexpr size_t LongTextUnits = size_t(1) << 16;

}  // namespace

TShapeCache& TShapeCache::Instance() {
    static TShapeCache Cache;
    return Cache;
}

TShapeCache::TShapeCache() {
    FBuffer.reset(hb_buffer_create());
    if (!hb_buffer_allocation_successful(FBuffer.get())) throw Exception("Out of memory for text shaping");
}

const TShaped& TShapeCache::Shape(TResolved& Font, const std::string& Name, const std::u16string& Text) {
    FKey.assign(Name);
    FKey.push_back('\0');
    FKey.push_back(char('0' + (Font.Bold ? 1 : 0) + (Font.Italic ? 2 : 0)));
    FKey.append(reinterpret_cast<const char*>(Text.data()), Text.size() * sizeof(char16_t));
    if (!FUncachedKey.empty()) {
        if (FKey == FUncachedKey) return FUncached;
        FUncachedKey = std::string();
        FUncached = TShaped{};
    }
    if (auto It = FShaped.find(FKey); It != FShaped.end()) return It->second;
    std::string Key = FKey;  // FKey is scratch; the cache keeps its own copy

    // Split into runs of one face each: the requested face wherever it has the
    // character, a fallback face where it has not.
    struct TRun {
        TStyledFace Face;
        size_t Start, Length;
    };
    std::vector<TRun> Runs;
    for (size_t i = 0; i < Text.size();) {
        size_t Units = 1;
        const char32_t Code = CodePointAt(Text, i, Units);
        const TStyledFace* Current = Runs.empty() ? nullptr : &Runs.back().Face;
        TStyledFace Face = Font.Primary;
        if (Current && (IsInvisible(Code) || (IsMark(Code) && TFontLookup::HasGlyph(*Current, Code)))) {
            Face = *Current;
        } else if (!TFontLookup::HasGlyph(Font.Primary, Code) && !IsInvisible(Code)) {
            if (auto Other = TFontLookup::Instance().Fallback(Font, Code)) Face = *Other;
        }
        if (Current && *Current == Face)
            Runs.back().Length += Units;
        else
            Runs.push_back({Face, i, Units});
        i += Units;
    }

    TShaped Shaped;
    Shaped.Glyphs.reserve(Text.size());  // about one glyph a code unit: no regrowth of a long text
    double Pen = 0;  // ems
    hb_buffer_t* Buffer = FBuffer.get();
    for (const TRun& Run : Runs) {
        hb_buffer_reset(Buffer);
        hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(Text.data()), int(Text.size()),
                            unsigned(Run.Start), int(Run.Length));
        hb_buffer_guess_segment_properties(Buffer);
        hb_shape(Run.Face.File->Font.get(), Buffer, nullptr, 0);
        unsigned Count = 0;
        const hb_glyph_info_t* Infos = hb_buffer_get_glyph_infos(Buffer, &Count);
        const hb_glyph_position_t* Positions = hb_buffer_get_glyph_positions(Buffer, &Count);
        const double PerUnit = 1.0 / Run.Face.File->UnitsPerEm;
        const double Extra = Run.Face.Embolden ? EmboldenPerEm : 0.0;
        double PenY = 0;
        for (unsigned g = 0; g < Count; ++g) {
            TPlacedGlyph Placed;
            Placed.Face = Run.Face;
            Placed.Glyph = Infos[g].codepoint;
            Placed.X = Pen + Positions[g].x_offset * PerUnit;
            Placed.Y = PenY + Positions[g].y_offset * PerUnit;
            Shaped.Glyphs.push_back(Placed);
            Pen += Positions[g].x_advance * PerUnit + (Positions[g].x_advance ? Extra : 0.0);
            PenY += Positions[g].y_advance * PerUnit;
        }
    }
    Shaped.Advance = Pen;
    if (Text.size() > LongTextUnits) {
        FBuffer.reset(hb_buffer_create());
        if (!hb_buffer_allocation_successful(FBuffer.get())) throw Exception("Out of memory for text shaping");
    }

    const size_t Bytes = Key.size() + Shaped.Glyphs.capacity() * sizeof(TPlacedGlyph);
    if (Bytes > ShapeCacheBudget) {
        FUncachedKey = std::move(Key);
        FUncached = std::move(Shaped);
        return FUncached;
    }
    if (FShaped.size() >= ShapeCacheEntries || FShapedBytes + Bytes > ShapeCacheBudget) {
        FShaped.clear();
        FShapedBytes = 0;
    }
    FShapedBytes += Bytes;
    return FShaped.emplace(std::move(Key), std::move(Shaped)).first->second;
}


}  // namespace kalvero::text
