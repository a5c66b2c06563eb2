#include "platform/text/TextLayout.h"

#include <fribidi.h>

#include <algorithm>

#include "platform/base/Exceptions.h"
#include "platform/raster/Font.h"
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

std::u16string TShapeCache::CleanLine(const std::u16string& Line) {
    auto IsControl = [](char16_t U) { return U < 0x20 || (U >= 0x7F && U < 0xA0); };
    if (std::none_of(Line.begin(), Line.end(), IsControl)) return Line;
    std::u16string Out;
    Out.reserve(Line.size() + 8);
    for (char16_t U : Line) {
        if (U == u'\t')
            Out.append(4, u' ');
        else if (!IsControl(U))
            Out.push_back(U);
    }
    return Out;
}

namespace {

bool IsRealScript(hb_script_t Script) {
    return Script != HB_SCRIPT_COMMON && Script != HB_SCRIPT_INHERITED && Script != HB_SCRIPT_UNKNOWN &&
           Script != HB_SCRIPT_INVALID;
}

// Scripts whose letters HarfBuzz joins into words: letter spacing would tear
// them apart.
bool IsCursiveScript(hb_script_t Script) {
    switch (Script) {
        case HB_SCRIPT_ARABIC:
        case HB_SCRIPT_SYRIAC:
        case HB_SCRIPT_NKO:
        case HB_SCRIPT_MONGOLIAN:
        case HB_SCRIPT_PHAGS_PA:
        case HB_SCRIPT_MANDAIC:
        case HB_SCRIPT_MANICHAEAN:
        case HB_SCRIPT_PSALTER_PAHLAVI:
        case HB_SCRIPT_ADLAM:
        case HB_SCRIPT_HANIFI_ROHINGYA:
        case HB_SCRIPT_SOGDIAN:
        case HB_SCRIPT_CHORASMIAN:
        case HB_SCRIPT_OLD_UYGHUR: return true;
        default: return false;
    }
}

// Whether the cluster starting at Line[Cluster], in a cursive run, belongs to
// a word: letters (the tatweel is one) and marks do; spaces, digits and
// punctuation stand apart, so spacing goes beside them.
bool JoinsNeighbours(const std::u16string& Line, uint32_t Cluster) {
    if (Cluster >= Line.size()) return false;
    size_t Units = 1;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), CodePointAt(Line, Cluster, Units))) {
        case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_FORMAT:  // ZWJ, ZWNJ
            return true;
        default: return false;
    }
}

bool StartsWithMark(const std::u16string& Line, uint32_t Cluster) {
    size_t Units = 1;
    return Cluster < Line.size() && IsMark(CodePointAt(Line, Cluster, Units));
}

// One character of a line: where it starts, and what its run is made of.
struct TItem {
    uint32_t Start = 0;  // code units into the line
    uint32_t Units = 1;
    TStyledFace Face;
    hb_script_t Script = HB_SCRIPT_INVALID;
    FriBidiLevel Level = 0;
};

struct TRun {
    TStyledFace Face;
    hb_script_t Script;
    FriBidiLevel Level;
    uint32_t Start, Length;  // code units into the line
};

