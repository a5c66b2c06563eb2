// What each fuzz target does with one input. The libFuzzer targets in this
// folder and tests/fuzz_regressions_test.cpp call the same functions, so a
// kept finding replays exactly what the fuzzer ran.
//
// An input may be refused with kalvero::Exception (a damaged picture, an
// unreadable file): that is the expected answer to garbage and is swallowed.
// Anything else escapes, and a broken invariant aborts; either is a finding.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/RenderJob.h"
#include "core/SettingsTable.h"
#include "platform/base/Exceptions.h"
#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/Picture.h"
#include "platform/io/IniFile.h"
#include "platform/raster/Font.h"
#include "platform/raster/Graphics.h"
#include "render/ArtLabel.h"

namespace kalvero::fuzz {

// Aborts with a message: libFuzzer and the tests both report an abort.
inline void Require(bool Condition, const char* What) {
    if (Condition) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", What);
    std::abort();
}

// An INI file: every read, then the written text, which must read back to
// itself.
inline void FuzzIniFile(const uint8_t* Data, size_t Size) {
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    const TIniFile Ini = TIniFile::FromBytes("fuzz.ini", Bytes);
    for (const std::string& Section : Ini.ReadSections()) {
        Require(Ini.SectionExists(Section), "a listed section exists");
        for (const std::string& Key : Ini.ReadSection(Section)) {
            Require(Ini.ValueExists(Section, Key), "a listed key exists");
            const std::string Value = Ini.ReadString(Section, Key, "");
            const auto Number = TIniFile::ParseInteger(Value);
            Require(Ini.ReadInteger(Section, Key, 7) == Number.value_or(7), "ReadInteger agrees with ParseInteger");
            Require(Ini.ReadBool(Section, Key, false) == (Number.value_or(0) != 0), "ReadBool agrees");
        }
    }
    const std::string Text = Ini.Text();
    Require(TIniFile::FromBytes("fuzz.ini", Text).Text() == Text, "the written text reads back to itself");
}

// Writes the input to a file of its own for the readers that take a path.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& Extension)
        : FPath((std::filesystem::temp_directory_path() / ("kalvero-fuzz-" + std::to_string(::getpid()) + Extension))
                    .string()) {}
    ~TScratchFile() { std::remove(FPath.c_str()); }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;

    const std::string& Write(const uint8_t* Data, size_t Size) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> File(std::fopen(FPath.c_str(), "wb"), &std::fclose);
        Require(File != nullptr, "the scratch file opens");
        Require(Size == 0 || std::fwrite(Data, 1, Size, File.get()) == Size, "the scratch file is written");
        return FPath;
    }

private:
    std::string FPath;
};

// A .art document: read, loaded into the window's controls, saved and read
// again. The controls a load leaves must hold values the controls allow.
inline void FuzzArtDocument(const uint8_t* Data, size_t Size) {
    TScratchFile File(".art");
    const std::vector<std::string> Families = {"Arial", "DejaVu Sans", "Liberation Serif"};
    try {
        const TArtDocument Doc = ReadArtDocument(File.Write(Data, Size));
        const TArtSettings Loaded = ApplyDocument(TArtSettings(), Doc, Families);
        Require(WithinControls(Loaded), "a load leaves every spin box within its limits and every list on an entry");
        const std::string Saved = ArtDocumentText(Loaded);
        const TArtDocument Again =
            ReadArtDocument(File.Write(reinterpret_cast<const uint8_t*>(Saved.data()), Saved.size()));
        ApplyDocument(Loaded, Again, Families);
    } catch (const Exception&) {
    }
}

// A picture file with the given extension ("bmp", "ico", ...), decoded and then
// drawn plainly and stretched onto a small bitmap.
inline void FuzzPicture(const std::string& Extension, const uint8_t* Data, size_t Size) {
    std::unique_ptr<TGraphic> Graphic;
    try {
        Graphic = LoadGraphicFromBytes(std::vector<uint8_t>(Data, Data + Size), "fuzz." + Extension);
    } catch (const Exception&) {
        return;
    }
    Require(Graphic != nullptr, "a load without an error gives a graphic");
    Require(Graphic->Width() > 0 && Graphic->Height() > 0, "a decoded picture has pixels");
    Require(int64_t(Graphic->Width()) * Graphic->Height() * 4 <= MaxPictureBytes,
            "a decoded picture is within the limit");
    TBitmap Surface(24, 16);
    Graphic->Draw(Surface.Canvas(), -3, 2);
    Graphic->StretchDraw(Surface.Canvas(), Rect(2, -1, 21, 13));
    TBitmap Indexed(9, 7, TPixelFormat::pf8bit);
    Graphic->StretchDraw(Indexed.Canvas(), Rect(0, 0, 40, 5));
}

