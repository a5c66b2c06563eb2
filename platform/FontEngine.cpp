// The text engine behind Font.h: fontconfig finds the faces, HarfBuzz shapes
// the UTF-16 text run by run, FreeType turns glyph outlines into coverage, and
// the coverage is blended into an 8- or 24-bit TBitmap.
//
// Spaces. "Font units" are a face's design units, y up. Shaped positions are
// kept in ems (font units / units per em), so one shaping serves every size.
// "Device space" is target pixels: glyph outlines are transformed y up (as
// FreeType wants them) and placed on the screen, y down, about the reference
// point (X, Y), the top-left of the text cell. The baseline lies `Ascent`
// pixels below (X, Y) before the escapement turns everything about that point.
//
// Glyphs are drawn unhinted at quarter-pixel phases in x and y, so the drawing
// matches the unhinted, linearly scaled measure at every size.
//
// Caches (process-wide; the engine is used from one thread): FreeType faces
// with their HarfBuzz fonts per (file, index), never released; resolved
// requests per (name, bold, italic); shaped strings; rendered glyph coverage per
// (face, glyph, transform, phase, emboldening). The shape and glyph caches are
// emptied when they grow past a fixed budget. A glyph too large for its cache
// is drawn directly; a shape too large for its cache is kept on its own until
// another string is shaped.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Font.h"
#include "platform/Graphics.h"

