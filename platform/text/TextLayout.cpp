#include "platform/text/TextLayout.h"

#include <fribidi.h>

#include <algorithm>
#include <cstring>

#include "platform/base/Exceptions.h"
#include "platform/raster/Font.h"
#include "platform/text/Features.h"
#include "platform/text/LineBreaks.h"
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

// Whether a paragraph runs right to left: its first strong character, as
// the bidirectional algorithm takes it (rules P2 and P3), is.
bool ParagraphIsRtl(const std::u16string& Line) {
    for (size_t i = 0; i < Line.size();) {
        size_t Units = 1;
        const FriBidiCharType Type = fribidi_get_bidi_type(FriBidiChar(CodePointAt(Line, i, Units)));
        i += Units;
        if (FRIBIDI_IS_LETTER(Type)) return FRIBIDI_IS_RTL(Type);
    }
    return false;
}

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

const TShaped& TShapeCache::Shape(TResolved& Font, const std::string& Name, const std::u16string& Text,
                                  const TShapeOptions& Options) {
    FKey.assign(Name);
    FKey.push_back('\0');
    const bool Set = !Options.Features.empty() || !Options.Variations.empty();
    FKey.push_back(
        char('0' + (Font.Bold ? 1 : 0) + (Font.Italic ? 2 : 0) + (Options.WrapEm > 0 ? 4 : 0) + (Set ? 8 : 0)));
    if (Options.WrapEm > 0) {
        // The width and spacing as their bytes: a layout is the same only for the same numbers.
        char Bytes[2 * sizeof(double)];
        std::memcpy(Bytes, &Options.WrapEm, sizeof(double));
        std::memcpy(Bytes + sizeof(double), &Options.SpacingEm, sizeof(double));
        FKey.append(Bytes, sizeof Bytes);
    }
    if (Set) {
        FKey.append(Options.Features).push_back('\0');
        FKey.append(Options.Variations).push_back('\0');
    }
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
    FFeatures = ParseFeatures(Options.Features);
    FAxes = ParseVariations(Options.Variations);
    FLinePrefix.assign(Name).push_back('\0');
    FLinePrefix.push_back(char('0' + (Font.Bold ? 1 : 0) + (Font.Italic ? 2 : 0)));
    FLinePrefix.append(Options.Features).push_back('\0');
    FLinePrefix.append(Options.Variations).push_back('\0');
    for (const std::u16string& Line : SplitLines(Text)) {
        if (Options.WrapEm > 0) {
            WrapParagraph(Font, CleanLine(Line), Options, Shaped);
            continue;
        }
        TShapedLine Placed;
        Placed.First = Shaped.Glyphs.size();
        const std::u16string Clean = CleanLine(Line);
        Placed.Advance = ShapeLine(Font, Clean, Shaped.Glyphs, Placed.Gaps, Placed.Words);
        Placed.Rtl = ParagraphIsRtl(Clean);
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
                              uint32_t& Gaps, uint32_t& Words, const bool* Rtl) {
    Gaps = 0;
    Words = 0;
    if (Line.empty()) return 0;
    TFontLookup& Lookup = TFontLookup::Instance();
    hb_unicode_funcs_t* Unicode = hb_unicode_funcs_get_default();

    // Characters with their faces and scripts.
    std::vector<std::pair<TStyledFace, TStyledFace>> Varied;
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
        const bool Joined = Current && (IsInvisible(Code) || (IsMark(Code) && TFontLookup::HasGlyph(*Current, Code)));
        if (Joined) {
            Item.Face = *Current;
        } else if (!TFontLookup::HasGlyph(Font.Primary, Code) && !IsInvisible(Code)) {
            if (auto Other = Lookup.Fallback(Font, Code)) Item.Face = *Other;
        }
        // A face with variable axes takes the setting's, or bold on its weight
        // axis; the varied face is looked up once for each face of the line.
        if (!Joined && Item.Face.File->Variable && (!FAxes.empty() || Item.Face.Embolden)) {
            auto It = std::find_if(Varied.begin(), Varied.end(), [&](const auto& P) { return P.first == Item.Face; });
            if (It == Varied.end()) It = Varied.insert(Varied.end(), {Item.Face, Lookup.VariedFace(Item.Face, FAxes)});
            Item.Face = It->second;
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
    // A line of a right-to-left paragraph takes its levels from that direction
    // even when it holds left-to-right characters only: its runs are the same.
    if (!AllLeftToRight) {
        std::vector<FriBidiBracketType> Brackets(Codes.size());
        fribidi_get_bracket_types(Codes.data(), N, Types.data(), Brackets.data());
        std::vector<FriBidiLevel> Levels(Codes.size());
        FriBidiParType Direction = !Rtl ? FRIBIDI_PAR_ON : *Rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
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
    uint32_t Blanks = 0;  // word blanks to the left
    for (size_t Index : VisualOrder(Runs)) {
        const TRun& Run = Runs[Index];
        const bool Cursive = IsCursiveScript(Run.Script);
        hb_buffer_reset(Buffer);
        hb_buffer_add_utf16(Buffer, reinterpret_cast<const uint16_t*>(Line.data()), int(Line.size()), Run.Start,
                            int(Run.Length));
        hb_buffer_set_direction(Buffer, (Run.Level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (IsRealScript(Run.Script)) hb_buffer_set_script(Buffer, Run.Script);
        hb_buffer_guess_segment_properties(Buffer);  // the language, and a script for symbols alone
        hb_shape(Run.Face.File->Font.get(), Buffer, FFeatures.data(), unsigned(FFeatures.size()));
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
            const bool NewCluster = First || Placed.Cluster != LeftCluster;
            if (NewCluster) {
                const bool Joins = Cursive && JoinsNeighbours(Line, Placed.Cluster);
                // A mark that a fallback face draws is a cluster of its own
                // but still belongs to the letter before it.
                if (!First && !(Joins && LeftJoins) && !StartsWithMark(Line, Placed.Cluster)) ++Gaps;
                First = false;
                LeftJoins = Joins;
                LeftCluster = Placed.Cluster;
            }
            Placed.Gaps = Gaps;
            Placed.Words = Blanks;
            Placed.Advance = Positions[g].x_advance * PerUnit + (Positions[g].x_advance ? Extra : 0.0);
            const bool Blank = Placed.Cluster < Line.size() && IsWordBlank(Line[Placed.Cluster]);
            if (!Blank)
                Words = std::max(Words, Blanks);
            else if (NewCluster)
                ++Blanks;
            Out.push_back(Placed);
            Pen += Placed.Advance;
            PenY += Positions[g].y_advance * PerUnit;
        }
    }
    return Pen;
}

double TShapeCache::ShapeKeptLine(TResolved& Font, const std::u16string& Line, std::vector<TPlacedGlyph>& Out,
                                  uint32_t& Gaps, uint32_t& Words, bool Rtl) {
    constexpr size_t KeptLines = 8192, KeptLineBudget = size_t(8) << 20;
    FLineKey.assign(FLinePrefix).push_back(Rtl ? 'r' : 'l');
    FLineKey.append(reinterpret_cast<const char*>(Line.data()), Line.size() * sizeof(char16_t));
    if (auto It = FLines.find(FLineKey); It != FLines.end()) {
        Out = It->second.Glyphs;
        Gaps = It->second.Gaps, Words = It->second.Words;
        return It->second.Advance;
    }
    Out.clear();
    const double Advance = ShapeLine(Font, Line, Out, Gaps, Words, &Rtl);
    const size_t Bytes = FLineKey.size() + Out.size() * sizeof(TPlacedGlyph) + sizeof(TKeptLine);
    if (FLines.size() >= KeptLines || FLineBytes + Bytes > KeptLineBudget) {
        FLines.clear();
        FLineBytes = 0;
    }
    if (Bytes <= KeptLineBudget) {
        FLines.emplace(FLineKey, TKeptLine{Out, Advance, Gaps, Words});
        FLineBytes += Bytes;
    }
    return Advance;
}

void TShapeCache::WrapParagraph(TResolved& Font, const std::u16string& Line, const TShapeOptions& Options,
                                TShaped& Shaped) {
    const uint32_t Size = uint32_t(Line.size());
    const bool Rtl = ParagraphIsRtl(Line);
    const double Limit = Options.WrapEm * (1 + 1e-9);
    // The line [A, B) without the blanks that end it.
    auto TrimEnd = [&](uint32_t A, uint32_t B) {
        while (B > A && IsBreakingBlank(Line[B - 1])) --B;
        return B;
    };

    // The candidate line last shaped, kept for the line that is taken.
    std::vector<TPlacedGlyph> Scratch;
    uint32_t ScratchA = 0, ScratchB = 0, ScratchGaps = 0, ScratchWords = 0;
    double ScratchAdvance = 0;
    bool ScratchMade = false;
    auto Lay = [&](uint32_t A, uint32_t B) {
        B = TrimEnd(A, B);
        if (ScratchMade && A == ScratchA && B == ScratchB) return;
        ScratchAdvance = ShapeKeptLine(Font, Line.substr(A, B - A), Scratch, ScratchGaps, ScratchWords, Rtl);
        ScratchA = A, ScratchB = B, ScratchMade = true;
    };
    auto Measure = [&](uint32_t A, uint32_t B) {
        Lay(A, B);
        return std::max(ScratchAdvance + ScratchGaps * Options.SpacingEm, 0.0);
    };
    auto Emit = [&](uint32_t A, uint32_t B) {
        Lay(A, B);
        TShapedLine Placed;
        Placed.First = Shaped.Glyphs.size();
        for (TPlacedGlyph G : Scratch) {
            G.Cluster += A;
            Shaped.Glyphs.push_back(G);
        }
        Placed.Count = Scratch.size();
        Placed.Advance = ScratchAdvance;
        Placed.Gaps = ScratchGaps;
        Placed.Words = ScratchWords;
        Placed.Rtl = Rtl;
        Shaped.Lines.push_back(Placed);
        Shaped.Advance = std::max(Shaped.Advance, Placed.Advance);
    };
    if (TrimEnd(0, Size) == 0) return Emit(0, Size);

    // Estimates from the paragraph shaped whole: each code unit's share of
    // the advance, and the clusters between.
    std::vector<TPlacedGlyph> Whole;
    uint32_t WholeGaps = 0, WholeWords = 0;
    ShapeKeptLine(Font, Line, Whole, WholeGaps, WholeWords, Rtl);
    std::vector<double> Prefix(Size + 1, 0);
    for (const TPlacedGlyph& G : Whole) Prefix[std::min(G.Cluster, Size - 1) + 1] += G.Advance;
    for (uint32_t i = 0; i < Size; ++i) Prefix[i + 1] += Prefix[i];
    const std::vector<uint32_t> Clusters = ClusterEnds(Line);
    const std::vector<uint32_t> Breaks = LineBreakOpportunities(Line);
    auto Estimate = [&](uint32_t A, uint32_t B) {
        B = TrimEnd(A, B);
        const auto Count = std::upper_bound(Clusters.begin(), Clusters.end(), B) -
                           std::upper_bound(Clusters.begin(), Clusters.end(), A);
        return Prefix[B] - Prefix[A] + double(std::max<ptrdiff_t>(Count - 1, 0)) * Options.SpacingEm;
    };
    // The last of Ends[From, To) at which the line from Start still fits
    // (estimated, then measured), or From when none does.
    auto LastFitting = [&](uint32_t Start, const std::vector<uint32_t>& Ends, size_t From, size_t To) {
        size_t J = From;
        while (J + 1 < To && Estimate(Start, Ends[J + 1]) <= Limit) ++J;
        if (Measure(Start, Ends[J]) <= Limit) {
            while (J + 1 < To && Measure(Start, Ends[J + 1]) <= Limit) ++J;
        } else {
            while (J > From && Measure(Start, Ends[J]) > Limit) --J;
        }
        return J;
    };

    uint32_t Start = 0;
    while (Start < Size && TrimEnd(Start, Size) > Start) {
        // The first break that leaves more than blanks on the line.
        size_t From = size_t(std::upper_bound(Breaks.begin(), Breaks.end(), Start) - Breaks.begin());
        while (TrimEnd(Start, Breaks[From]) == Start) ++From;
        uint32_t End = Breaks[LastFitting(Start, Breaks, From, Breaks.size())];
        if (Measure(Start, End) > Limit) {
            // A word wider than the line breaks between its clusters.
            const size_t First = size_t(std::upper_bound(Clusters.begin(), Clusters.end(), Start) - Clusters.begin());
            const size_t Stop =
                size_t(std::lower_bound(Clusters.begin(), Clusters.end(), TrimEnd(Start, End)) - Clusters.begin());
            if (First < Stop) End = Clusters[LastFitting(Start, Clusters, First, Stop)];
        }
        Emit(Start, End);
        Start = End;
    }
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