// A text of any UTF-16 code units (little-endian pairs after two bytes that
// pick the face, size, styles, turn and alignment): measured, drawn onto a
// bitmap of its measured size, and checked for warnings. Several lines, every
// bidirectional class, unpaired surrogates and control characters come through
// here.
inline void FuzzTextLayout(const uint8_t* Data, size_t Size) {
    if (Size < 2) return;
    const uint8_t Flags = Data[0], Turn = Data[1];
    std::u16string Text;
    for (size_t i = 2; i + 1 < Size; i += 2) Text.push_back(char16_t(Data[i] | (Data[i + 1] << 8)));
    static const char* const Faces[] = {"DejaVu Sans", "Liberation Sans", "Liberation Serif", "NoSuchFont"};
    TLogFont Font;
    Font.lfFaceName = Faces[Flags & 3];
    Font.lfItalic = (Flags & 4) != 0;
    Font.lfWeight = (Flags & 8) ? FW_BOLD : FW_NORMAL;
    Font.lfUnderline = (Flags & 16) != 0;
    Font.lfHeight = -(6 + 5 * (Flags >> 5));
    Font.lfEscapement = (Turn & 0x80) ? (Turn & 0x7F) * 30 : 0;
    const TAlignment Align = TAlignment(Turn % 3);

    const TSize Extent = MeasureText(Font, Text);
    Require(Extent.cx >= 0 && Extent.cy > 0, "a measure is a size");
    Require(MeasureText(Font, Text) == Extent, "measuring twice gives the same size");
    TextWarnings(Font, Text);
    if (int64_t(Extent.cx) * Extent.cy > (int64_t(1) << 22)) return;  // drawing it says nothing new
    TBitmap Surface(Extent.cx + 8, Extent.cy + 8, TPixelFormat::pf8bit);
    DrawText(Surface, 4, 4, Font, Text, clWhite, Align);
}

// --- Render settings -------------------------------------------------------
//
// One input is one render: every setting of the window, the canvas, the
// alignment of the lines and a texture picture, each value taken from the
// next one or two bytes within its control's range. Bytes past the end read
// as 0. Canvases stay small (up to 512 x 256, padding up to 32) and
// textures up to 32 x 32 unless the byte before their sizes is 0xF0 or more,
// which opens the rare range: every image size and padding kalvero-render
// takes, textures up to 4096 wide or 65535 tall (256 K pixels at most). A
// canvas or a text extent over RenderPixelBudget is not drawn, so that one
// input stays cheap: a render costs what the larger of the two holds (a text
// cut by a small canvas is still drawn whole), and a transparent label
// renders anew for each of the four exports.
//
// TRenderCase is what the bytes spell; VisitRenderCase walks its fields in
// input order with a reader (the target) or a writer (the seeds of
// fuzz/make_seeds.cpp), so seeds read back as written. The settings of the
// classic sections come field by field; after the canvas come the settings
// of every later section (the layer effects and whatever follows them), in
// the table's order, each of whose raw value 0 is its start-up value, so
// that an input written before a setting existed reads as it did.

// Characters of a text, one UTF-8 entry per index: Latin with descenders,
// accents and a ligature, Cyrillic, Greek, Hebrew, Arabic, CJK, an emoji,
// a combining accent, joiners, a direction override, tab and line breaks.
inline const char* const TextPieces[] = {
    "A",
    "W",
    "g",
    "y",
    "i",
    "1",
    " ",
    "!",
    "\xC3\xA9",
    "\xC3\x9F",
    "\xEF\xAC\x81",
    "\xD0\x96",
    "\xCF\x89",
    "\xD7\x90",
    "\xD7\xA9",
    "\xD8\xA8",
    "\xD8\xB9",
    "\xE4\xB8\xAD",
    "\xE3\x81\x82",
    "\xF0\x9F\x98\x80",
    "\xCC\x81",
    "\xE2\x80\x8D",
    "\xE2\x80\xAE",
    "\t",
    "\n",
    "\r\n",
    "\xE2\x80\xA8",
    "\xC2\xAD",
};
constexpr size_t TextPieceCount = std::size(TextPieces);