namespace kalvero {

namespace {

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

// ---------------------------------------------------------------------------
// Constants

constexpr double DefaultEm = 16.0;        // lfHeight 0
constexpr double MaxEm = 100000.0;        // larger requests are clamped, in x and y
constexpr double ObliqueShear = 0.2126;   // tan(12 degrees), FreeType's FT_GlyphSlot_Oblique
constexpr double EmboldenPerEm = 1.0 / 24.0;  // FreeType's FT_GlyphSlot_Embolden strength
constexpr int Phases = 4;                 // sub-pixel positions per pixel, each axis
constexpr size_t GlyphCacheBudget = size_t(64) << 20;  // bytes of coverage
constexpr size_t ShapeCacheEntries = 2048;
// Bytes of keys and glyphs in the shape cache; a string whose shape alone is
// larger is not cached (a document's caption can be megabytes long).
constexpr size_t ShapeCacheBudget = size_t(16) << 20;
// HarfBuzz keeps a buffer's largest allocation: one that held a text longer
// than this is replaced by a fresh one after use.
constexpr size_t LongTextUnits = size_t(1) << 16;
constexpr size_t ResolvedCacheEntries = 256;
// A glyph larger than this is rendered straight into the target, uncached.
constexpr int64_t MaxCachedGlyphPixels = int64_t(4) << 20;
constexpr int32_t MaxCachedGlyphSide = 16384;
// FreeType's spans carry 16-bit x coordinates: direct rendering goes in tiles.
constexpr int32_t SpanTileWidth = 16384;

// ---------------------------------------------------------------------------
// Faces

// One face of one font file, opened once and kept for the life of the process.
struct TFaceFile {
    std::string File;
    int Index = 0;
    FtFacePtr Face;
    HbFontPtr Font;  // OpenType functions at a scale of UnitsPerEm
    double UnitsPerEm = 1000;
    double WinAscent = 0;   // font units, both positive
    double WinDescent = 0;
    double AvgCharWidth = 0;  // 0: unknown
    double UnderlineCentre = 0;  // y up, centre of the stroke
    double UnderlineThickness = 0;
    double StrikeoutCentre = 0;
    double StrikeoutThickness = 0;
    FT_BBox Box{};  // all glyphs, font units
};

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
    FcPatternPtr Pattern;  // the substituted request, for fallback lookups
    FcFontSetPtr Sorted;   // fontconfig's ranking of all fonts, made on demand
    bool SortedMade = false;
    std::unordered_map<char32_t, std::optional<TStyledFace>> Fallbacks;
};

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

// Pixel sizes for one request on its primary face.
struct TSizing {
    double EmX = DefaultEm;  // horizontal pixels per em
    double EmY = DefaultEm;  // vertical pixels per em
    int32_t Ascent = 0;
    int32_t Descent = 0;
};

// ---------------------------------------------------------------------------
// Rendered glyphs

struct TGlyphKey {
    const TFaceFile* File = nullptr;
    uint32_t Glyph = 0;
    FT_Fixed Matrix[4] = {};  // font units -> 26.6 device pixels, y up
    uint8_t Phase = 0;        // x phase * Phases + y phase
    bool Embolden = false;
    friend bool operator==(const TGlyphKey& A, const TGlyphKey& B) {
        return A.File == B.File && A.Glyph == B.Glyph && A.Phase == B.Phase && A.Embolden == B.Embolden &&
               std::equal(std::begin(A.Matrix), std::end(A.Matrix), std::begin(B.Matrix));
    }
};

struct TGlyphKeyHash {
    size_t operator()(const TGlyphKey& K) const {
        uint64_t H = reinterpret_cast<uintptr_t>(K.File);
        auto Mix = [&H](uint64_t V) { H = (H ^ V) * 0x100000001B3ull + (H >> 29); };
        Mix(K.Glyph);
        for (FT_Fixed M : K.Matrix) Mix(uint64_t(M));
        Mix(uint64_t(K.Phase) << 1 | uint64_t(K.Embolden));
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

// ---------------------------------------------------------------------------
// Painting

// What a coverage value is blended toward on one target.
struct TPaint {
    TBitmap* Target = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Indexed = false;  // 8 bits per pixel
    uint8_t Index = 0;     // 8-bit target: the palette index nearest the colour
    uint8_t Blue = 0, Green = 0, Red = 0;
};

// (D * (255 - C) + T * C) / 255, rounded; exact at C = 0 and C = 255. The sum
// stays below 65536, so 16-bit lanes suffice when the loops are vectorised.
inline uint8_t Mix(uint16_t D, uint16_t T, uint16_t C) {
    const uint16_t V = uint16_t(D * (255 - C) + T * C + 128);
    return uint8_t((V + (V >> 8)) >> 8);
}

// Blends Count pixels of row Y from column X with per-pixel coverage (Step 1)
// or one coverage for all (Step 0). The range must lie inside the target.
void BlendRun(const TPaint& Paint, int32_t X, int32_t Y, int32_t Count, const uint8_t* Coverage, int Step) {
    uint8_t* Row = Paint.Target->ScanLine(Y);
    if (!Row) return;
    if (Paint.Indexed) {
        uint8_t* __restrict D = Row + X;
        const uint16_t T = Paint.Index;
        if (Step)
            for (int32_t i = 0; i < Count; ++i) D[i] = Mix(D[i], T, Coverage[i]);
        else
            for (int32_t i = 0; i < Count; ++i) D[i] = Mix(D[i], T, *Coverage);
    } else {
        uint8_t* D = Row + size_t(X) * 3;
        for (int32_t i = 0; i < Count; ++i, D += 3) {
            const uint16_t C = Coverage[i * Step];
            if (!C) continue;
            D[0] = Mix(D[0], Paint.Blue, C);
            D[1] = Mix(D[1], Paint.Green, C);
            D[2] = Mix(D[2], Paint.Red, C);
        }
    }
}

// Blends a glyph bitmap whose top-left pixel lands at (X, Y), clipped.
void BlendGlyph(const TPaint& Paint, int64_t X, int64_t Y, const TGlyphBitmap& Glyph) {
    const int64_t X0 = std::max<int64_t>(X, 0), X1 = std::min<int64_t>(X + Glyph.Width, Paint.Width);
    const int64_t Y0 = std::max<int64_t>(Y, 0), Y1 = std::min<int64_t>(Y + Glyph.Rows, Paint.Height);
    if (X0 >= X1 || Y0 >= Y1) return;
    for (int64_t y = Y0; y < Y1; ++y) {
        const uint8_t* Src = Glyph.Coverage.data() + size_t(y - Y) * size_t(Glyph.Width) + size_t(X0 - X);
        BlendRun(Paint, int32_t(X0), int32_t(y), int32_t(X1 - X0), Src, 1);
    }
}

struct TSpanTarget {
    const TPaint* Paint;
    int32_t TileX;
};

void BlendSpans(int Y, int Count, const FT_Span* Spans, void* User) {
    const auto* T = static_cast<const TSpanTarget*>(User);
    const TPaint& Paint = *T->Paint;
    const int32_t Row = Paint.Height - 1 - Y;  // raster rows count upward
    if (Row < 0 || Row >= Paint.Height) return;
    for (int i = 0; i < Count; ++i) {
        const int64_t X0 = std::max<int64_t>(int64_t(T->TileX) + Spans[i].x, 0);
        const int64_t X1 = std::min<int64_t>(int64_t(T->TileX) + Spans[i].x + Spans[i].len, Paint.Width);
        if (X0 < X1) BlendRun(Paint, int32_t(X0), Row, int32_t(X1 - X0), &Spans[i].coverage, 0);
    }
}

// Renders an outline given in raster space (26.6, y up from the bottom edge of
// the target) straight into the target, clipped to it.
void RenderDirect(FT_Library Library, FT_Outline& Outline, const TPaint& Paint) {
    for (int32_t TileX = 0; TileX < Paint.Width; TileX += SpanTileWidth) {
        TSpanTarget Target{&Paint, TileX};
        FT_Raster_Params Params{};
        Params.source = &Outline;
        Params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        Params.gray_spans = BlendSpans;
        Params.user = &Target;
        Params.clip_box = {0, 0, std::min(SpanTileWidth, Paint.Width - TileX), Paint.Height};
        FT_Outline_Translate(&Outline, -FT_Pos(TileX) * 64, 0);
        FT_Outline_Render(Library, &Outline, &Params);
        FT_Outline_Translate(&Outline, FT_Pos(TileX) * 64, 0);
    }
}

// Fills the quadrilateral with the given screen corners (in order), antialiased.
void FillQuad(FT_Library Library, const TPaint& Paint, const double (&Corners)[4][2]) {
    FT_Vector Points[4];
    char Tags[4];
    short Contour = 3;
    for (int i = 0; i < 4; ++i) {
        Points[i].x = FT_Pos(std::lround(Corners[i][0] * 64));
        Points[i].y = FT_Pos(std::lround((Paint.Height - Corners[i][1]) * 64));
        Tags[i] = FT_CURVE_TAG_ON;
    }
    FT_Outline Outline{};
    Outline.n_contours = 1;
    Outline.n_points = 4;
    Outline.points = Points;
    Outline.tags = Tags;
    Outline.contours = &Contour;
    RenderDirect(Library, Outline, Paint);
}

// ---------------------------------------------------------------------------
// Small helpers

int64_t FloorDiv(int64_t A, int64_t B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

bool IsMark(char32_t Code) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), Code)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

// Characters that draw nothing by themselves: they stay with the run around them
// instead of sending the engine looking for a face that has them.
bool IsInvisible(char32_t Code) {
    return Code < 0x20 || (Code >= 0x7F && Code < 0xA0) || (Code >= 0x200B && Code <= 0x200F) ||
           (Code >= 0x2028 && Code <= 0x202E) || (Code >= 0x2060 && Code <= 0x206F) || Code == 0xFEFF ||
           (Code >= 0xFE00 && Code <= 0xFE0F) || (Code >= 0xE0000 && Code <= 0xE0FFF);
}

// Decodes the code point at Text[I]; an unpaired surrogate reads as U+FFFD.
char32_t CodePointAt(const std::u16string& Text, size_t I, size_t& Units) {
    const char16_t U = Text[I];
    Units = 1;
    if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
        Units = 2;
        return 0x10000 + ((char32_t(U) - 0xD800) << 10) + (char32_t(Text[I + 1]) - 0xDC00);
    }
    if (U >= 0xD800 && U <= 0xDFFF) return 0xFFFD;
    return U;
}

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out.push_back(char(C));
    } else if (C < 0x800) {
        Out.push_back(char(0xC0 | (C >> 6)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        Out.push_back(char(0xE0 | (C >> 12)));
        Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    } else {
        Out.push_back(char(0xF0 | (C >> 18)));
        Out.push_back(char(0x80 | ((C >> 12) & 0x3F)));
        Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(char(0x80 | (C & 0x3F)));
    }
}

bool IsBoldWeight(int32_t Weight) { return Weight >= 600; }

std::string PatternString(const FcPattern* Pattern, const char* Object) {
    FcChar8* Value = nullptr;
    if (FcPatternGetString(Pattern, Object, 0, &Value) != FcResultMatch || !Value) return {};
    return reinterpret_cast<const char*>(Value);
}

int PatternInteger(const FcPattern* Pattern, const char* Object, int Default) {
    int Value = Default;
    if (FcPatternGetInteger(Pattern, Object, 0, &Value) != FcResultMatch) return Default;
    return Value;
}

// FreeType opens Type 1 files too, but shaping needs the OpenType tables.
bool IsSfntFormat(const FcPattern* Pattern) {
    const std::string Format = PatternString(Pattern, FC_FONTFORMAT);
    return Format.empty() || Format == "TrueType" || Format == "CFF";
}

// ---------------------------------------------------------------------------
// The engine

class TEngine {
public:
    static TEngine& Instance() {
        static TEngine Engine;
        return Engine;
    }

    FT_Library Library() const { return FLibrary.get(); }

    TResolved& Resolve(const std::string& Name, bool Bold, bool Italic);
    const TShaped& Shape(TResolved& Font, const std::string& Name, const std::u16string& Text);
    const TGlyphBitmap* Glyph(const TGlyphKey& Key, FT_Outline** Direct);
    std::vector<std::string> Families();

private:
    TEngine();
    TFaceFile* OpenFace(const std::string& File, int Index);
    std::optional<TStyledFace> StyledFrom(const FcPattern* Font, bool Bold, bool Italic);
    std::optional<TStyledFace> Fallback(TResolved& Font, char32_t Code);
    static bool HasGlyph(const TStyledFace& Face, char32_t Code);

    FtLibraryPtr FLibrary;  // first, so that it is released last
    FcConfig* FConfig = nullptr;  // fontconfig's current configuration, not owned
    std::map<std::pair<std::string, int>, std::unique_ptr<TFaceFile>> FFaces;
    std::unordered_map<std::string, std::unique_ptr<TResolved>> FResolved;
    std::unordered_map<std::string, TShaped> FShaped;
    size_t FShapedBytes = 0;
    // The last shape too large to cache, kept while the same string is asked for.
    std::string FUncachedKey;
    TShaped FUncached;
    std::unordered_map<TGlyphKey, TGlyphBitmap, TGlyphKeyHash> FGlyphs;
    size_t FGlyphBytes = 0;
    HbBufferPtr FBuffer;
    std::string FKey;  // scratch for cache keys
};

TEngine::TEngine() {
    FT_Library Library = nullptr;
    if (FT_Init_FreeType(&Library) != 0) throw Exception("The font engine (FreeType) cannot be initialised");
    FLibrary.reset(Library);
    if (!FcInit()) throw Exception("The font configuration (fontconfig) cannot be loaded");
    FConfig = FcConfigGetCurrent();
    FBuffer.reset(hb_buffer_create());
    if (!hb_buffer_allocation_successful(FBuffer.get())) throw Exception("Out of memory for text shaping");
}

TFaceFile* TEngine::OpenFace(const std::string& File, int Index) {
    const auto Key = std::make_pair(File, Index);
    if (auto It = FFaces.find(Key); It != FFaces.end()) return It->second.get();

    FT_Face Raw = nullptr;
    if (FT_New_Face(FLibrary.get(), File.c_str(), Index, &Raw) != 0) {
        FFaces.emplace(Key, nullptr);  // remember the failure
        return nullptr;
    }
    FtFacePtr Face(Raw);
    if (!FT_IS_SFNT(Raw) || !FT_IS_SCALABLE(Raw) || Raw->units_per_EM == 0) {
        FFaces.emplace(Key, nullptr);
        return nullptr;
    }

    auto F = std::make_unique<TFaceFile>();
    F->File = File;
    F->Index = Index;
    hb_face_t* HbFace = hb_ft_face_create_referenced(Raw);
    F->Font.reset(hb_font_create(HbFace));
    hb_face_destroy(HbFace);  // the font holds its own reference
    hb_ot_font_set_funcs(F->Font.get());
    const double Upem = Raw->units_per_EM;
    hb_font_set_scale(F->Font.get(), int(Upem), int(Upem));
    F->UnitsPerEm = Upem;
    F->Box = Raw->bbox;

    const auto* Os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Raw, FT_SFNT_OS2));
    const bool HasOs2 = Os2 && Os2->version != 0xFFFF;
    if (HasOs2 && Os2->usWinAscent + Os2->usWinDescent > 0) {
        F->WinAscent = Os2->usWinAscent;
        F->WinDescent = Os2->usWinDescent;
    } else {
        F->WinAscent = std::max<double>(Raw->ascender, 0);
        F->WinDescent = std::max<double>(-double(Raw->descender), 0);
        if (F->WinAscent + F->WinDescent <= 0) {
            F->WinAscent = Upem * 0.8;
            F->WinDescent = Upem * 0.2;
        }
    }
    F->AvgCharWidth = HasOs2 ? std::max<double>(Os2->xAvgCharWidth, 0) : 0;

    // FreeType already gives the centre of the underline stroke.
    if (Raw->underline_thickness > 0) {
        F->UnderlineThickness = Raw->underline_thickness;
        F->UnderlineCentre = Raw->underline_position;
    } else {
        F->UnderlineThickness = Upem / 20;
        F->UnderlineCentre = -Upem / 10;
    }
    if (HasOs2 && Os2->yStrikeoutSize > 0) {
        F->StrikeoutThickness = Os2->yStrikeoutSize;
        F->StrikeoutCentre = Os2->yStrikeoutPosition - Os2->yStrikeoutSize / 2.0;
    } else {
        F->StrikeoutThickness = F->UnderlineThickness;
        F->StrikeoutCentre = Upem / 4;
    }

    F->Face = std::move(Face);
    TFaceFile* Result = F.get();
    FFaces.emplace(Key, std::move(F));
    return Result;
}

