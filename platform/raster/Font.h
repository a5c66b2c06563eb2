// Fonts: the logical description a font is created from, the canvas font that
// carries it together with a colour, and the text engine that measures and
// draws with it (fontconfig for lookup, FriBidi for the bidirectional order,
// HarfBuzz for shaping, FreeType for glyphs; no display needed). The engine
// itself lives in platform/text/.
//
// Text is UTF-16. A text may hold several lines, broken at LF, CR, CR LF,
// NEL, U+2028 and U+2029; the lines are stacked at the font's line height and
// aligned within the widest. A tab draws as four spaces; other control
// characters draw nothing.
//
// Units: Height < 0 is the character height in pixels (em size), Height > 0 the
// cell height, 0 a default of 16 px. Sizes in points convert at 96 pixels per
// inch (33 pt = -44 px). Escapement is in tenths of a degree; a positive angle
// turns the text counter-clockwise on screen about the top-left of its cell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Persistent.h"

namespace kalvero {

struct TSize;
class TBitmap;

// Horizontal alignment of a control's text, and of the lines of a text within
// its block. Stored in one byte; values outside the named ones can be held (a
// document may carry them) and align to the left. Justified, every line but
// the last is spread to the block's width between its words (letters of
// cursive scripts stay joined), and a line that has no blank between words,
// like the last, keeps to its paragraph's side; a control places a justified
// block as a centred one.
enum TAlignment : uint8_t {
    taLeftJustify,
    taRightJustify,
    taCenter,
    taJustify,
};

// Text drawn as its glyphs' outlines stroked instead of filled, with round
// joins and caps; Radius is how far the stroke reaches from the outline, in
// 26.6 target pixels. Outside: the glyph grown by Radius, its inside
// included; Center: a band of Radius on each side of the outline; Inside: the
// glyph less the glyph shrunk by Radius. Underline and strike-out lines are
// stroked alike. Colour-bitmap glyphs (emoji) have no outline: an outside
// stroke holds their silhouette ungrown, centre and inside strokes leave them
// out. None (or Radius 0) draws the text as always.
enum class TStrokeKind : uint8_t { None, Outside, Center, Inside };
struct TTextStroke {
    TStrokeKind Kind = TStrokeKind::None;
    int32_t Radius = 0;
    bool On() const { return Kind != TStrokeKind::None && Radius > 0; }
    friend bool operator==(const TTextStroke&, const TTextStroke&) = default;
};

// How a text is set beyond its font and spacing. With every value at its
// default a text is set exactly as without it.
struct TTextSetting {
    // Lines wider than this many target pixels break at the line-break
    // opportunities of the Unicode line-breaking algorithm (between words,
    // after a hyphen, between ideographs), never inside a grapheme cluster; a
    // word wider than the width breaks between clusters, and a cluster wider
    // than it stands on a line of its own. The blanks at a break belong to
    // neither line. Each line is then ordered for display on its own, in its
    // paragraph's direction. 0: lines break at their line breaks only.
    int32_t Wrap = 0;
    // From one baseline to the next, in percent of the font's line height
    // (50..300).
    int32_t LineSpacing = 100;
    // OpenType features in HarfBuzz's syntax, separated by commas: "smcp",
    // "-liga", "ss01", "tnum", "zero", "frac". What HarfBuzz cannot read is
    // left out (TextSettingWarnings says so; FeatureListError checks a list).
    std::string Features;
    // Variable-font axes as TAG=VALUE, separated by commas ("wght=700,wdth=85"),
    // for every face of the text that has them, each held within the face's
    // range. A face to be drawn bold that has a weight axis takes it at bold
    // instead of growing its outlines.
    std::string Variations;
    // Degrees (-360..360) that the block's width subtends on a circle along
    // which the baselines bend: upward (the centre below) for positive,
    // downward for negative. Each glyph keeps its advance along its circle
    // and turns to the tangent there; further lines lie on circles about the
    // same centre, a line step further in or out. 0: straight.
    int32_t Arc = 0;
    friend bool operator==(const TTextSetting&, const TTextSetting&) = default;
};

// The colour glyphs of a drawn text (colour emoji) in their own colours,
// drawn apart from the coverage at 1 / Scale of the target's size (the
// caller's: glyphs drawn on a work bitmap Scale times a mask's size go
// straight to the mask's size): pieces of that scaled target, disjoint, each
// the box of glyphs that touch one another, with four planes of Width x
// Height bytes: blue, green and red premultiplied by alpha, then alpha, rows
// top first. Empty when the text has no colour glyph in view.
struct TColorGlyphs {
    int32_t Scale = 1;
    struct TPiece {
        int32_t Left = 0, Top = 0, Width = 0, Height = 0;
        std::unique_ptr<uint8_t[]> Planes;  // 4 * Width * Height
        uint8_t* Plane(int Index) { return Planes.get() + size_t(Index) * size_t(Width) * size_t(Height); }
        const uint8_t* Plane(int Index) const { return Planes.get() + size_t(Index) * size_t(Width) * size_t(Height); }
    };
    std::vector<TPiece> Pieces;
    bool Empty() const { return Pieces.empty(); }
};

// The face a new TFont names, and the family that draws a text for a family
// that is not installed when fontconfig's stand-in for it is a face of
// symbols (see platform/text/FontFaces.h).
constexpr const char* DefaultFaceName = "Arial";

constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t DEFAULT_CHARSET = 1;

struct TLogFont {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;  // 0: the face's own proportions
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = FW_NORMAL;
    bool lfItalic = false;
    bool lfUnderline = false;
    bool lfStrikeOut = false;
    uint8_t lfCharSet = DEFAULT_CHARSET;
    std::string lfFaceName;  // UTF-8
    friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

enum TFontStyle : uint8_t {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};
using TFontStyles = uint8_t;

// Points <-> logical height at 96 pixels per inch, rounded half away from zero.
int32_t PointsToHeight(int32_t Points);
int32_t HeightToPoints(int32_t Height);

class TFont : public TPersistent {
public:
    TFont();

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    const std::string& Name() const { return FLogFont.lfFaceName; }
    void SetName(const std::string& Value);
    int32_t Size() const { return HeightToPoints(FLogFont.lfHeight); }
    void SetSize(int32_t Points) { SetHeight(PointsToHeight(Points)); }
    int32_t Height() const { return FLogFont.lfHeight; }
    void SetHeight(int32_t Value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles Value);
    uint8_t Charset() const { return FLogFont.lfCharSet; }
    void SetCharset(uint8_t Value);