inline const char* const RenderFonts[] = {"Arial",           "DejaVu Sans", "Liberation Serif",
                                          "Liberation Mono", "NoSuchFont",  ""};
constexpr size_t RenderFontCount = std::size(RenderFonts);

// How the texture picture is written: its extension and whether it has alpha
// (a PNG with real alpha, a GIF with a transparent colour).
struct TTextureFormat {
    const char* Extension;
    bool Alpha;
};
inline constexpr TTextureFormat TextureFormats[] = {{".bmp", false}, {".png", false}, {".png", true},
                                                    {".gif", false}, {".gif", true},  {".jpg", false}};
constexpr size_t TextureFormatCount = std::size(TextureFormats);

struct TRenderCase {
    std::vector<uint8_t> Text;  // indexes into TextPieces
    uint8_t Font = 0;           // index into RenderFonts
    int32_t Size = DefaultFontSize;
    uint8_t Styles = 0;  // bits: bold, italic, strike-out, underline, vertical and horizontal mirror, outline
    int32_t Blur = 0, Alpha = 100, Angle = 0, Noise = 0, Spray = 0;
    bool Texture = false;
    int32_t TextureStyle = 1;
    uint8_t TextureFormat = 0;  // index into TextureFormats
    bool TextureRare = false;
    int32_t TextureWidth = 1, TextureHeight = 1;
    uint8_t TexturePattern = 0;  // bit 0: many colours; the rest varies them
    TColor TextColor = clBlack, BackgroundColor = clWhite;
    bool Transparent = false;
    bool Gradual = false;
    TColor StartColor = clWhite, EndColor = clBlack;
    int32_t GradualLayout = 0;
    bool Shadow = false;
    TColor ShadowColor = 0x333333;
    int32_t ShadowBlur = 80, ShadowAlpha = 70, OffsetX = 2, OffsetY = 2;
    uint8_t CanvasMode = 0;  // 0 fitted, 1 width given, 2 height given, 3 both
    bool CanvasRare = false;
    int32_t Width = 320, Height = 120;
    int32_t Padding = DefaultCanvasPadding;
    uint8_t Align = taCenter;
    TArtSettings Later;  // the settings of the later sections; the rest of it is not read

    friend bool operator==(const TRenderCase&, const TRenderCase&) = default;
};

// Raw field values to case values. Each takes the raw byte or 16-bit word.
inline int32_t InRange(uint32_t Raw, TSpinLimits L) { return L.Min + int32_t(Raw % uint32_t(L.Max - L.Min + 1)); }
// From First up to Common, or up to Rare in a rare range.
inline int32_t Mostly(bool InRare, uint32_t Raw, int32_t First, int32_t Common, int32_t Rare) {
    return First + int32_t(Raw % uint32_t((InRare ? Rare : Common) - First + 1));
}
inline bool Rare(uint32_t Raw) { return Raw >= 0xF0; }
// Within L, raw 0 giving Start.
inline int32_t FromStart(uint32_t Raw, TSpinLimits L, int32_t Start) {
    const uint32_t Span = uint32_t(L.Max - L.Min + 1);
    return L.Min + int32_t((uint32_t(Start - L.Min) + Raw % Span) % Span);
}

// The rows VisitRenderCase walks by the table: those of the later sections
// that a byte or two can spell.
inline bool WalkedByTable(const TSettingRow& Row) {
    return !ClassicSection(Row.Section) && Row.Kind != TSettingKind::skText && Row.Kind != TSettingKind::skFont &&
           Row.Kind != TSettingKind::skFile && Row.Kind != TSettingKind::skString;
}

// The limits the walk takes a number or a list index from.
inline TSpinLimits WalkLimits(const TSettingRow& Row) {
    if (Row.Kind == TSettingKind::skChoice) return {std::min(Row.Unlisted, 0), int32_t(Row.Choices->Slugs.size()) - 1};
    return Row.Limits;
}
inline size_t TextLength(uint32_t Raw) { return Raw < 0xF0 ? Raw % 9 : 9 + (Raw & 15) * 2; }

