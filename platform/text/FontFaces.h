// Font faces: finding them and keeping them open.
//
// fontconfig turns a request (family name, bold, italic) into a face file;
// FreeType opens it once for the life of the process, together with a HarfBuzz
// font over the same face for shaping. A request remembers fontconfig's ranking
// of all fonts, so that a character the face lacks can fall back to the best
// ranked face that has it. A face name that is a path to a font file (see
// IsFontFileName) opens that file instead; fallback then ranks as for the
// default family.
//
// For a family that is not installed fontconfig guesses, through the generic
// family it files the name under: Impact is "fantasy", and the face a system
// gives for "fantasy" may be one of dingbats. A guess that is a face of
// symbols (IsSymbolFace) gives way to the default family (DefaultFaceName),
// so that a text never draws as symbols unasked. A symbol face asked for by
// its own name, or by a name that fontconfig binds to it as its stand-in
// (Zapf Dingbats for D050000L), draws as asked.
//
// "Font units" are a face's design units, y up. Bold and italic that a face
// lacks are marked for synthesis (emboldening, a shear) rather than faked here.
//
// Everything here is per thread (see TFontLookup::Instance), but for
// fontconfig's configuration and the family list, which the process loads
// once, and only when a request needs them: a font file whose face has every
// character drawn is opened without fontconfig.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kalvero::text {

// ---------------------------------------------------------------------------
// Library handles

struct FtLibraryDeleter {
    void operator()(FT_Library Library) const { FT_Done_FreeType(Library); }
};
struct FtFaceDeleter {
    void operator()(FT_Face Face) const { FT_Done_Face(Face); }
};
struct HbFontDeleter {
    void operator()(hb_font_t* Font) const { hb_font_destroy(Font); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* Buffer) const { hb_buffer_destroy(Buffer); }
};
struct FcPatternDeleter {
    void operator()(FcPattern* Pattern) const { FcPatternDestroy(Pattern); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* Set) const { FcFontSetDestroy(Set); }
};
struct FcObjectSetDeleter {
    void operator()(FcObjectSet* Set) const { FcObjectSetDestroy(Set); }
};

using FtLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;
using HbFontPtr = std::unique_ptr<hb_font_t, HbFontDeleter>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, FcObjectSetDeleter>;

// Synthesised bold grows a glyph by this part of an em in x and y; FreeType's
// FT_GlyphSlot_Embolden strength.
constexpr double EmboldenPerEm = 1.0 / 24.0;

// One face of one font file, opened once and kept for the life of the process.
struct TFaceFile {
    std::string File;
    int Index = 0;
    FtFacePtr Face;
    HbFontPtr Font;  // OpenType functions at a scale of UnitsPerEm
    double UnitsPerEm = 1000;
    double WinAscent = 0;  // font units, both positive
    double WinDescent = 0;
    double LineGap = 0;          // font units: space between two lines' cells
    double AvgCharWidth = 0;     // 0: unknown
    double UnderlineCentre = 0;  // y up, centre of the stroke
    double UnderlineThickness = 0;
    double StrikeoutCentre = 0;
    double StrikeoutThickness = 0;
    FT_BBox Box{};  // all glyphs, font units
    // Glyphs are colour bitmaps in fixed strikes (CBDT, sbix) rather than
    // outlines; they draw as their alpha (see GlyphCache.h).
    bool ColorBitmaps = false;
    // Glyphs may be stacks of outlines in palette colours (a COLR table with
    // its CPAL palettes) over outlines of their own; see ColorGlyphs.h.
    bool ColorLayers = false;
    // The face has variable axes (weight, width ...); see VariedFace.
    bool Variable = false;
    // Whether the face is one of symbols rather than letters; see
    // TFontLookup::IsSymbolFace. Worked out when first asked.
    std::optional<bool> Symbols;
};

// The index of the fixed strike of Face nearest above Ppem pixels per em
// (the largest when none is), or -1 for a face without strikes.
int NearestStrike(FT_Face Face, double Ppem);

// A face together with the styles that have to be synthesised on it.
struct TStyledFace {
    TFaceFile* File = nullptr;
    bool Embolden = false;
    bool Oblique = false;
    friend bool operator==(const TStyledFace&, const TStyledFace&) = default;
};