// The face of a fontconfig font, with the styles it lacks marked for synthesis.
std::optional<TStyledFace> TEngine::StyledFrom(const FcPattern* Font, bool Bold, bool Italic) {
    FcBool Outline = FcTrue;
    if (FcPatternGetBool(Font, FC_OUTLINE, 0, &Outline) == FcResultMatch && !Outline) return std::nullopt;
    if (!IsSfntFormat(Font)) return std::nullopt;
    const std::string File = PatternString(Font, FC_FILE);
    if (File.empty()) return std::nullopt;
    TFaceFile* Face = OpenFace(File, PatternInteger(Font, FC_INDEX, 0));
    if (!Face) return std::nullopt;
    // A prepared match already says what fontconfig would synthesise (and
    // reports the weight and slant asked for); a raw font only has its own.
    FcBool Embolden = FcFalse;
    FcPatternGetBool(Font, FC_EMBOLDEN, 0, &Embolden);
    FcMatrix* Matrix = nullptr;
    const bool Sheared = FcPatternGetMatrix(Font, FC_MATRIX, 0, &Matrix) == FcResultMatch && Matrix && Matrix->xy != 0;
    TStyledFace Styled;
    Styled.File = Face;
    Styled.Embolden = Bold && (Embolden || PatternInteger(Font, FC_WEIGHT, FC_WEIGHT_REGULAR) < FC_WEIGHT_DEMIBOLD);
    Styled.Oblique = Italic && (Sheared || PatternInteger(Font, FC_SLANT, FC_SLANT_ROMAN) == FC_SLANT_ROMAN);
    return Styled;
}