// Reads a case from the input bytes.
class TCaseReader {
public:
    TCaseReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    uint32_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    uint32_t Word() {
        const uint32_t High = Byte();
        return High << 8 | Byte();
    }
    template <class T, class F>
    void Field(T& Value, bool Wide, F Decode) {
        Value = static_cast<T>(Decode(Wide ? Word() : Byte()));
    }
    void Text(std::vector<uint8_t>& Pieces) {
        Pieces.resize(TextLength(Byte()));
        for (uint8_t& P : Pieces) P = uint8_t(Byte() % TextPieceCount);
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

// Writes the bytes that read back as a case: for each field the smallest raw
// value that decodes to it.
class TCaseWriter {
public:
    std::string Bytes;
    template <class T, class F>
    void Field(T& Value, bool Wide, F Decode) {
        for (uint32_t Raw = 0; Raw < (Wide ? 0x10000u : 0x100u); ++Raw)
            if (static_cast<T>(Decode(Raw)) == Value) {
                if (Wide) Bytes.push_back(char(Raw >> 8));
                Bytes.push_back(char(Raw & 0xFF));
                return;
            }
        Require(false, "a seed value the input can spell");
    }
    void Text(std::vector<uint8_t>& Pieces) {
        size_t Length = Pieces.size();
        Field(Length, false, TextLength);
        for (uint8_t& P : Pieces) Bytes.push_back(char(P));
    }
};

template <class TIo>
void VisitRenderCase(TIo& Io, TRenderCase& C) {
    const auto Limits = [](TSpinLimits L) { return [L](uint32_t Raw) { return InRange(Raw, L); }; };
    const auto Below = [](uint32_t N) { return [N](uint32_t Raw) { return Raw % N; }; };
    const auto Bit = [](uint32_t Raw) { return (Raw & 1) != 0; };
    // A colour: a first raw byte of 0 gives the panel's system colour, any
    // other the red, green and blue bytes that follow (read either way).
    const auto Colour = [&](TColor& Value) {
        bool System = Value == clBtnFace;
        Io.Field(System, false, [](uint32_t Raw) { return Raw == 0; });
        const TColor Rgb = System ? 0 : Value;
        uint8_t Parts[3] = {GetRValue(Rgb), GetGValue(Rgb), GetBValue(Rgb)};
        for (uint8_t& Part : Parts) Io.Field(Part, false, [](uint32_t Raw) { return Raw; });
        Value = System ? clBtnFace : RGB(Parts[0], Parts[1], Parts[2]);
    };

    Io.Text(C.Text);
    Io.Field(C.Font, false, Below(RenderFontCount));
    Io.Field(C.Size, false, Limits(SizeLimits));
    Io.Field(C.Styles, false, [](uint32_t Raw) { return Raw; });
    Io.Field(C.Blur, false, Limits(BlurLimits));
    Io.Field(C.Alpha, false, Limits(AlphaLimits));
    Io.Field(C.Angle, true, Limits(AngleLimits));
    Io.Field(C.Noise, false, Limits(NoiseLimits));
    Io.Field(C.Spray, false, Limits(SprayLimits));

    Io.Field(C.Texture, false, Bit);
    Io.Field(C.TextureStyle, false, Limits({-1, TextureStyleCount - 1}));
    Io.Field(C.TextureFormat, false, Below(TextureFormatCount));
    Io.Field(C.TextureRare, false, Rare);
    Io.Field(C.TextureWidth, true, [R = C.TextureRare](uint32_t Raw) { return Mostly(R, Raw, 1, 32, 4096); });
    Io.Field(C.TextureHeight, true, [R = C.TextureRare](uint32_t Raw) { return Mostly(R, Raw, 1, 32, 65535); });
    Io.Field(C.TexturePattern, false, [](uint32_t Raw) { return Raw; });

    Colour(C.TextColor);
    Colour(C.BackgroundColor);
    Io.Field(C.Transparent, false, Bit);
    Io.Field(C.Gradual, false, Bit);
    Colour(C.StartColor);
    Colour(C.EndColor);
    Io.Field(C.GradualLayout, false, Limits({-1, GradualLayoutCount - 1}));
    Io.Field(C.Shadow, false, Bit);
    Colour(C.ShadowColor);
    Io.Field(C.ShadowBlur, false, Limits(ShadowBlurLimits));
    Io.Field(C.ShadowAlpha, false, Limits(ShadowAlphaLimits));
    Io.Field(C.OffsetX, false, Limits(OffsetLimits));
    Io.Field(C.OffsetY, false, Limits(OffsetLimits));

    Io.Field(C.CanvasMode, false, Below(4));
    Io.Field(C.CanvasRare, false, Rare);
    Io.Field(C.Width, true, [R = C.CanvasRare](uint32_t Raw) { return Mostly(R, Raw, 1, 512, ImageSizeLimits.Max); });
    Io.Field(C.Height, true, [R = C.CanvasRare](uint32_t Raw) { return Mostly(R, Raw, 1, 256, ImageSizeLimits.Max); });
    Io.Field(C.Padding, true, [R = C.CanvasRare](uint32_t Raw) { return Mostly(R, Raw, 0, 32, PaddingLimits.Max); });
    Io.Field(C.Align, false, Below(3));

    // The later settings: a number or an index within its control's range, a
    // flag by its low bit, a colour as a byte (0 the start-up colour, 1 the
    // panel's, 2 the red, green and blue bytes that follow, read either way).
    static const TArtSettings Startup;
    for (const TSettingRow& Row : SettingRows()) {
        if (!WalkedByTable(Row)) continue;
        const TSettingValue Start = Row.Field.Get(Startup);
        TSettingValue Value = Row.Field.Get(C.Later);
        if (Row.Kind == TSettingKind::skFlag || Row.Kind == TSettingKind::skSwitch) {
            bool On = FlagOf(Value);
            Io.Field(On, false, [S = FlagOf(Start)](uint32_t Raw) { return S != ((Raw & 1) != 0); });
            Value = On;
        } else if (Row.Kind == TSettingKind::skColor) {
            const TColor Shown = NumberOf(Value);
            uint8_t Mode = Shown == NumberOf(Start) ? 0 : Shown == clBtnFace ? 1 : 2;
            Io.Field(Mode, false, [](uint32_t Raw) { return Raw % 3; });
            const TColor Rgb = Mode == 2 ? Shown : 0;
            uint8_t Parts[3] = {GetRValue(Rgb), GetGValue(Rgb), GetBValue(Rgb)};
            for (uint8_t& Part : Parts) Io.Field(Part, false, [](uint32_t Raw) { return Raw; });
            Value = Mode == 0 ? NumberOf(Start) : Mode == 1 ? clBtnFace : RGB(Parts[0], Parts[1], Parts[2]);
        } else {
            const TSpinLimits L = WalkLimits(Row);
            int32_t Number = NumberOf(Value);
            Io.Field(Number, L.Max - L.Min >= 256,
                     [L, S = NumberOf(Start)](uint32_t Raw) { return FromStart(Raw, L, S); });
            Value = Number;
        }
        Row.Field.Set(C.Later, Value);
    }
}

// The settings the window would hold for a case: values set, then each group
// switched as its check box does, then the colours picked in the group.
inline TArtSettings RenderCaseSettings(const TRenderCase& C, const std::string& TextureFile) {
    TArtSettings S;
    S.Text.clear();
    for (const uint8_t P : C.Text) S.Text += TextPieces[P % TextPieceCount];
    S.FontName = RenderFonts[C.Font % RenderFontCount];
    S.Size = C.Size;
    bool* const Styles[] = {&S.Bold, &S.Italic, &S.StrikeOut, &S.Underline, &S.VertMirror, &S.HorzMirror, &S.Outline};
    for (size_t I = 0; I < std::size(Styles); ++I) *Styles[I] = (C.Styles >> I) & 1;
    S.Blur = C.Blur;
    S.Alpha = C.Alpha;
    S.Angle = C.Angle;
    S.Noise = C.Noise;
    S.Spray = C.Spray;
    SetTextureChecked(S, C.Texture);
    if (C.Texture) S.TextureFile = TextureFile;
    S.TextureStyle = C.TextureStyle;
    S.TextColor = C.TextColor;
    S.BackgroundColor = C.BackgroundColor;
    SetTransparentChecked(S, C.Transparent);
    SetGradualChecked(S, C.Gradual);
    if (C.Gradual) {
        S.StartColor = C.StartColor;
        S.EndColor = C.EndColor;
    }
    S.GradualLayout = C.GradualLayout;
    SetShadowChecked(S, C.Shadow);
    if (C.Shadow) S.ShadowColor = C.ShadowColor;
    S.ShadowBlur = C.ShadowBlur;
    S.ShadowAlpha = C.ShadowAlpha;
    S.OffsetX = C.OffsetX;
    S.OffsetY = C.OffsetY;
    for (const TSettingRow& Row : SettingRows()) {
        if (!WalkedByTable(Row)) continue;
        if (Row.SwitchTo)
            Row.SwitchTo(S, FlagOf(Row.Field.Get(C.Later)), TSwatchRestore::srRemembered);
        else
            Row.Field.Set(S, Row.Field.Get(C.Later));
    }
    return S;
}

// A folder of this process for the texture and the exported files.
inline const std::filesystem::path& RenderScratchDir() {
    struct TDir {
        std::filesystem::path Path =
            std::filesystem::temp_directory_path() / ("kalvero-fuzz-render-" + std::to_string(::getpid()));
        TDir() { std::filesystem::create_directories(Path); }
        ~TDir() {
            std::error_code Ignored;
            std::filesystem::remove_all(Path, Ignored);
        }
    };
    static const TDir Dir;
    return Dir.Path;
}

// The texture picture of a case, written with the project's writers. Pixels
// are capped at 256 K and a GIF keeps to a few colours, so that making it
// stays cheap.
inline std::string WriteRenderTexture(const TRenderCase& C) {
    const TTextureFormat& Format = TextureFormats[C.TextureFormat % TextureFormatCount];
    const int32_t W = C.TextureWidth, H = std::min(C.TextureHeight, std::max(1, (1 << 18) / C.TextureWidth));
    const bool Many = (C.TexturePattern & 1) && std::strcmp(Format.Extension, ".gif") != 0;
    const uint32_t Vary = C.TexturePattern >> 1;
    TRgbaImage Image{W, H, std::vector<uint8_t>(size_t(W) * H * 4)};
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            uint8_t* P = Image.Pixels.data() + (size_t(Y) * W + X) * 4;
            const uint32_t V =
                Many ? uint32_t(X * 37 + Y * 91) * (Vary | 1) : uint32_t((X / 4 + Y / 4) % 3) * 0x5F3A21u;
            P[0] = uint8_t(V + Vary);
            P[1] = uint8_t(V >> 5);
            P[2] = uint8_t(V >> 11);
            P[3] = Format.Alpha ? uint8_t(X * 255 / std::max(1, W - 1)) : 255;
        }
    const std::string Path = (RenderScratchDir() / (std::string("texture") + Format.Extension)).string();
    if (Format.Alpha && std::strcmp(Format.Extension, ".png") == 0) {
        SaveAsPng(Image, Path);
        return Path;
    }
    TBitmap Bitmap(W, H);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X) {
            const uint8_t* P = Image.Pixels.data() + (size_t(Y) * W + X) * 4;
            uint8_t* Q = Bitmap.ScanLine(Y) + X * 3;
            Q[0] = P[2];
            Q[1] = P[1];
            Q[2] = P[0];
        }
    const std::string Ext = Format.Extension;
    if (Ext == ".bmp")
        SaveAsBmp(Bitmap, Path);
    else if (Ext == ".png")
        SaveAsPng(Bitmap, Path);
    else if (Ext == ".gif")
        SaveAsGif(Bitmap, Path, Format.Alpha);
    else
        SaveAsJpeg(Bitmap, Path);
    return Path;
}