// A request (face name, bold, italic) resolved through fontconfig.
struct TResolved {
    TStyledFace Primary;
    bool Bold = false;
    bool Italic = false;
    FcPatternPtr Pattern;  // the substituted request, for fallback lookups; made on demand
    FcFontSetPtr Sorted;   // fontconfig's ranking of all fonts, made on demand
    bool SortedMade = false;
    std::unordered_map<char32_t, std::optional<TStyledFace>> Fallbacks;
    std::string Family;       // the family of Primary, as the font names itself
    bool FileFailed = false;  // a font file was asked for and could not be opened
};

bool IsBoldWeight(int32_t Weight);

class TFontLookup {
public:
    static TFontLookup& Instance();

    FT_Library Library() const { return FLibrary.get(); }

    // The face for a request, resolved once and kept (a bounded number of
    // requests is remembered). Raises Exception when no usable font exists.
    TResolved& Resolve(const std::string& Name, bool Bold, bool Italic);
    // The best-ranked face that has Code, in the requested styles; nothing
    // when no installed font has it.
    std::optional<TStyledFace> Fallback(TResolved& Font, char32_t Code);
    static bool HasGlyph(const TStyledFace& Face, char32_t Code);
    // Whether Face cannot write Latin text: a symbol character map, most of
    // the letters a..z missing, or mapped to glyphs named for other characters
    // (dingbats or Greek under the letters' codes, as in D050000L and
    // Standard Symbols PS). Dingbat, symbol and most emoji faces, and faces
    // for another script only.
    static bool IsSymbolFace(TFaceFile& Face);
    // The installed families, sorted as a person reads them; made once for
    // the process.
    std::vector<std::string> Families();
    // Whether Families() lists Name, in any case.
    bool IsListed(const std::string& Name);
    // Whether a font of colour glyphs (emoji) is installed; asked once.
    bool HasColorFont();
    // Keeps Face, opened from the first face of File, as the face that
    // requests for File use (unless one is kept already); nothing when it
    // cannot be drawn with.
    TFaceFile* AdoptFace(const std::string& File, FtFacePtr Face);
    // Face with its variable axes set: each axis that Axes names (design
    // values, held within the axis's range) over the face's own coordinates
    // (a named instance's or the defaults), and for a face to be emboldened
    // that has a weight axis, the weight at bold at least instead of the
    // synthesis. A face of its own, opened once for each set of coordinates
    // and kept with the others; Face itself where nothing changes.
    TStyledFace VariedFace(const TStyledFace& Face, const std::vector<hb_variation_t>& Axes);

private:
    TFontLookup();
    // fontconfig's configuration, loaded by the first call of the process;
    // raises Exception when it cannot be loaded.
    FcConfig* Config();
    // The request for Name (no family for a font file) after fontconfig's
    // substitutions.
    FcPatternPtr RequestPattern(const std::string& Name, bool Bold, bool Italic);
    TFaceFile* OpenFace(const std::string& File, int Index);
    // Face, of File's face Index, prepared and kept; nothing (remembered)
    // when it cannot be drawn with.
    TFaceFile* KeepFace(const std::string& File, int Index, FtFacePtr Face);
    // The same, not kept: nothing when the face cannot be drawn with.
    static std::unique_ptr<TFaceFile> PrepareFace(const std::string& File, int Index, FtFacePtr Face);
    std::optional<TStyledFace> StyledFrom(const FcPattern* Font, bool Bold, bool Italic);
    // The best-ranked face for Font.Pattern that can be shaped, its family
    // put in Font.Family; Named says whether the request names that family
    // rather than only guessing it.
    std::optional<TStyledFace> BestMatch(TResolved& Font, bool& Named);

    FtLibraryPtr FLibrary;        // first, so that it is released last
    FcConfig* FConfig = nullptr;  // fontconfig's current configuration, not owned; see Config()
    std::map<std::pair<std::string, int>, std::unique_ptr<TFaceFile>> FFaces;
    // Faces at other coordinates of their axes, by face and coordinates (16.16).
    std::map<std::pair<const TFaceFile*, std::vector<FT_Fixed>>, std::unique_ptr<TFaceFile>> FVaried;
    std::unordered_map<std::string, std::unique_ptr<TResolved>> FResolved;
    std::string FKey;  // scratch for cache keys
};

}  // namespace kalvero::text
