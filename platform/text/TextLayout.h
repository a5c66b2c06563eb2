// Text layout: from a string of UTF-16 code units to lines of glyphs placed
// on their baselines, in visual order.
//
// The pipeline, line by line (see SplitLines in Font.h for the breaks):
//   1. cleaning: a tab becomes four spaces, other control characters go;
//   2. bidi: FriBidi gives every character its embedding level (the Unicode
//      Bidirectional Algorithm, paragraph direction from the first strong
//      character; each line is its own paragraph);
//   3. runs: the line is split wherever the face (the requested face wherever
//      it has the character, a fallback face where it has not), the script
//      (common and inherited characters join their neighbours) or the level
//      changes;
//   4. shaping: HarfBuzz shapes each run with its own direction and script, so
//      Arabic joins and right-to-left runs come out mirrored and in order;
//   5. visual order: runs are laid out left to right as the levels order them.
// FriBidi and not libraqm: font choice, fallback and the shape cache stay ours.
//
// Positions are kept in ems (font units / units per em), so one layout serves
// every size; y is up, from the start of each line's baseline.
//
// Letter spacing is not part of a layout: the layout counts, for each glyph,
// the places to its left in its line where spacing goes (Gaps), and the
// drawing adds spacing times that count in pixels. Spacing goes between
// grapheme clusters (HarfBuzz's clusters: a letter with its marks, a
// ligature) in visual order, never after the last one of a line, and not
// between letters of a cursive script (Arabic, Syriac, N'Ko, Mongolian and
// the others HarfBuzz joins), decided by the run's script: there it goes only
// beside spaces, digits and punctuation, so between words, as typesetting does.
//
// Wrapping (TShapeOptions::WrapEm) breaks each line where the line-breaking
// algorithm allows (LineBreaks.h), as late as the width allows, measured as
// the lines are drawn: each candidate line is shaped and laid out on its own,
// in its paragraph's direction, its spacing counted, the blanks at its end
// left out. A word wider than the width breaks between grapheme clusters; a
// line holds one cluster at least. The glyphs' clusters stay code units of the
// whole cleaned line.
//
// Justification spreads a line between words: each glyph counts the word
// blanks to its left in visual order (Words), and its line the blanks that
// have a glyph of a word to their right. A line knows its paragraph's
// direction, to which side a line that is not spread keeps.
//
// Layouts are cached per (face name, bold, italic, text, options); the cache is emptied
// when it grows past a fixed budget, and a layout too large for it is kept on
// its own until another string is laid out (a document's caption can be
// megabytes long). One cache per thread, as the faces it lays out.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/FontFaces.h"

namespace kalvero::text {

// One glyph of a shaped string: its face, its origin in ems (y up) from the
// start of its line's baseline, the first code unit of the cleaned line
// (see the top of this file) that it draws, its advance in ems, and how many
// letter-spacing gaps and word blanks lie to its left in its line.
struct TPlacedGlyph {
    TStyledFace Face;
    uint32_t Glyph = 0;
    uint32_t Cluster = 0;
    double X = 0;
    double Y = 0;
    double Advance = 0;
    uint32_t Gaps = 0;
    uint32_t Words = 0;
};

// The glyphs of one line: Glyphs[First, First + Count) of its layout.
struct TShapedLine {
    size_t First = 0;
    size_t Count = 0;
    double Advance = 0;  // ems, without letter spacing
    uint32_t Gaps = 0;   // letter-spacing gaps in the line
    uint32_t Words = 0;  // word blanks with a word to their right
    bool Rtl = false;    // its paragraph runs right to left
};

// What a layout depends on beyond font and text.
struct TShapeOptions {
    double WrapEm = 0;       // the width lines wrap at, ems of the primary face; 0: no wrapping
    double SpacingEm = 0;    // letter spacing, ems, as the wrapping counts it
    std::string Features;    // as TTextSetting's, for HarfBuzz
    std::string Variations;  // as TTextSetting's: the faces that have the axes are varied (VariedFace)
    friend bool operator==(const TShapeOptions&, const TShapeOptions&) = default;
};

struct TShaped {
    std::vector<TPlacedGlyph> Glyphs;  // line after line
    std::vector<TShapedLine> Lines;    // at least one
    double Advance = 0;                // ems, of the widest line
};

class TShapeCache {
public:
    static TShapeCache& Instance();

    // The layout of Text in Font (Name is the request's face name, for the key).
    // The reference stays valid until the next call.
    const TShaped& Shape(TResolved& Font, const std::string& Name, const std::u16string& Text,
                         const TShapeOptions& Options = {});

    // The characters of a line as they are shaped: a tab as four spaces, no
    // other control characters (they would draw as boxes).
    static std::u16string CleanLine(const std::u16string& Line);

private:
    TShapeCache();
    // Lays out one line (cleaned, without its break), appending its glyphs to
    // Out; returns its advance in ems and sets Gaps and Words. Rtl: the
    // paragraph's direction when the line is part of one, else (nullptr) the
    // line's own.
    double ShapeLine(TResolved& Font, const std::u16string& Line, std::vector<TPlacedGlyph>& Out, uint32_t& Gaps,
                     uint32_t& Words, const bool* Rtl = nullptr);
    // Lays out the paragraph Line (cleaned) in lines no wider than Options
    // say, appended to Shaped.
    void WrapParagraph(TResolved& Font, const std::u16string& Line, const TShapeOptions& Options, TShaped& Shaped);
    // ShapeLine of a line of a paragraph into Out (cleared), kept for the
    // next time: wrapping at other widths (a text fitted to a box tries
    // several sizes) lays out the same lines again.
    double ShapeKeptLine(TResolved& Font, const std::u16string& Line, std::vector<TPlacedGlyph>& Out, uint32_t& Gaps,
                         uint32_t& Words, bool Rtl);
    std::unordered_map<std::string, TShaped> FShaped;
    size_t FShapedBytes = 0;
    // The last shape too large to cache, kept while the same string is asked for.
    std::string FUncachedKey;
    TShaped FUncached;
    HbBufferPtr FBuffer;
    std::string FKey;  // scratch for cache keys
    // The features and axes of the layout being made, and what the lines it
    // keeps are keyed by beside their text (face name, styles, features, axes).
    std::vector<hb_feature_t> FFeatures;
    std::vector<hb_variation_t> FAxes;
    std::string FLinePrefix;
    struct TKeptLine {
        std::vector<TPlacedGlyph> Glyphs;
        double Advance = 0;
        uint32_t Gaps = 0, Words = 0;
    };
    std::unordered_map<std::string, TKeptLine> FLines;
    size_t FLineBytes = 0;
    std::string FLineKey;  // scratch
};

}  // namespace kalvero::text