    // The logical description of the current font.
    const TLogFont& LogFont() const { return FLogFont; }
    // Installs a font made from Description; the colour stays.
    void SetLogFont(const TLogFont& Description);

    // Copies description and colour of another TFont.
    void Assign(const TPersistent* Source) override;
    std::string ClassName() const override { return "TFont"; }

    // Called after every change.
    std::function<void()> OnChange;

private:
    void Changed();
    TLogFont FLogFont;
    TColor FColor = clWindowText;
};

// The unrotated advance width of the whole text and the cell height (ascent +
// descent from the face's Windows metrics), whatever the escapement. For
// several lines: the widest line's advance, and the cell height plus one line
// height for each further line.
//
// LetterSpacing is pixels added between grapheme clusters, never after the
// last one of a line (platform/text/TextLayout.h says where it goes); it is
// held at no less than minus half the em, and a line never measures less
// than 0. Spacing 0 is the text's own spacing.
//
// Setting: with wrapping, the lines are those the width leaves; with line
// spacing, each further line adds that part of the line height. On an arc
// the size is the box of the bent lines' cells (each glyph's advance by the
// cell's height, on its circle, each line where Align puts it), still before
// the escapement; straight, Align changes nothing.
TSize MeasureText(const TLogFont& Font, const std::u16string& Text, int32_t LetterSpacing = 0,
                  const TTextSetting& Setting = {}, TAlignment Align = taLeftJustify);

// Draws Text in Color onto Target with the top-left of the text cell at (X, Y),
// turned about that point by the escapement, with underline and strike-out.
// Glyph edges are antialiased: on a 24-bit bitmap they blend with the pixels
// beneath; on an 8-bit bitmap each covered pixel moves toward the palette index
// nearest Color by its coverage (white on black gives the coverage itself).
// Several lines are aligned by Align within the width MeasureText gives, with
// the same LetterSpacing; underline and strike-out span the spaced line.
// Stroke, when on, draws the outlines stroked (see TTextStroke). Setting as
// for MeasureText: on an arc, (X, Y) is the top-left of the bent text's box.
//
// ColorGlyphs, when given, receives the glyphs of colour faces (bitmap
// strikes, COLR layers) in their own colours, and Target does not get their
// silhouettes; a COLR layer in the text's own colour still goes to Target.
// Without it (and with a stroke) they draw as silhouettes.
void DrawText(TBitmap& Target, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text, TColor Color,
              TAlignment Align = taLeftJustify, const TTextStroke& Stroke = {}, int32_t LetterSpacing = 0,
              const TTextSetting& Setting = {}, TColorGlyphs* ColorGlyphs = nullptr);

// One variable axis of a face: its tag ("wght"), its name ("Weight"), its
// range, and where the face itself stands on it (a named instance's value,
// or the default).
struct TFontAxis {
    std::string Tag;
    std::string Name;
    double Min = 0, Default = 0, Max = 0, Value = 0;
};
// The variable axes of the face Font draws with; none for a face without.
std::vector<TFontAxis> FontAxes(const TLogFont& Font);

// Why List is no list of TTextSetting::Features (an item HarfBuzz cannot
// read, a tag that no registered OpenType feature has), or empty when it is
// one; likewise for TTextSetting::Variations (an item that is no TAG=NUMBER).
std::string FeatureListError(const std::string& List);
std::string VariationListError(const std::string& List);

// One glyph of a text as DrawText blends it: Width x Rows coverage bytes, top
// row first, whose top-left byte lands on target pixel (X, Y); it may reach
// past the target's edges, where DrawText cuts it. Id names the bytes: on the
// calling thread, while GlyphImageGeneration() returns the same number, one Id
// always names the same unchanging block of coverage.
struct TGlyphImage {
    const uint8_t* Coverage = nullptr;
    int32_t Width = 0;
    int32_t Rows = 0;
    int64_t X = 0;
    int64_t Y = 0;
    const void* Id = nullptr;
};

// The glyphs that DrawText with the same arguments blends onto a Width x
// Height bitmap, in the order it blends them, without drawing: blending them
// so, each cut to the bitmap, gives what DrawText gives. False (Out then means
// nothing) when the drawing takes more than glyph images: underline or
// strike-out lines, or a glyph too large to keep, drawn from its outline or
// in parts. Coverage and Ids of Out stay valid while GlyphImageGeneration()
// returns the same number.
// Setting and ColorGlyphs as for DrawText: the colour glyphs that this
// takes apart are drawn into ColorGlyphs, not given in Out.
bool TextGlyphImages(int32_t Width, int32_t Height, int32_t X, int32_t Y, const TLogFont& Font,
                     const std::u16string& Text, TAlignment Align, const TTextStroke& Stroke, int32_t LetterSpacing,
                     std::vector<TGlyphImage>& Out, const TTextSetting& Setting = {},
                     TColorGlyphs* ColorGlyphs = nullptr);
// Changes whenever an Id of TextGlyphImages may come to name other bytes.
uint64_t GlyphImageGeneration();

// The lines of Text (see the top of this file), without their breaks; one
// empty line for an empty text.
std::vector<std::u16string> SplitLines(const std::u16string& Text);

// The length in code units of the longest line of Text, breaks not counted.
size_t LongestLineUnits(const std::u16string& Text);

// What the engine could not honour for Font and Text, one sentence each, for a
// person to read: the family that stands in for one that is not installed
// ("font \"NoSuchFont\" is not installed; using DejaVu Sans"; metric-compatible
// stand-ins such as Liberation Sans for Arial are not reported), a font file
// that cannot be opened, and the characters that no installed font has
// ("no installed font has U+D55C (한), U+AD6D (국)"). Empty when all is well.
std::vector<std::string> TextWarnings(const TLogFont& Font, const std::u16string& Text);

// What the engine could not honour of Setting for Font and Text, in the same
// way: a feature or an axis that cannot be read, features and axes that the
// face lacks ("Inter has no axis \"wdth\"; it is left out"), an axis value
// held within the face's range, a wrap narrower than a cluster of the text,
// an arc so tight that the text overlaps itself. Empty when all is well, and for a default Setting. Sizes are Font's
// pixels, as Setting's.
std::vector<std::string> TextSettingWarnings(const TLogFont& Font, const std::u16string& Text,
                                             const TTextSetting& Setting, int32_t LetterSpacing = 0);

// Whether a face name names a font file rather than a family: a path ending in
// .ttf, .otf or .ttc (any case). Such a name draws with the file's first face.
bool IsFontFileName(const std::string& Name);

// Raises EFileError, with the reason, when Path cannot be opened as a font.
void CheckFontFile(const std::string& Path);

// The font families installed on this system, sorted, without duplicates.
std::vector<std::string> ScreenFontFamilies();

// Whether the face that Name (a family or a font file) draws with is one of
// symbols rather than letters (dingbats, a symbol font): its own name, say,
// cannot be written in it. False when no font can be found.
bool IsSymbolFont(const std::string& Name);

// The file and face index a family resolves to (for diagnostics and tests).
std::string ResolvedFontFile(const std::string& Family, bool Bold = false, bool Italic = false);

// UTF-8 <-> UTF-16 (invalid input is replaced with U+FFFD).
std::u16string Utf8ToUtf16(const std::string& Text);
std::string Utf16ToUtf8(const std::u16string& Text);

}  // namespace kalvero
