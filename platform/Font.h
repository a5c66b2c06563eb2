// Fonts: the logical description a font is created from, the canvas font that
// carries it together with a colour, and the text engine that measures and
// draws with it (fontconfig for lookup, HarfBuzz for shaping, FreeType for
// glyphs; no display needed).
//
// Units: Height < 0 is the character height in pixels (em size), Height > 0 the
// cell height, 0 a default of 16 px. Sizes in points convert at 96 pixels per
// inch (33 pt = -44 px). Escapement is in tenths of a degree; a positive angle
// turns the text counter-clockwise on screen about the top-left of its cell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Color.h"
#include "platform/Persistent.h"

namespace kalvero {

struct TSize;
class TBitmap;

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
// descent from the face's Windows metrics), whatever the escapement.
TSize MeasureText(const TLogFont& Font, const std::u16string& Text);

// Draws Text in Color onto Target with the top-left of the text cell at (X, Y),
// turned about that point by the escapement, with underline and strike-out.
// Glyph edges are antialiased: on a 24-bit bitmap they blend with the pixels
// beneath; on an 8-bit bitmap each covered pixel moves toward the palette index
// nearest Color by its coverage (white on black gives the coverage itself).
void DrawText(TBitmap& Target, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text,
              TColor Color);

// The font families installed on this system, sorted, without duplicates.
std::vector<std::string> ScreenFontFamilies();

// The file and face index a family resolves to (for diagnostics and tests).
std::string ResolvedFontFile(const std::string& Family, bool Bold = false, bool Italic = false);

// UTF-8 <-> UTF-16 (invalid input is replaced with U+FFFD).
std::u16string Utf8ToUtf16(const std::string& Text);
std::string Utf16ToUtf8(const std::u16string& Text);

}  // namespace kalvero