TResolved& TEngine::Resolve(const std::string& Name, bool Bold, bool Italic) {
    FKey.assign(Name);
    FKey.push_back('\0');
    FKey.push_back(char('0' + (Bold ? 1 : 0) + (Italic ? 2 : 0)));
    if (auto It = FResolved.find(FKey); It != FResolved.end()) return *It->second;
    if (FResolved.size() >= ResolvedCacheEntries) FResolved.clear();

    auto R = std::make_unique<TResolved>();
    R->Bold = Bold;
    R->Italic = Italic;
    R->Pattern.reset(FcPatternCreate());
    FcPattern* P = R->Pattern.get();
    if (!Name.empty()) FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8*>(Name.c_str()));
    FcPatternAddInteger(P, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(P, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(P, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(FConfig, P, FcMatchPattern);
    FcDefaultSubstitute(P);

    FcResult Result = FcResultNoMatch;
    FcPatternPtr Match(FcFontMatch(FConfig, P, &Result));
    std::optional<TStyledFace> Primary;
    if (Match) Primary = StyledFrom(Match.get(), Bold, Italic);
    if (!Primary) {
        // The best match cannot be shaped (a Type 1 file, say): take the best one that can.
        R->Sorted.reset(FcFontSort(FConfig, P, FcFalse, nullptr, &Result));
        R->SortedMade = true;
        for (int i = 0; R->Sorted && i < R->Sorted->nfont && !Primary; ++i)
            Primary = StyledFrom(R->Sorted->fonts[i], Bold, Italic);
    }
    if (!Primary) throw Exception("No usable font is installed");
    R->Primary = *Primary;
    TResolved& Ref = *R;
    FResolved.emplace(FKey, std::move(R));
    return Ref;
}

bool TEngine::HasGlyph(const TStyledFace& Face, char32_t Code) {
    hb_codepoint_t Glyph = 0;
    return hb_font_get_nominal_glyph(Face.File->Font.get(), Code, &Glyph) && Glyph != 0;
}

// The best-ranked face that has Code, in the requested styles.
std::optional<TStyledFace> TEngine::Fallback(TResolved& Font, char32_t Code) {
    if (auto It = Font.Fallbacks.find(Code); It != Font.Fallbacks.end()) return It->second;
    if (!Font.SortedMade) {
        FcResult Result = FcResultNoMatch;
        Font.Sorted.reset(FcFontSort(FConfig, Font.Pattern.get(), FcFalse, nullptr, &Result));
        Font.SortedMade = true;
    }
    std::optional<TStyledFace> Found;
    for (int i = 0; Font.Sorted && i < Font.Sorted->nfont && !Found; ++i) {
        const FcPattern* Candidate = Font.Sorted->fonts[i];
        FcCharSet* Chars = nullptr;
        if (FcPatternGetCharSet(Candidate, FC_CHARSET, 0, &Chars) != FcResultMatch || !Chars ||
            !FcCharSetHasChar(Chars, Code))
            continue;
        auto Styled = StyledFrom(Candidate, Font.Bold, Font.Italic);
        if (Styled && HasGlyph(*Styled, Code)) Found = Styled;
    }
    Font.Fallbacks.emplace(Code, Found);
    return Found;
}

const TShaped& TEngine::Shape(TResolved& Font, const std::string& Name, const std::u16string& Text) {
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
        if (Current && (IsInvisible(Code) || (IsMark(Code) && HasGlyph(*Current, Code)))) {
            Face = *Current;
        } else if (!HasGlyph(Font.Primary, Code) && !IsInvisible(Code)) {
            if (auto Other = Fallback(Font, Code)) Face = *Other;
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

// The cached coverage for Key, rendered on a miss. A glyph too large to cache
// yields nullptr and its transformed outline (font slot, 26.6, y up, relative to
// the integer origin) through Direct; one that cannot be loaded yields nullptr
// and no outline.
const TGlyphBitmap* TEngine::Glyph(const TGlyphKey& Key, FT_Outline** Direct) {
    *Direct = nullptr;
    if (auto It = FGlyphs.find(Key); It != FGlyphs.end()) return &It->second;
    if (FGlyphBytes > GlyphCacheBudget) {
        FGlyphs.clear();
        FGlyphBytes = 0;
    }

    FT_Face Face = Key.File->Face.get();
    TGlyphBitmap Bitmap;
    if (FT_Load_Glyph(Face, Key.Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
        Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_Outline& Outline = Face->glyph->outline;
        if (Key.Embolden) {
            // Grown by Strength in width, half on each side; the advance grows
            // by the same, so the left side bearing stays.
            const FT_Pos Strength = FT_Pos(std::lround(Key.File->UnitsPerEm * EmboldenPerEm));
            FT_Outline_EmboldenXY(&Outline, Strength, Strength);
            FT_Outline_Translate(&Outline, Strength / 2, 0);
        }
        FT_Matrix Matrix{Key.Matrix[0], Key.Matrix[1], Key.Matrix[2], Key.Matrix[3]};
        FT_Outline_Transform(&Outline, &Matrix);
        const int PhaseX = Key.Phase / Phases, PhaseY = Key.Phase % Phases;
        FT_Outline_Translate(&Outline, PhaseX * 64 / Phases, -PhaseY * 64 / Phases);

        FT_BBox Box;
        FT_Outline_Get_CBox(&Outline, &Box);
        const int64_t Left = FloorDiv(Box.xMin, 64), Bottom = FloorDiv(Box.yMin, 64);
        const int64_t Right = FloorDiv(Box.xMax + 63, 64), Top = FloorDiv(Box.yMax + 63, 64);
        const int64_t Width = Right - Left, Rows = Top - Bottom;
        if (Outline.n_points > 0 && Width > 0 && Rows > 0) {
            if (Width > MaxCachedGlyphSide || Rows > MaxCachedGlyphSide || Width * Rows > MaxCachedGlyphPixels) {
                *Direct = &Outline;
                return nullptr;
            }
            Bitmap.Left = int32_t(Left);
            Bitmap.Top = int32_t(Top);
            Bitmap.Width = int32_t(Width);
            Bitmap.Rows = int32_t(Rows);
            Bitmap.Coverage.assign(size_t(Width * Rows), 0);
            FT_Outline_Translate(&Outline, -Left * 64, -Bottom * 64);
            FT_Bitmap Target{};
            Target.rows = unsigned(Rows);
            Target.width = unsigned(Width);
            Target.pitch = int(Width);
            Target.buffer = Bitmap.Coverage.data();
            Target.num_grays = 256;
            Target.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(FLibrary.get(), &Outline, &Target);
        }
    }
    FGlyphBytes += Bitmap.Coverage.size() + sizeof(TGlyphBitmap) + sizeof(TGlyphKey);
    return &FGlyphs.emplace(Key, std::move(Bitmap)).first->second;
}

std::vector<std::string> TEngine::Families() {
    FcPatternPtr Pattern(FcPatternCreate());
    FcPatternAddBool(Pattern.get(), FC_SCALABLE, FcTrue);
    FcObjectSetPtr Objects(FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_OUTLINE, nullptr));
    FcFontSetPtr Fonts(FcFontList(FConfig, Pattern.get(), Objects.get()));
    std::vector<std::string> Names;
    for (int i = 0; Fonts && i < Fonts->nfont; ++i) {
        const FcPattern* Font = Fonts->fonts[i];
        FcBool Outline = FcTrue;
        if (FcPatternGetBool(Font, FC_OUTLINE, 0, &Outline) == FcResultMatch && !Outline) continue;
        if (!IsSfntFormat(Font)) continue;
        FcChar8* Family = nullptr;
        for (int n = 0; FcPatternGetString(Font, FC_FAMILY, n, &Family) == FcResultMatch; ++n)
            Names.emplace_back(reinterpret_cast<const char*>(Family));
    }
    // The classic faces that documents name are listed under their own name
    // when fontconfig maps them onto a face with the same metrics, so "Arial"
    // can be picked, and documents keep saying "Arial", on a system without it.
    static const struct {
        const char* Alias;
        const char* Compatible[2];
    } MetricAliases[] = {
        {"Arial", {"Liberation Sans", "Arimo"}},
        {"Times New Roman", {"Liberation Serif", "Tinos"}},
        {"Courier New", {"Liberation Mono", "Cousine"}},
    };
    for (const auto& A : MetricAliases) {
        if (std::find(Names.begin(), Names.end(), A.Alias) != Names.end()) continue;
        FcPatternPtr Query(FcPatternCreate());
        FcPatternAddString(Query.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(A.Alias));
        FcConfigSubstitute(FConfig, Query.get(), FcMatchPattern);
        FcDefaultSubstitute(Query.get());
        FcResult Result = FcResultNoMatch;
        FcPatternPtr Match(FcFontMatch(FConfig, Query.get(), &Result));
        FcChar8* Family = nullptr;
        if (!Match || FcPatternGetString(Match.get(), FC_FAMILY, 0, &Family) != FcResultMatch) continue;
        const std::string Matched = reinterpret_cast<const char*>(Family);
        if (Matched == A.Compatible[0] || Matched == A.Compatible[1]) Names.emplace_back(A.Alias);
    }
    // Case-insensitive order, as a person reads a list; exact order breaks ties.
    auto Folded = [](const std::string& Name) {
        std::string Key = Name;
        for (char& C : Key)
            if (C >= 'A' && C <= 'Z') C = char(C + ('a' - 'A'));
        return Key;
    };
    std::sort(Names.begin(), Names.end(), [&](const std::string& A, const std::string& B) {
        const std::string FA = Folded(A), FB = Folded(B);
        return FA != FB ? FA < FB : A < B;
    });
    Names.erase(std::unique(Names.begin(), Names.end()), Names.end());
    return Names;
}

// ---------------------------------------------------------------------------
// Sizes

TSizing SizeFor(const TFaceFile& Face, const TLogFont& Font) {
    TSizing S;
    const double Cell = Face.WinAscent + Face.WinDescent;
    const int64_t Height = Font.lfHeight;
    if (Height < 0)
        S.EmY = double(-Height);
    else if (Height > 0)
        S.EmY = double(Height) * Face.UnitsPerEm / Cell;
    S.EmY = std::min(S.EmY, MaxEm);
    S.EmX = S.EmY;
    if (Font.lfWidth != 0) {
        const double Average = Face.AvgCharWidth > 0 ? Face.AvgCharWidth / Face.UnitsPerEm : 0.5;
        S.EmX = std::min(std::abs(double(Font.lfWidth)) / Average, MaxEm);
    }
    const double PerUnit = S.EmY / Face.UnitsPerEm;
    S.Ascent = int32_t(std::lround(Face.WinAscent * PerUnit));
    if (Height > 0 && S.EmY < MaxEm)
        S.Descent = int32_t(std::max<int64_t>(Height - S.Ascent, 0));  // the cell is exactly as asked
    else
        S.Descent = int32_t(std::lround(Face.WinDescent * PerUnit));
    return S;
}

// Turning by the escapement: exact for the right angles.
void Turn(int32_t Escapement, double& Cos, double& Sin) {
    const int32_t E = ((Escapement % 3600) + 3600) % 3600;
    switch (E) {
        case 0: Cos = 1, Sin = 0; return;
        case 900: Cos = 0, Sin = 1; return;
        case 1800: Cos = -1, Sin = 0; return;
        case 2700: Cos = 0, Sin = -1; return;
        default: {
            const double A = E * std::numbers::pi / 1800.0;
            Cos = std::cos(A), Sin = std::sin(A);
        }
    }
}

struct TDrawContext {
    TEngine& Engine;
    const TPaint& Paint;
    double Cos, Sin;    // escapement, counter-clockwise on screen
    double BaseX, BaseY;  // start of the baseline, screen

    // Screen position of the point (U, V) of the baseline frame (pixels, V up).
    void ToScreen(double U, double V, double& SX, double& SY) const {
        SX = BaseX + U * Cos - V * Sin;
        SY = BaseY - (U * Sin + V * Cos);
    }
};

// Draws the line (underline or strike-out) from U = 0 to U = Length with its
// centre at height Centre above the baseline, turned with the text.
void DrawLine(const TDrawContext& C, double Length, double Centre, double Thickness, bool Unturned) {
    if (Length <= 0) return;
    Thickness = std::max(1.0, std::round(Thickness));
    double VTop = Centre + Thickness / 2;
    if (Unturned) VTop = C.BaseY - std::round(C.BaseY - VTop);  // whole rows
    const double VBottom = VTop - Thickness;
    const double VMid = (VTop + VBottom) / 2;

    // Clip the centre line to the target, widened by the thickness, so that no
    // coordinate handed to the rasteriser is far outside it (Liang-Barsky).
    double X0, Y0;
    C.ToScreen(0, VMid, X0, Y0);
    const double DX = C.Cos, DY = -C.Sin;
    const double Margin = Thickness + 2;
    double T0 = 0, T1 = Length;
    auto Clip = [&](double P, double Q) {
        if (P == 0) return Q >= 0;
        const double R = Q / P;
        if (P < 0) {
            if (R > T1) return false;
            T0 = std::max(T0, R);
        } else {
            if (R < T0) return false;
            T1 = std::min(T1, R);
        }
        return true;
    };
    if (!Clip(-DX, X0 + Margin) || !Clip(DX, C.Paint.Width + Margin - X0) || !Clip(-DY, Y0 + Margin) ||
        !Clip(DY, C.Paint.Height + Margin - Y0) || T0 >= T1)
        return;
    double Q[4][2];
    C.ToScreen(T0, VBottom, Q[0][0], Q[0][1]);
    C.ToScreen(T1, VBottom, Q[1][0], Q[1][1]);
    C.ToScreen(T1, VTop, Q[2][0], Q[2][1]);
    C.ToScreen(T0, VTop, Q[3][0], Q[3][1]);
    FillQuad(C.Engine.Library(), C.Paint, Q);
}

// The pixel box, relative to a glyph origin, that any glyph of a face can
// cover under Matrix (font units -> pixels, y up).
struct TBounds {
    double Left, Right, Bottom, Top;
};

TBounds FaceBounds(const TStyledFace& Face, const double (&Matrix)[4]) {
    const double Grow = Face.Embolden ? Face.File->UnitsPerEm * EmboldenPerEm : 0;
    const FT_BBox& B = Face.File->Box;
    const double Xs[2] = {B.xMin - Grow, B.xMax + Grow}, Ys[2] = {B.yMin - Grow, B.yMax + Grow};
    TBounds R{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
              std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (double X : Xs)
        for (double Y : Ys) {
            const double U = X * Matrix[0] + Y * Matrix[1], V = X * Matrix[2] + Y * Matrix[3];
            R.Left = std::min(R.Left, U), R.Right = std::max(R.Right, U);
            R.Bottom = std::min(R.Bottom, V), R.Top = std::max(R.Top, V);
        }
    R.Left -= 2, R.Bottom -= 2, R.Right += 2, R.Top += 2;
    return R;
}

}  // namespace

// ---------------------------------------------------------------------------
// Font.h

TSize MeasureText(const TLogFont& Font, const std::u16string& Text) {
    TEngine& Engine = TEngine::Instance();
    TResolved& Resolved = Engine.Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    TSize Result{0, Size.Ascent + Size.Descent};
    if (Text.empty()) return Result;
    const TShaped& Shaped = Engine.Shape(Resolved, Font.lfFaceName, Text);
    // Rounded up, so that the advance of the whole text fits in the width.
    const double Width = std::ceil(Shaped.Advance * Size.EmX - 1e-6);
    Result.cx = int32_t(std::clamp(Width, 0.0, double(std::numeric_limits<int32_t>::max())));
    return Result;
}

void DrawText(TBitmap& Target, int32_t X, int32_t Y, const TLogFont& Font, const std::u16string& Text,
              TColor Color, TAlignment) {
    if (Text.empty() || Target.Width() <= 0 || Target.Height() <= 0) return;
    TEngine& Engine = TEngine::Instance();
    TResolved& Resolved = Engine.Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    const TSizing Size = SizeFor(*Resolved.Primary.File, Font);
    const TShaped& Shaped = Engine.Shape(Resolved, Font.lfFaceName, Text);

    TPaint Paint;
    Paint.Target = &Target;
    Paint.Width = Target.Width();
    Paint.Height = Target.Height();
    Paint.Indexed = Target.PixelFormat() == TPixelFormat::pf8bit;
    if (Paint.Indexed) {
        Paint.Index = Target.NearestIndex(Color);
    } else {
        const uint32_t Rgb = ColorToRGB(Color);
        Paint.Red = GetRValue(Rgb), Paint.Green = GetGValue(Rgb), Paint.Blue = GetBValue(Rgb);
    }

    double Cos, Sin;
    Turn(Font.lfEscapement, Cos, Sin);
    TDrawContext C{Engine, Paint, Cos, Sin, 0, 0};
    C.BaseX = X + Size.Ascent * Sin;  // (0, Ascent) below the reference point, turned
    C.BaseY = Y + Size.Ascent * Cos;

    // Per face: the glyph transform and the box its glyphs can cover.
    struct TFaceSetup {
        TStyledFace Face;
        double Matrix[4];
        FT_Fixed Fixed[4];
        TBounds Bounds;
    };
    std::vector<TFaceSetup> Setups;
    auto SetupFor = [&](const TStyledFace& Face) -> const TFaceSetup& {
        for (const TFaceSetup& S : Setups)
            if (S.Face == Face) return S;
        TFaceSetup S;
        S.Face = Face;
        const double Sx = Size.EmX / Face.File->UnitsPerEm, Sy = Size.EmY / Face.File->UnitsPerEm;
        const double K = Face.Oblique ? ObliqueShear : 0.0;
        // Turn * Shear * Scale, y up.
        S.Matrix[0] = Cos * Sx;
        S.Matrix[1] = (Cos * K - Sin) * Sy;
        S.Matrix[2] = Sin * Sx;
        S.Matrix[3] = (Sin * K + Cos) * Sy;
        for (int i = 0; i < 4; ++i) S.Fixed[i] = FT_Fixed(std::llround(S.Matrix[i] * 64 * 65536));
        S.Bounds = FaceBounds(Face, S.Matrix);
        Setups.push_back(S);
        return Setups.back();
    };

    for (const TPlacedGlyph& G : Shaped.Glyphs) {
        const TFaceSetup& S = SetupFor(G.Face);
        double OX, OY;
        C.ToScreen(G.X * Size.EmX, G.Y * Size.EmY, OX, OY);
        // Skip glyphs that cannot reach the target; this also keeps every
        // coordinate below in a safe range, whatever X and Y are.
        if (OX + S.Bounds.Right < 0 || OX + S.Bounds.Left > Paint.Width || OY - S.Bounds.Top > Paint.Height ||
            OY - S.Bounds.Bottom < 0)
            continue;
        const int64_t QX = std::llround(OX * Phases), QY = std::llround(OY * Phases);
        const int64_t IX = FloorDiv(QX, Phases), IY = FloorDiv(QY, Phases);
        TGlyphKey Key;
        Key.File = G.Face.File;
        Key.Glyph = G.Glyph;
        std::copy(std::begin(S.Fixed), std::end(S.Fixed), Key.Matrix);
        Key.Phase = uint8_t((QX - IX * Phases) * Phases + (QY - IY * Phases));
        Key.Embolden = G.Face.Embolden;
        FT_Outline* Direct = nullptr;
        if (const TGlyphBitmap* Bitmap = Engine.Glyph(Key, &Direct)) {
            if (Bitmap->Width > 0) BlendGlyph(Paint, IX + Bitmap->Left, IY - Bitmap->Top, *Bitmap);
        } else if (Direct) {
            FT_Outline_Translate(Direct, FT_Pos(IX * 64), FT_Pos((Paint.Height - IY) * 64));
            RenderDirect(Engine.Library(), *Direct, Paint);
        }
    }

    const TFaceFile& Face = *Resolved.Primary.File;
    const double PerUnit = Size.EmY / Face.UnitsPerEm;
    const double Length = Shaped.Advance * Size.EmX;
    const bool Unturned = Cos == 1;
    if (Font.lfUnderline)
        DrawLine(C, Length, Face.UnderlineCentre * PerUnit, Face.UnderlineThickness * PerUnit, Unturned);
    if (Font.lfStrikeOut)
        DrawLine(C, Length, Face.StrikeoutCentre * PerUnit, Face.StrikeoutThickness * PerUnit, Unturned);
}

std::vector<std::u16string> SplitLines(const std::u16string& Text) { return {Text}; }  // FIXME: stub

std::vector<std::string> TextWarnings(const TLogFont&, const std::u16string&) { return {}; }  // FIXME: stub

bool IsFontFileName(const std::string& Name) {
    auto EndsWith = [&](const char* Suffix) {
        const size_t N = std::char_traits<char>::length(Suffix);
        if (Name.size() < N) return false;
        for (size_t i = 0; i < N; ++i) {
            char C = Name[Name.size() - N + i];
            if (C >= 'A' && C <= 'Z') C = char(C + ('a' - 'A'));
            if (C != Suffix[i]) return false;
        }
        return true;
    };
    return EndsWith(".ttf") || EndsWith(".otf") || EndsWith(".ttc");
}

void CheckFontFile(const std::string&) {}  // FIXME: stub

std::vector<std::string> ScreenFontFamilies() { return TEngine::Instance().Families(); }

std::string ResolvedFontFile(const std::string& Family, bool Bold, bool Italic) {
    const TFaceFile& Face = *TEngine::Instance().Resolve(Family, Bold, Italic).Primary.File;
    return Face.Index == 0 ? Face.File : Face.File + "#" + std::to_string(Face.Index);
}

std::u16string Utf8ToUtf16(const std::string& Text) {
    std::u16string Out;
    Out.reserve(Text.size());
    const auto* P = reinterpret_cast<const unsigned char*>(Text.data());
    const size_t N = Text.size();
    size_t i = 0;
    while (i < N) {
        const unsigned B = P[i];
        if (B < 0x80) {
            Out.push_back(char16_t(B));
            ++i;
            continue;
        }
        // Well-formed sequences as Unicode defines them (Table 3-7); each maximal
        // ill-formed subpart becomes one U+FFFD, Unicode's recommended practice.
        int Length;
        char32_t Code;
        unsigned Low = 0x80, High = 0xBF;
        if (B >= 0xC2 && B <= 0xDF) {
            Length = 2, Code = B & 0x1F;
        } else if (B >= 0xE0 && B <= 0xEF) {
            Length = 3, Code = B & 0x0F;
            if (B == 0xE0) Low = 0xA0;   // no overlong forms
            if (B == 0xED) High = 0x9F;  // no surrogates
        } else if (B >= 0xF0 && B <= 0xF4) {
            Length = 4, Code = B & 0x07;
            if (B == 0xF0) Low = 0x90;
            if (B == 0xF4) High = 0x8F;  // nothing above U+10FFFF
        } else {
            Out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool Complete = true;
        for (int k = 1; k < Length; ++k, ++j) {
            if (j >= N || P[j] < Low || P[j] > High) {
                Complete = false;
                break;
            }
            Low = 0x80, High = 0xBF;
            Code = (Code << 6) | (P[j] & 0x3F);
        }
        i = j;
        if (!Complete) {
            Out.push_back(u'\uFFFD');
        } else if (Code >= 0x10000) {
            Out.push_back(char16_t(0xD800 + ((Code - 0x10000) >> 10)));
            Out.push_back(char16_t(0xDC00 + ((Code - 0x10000) & 0x3FF)));
        } else {
            Out.push_back(char16_t(Code));
        }
    }
    return Out;
}

std::string Utf16ToUtf8(const std::u16string& Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        size_t Units = 1;
        AppendUtf8(Out, CodePointAt(Text, i, Units));
        i += Units;
    }
    return Out;
}

}  // namespace kalvero