// The most pixels a canvas or a text extent of this target has (512 x 512).
constexpr int64_t RenderPixelBudget = int64_t(1) << 18;

// Settings through the headless render and every export format. A render
// may be refused (a fitted canvas without pixels, a texture too large to
// hold); one that is done has the canvas asked for, a fitted dimension
// being the text's extent plus the padding on both sides, and every format
// writes a file that reads back at that size (a WebP or AVIF file, which the
// pictures do not read, starts as its format says). An opaque image (not
// transparent, its background colour opaque) is the same in BMP and PNG,
// pixel for pixel.
inline void FuzzRenderSettings(const uint8_t* Data, size_t Size) {
    TRenderCase C;
    TCaseReader Reader(Data, Size);
    VisitRenderCase(Reader, C);
    const TArtSettings S = RenderCaseSettings(C, C.Texture ? WriteRenderTexture(C) : std::string());

    TCanvasSize Canvas;
    if (C.CanvasMode & 1) Canvas.Width = C.Width;
    if (C.CanvasMode & 2) Canvas.Height = C.Height;
    Canvas.Padding = C.Padding;
    THeadlessArt Art(Canvas);
    Art.Label().Effect().SetAlignment(TAlignment(C.Align));
    // The label draws nothing before its first paint, which Apply gives it:
    // with the settings copied in, the text can be measured first.
    int64_t Wanted = 0, Tall = 0;
    try {
        ApplySettingsToLabel(S, Art.Label());
        const TSize Text = Art.TextSize();
        Wanted = Canvas.Width.value_or(Text.cx + 2 * Canvas.Padding);
        Tall = Canvas.Height.value_or(Text.cy + 2 * Canvas.Padding);
        if (Wanted * Tall > RenderPixelBudget || int64_t(Text.cx) * Text.cy > RenderPixelBudget) return;
        Art.Apply(S);
    } catch (const Exception&) {
        return;
    }
    const int32_t W = Art.Label().Width(), H = Art.Label().Height();
    Require(W > 0 && H > 0, "a render that is done has pixels");
    Require(W == Wanted && H == Tall, "the canvas is the size given or the text's extent with its padding");
    Art.Warnings();

    struct TOut {
        TExportFormat Format;
        const char* Name;
    };
    const TOut Outs[] = {{TExportFormat::efJpeg, "out.jpg"},
                         {TExportFormat::efGif, "out.gif"},
                         {TExportFormat::efBmp, "out.bmp"},
                         {TExportFormat::efPng, "out.png"}};
    std::unique_ptr<TGraphic> Read[std::size(Outs)];
    for (size_t I = 0; I < std::size(Outs); ++I) {
        const std::string Path = (RenderScratchDir() / Outs[I].Name).string();
        try {
            Art.Export(Path, Outs[I].Format);
            Read[I] = LoadGraphicFromFile(Path);
        } catch (const Exception& E) {
            std::fprintf(stderr, "%s: %s\n", Outs[I].Name, E.what());
            Require(false, "every format writes a file that reads back");
        }
        Require(Read[I]->Width() == W && Read[I]->Height() == H, "a written image has the label's size");
    }
    // WebP and AVIF are written too; their own tests read them back.
    const struct {
        TExportFormat Format;
        const char* Name;
        const char* Magic;
        size_t At;
    } Written[] = {{TExportFormat::efWebp, "out.webp", "WEBP", 8}, {TExportFormat::efAvif, "out.avif", "ftypavif", 4}};
    for (const auto& Out : Written) {
        if (Out.Format == TExportFormat::efWebp && std::max(W, H) > 16383) continue;  // refused: WebP's limit
        const std::string Path = (RenderScratchDir() / Out.Name).string();
        try {
            Art.Export(Path, Out.Format);
        } catch (const Exception& E) {
            std::fprintf(stderr, "%s: %s\n", Out.Name, E.what());
            Require(false, "every format writes a file");
        }
        char Head[16] = {};
        std::FILE* File = std::fopen(Path.c_str(), "rb");
        Require(File && std::fread(Head, 1, sizeof Head, File) == sizeof Head, "a written file holds an image");
        std::fclose(File);
        Require(std::memcmp(Head + Out.At, Out.Magic, std::strlen(Out.Magic)) == 0, "a file starts as its format says");
    }
    // Transparent, or over a background that is not opaque, the PNG has alpha.
    if (Art.Label().Effect().SeeThrough()) return;
    const auto* Bmp = dynamic_cast<const TRasterImage*>(Read[2].get());
    const auto* Png = dynamic_cast<const TRasterImage*>(Read[3].get());
    Require(Bmp && Png, "BMP and PNG read as raster images");
    for (int32_t Y = 0; Y < H; ++Y)
        Require(std::memcmp(Bmp->ScanLine(Y), Png->ScanLine(Y), size_t(W) * 4) == 0,
                "an opaque image is the same in BMP and PNG");
}

}  // namespace kalvero::fuzz