// Rule L2 of the bidirectional algorithm on whole runs: from the highest level
// down to the lowest odd one, reverse every stretch of runs at that level or
// above. Returns run indices in visual order, left to right.
std::vector<size_t> VisualOrder(const std::vector<TRun>& Runs) {
    std::vector<size_t> Order(Runs.size());
    for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
    int Highest = 0, Lowest = 255;
    for (const TRun& R : Runs) {
        Highest = std::max(Highest, int(R.Level));
        Lowest = std::min(Lowest, int(R.Level));
    }
    for (int Level = Highest; Level >= (Lowest | 1); --Level) {
        for (size_t i = 0; i < Order.size();) {
            if (Runs[Order[i]].Level < Level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < Order.size() && Runs[Order[j]].Level >= Level) ++j;
            std::reverse(Order.begin() + std::ptrdiff_t(i), Order.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    return Order;
}

}  // namespace

TShapeCache& TShapeCache::Instance() {
    thread_local TShapeCache Cache;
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

    TShaped Shaped;
    Shaped.Glyphs.reserve(Text.size());  // about one glyph a code unit: no regrowth of a long text
    for (const std::u16string& Line : SplitLines(Text)) {
        TShapedLine Placed;
        Placed.First = Shaped.Glyphs.size();
        Placed.Advance = ShapeLine(Font, CleanLine(Line), Shaped.Glyphs, Placed.Gaps);
        Placed.Count = Shaped.Glyphs.size() - Placed.First;
        Shaped.Lines.push_back(Placed);
        Shaped.Advance = std::max(Shaped.Advance, Placed.Advance);
    }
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

double TShapeCache::ShapeLine(TResolved& Font, const std::u16string& Line, std::vector<TPlacedGlyph>& Out,
                              uint32_t& Gaps) {
    Gaps = 0;
    if (Line.empty()) return 0;
    TFontLookup& Lookup = TFontLookup::Instance();
    hb_unicode_funcs_t* Unicode = hb_unicode_funcs_get_default();

    // Characters with their faces and scripts.
    std::vector<TItem> Items;
    std::vector<FriBidiChar> Codes;
    Items.reserve(Line.size());
    Codes.reserve(Line.size());
    for (size_t i = 0; i < Line.size();) {
        size_t Units = 1;
        const char32_t Code = CodePointAt(Line, i, Units);
        const TStyledFace* Current = Items.empty() ? nullptr : &Items.back().Face;
        TItem Item;
        Item.Start = uint32_t(i);
        Item.Units = uint32_t(Units);
        Item.Face = Font.Primary;
        if (Current && (IsInvisible(Code) || (IsMark(Code) && TFontLookup::HasGlyph(*Current, Code)))) {
            Item.Face = *Current;
        } else if (!TFontLookup::HasGlyph(Font.Primary, Code) && !IsInvisible(Code)) {
            if (auto Other = Lookup.Fallback(Font, Code)) Item.Face = *Other;
        }
        Item.Script = hb_unicode_script(Unicode, Code);
        Items.push_back(Item);
        Codes.push_back(FriBidiChar(Code));
        i += Units;
    }

    // Common and inherited characters take the script before them, or at the
    // start of the line the first one after them.
    hb_script_t Previous = HB_SCRIPT_INVALID;
    for (TItem& Item : Items) {
        if (IsRealScript(Item.Script))
            Previous = Item.Script;
        else
            Item.Script = Previous;
    }
    hb_script_t Next = HB_SCRIPT_INVALID;
    for (auto It = Items.rbegin(); It != Items.rend(); ++It) {
        if (IsRealScript(It->Script))
            Next = It->Script;
        else
            It->Script = Next;
    }

    // Embedding levels. A line of left-to-right characters only stays at 0.
    const FriBidiStrIndex N = FriBidiStrIndex(Codes.size());
    std::vector<FriBidiCharType> Types(Codes.size());
    fribidi_get_bidi_types(Codes.data(), N, Types.data());
    const bool AllLeftToRight = std::none_of(Types.begin(), Types.end(), [](FriBidiCharType T) {
        return FRIBIDI_IS_RTL(T) || FRIBIDI_IS_EXPLICIT(T) || FRIBIDI_IS_ISOLATE(T) || T == FRIBIDI_TYPE_AN;
    });
    if (!AllLeftToRight) {
        std::vector<FriBidiBracketType> Brackets(Codes.size());
        fribidi_get_bracket_types(Codes.data(), N, Types.data(), Brackets.data());
        std::vector<FriBidiLevel> Levels(Codes.size());
        FriBidiParType Direction = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(Types.data(), Brackets.data(), N, &Direction, Levels.data()) == 0)
            throw Exception("Out of memory for the text's bidirectional order");
        for (size_t i = 0; i < Items.size(); ++i) Items[i].Level = Levels[i];
    }

    std::vector<TRun> Runs;
    for (const TItem& Item : Items) {
        if (!Runs.empty()) {
            TRun& Last = Runs.back();
            if (Last.Face == Item.Face && Last.Script == Item.Script && Last.Level == Item.Level) {
                Last.Length += Item.Units;
                continue;
            }
        }
        Runs.push_back({Item.Face, Item.Script, Item.Level, Item.Start, Item.Units});
    }

    double Pen = 0;  // ems
    hb_buffer_t* Buffer = FBuffer.get();
    // The cluster to the left of the glyph being placed, for the gaps.
    bool First = true, LeftJoins = false;
    uint32_t LeftCluster = 0;
    for (size_t Index : VisualOrder(Runs)) {
        const TRun& Run = Runs[Index];
        const bool Cursive = IsCursiveScript(Run.Script);
        hb_buffer_reset(Buffer);
        hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(Line.data()), int(Line.size()), Run.Start,
                            int(Run.Length));
        hb_buffer_set_direction(Buffer, (Run.Level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (IsRealScript(Run.Script)) hb_buffer_set_script(Buffer, Run.Script);
        hb_buffer_guess_segment_properties(Buffer);  // the language, and a script for symbols alone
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
            Placed.Cluster = Infos[g].cluster;
            Placed.X = Pen + Positions[g].x_offset * PerUnit;
            Placed.Y = PenY + Positions[g].y_offset * PerUnit;
            if (First || Placed.Cluster != LeftCluster) {
                const bool Joins = Cursive && JoinsNeighbours(Line, Placed.Cluster);
                // A mark that a fallback face draws is a cluster of its own
                // but still belongs to the letter before it.
                if (!First && !(Joins && LeftJoins) && !StartsWithMark(Line, Placed.Cluster)) ++Gaps;
                First = false;
                LeftJoins = Joins;
                LeftCluster = Placed.Cluster;
            }
            Placed.Gaps = Gaps;
            Out.push_back(Placed);
            Pen += Positions[g].x_advance * PerUnit + (Positions[g].x_advance ? Extra : 0.0);
            PenY += Positions[g].y_advance * PerUnit;
        }
    }
    return Pen;
}

}  // namespace kalvero::text

namespace kalvero {

namespace {

bool IsLineBreak(char16_t U) { return U == u'\n' || U == u'\r' || U == u'\u0085' || U == u'\u2028' || U == u'\u2029'; }

// Calls Line(start, length) for every line of Text.
template <typename F>
void ForEachLine(const std::u16string& Text, F&& Line) {
    size_t Start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char16_t U = Text[i];
        if (!IsLineBreak(U)) continue;
        Line(Start, i - Start);
        if (U == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
        Start = i + 1;
    }
    Line(Start, Text.size() - Start);
}

}  // namespace

std::vector<std::u16string> SplitLines(const std::u16string& Text) {
    std::vector<std::u16string> Lines;
    ForEachLine(Text, [&](size_t Start, size_t Length) { Lines.emplace_back(Text, Start, Length); });
    return Lines;
}

size_t LongestLineUnits(const std::u16string& Text) {
    size_t Longest = 0;
    ForEachLine(Text, [&](size_t, size_t Length) { Longest = std::max(Longest, Length); });
    return Longest;
}

}  // namespace kalvero
