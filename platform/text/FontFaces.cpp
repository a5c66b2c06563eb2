#include "platform/text/FontFaces.h"

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb-ot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/Exceptions.h"
#include "platform/io/FileRead.h"
#include "platform/raster/Font.h"
#include "platform/text/Unicode.h"

namespace kalvero::text {

namespace {

constexpr size_t ResolvedCacheEntries = 256;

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

// Whether Request (after fontconfig's substitutions) names one of Font's
// families itself or binds it to the name as its stand-in (an alias bound
// "same" or "strong", such as Liberation Sans for Arial), rather than adding
// it only weakly, as a generic family's pick or the default's.
bool NamesFamilyOf(const FcPattern* Request, const FcPattern* Font) {
    // Family names compare as fontconfig compares them: blanks and case aside.
    auto Key = [](const FcChar8* Name) {
        std::string Out;
        for (const char* C = reinterpret_cast<const char*>(Name); *C; ++C)
            if (*C != ' ') Out.push_back(*C >= 'A' && *C <= 'Z' ? char(*C + ('a' - 'A')) : *C);
        return Out;
    };
    FcChar8* Family = nullptr;
    for (int n = 0; FcPatternGetString(Font, FC_FAMILY, n, &Family) == FcResultMatch; ++n) {
        const std::string Wanted = Key(Family);
        FcValue Value;
        FcValueBinding Binding = FcValueBindingWeak;
        for (int i = 0; FcPatternGetWithBinding(Request, FC_FAMILY, i, &Value, &Binding) == FcResultMatch; ++i) {
            if (Value.type != FcTypeString || Key(Value.u.s) != Wanted) continue;
            if (Binding != FcValueBindingWeak) return true;
            break;  // the first mention decides
        }
    }
    return false;
}

}  // namespace

bool IsBoldWeight(int32_t Weight) { return Weight >= 600; }

// One lookup per thread, with its own FreeType library and faces: FreeType
// objects are not to be shared between threads, and nothing here then needs
// a lock. A face is opened again by each thread that draws with it.
TFontLookup& TFontLookup::Instance() {
    thread_local TFontLookup Lookup;
    return Lookup;
}

TFontLookup::TFontLookup() {
    FT_Library Library = nullptr;
    if (FT_Init_FreeType(&Library) != 0) throw Exception("The font engine (FreeType) cannot be initialised");
    FLibrary.reset(Library);
    // HarfBuzz makes its default language on first use; made here, once,
    // every later thread finds it made.
    static const hb_language_t DefaultLanguage = hb_language_get_default();
    (void)DefaultLanguage;
}

FcConfig* TFontLookup::Config() {
    if (FConfig) return FConfig;
    // fontconfig's configuration is the process's, shared by the lookups of
    // every thread (its queries are thread-safe). Loading it reads every
    // configuration file and font cache, the larger part of a short run's
    // start-up, so it is loaded once and only for a request that needs it.
    static FcConfig* const Loaded = [] {
        if (!FcInit()) return static_cast<FcConfig*>(nullptr);
        FcConfig* Current = FcConfigGetCurrent();
        // The faces, requests and layouts cached here live as long as their
        // thread, so the font list must too: no rescan of the configuration.
        FcConfigSetRescanInterval(Current, 0);
        return Current;
    }();
    if (!Loaded) throw Exception("The font configuration (fontconfig) cannot be loaded");
    FConfig = Loaded;
    return FConfig;
}

FcPatternPtr TFontLookup::RequestPattern(const std::string& Name, bool Bold, bool Italic) {
    FcConfig* const Configuration = Config();
    FcPatternPtr Pattern(FcPatternCreate());
    FcPattern* P = Pattern.get();
    if (!Name.empty() && !IsFontFileName(Name))
        FcPatternAddString(P, FC_FAMILY, reinterpret_cast<const FcChar8*>(Name.c_str()));
    FcPatternAddInteger(P, FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(P, FC_SLANT, Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(P, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(Configuration, P, FcMatchPattern);
    FcDefaultSubstitute(P);
    return Pattern;
}

TFaceFile* TFontLookup::OpenFace(const std::string& File, int Index) {
    const auto Key = std::make_pair(File, Index);
    if (auto It = FFaces.find(Key); It != FFaces.end()) return It->second.get();

    FT_Face Raw = nullptr;
    errno = 0;
    if (const FT_Error Error = FT_New_Face(FLibrary.get(), File.c_str(), Index, &Raw); Error != 0) {
        // A process or a system out of file descriptors is no fault of the
        // font: say so, and try the file again next time.
        const int Reason = errno;
        if (Error == FT_Err_Cannot_Open_Resource && (Reason == EMFILE || Reason == ENFILE))
            throw EFileError("Cannot open font file " + ShortName(File) + ": " + std::strerror(Reason), Reason);
        FFaces.emplace(Key, nullptr);  // remember the failure
        return nullptr;
    }
    return KeepFace(File, Index, FtFacePtr(Raw));
}

TFaceFile* TFontLookup::AdoptFace(const std::string& File, FtFacePtr Face) {
    if (auto It = FFaces.find(std::make_pair(File, 0)); It != FFaces.end()) return It->second.get();
    return KeepFace(File, 0, std::move(Face));
}

TFaceFile* TFontLookup::KeepFace(const std::string& File, int Index, FtFacePtr Face) {
    std::unique_ptr<TFaceFile> F = PrepareFace(File, Index, std::move(Face));
    TFaceFile* Result = F.get();
    FFaces.emplace(std::make_pair(File, Index), std::move(F));  // a failure is remembered too
    return Result;
}

std::unique_ptr<TFaceFile> TFontLookup::PrepareFace(const std::string& File, int Index, FtFacePtr Face) {
    FT_Face Raw = Face.get();
    // Colour emoji fonts often hold only bitmap strikes: those draw by their
    // alpha. Other faces without outlines stay unusable, and faces with colour
    // layers over outlines (COLR) draw their outlines.
    auto HasTable = [Raw](FT_ULong Tag) {
        FT_ULong Length = 0;
        return FT_Load_Sfnt_Table(Raw, Tag, 0, nullptr, &Length) == 0 && Length > 0;
    };
    const bool ColorBitmaps = FT_IS_SFNT(Raw) && FT_HAS_COLOR(Raw) && FT_HAS_FIXED_SIZES(Raw) &&
                              !HasTable(FT_MAKE_TAG('C', 'O', 'L', 'R')) &&
                              (HasTable(FT_MAKE_TAG('C', 'B', 'D', 'T')) || HasTable(FT_MAKE_TAG('s', 'b', 'i', 'x')));
    // FreeType reports no units per em for a face without outlines; its head table has them.
    const auto* Head = FT_IS_SFNT(Raw) ? static_cast<const TT_Header*>(FT_Get_Sfnt_Table(Raw, FT_SFNT_HEAD)) : nullptr;
    const double Upem = Raw->units_per_EM != 0 ? Raw->units_per_EM : Head ? Head->Units_Per_EM : 0;
    if (!FT_IS_SFNT(Raw) || !(FT_IS_SCALABLE(Raw) || ColorBitmaps) || Upem == 0) return nullptr;

    auto F = std::make_unique<TFaceFile>();
    F->File = File;
    F->Index = Index;
    hb_face_t* HbFace = hb_ft_face_create_referenced(Raw);
    F->Font.reset(hb_font_create(HbFace));
    hb_face_destroy(HbFace);  // the font holds its own reference
    hb_ot_font_set_funcs(F->Font.get());
    hb_font_set_scale(F->Font.get(), int(Upem), int(Upem));
    F->UnitsPerEm = Upem;
    F->Box = Raw->bbox;
    F->ColorBitmaps = ColorBitmaps;
    F->ColorLayers =
        FT_HAS_COLOR(Raw) && HasTable(FT_MAKE_TAG('C', 'O', 'L', 'R')) && HasTable(FT_MAKE_TAG('C', 'P', 'A', 'L'));
    if (ColorBitmaps) {
        // FreeType has no box for a face without outlines: take the head
        // table's and every strike's line metrics, widened by a tenth of an em
        // for glyphs that overhang them, so that none is skipped as out of reach.
        FT_BBox& B = F->Box;
        B = Head ? FT_BBox{Head->xMin, Head->yMin, Head->xMax, Head->yMax} : FT_BBox{};
        for (int i = 0; i < Raw->num_fixed_sizes; ++i) {
            const FT_Bitmap_Size& Strike = Raw->available_sizes[i];
            if (Strike.x_ppem <= 0 || Strike.y_ppem <= 0 || FT_Select_Size(Raw, i) != 0) continue;
            const FT_Size_Metrics& M = Raw->size->metrics;  // 26.6 pixels of the strike
            B.xMax = std::max<FT_Pos>(B.xMax, FT_Pos(std::ceil(M.max_advance * Upem / Strike.x_ppem)));
            B.yMax = std::max<FT_Pos>(B.yMax, FT_Pos(std::ceil(M.ascender * Upem / Strike.y_ppem)));
            B.yMin = std::min<FT_Pos>(B.yMin, FT_Pos(std::floor(M.descender * Upem / Strike.y_ppem)));
        }
        const FT_Pos Margin = FT_Pos(std::ceil(Upem / 10));
        B.xMin = std::min<FT_Pos>(B.xMin, 0) - Margin, B.yMin -= Margin;
        B.xMax += Margin, B.yMax += Margin;
    }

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
    // The leading between lines as desktop platforms take it: what the
    // horizontal header's line gap leaves beyond the Windows cell.
    if (const auto* Hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(Raw, FT_SFNT_HHEA))) {
        const double Typographic = double(Hhea->Ascender) - double(Hhea->Descender);
        F->LineGap = std::max(0.0, Hhea->Line_Gap - ((F->WinAscent + F->WinDescent) - Typographic));
    }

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

    F->Variable = FT_HAS_MULTIPLE_MASTERS(Raw);
    F->Face = std::move(Face);
    return F;
}

TStyledFace TFontLookup::VariedFace(const TStyledFace& Face, const std::vector<hb_variation_t>& Axes) {
    if (!Face.File->Variable || (Axes.empty() && !Face.Embolden)) return Face;
    FT_Face Raw = Face.File->Face.get();
    FT_MM_Var* Master = nullptr;
    if (FT_Get_MM_Var(Raw, &Master) != 0) return Face;
    std::vector<FT_Fixed> Coords(Master->num_axis);
    TStyledFace Out = Face;
    if (FT_Get_Var_Design_Coordinates(Raw, Master->num_axis, Coords.data()) == 0) {
        for (FT_UInt i = 0; i < Master->num_axis; ++i) {
            const FT_Var_Axis& Axis = Master->axis[i];
            bool Named = false;
            for (const hb_variation_t& V : Axes) {
                if (V.tag != Axis.tag) continue;
                Named = true;
                const double Wanted = std::clamp(double(V.value), Axis.minimum / 65536.0, Axis.maximum / 65536.0);
                Coords[i] = FT_Fixed(std::lround(Wanted * 65536));
            }
            // Bold on a face with a weight axis is that axis at bold, or
            // beyond where the face already is, rather than its outlines grown.
            if (Axis.tag == FT_MAKE_TAG('w', 'g', 'h', 't') && Face.Embolden) {
                Out.Embolden = false;
                if (!Named)
                    Coords[i] = std::clamp<FT_Fixed>(std::max<FT_Fixed>(Coords[i], FT_Fixed(FW_BOLD) << 16),
                                                     Axis.minimum, Axis.maximum);
            }
        }
    }
    FT_Done_MM_Var(FLibrary.get(), Master);

    const auto Key = std::make_pair(static_cast<const TFaceFile*>(Face.File), Coords);
    if (auto It = FVaried.find(Key); It != FVaried.end()) {
        if (It->second) Out.File = It->second.get();
        return It->second ? Out : Face;
    }
    FT_Face Opened = nullptr;
    std::unique_ptr<TFaceFile> Made;
    if (FT_New_Face(FLibrary.get(), Face.File->File.c_str(), Face.File->Index, &Opened) == 0) {
        FtFacePtr Owned(Opened);
        if (FT_Set_Var_Design_Coordinates(Opened, FT_UInt(Coords.size()), Coords.data()) == 0)
            Made = PrepareFace(Face.File->File, Face.File->Index, std::move(Owned));
    }
    if (Made) {
        std::vector<float> Design(Coords.size());
        for (size_t i = 0; i < Coords.size(); ++i) Design[i] = float(Coords[i] / 65536.0);
        hb_font_set_var_coords_design(Made->Font.get(), Design.data(), unsigned(Design.size()));
        // The face's box is its default instance's; other instances may
        // reach a little further.
        const FT_Pos Grow = FT_Pos(Made->UnitsPerEm / 8);
        Made->Box = {Made->Box.xMin - Grow, Made->Box.yMin - Grow, Made->Box.xMax + Grow, Made->Box.yMax + Grow};
        Out.File = Made.get();
    }
    const bool Kept = Made != nullptr;
    FVaried.emplace(Key, std::move(Made));
    return Kept ? Out : Face;
}

// The face of a fontconfig font, with the styles it lacks marked for synthesis.
std::optional<TStyledFace> TFontLookup::StyledFrom(const FcPattern* Font, bool Bold, bool Italic) {
    // Of the fonts without outlines only colour ones (emoji) can be drawn.
    FcBool Outline = FcTrue, Color = FcFalse;
    FcPatternGetBool(Font, FC_COLOR, 0, &Color);
    if (FcPatternGetBool(Font, FC_OUTLINE, 0, &Outline) == FcResultMatch && !Outline && !Color) return std::nullopt;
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

TResolved& TFontLookup::Resolve(const std::string& Name, bool Bold, bool Italic) {
    FKey.assign(Name);
    FKey.push_back('\0');
    FKey.push_back(char('0' + (Bold ? 1 : 0) + (Italic ? 2 : 0)));
    if (auto It = FResolved.find(FKey); It != FResolved.end()) return *It->second;
    if (FResolved.size() >= ResolvedCacheEntries) FResolved.clear();

    auto R = std::make_unique<TResolved>();
    R->Bold = Bold;
    R->Italic = Italic;
    // A font file draws with its first face; characters it lacks fall back as
    // for the default family (the request is then made by Fallback).
    const bool FromFile = IsFontFileName(Name);

    std::optional<TStyledFace> Primary;
    if (FromFile) {
        // A file opened before (CheckFontFile keeps what it opens) is not checked again.
        const auto Known = FFaces.find(std::make_pair(Name, 0));
        TFaceFile* Face = Known != FFaces.end()                 ? Known->second.get()
                          : CheckRegularFile(Name, NoReadLimit) ? OpenFace(Name, 0)
                                                                : nullptr;
        if (Face) {
            const FT_Face Raw = Face->Face.get();
            Primary = TStyledFace{Face, Bold && !(Raw->style_flags & FT_STYLE_FLAG_BOLD),
                                  Italic && !(Raw->style_flags & FT_STYLE_FLAG_ITALIC)};
            R->Family = Raw->family_name ? Raw->family_name : Name;
        } else {
            R->FileFailed = true;
        }
    }
    if (!Primary) {
        R->Pattern = RequestPattern(Name, Bold, Italic);
        bool Named = false;
        Primary = BestMatch(*R, Named);
        if (Primary && !Named && IsSymbolFace(*Primary->File)) {
            // A guess of symbols: the default family, and fallback ranked for it.
            R->Pattern = RequestPattern(DefaultFaceName, Bold, Italic);
            R->Sorted.reset();
            R->SortedMade = false;
            if (std::optional<TStyledFace> Default = BestMatch(*R, Named)) Primary = Default;
        }
    }
    if (!Primary) throw Exception("No usable font is installed");
    R->Primary = *Primary;
    TResolved& Ref = *R;
    FResolved.emplace(FKey, std::move(R));
    return Ref;
}

std::optional<TStyledFace> TFontLookup::BestMatch(TResolved& Font, bool& Named) {
    auto Take = [&](const FcPattern* Candidate) {
        std::optional<TStyledFace> Styled = StyledFrom(Candidate, Font.Bold, Font.Italic);
        if (Styled) {
            Font.Family = PatternString(Candidate, FC_FAMILY);
            Named = NamesFamilyOf(Font.Pattern.get(), Candidate);
        }
        return Styled;
    };
    FcResult Result = FcResultNoMatch;
    FcPatternPtr Match(FcFontMatch(Config(), Font.Pattern.get(), &Result));
    std::optional<TStyledFace> Found;
    if (Match) Found = Take(Match.get());
    if (Found) return Found;
    // The best match cannot be shaped (a Type 1 file, say): take the best one that can.
    Font.Sorted.reset(FcFontSort(Config(), Font.Pattern.get(), FcFalse, nullptr, &Result));
    Font.SortedMade = true;
    for (int i = 0; Font.Sorted && i < Font.Sorted->nfont && !Found; ++i) Found = Take(Font.Sorted->fonts[i]);
    return Found;
}

bool TFontLookup::HasGlyph(const TStyledFace& Face, char32_t Code) {
    hb_codepoint_t Glyph = 0;
    return hb_font_get_nominal_glyph(Face.File->Font.get(), Code, &Glyph) && Glyph != 0;
}

bool TFontLookup::IsSymbolFace(TFaceFile& Face) {
    if (Face.Symbols) return *Face.Symbols;
    const FT_Face Raw = Face.Face.get();
    bool SymbolMap = false;
    for (int i = 0; i < Raw->num_charmaps; ++i) SymbolMap |= Raw->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL;
    // A glyph's name is a letter's own as "a", "a.alt", "A" (a face of
    // capitals) or "uni0061"; dingbats under the letters' codes have names
    // such as "a60", Greek ones "alpha".
    auto NamedFor = [](std::string Name, char32_t Letter) {
        Name = Name.substr(0, Name.find('.'));
        char Code[8];
        std::snprintf(Code, sizeof Code, "%04X", unsigned(Letter));
        return (Name.size() == 1 && (Name[0] | 0x20) == char(Letter)) || Name == std::string("uni") + Code ||
               Name == std::string("u") + Code;
    };
    int Letters = 0;
    for (char32_t C = U'a'; C <= U'z'; ++C) {
        hb_codepoint_t Glyph = 0;
        if (!hb_font_get_nominal_glyph(Face.Font.get(), C, &Glyph) || Glyph == 0) continue;
        char Name[64] = "";
        if (FT_HAS_GLYPH_NAMES(Raw) && FT_Get_Glyph_Name(Raw, Glyph, Name, sizeof Name) == 0 && Name[0] &&
            !NamedFor(Name, C))
            continue;
        ++Letters;
    }
    Face.Symbols = SymbolMap || Letters < 13;
    return *Face.Symbols;
}

// The best-ranked face that has Code, in the requested styles.
std::optional<TStyledFace> TFontLookup::Fallback(TResolved& Font, char32_t Code) {
    if (auto It = Font.Fallbacks.find(Code); It != Font.Fallbacks.end()) return It->second;
    if (!Font.SortedMade) {
        if (!Font.Pattern) Font.Pattern = RequestPattern(std::string(), Font.Bold, Font.Italic);
        FcResult Result = FcResultNoMatch;
        Font.Sorted.reset(FcFontSort(Config(), Font.Pattern.get(), FcFalse, nullptr, &Result));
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

namespace {

// Every family fontconfig lists that can be drawn, with the metric aliases.
std::vector<std::string> ListFamilies(FcConfig* FConfig) {
    FcPatternPtr Pattern(FcPatternCreate());
    FcPatternAddBool(Pattern.get(), FC_SCALABLE, FcTrue);
    FcObjectSetPtr Objects(FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_OUTLINE, FC_COLOR, nullptr));
    FcFontSetPtr Fonts(FcFontList(FConfig, Pattern.get(), Objects.get()));
    std::vector<std::string> Names;
    for (int i = 0; Fonts && i < Fonts->nfont; ++i) {
        const FcPattern* Font = Fonts->fonts[i];
        // Colour bitmap faces (emoji) draw by their alpha; other bitmap faces not at all.
        FcBool Outline = FcTrue, Color = FcFalse;
        FcPatternGetBool(Font, FC_COLOR, 0, &Color);
        if (FcPatternGetBool(Font, FC_OUTLINE, 0, &Outline) == FcResultMatch && !Outline && !Color) continue;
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

std::string Folded(std::string Name) {
    for (char& C : Name)
        if (C >= 'A' && C <= 'Z') C = char(C + ('a' - 'A'));
    return Name;
}

}  // namespace

// The configuration is never rescanned (see Config), so neither list changes
// while the process runs: both are made once, by the first thread that asks.
std::vector<std::string> TFontLookup::Families() {
    static const std::vector<std::string> Listed = ListFamilies(Config());
    return Listed;
}

bool TFontLookup::IsListed(const std::string& Name) {
    static const std::vector<std::string> Keys = [this] {
        std::vector<std::string> Out;
        for (const std::string& Family : Families()) Out.push_back(Folded(Family));
        std::sort(Out.begin(), Out.end());
        return Out;
    }();
    return std::binary_search(Keys.begin(), Keys.end(), Folded(Name));
}

int NearestStrike(FT_Face Face, double Ppem) {
    int Best = -1;
    for (int i = 0; i < Face->num_fixed_sizes; ++i) {
        const FT_Pos Size = Face->available_sizes[i].y_ppem;
        if (Size <= 0) continue;
        const FT_Pos BestSize = Best < 0 ? 0 : Face->available_sizes[Best].y_ppem;
        const bool Above = Size / 64.0 >= Ppem * 0.999, BestAbove = Best >= 0 && BestSize / 64.0 >= Ppem * 0.999;
        if (Best < 0 || (Above && (!BestAbove || Size < BestSize)) || (!Above && !BestAbove && Size > BestSize))
            Best = i;
    }
    return Best;
}

}  // namespace kalvero::text

namespace kalvero {

using namespace text;

namespace {

// The blocks where emoji live: symbols and pictographs, dingbats,
// transport, flags, the supplemental ones.
bool IsEmojiBlock(char32_t Code) {
    return (Code >= 0x1F000 && Code <= 0x1FAFF) || (Code >= 0x2600 && Code <= 0x27BF) ||
           (Code >= 0x2B00 && Code <= 0x2BFF);
}

// Whether fontconfig knows a font of colour glyphs; asked once.
bool ColorFontInstalled(FcConfig* Config) {
    static const bool Installed = [Config] {
        FcPatternPtr Pattern(FcPatternCreate());
        FcPatternAddBool(Pattern.get(), FC_COLOR, FcTrue);
        FcObjectSetPtr Objects(FcObjectSetBuild(FC_FILE, nullptr));
        FcFontSetPtr Fonts(FcFontList(Config, Pattern.get(), Objects.get()));
        return Fonts && Fonts->nfont > 0;
    }();
    return Installed;
}

}  // namespace

bool TFontLookup::HasColorFont() { return ColorFontInstalled(Config()); }

std::vector<std::string> TextWarnings(const TLogFont& Font, const std::u16string& Text) {
    TFontLookup& Lookup = TFontLookup::Instance();
    TResolved& Resolved = Lookup.Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic);
    std::vector<std::string> Warnings;
    const std::string& Name = Font.lfFaceName;
    if (Resolved.FileFailed)
        Warnings.push_back("font file \"" + Name + "\" cannot be opened; using " + Resolved.Family);
    else if (!Name.empty() && !IsFontFileName(Name) && !Lookup.IsListed(Name))
        Warnings.push_back("font \"" + Name + "\" is not installed; using " + Resolved.Family);

    // Every character that draws something and that no face has, once each.
    constexpr size_t Listed = 8;
    std::vector<char32_t> Missing;
    size_t MissingCount = 0;
    for (const std::u16string& Line : SplitLines(Text)) {
        for (size_t i = 0; i < Line.size();) {
            size_t Units = 1;
            const char32_t Code = CodePointAt(Line, i, Units);
            i += Units;
            if (IsInvisible(Code) || TFontLookup::HasGlyph(Resolved.Primary, Code)) continue;
            if (std::find(Missing.begin(), Missing.end(), Code) != Missing.end()) continue;
            if (Lookup.Fallback(Resolved, Code)) continue;
            Missing.push_back(Code);
            ++MissingCount;
        }
    }
    if (!Missing.empty()) {
        std::string Sentence = "no installed font has ";
        for (size_t i = 0; i < Missing.size() && i < Listed; ++i) {
            char Hex[16];
            std::snprintf(Hex, sizeof Hex, "U+%04X", unsigned(Missing[i]));
            if (i > 0) Sentence += ", ";
            Sentence += Hex;
            Sentence += " (";
            AppendUtf8(Sentence, Missing[i]);
            Sentence += ")";
        }
        if (Missing.size() > Listed) Sentence += " and " + std::to_string(Missing.size() - Listed) + " more";
        // Emoji fonts are a package of their own, often not installed.
        if (std::any_of(Missing.begin(), Missing.end(), IsEmojiBlock) && !Lookup.HasColorFont())
            Sentence += "; no colour emoji font is installed (Debian's fonts-noto-color-emoji has one)";
        Warnings.push_back(std::move(Sentence));
    }
    return Warnings;
}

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

void CheckFontFile(const std::string& Path) {
    // Only a regular file: a FIFO would keep the font engine waiting forever.
    if (const TReadResult Check = CheckRegularFile(Path, NoReadLimit); !Check)
        throw EFileError("Cannot open font file " + ShortName(Path) + ": " + Check.Reason);
    FT_Face Raw = nullptr;
    if (FT_New_Face(TFontLookup::Instance().Library(), Path.c_str(), 0, &Raw) != 0)
        throw EFileError("Cannot open font file " + ShortName(Path) + ": not a font file");
    FtFacePtr Face(Raw);
    if (!FT_IS_SFNT(Raw))
        throw EFileError("Cannot open font file " + ShortName(Path) + ": not a TrueType or OpenType font");
    // Kept for the render that follows on this thread, which then neither
    // opens nor parses the file again.
    TFontLookup::Instance().AdoptFace(Path, std::move(Face));
}

std::vector<std::string> ScreenFontFamilies() { return TFontLookup::Instance().Families(); }

bool IsSymbolFont(const std::string& Name) {
    try {
        return TFontLookup::IsSymbolFace(*TFontLookup::Instance().Resolve(Name, false, false).Primary.File);
    } catch (const Exception&) {
        return false;
    }
}

std::vector<TFontAxis> FontAxes(const TLogFont& Font) {
    std::vector<TFontAxis> Axes;
    const TStyledFace& Face =
        TFontLookup::Instance().Resolve(Font.lfFaceName, IsBoldWeight(Font.lfWeight), Font.lfItalic).Primary;
    FT_Face Raw = Face.File->Face.get();
    FT_MM_Var* Master = nullptr;
    if (!Face.File->Variable || FT_Get_MM_Var(Raw, &Master) != 0) return Axes;
    std::vector<FT_Fixed> Coords(Master->num_axis);
    const bool Placed = FT_Get_Var_Design_Coordinates(Raw, Master->num_axis, Coords.data()) == 0;
    for (FT_UInt i = 0; i < Master->num_axis; ++i) {
        const FT_Var_Axis& A = Master->axis[i];
        TFontAxis Axis;
        char Tag[5] = {char(A.tag >> 24), char(A.tag >> 16), char(A.tag >> 8), char(A.tag), 0};
        Axis.Tag = Tag;
        Axis.Name = A.name ? A.name : Axis.Tag;
        Axis.Min = A.minimum / 65536.0, Axis.Default = A.def / 65536.0, Axis.Max = A.maximum / 65536.0;
        Axis.Value = Placed ? Coords[i] / 65536.0 : Axis.Default;
        Axes.push_back(std::move(Axis));
    }
    FT_Done_MM_Var(TFontLookup::Instance().Library(), Master);
    return Axes;
}

std::string ResolvedFontFile(const std::string& Family, bool Bold, bool Italic) {
    const TFaceFile& Face = *TFontLookup::Instance().Resolve(Family, Bold, Italic).Primary.File;
    return Face.Index == 0 ? Face.File : Face.File + "#" + std::to_string(Face.Index);
}

}  // namespace kalvero
