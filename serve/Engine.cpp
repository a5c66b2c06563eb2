#include "serve/Engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <tuple>

#include "core/ArtSettings.h"
#include "core/HeadlessArt.h"
#include "core/RenderJob.h"
#include "platform/Exceptions.h"
#include "platform/Font.h"
#include "platform/Random.h"
#include "platform/Version.h"
#include "render/ArtLabel.h"
#include "serve/Json.h"

namespace kalvero::serve {

class TRenderPlan {
public:
    TArtSettings Settings;
    TCanvasSize Canvas;
    TAlignment Align = taCenter;
    uint32_t Seed = 0;
    TExportOptions Export;
    TExportFormat Format = TExportFormat::efPng;
};

namespace {

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

size_t CodePoints(const std::string& Text) {
    size_t Count = 0;
    for (const char C : Text) Count += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
    return Count;
}

std::optional<TExportFormat> FormatOf(const std::string& Extension) {
    if (Extension.empty() || Extension.find_first_of("./") != std::string::npos) return std::nullopt;
    return ExportFormatFromFileName("render." + Extension);
}

// A switch's value that turns it (or the group a value turns on) off.
bool SaysOff(const std::string& Value) {
    const std::string V = Lower(Value);
    return V == "0" || V == "no" || V == "false" || V == "off" || V == "none";
}

// The options that take 0 or 1, which a bare name turns on.
bool IsSwitch(const std::string& Name) {
    static const char* const Switches[] = {"bold",        "italic",      "underline", "strikeout",  "outline",
                                           "horz-mirror", "vert-mirror", "shadow",    "transparent"};
    return std::find(std::begin(Switches), std::end(Switches), Name) != std::end(Switches);
}

// What identifies a file's contents as far as the service can tell without
// reading it: where it is, its size and its last change.
std::string FileIdentity(const std::string& Path) {
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return Path + " (missing)";
    return Path + " " + std::to_string(Info.st_dev) + ":" + std::to_string(Info.st_ino) + " " +
           std::to_string(Info.st_size) + " " + std::to_string(Info.st_mtim.tv_sec) + "." +
           std::to_string(Info.st_mtim.tv_nsec);
}

// The face file a family draws from, by family and style. Fonts are looked up
// once per process (the configuration is not rescanned), so the answer for a
// face is kept.
std::string FontIdentity(const std::string& Family, bool Bold, bool Italic) {
    static std::mutex Lock;
    static std::map<std::tuple<std::string, bool, bool>, std::string> Known;
    const auto Key = std::make_tuple(Family, Bold, Italic);
    {
        const std::lock_guard<std::mutex> Hold(Lock);
        if (const auto Found = Known.find(Key); Found != Known.end()) return Found->second;
    }
    std::string File = ResolvedFontFile(Family, Bold, Italic);
    const size_t Hash = File.rfind('#');
    std::string Identity = FileIdentity(Hash == std::string::npos ? File : File.substr(0, Hash)) +
                           (Hash == std::string::npos ? "" : File.substr(Hash));
    const std::lock_guard<std::mutex> Hold(Lock);
    return Known.emplace(Key, std::move(Identity)).first->second;
}

// S with the values of switched-off groups at their start-up values: the
// engine draws nothing of them, and a document load leaves other colours
// there than the options do, so the same image is named by one text.
TArtSettings WithoutInertValues(TArtSettings S) {
    const TArtSettings Startup;
    if (!S.Shadow) {
        S.ShadowColor = Startup.ShadowColor;
        S.ShadowBlur = Startup.ShadowBlur;
        S.ShadowAlpha = Startup.ShadowAlpha;
        S.OffsetX = Startup.OffsetX;
        S.OffsetY = Startup.OffsetY;
        S.Extra.ShadowRadius = Startup.Extra.ShadowRadius;
    }
    if (!S.Gradual) {
        S.StartColor = Startup.StartColor;
        S.EndColor = Startup.EndColor;
        S.GradualLayout = Startup.GradualLayout;
    }
    if (!S.Texture) {
        S.TextureStyle = Startup.TextureStyle;
        S.TextureFile.clear();
    }
    return S;
}

// A texture named in a request or a document: a file of the textures folder,
// by its name alone.
std::string TexturePath(const std::string& Name, const TEngineLimits& Limits, const std::string& Where) {
    if (Limits.TexturesDir.empty()) throw ERequestError(400, Where + ": this server has no textures");
    if (Name.empty() || Name.find('/') != std::string::npos || Name.find('\\') != std::string::npos ||
        Name.front() == '.' || Name.find('\0') != std::string::npos)
        throw ERequestError(400, Where + ": a texture is named by its file name in the server's textures (\"" +
                                     Name + "\" is none)");
    const std::string Path = Limits.TexturesDir + "/" + Name;
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode))
        throw ERequestError(400, Where + ": no texture \"" + Name + "\" (GET /settings lists them)");
    return Path;
}

std::string ColorHex(TColor Color) {
    const uint32_t C = ColorToRGB(Color);
    char Text[8];
    std::snprintf(Text, sizeof Text, "%02X%02X%02X", C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
    return Text;
}

// The option names of the command line's help, each with its line (and the
// lines that continue it): "  --glow R   outer glow, 0..100 pixels (0)".
std::map<std::string, std::string> HelpLines() {
    std::map<std::string, std::string> Help;
    std::vector<std::string> Last;
    const std::string Usage = RenderUsage;
    for (size_t At = 0; At < Usage.size();) {
        size_t End = Usage.find('\n', At);
        if (End == std::string::npos) End = Usage.size();
        const std::string Line = Usage.substr(At, End - At);
        At = End + 1;
        const size_t Text = Line.find_first_not_of(' ');
        if (Text == std::string::npos || Text == 0) {
            Last.clear();
            continue;
        }
        if (Line.compare(Text, 2, "--") != 0) {
            // A continuation, set in line with the help text above it.
            for (const std::string& Name : Last) Help[Name] += " " + Line.substr(Text);
            continue;
        }
        const size_t Gap = Line.find("  ", Text);
        const std::string Names = Line.substr(Text, Gap == std::string::npos ? std::string::npos : Gap - Text);
        const std::string Said =
            Gap == std::string::npos ? std::string() : Line.substr(Line.find_first_not_of(' ', Gap));
        Last.clear();
        for (size_t Dash = Names.find("--"); Dash != std::string::npos; Dash = Names.find("--", Dash + 2)) {
            const size_t Stop = Names.find_first_of(" ,", Dash);
            const std::string Name = Names.substr(Dash + 2, Stop == std::string::npos ? std::string::npos : Stop - Dash - 2);
            if (Help.count(Name)) continue;
            Help[Name] = Said;
            Last.push_back(Name);
        }
    }
    return Help;
}

// A list of the window's entry names as choices whose values are the
// command line's words for them ("Left to Right": left-to-right).
std::string ChoicesJson(const char* const* Names, int32_t Count) {
    std::string Out = "[";
    for (int32_t I = 0; I < Count; ++I) {
        std::string Slug;
        for (const char C : Lower(Names[I])) Slug += (C == ' ' || C == '&') ? '-' : C;
        Out += (I ? "," : "") + std::string("{\"value\":") + JsonQuote(Slug) + ",\"label\":" + JsonQuote(Names[I]) + "}";
    }
    return Out + "]";
}

}  // namespace

bool IsImageExtension(const std::string& Extension) { return FormatOf(Extension).has_value(); }

std::string MimeTypeOf(const std::string& Extension) {
    const std::string E = Lower(Extension);
    if (E == "jpg" || E == "jpeg") return "image/jpeg";
    return "image/" + E;
}

const std::vector<std::string>& FontFamilies() {
    static const std::vector<std::string> Families = ScreenFontFamilies();
    return Families;
}

void WarmUp() {
    FontFamilies();
    FontIdentity(DefaultFontName, false, false);
}

TPlanned PlanRender(const std::string& Extension, const std::vector<TQueryParam>& Query, const std::string* Document,
                    const TEngineLimits& Limits) {
    const auto Format = FormatOf(Extension);
    if (!Format) throw ERequestError(404, "no image format \"" + Extension + "\"");
    TJob Job;
    Job.Format = *Format;
    bool QueryTexture = false;
    for (const TQueryParam& P : Query) {
        const std::string& Name = P.Name;
        const std::string Shown = "--" + Name;
        if (!IsImageOption(Name)) {
            if (Name.starts_with("no-") && IsImageOption(Name.substr(3)))
                throw ERequestError(400, Shown + ": give " + Name.substr(3) + "=0 instead");
            if (!Name.empty() && NearestOption(Name, false) == Name)
                throw ERequestError(400, Shown + ": not an option of one image");
            const std::string Near = NearestOption(Name, true);
            throw ERequestError(400, "unknown option \"" + Shown + "\"" +
                                         (Near.empty() ? " (GET /settings lists the options)"
                                                       : " (did you mean --" + Near + "?)"));
        }
        std::string Value = P.Value;
        if (Name == "font") {
            if (IsFontFileName(Value) || Value.find('/') != std::string::npos)
                throw ERequestError(400, Shown + ": a font file is not taken here; name an installed family "
                                                 "(GET /fonts lists them)");
            if (!Value.empty() && MatchFontFamily(FontFamilies(), Value).empty())
                throw ERequestError(400, Shown + ": \"" + Value + "\" is not an installed family (GET /fonts lists them)");
        } else if (Name == "texture") {
            QueryTexture = !SaysOff(Value);
            if (QueryTexture) Value = TexturePath(Value, Limits, Shown);
        } else if (Name == "text" && CodePoints(Value) > Limits.MaxText) {
            throw ERequestError(413, Shown + ": " + std::to_string(CodePoints(Value)) +
                                         " characters, over this server's limit of " + std::to_string(Limits.MaxText));
        }
        // A bare "shadow" turns a switch on.
        if (Value.empty() && IsSwitch(Name)) Value = "1";
        try {
            ApplyImageOption(Job, Name, Value);
        } catch (const EUsage& E) {
            throw ERequestError(400, E.what());
        }
    }

    TArtSettings S = StartupSettings(FontFamilies());
    if (Document) {
        TArtDocument D;
        try {
            D = ReadArtDocumentBytes("the document", *Document);
        } catch (const Exception& E) {
            throw ERequestError(400, E.what());
        }
        S = ApplyDocument(S, D, FontFamilies(), RenderSizeLimits);
    }
    S = ApplyEdits(S, Job.Edits);
    if (S.Texture && !S.TextureFile.empty() && !QueryTexture)
        S.TextureFile = TexturePath(S.TextureFile, Limits, "the document's texture");
    if (!S.Texture) S.TextureFile.clear();
    if (CodePoints(S.Text) > Limits.MaxText)
        throw ERequestError(413, "the text has " + std::to_string(CodePoints(S.Text)) +
                                     " characters, over this server's limit of " + std::to_string(Limits.MaxText));
    const TCanvasSize& C = Job.Canvas;
    if (C.Fixed() && int64_t(*C.Width) * *C.Height > Limits.MaxPixels)
        throw ERequestError(413, "the image would be " + std::to_string(*C.Width) + " x " + std::to_string(*C.Height) +
                                     " pixels, over this server's limit of " + std::to_string(Limits.MaxPixels));

    auto Plan = std::make_shared<TRenderPlan>();
    Plan->Settings = S;
    Plan->Canvas = Job.Canvas;
    Plan->Align = Job.Align;
    Plan->Seed = Job.Seed;
    Plan->Export = Job.Export;
    Plan->Format = Job.Format;

    TPlanned Out;
    Out.MimeType = MimeTypeOf(Extension);
    std::string& K = Out.Canonical;
    K = std::string("kalvero ") + KALVERO_VERSION + "\n" + ArtDocumentText(WithoutInertValues(S));
    K += "canvas=" + (C.Width ? std::to_string(*C.Width) : "-") + "," + (C.Height ? std::to_string(*C.Height) : "-") +
         "," + std::to_string(C.Padding) + "\n";
    K += "align=" + std::to_string(int(Job.Align)) + " seed=" + std::to_string(Job.Seed) + "\n";
    K += "quality=" + std::to_string(Job.Export.Writer.JpegQuality) +
         " png=" + std::to_string(Job.Export.Writer.PngCompression) + " matte=" + std::to_string(Job.Export.Matte) + "\n";
    K += "format=" + std::string(ExportExtension(Job.Format)) + "\n";
    K += "font=" + FontIdentity(S.FontName.empty() ? DefaultFontName : S.FontName, S.Bold, S.Italic) + "\n";
    if (S.Texture && !S.TextureFile.empty()) K += "texture=" + FileIdentity(S.TextureFile) + "\n";
    Out.Plan = std::move(Plan);
    return Out;
}

void CheckImageSize(const TRenderPlan& Plan, const TEngineLimits& Limits) {
    const TCanvasSize& C = Plan.Canvas;
    if (C.Fixed()) return;  // PlanRender checked it
    const TArtSettings& S = Plan.Settings;
    TLogFont Font;
    Font.lfHeight = PointsToHeight(S.Size);
    Font.lfWeight = S.Bold ? FW_BOLD : FW_NORMAL;
    Font.lfItalic = S.Italic;
    Font.lfFaceName = S.FontName.empty() ? DefaultFontName : S.FontName;
    const TSize Text = MeasureText(Font, Utf8ToUtf16(S.Text), S.Extra.LetterSpacing);
    // The extent turned by the angle, with room for what the effects add
    // around the letters: an italic's slant, the shadow's offset and
    // softening, the stroke, the glow, the blur.
    const double A = S.Angle * std::numbers::pi / 180.0;
    const double Cos = std::fabs(std::cos(A)), Sin = std::fabs(std::sin(A));
    const double W = double(Text.cx) + std::abs(Font.lfHeight), H = Text.cy;
    const double Margin = 2.0 * (C.Padding + S.Extra.StrokeWidth + S.Extra.GlowRadius + S.Extra.ShadowRadius + 20) + S.Blur;
    const double Width = C.Width ? double(*C.Width) : W * Cos + H * Sin + Margin;
    const double Height = C.Height ? double(*C.Height) : W * Sin + H * Cos + Margin;
    if (Width * Height > double(Limits.MaxPixels))
        throw ERequestError(413, "the image would be about " + std::to_string(int64_t(Width)) + " x " +
                                     std::to_string(int64_t(Height)) + " pixels, over this server's limit of " +
                                     std::to_string(Limits.MaxPixels));
}

TRendered RenderPlan(const TRenderPlan& Plan, const TEngineLimits& Limits) {
    // As kalvero-render draws one image (core/Batch.cpp): a fresh label, the
    // seed, the alignment, the settings, then the export into memory.
    TRendered Out;
    try {
        THeadlessArt Art(Plan.Canvas);
        RandSeed() = Plan.Seed;
        Art.Label().Effect().SetAlignment(Plan.Align);
        Art.Apply(Plan.Settings);
        Out.Width = Art.Label().Width();
        Out.Height = Art.Label().Height();
        if (int64_t(Out.Width) * Out.Height > Limits.MaxPixels)
            throw ERequestError(413, "the image is " + std::to_string(Out.Width) + " x " + std::to_string(Out.Height) +
                                         " pixels, over this server's limit of " + std::to_string(Limits.MaxPixels));

        char* Buffer = nullptr;
        size_t Size = 0;
        std::FILE* Memory = open_memstream(&Buffer, &Size);
        if (!Memory) throw std::bad_alloc();
        struct TClose {
            std::FILE*& Memory;
            char*& Buffer;
            ~TClose() {
                if (Memory) std::fclose(Memory);
                std::free(Buffer);
            }
        } Close{Memory, Buffer};
        TExportOptions Options = Plan.Export;
        Options.Writer.Stream = Memory;
        Art.Export("the image", Plan.Format, Options);
        std::FILE* Done = Memory;
        Memory = nullptr;
        if (std::fclose(Done) != 0) throw std::bad_alloc();
        Out.Bytes.assign(Buffer, Size);
    } catch (const ERequestError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ERequestError(413, "out of memory while rendering");
    } catch (const Exception& E) {
        const std::string Message = E.what();
        const bool TooLarge = Message.find("too large") != std::string::npos ||
                              Message.find("out of memory") != std::string::npos;
        throw ERequestError(TooLarge ? 413 : 400, Message);
    }
    return Out;
}

std::vector<std::string> TextureNames(const std::string& Folder) {
    std::vector<std::string> Names;
    if (Folder.empty()) return Names;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error)) {
        const std::string Name = Entry.path().filename().string();
        const std::string Ext = FileNameExtension(Name);
        if (Name.starts_with('.') || !Entry.is_regular_file(Error)) continue;
        if (Ext == ".png" || Ext == ".jpg" || Ext == ".jpeg" || Ext == ".gif" || Ext == ".bmp" || Ext == ".ico")
            Names.push_back(Name);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

std::string SettingsJson(const std::vector<std::string>& Textures) {
    static const std::map<std::string, std::string> Help = HelpLines();
    const TArtSettings S = StartupSettings(FontFamilies());
    const TArtExtraSettings& X = S.Extra;
    const TJob Job;
    std::string Out = "[";
    // The setting whose being on or set makes another one count.
    static const std::map<std::string, std::string> Requires = {
        {"shadow-color", "shadow"}, {"shadow-blur", "shadow"},     {"shadow-alpha", "shadow"},
        {"offset-x", "shadow"},     {"offset-y", "shadow"},        {"shadow-radius", "shadow"},
        {"start-color", "gradient"}, {"end-color", "gradient"},    {"texture-mode", "texture"},
        {"stroke-color", "stroke"}, {"stroke-position", "stroke"}, {"glow-color", "glow"},
        {"glow-alpha", "glow"},     {"matte", "transparent"}};
    auto Add = [&](const char* Name, const char* Type, const char* Group, const std::string& Default,
                   const std::string& More = {}) {
        const auto Said = Help.find(Name);
        const auto Needs = Requires.find(Name);
        Out += std::string(Out.size() > 1 ? ",\n" : "\n") + "{\"name\":" + JsonQuote(Name) +
               ",\"type\":" + JsonQuote(Type) + ",\"group\":" + JsonQuote(Group) + ",\"default\":" + Default +
               ",\"help\":" + JsonQuote(Said == Help.end() ? std::string() : Said->second) +
               (Needs == Requires.end() ? std::string() : ",\"requires\":" + JsonQuote(Needs->second)) + More + "}";
    };
    auto Flag = [](bool On) { return std::string(On ? "true" : "false"); };
    auto Number = [&](const char* Name, const char* Group, int64_t Default, TSpinLimits L) {
        Add(Name, "number", Group, std::to_string(Default),
            ",\"min\":" + std::to_string(L.Min) + ",\"max\":" + std::to_string(L.Max));
    };
    auto Color = [&](const char* Name, const char* Group, TColor C) { Add(Name, "color", Group, JsonQuote(ColorHex(C))); };
    auto Choice = [&](const char* Name, const char* Group, const std::string& Default, const std::string& Choices) {
        Add(Name, "choice", Group, JsonQuote(Default), ",\"choices\":" + Choices);
    };

    Add("text", "text", "text", JsonQuote(S.Text));
    Add("font", "font", "text", JsonQuote(S.FontName.empty() ? DefaultFontName : S.FontName));
    Number("size", "text", S.Size, RenderSizeLimits);
    Add("bold", "flag", "text", Flag(S.Bold));
    Add("italic", "flag", "text", Flag(S.Italic));
    Add("underline", "flag", "text", Flag(S.Underline));
    Add("strikeout", "flag", "text", Flag(S.StrikeOut));
    Color("color", "color", S.TextColor);
    Color("background", "color", S.BackgroundColor);
    Add("transparent", "flag", "color", Flag(S.Transparent));
    // A switched group's swatches show their memory once it is on.
    Choice("gradient", "color", "", "[{\"value\":\"\",\"label\":\"None\"}," +
                                        ChoicesJson(GradualLayoutNames, GradualLayoutCount).substr(1));
    Color("start-color", "color", S.StartColorTag);
    Color("end-color", "color", S.EndColorTag);
    std::string TextureList = "[";
    for (const std::string& T : Textures) TextureList += (TextureList.size() > 1 ? "," : "") + JsonQuote(T);
    Add("texture", "texture", "color", "\"\"", ",\"choices\":" + TextureList + "]");
    Choice("texture-mode", "color", "tile", ChoicesJson(TextureStyleNames, TextureStyleCount));
    Number("alpha", "effect", S.Alpha, AlphaLimits);
    Number("blur", "effect", S.Blur, BlurLimits);
    Number("angle", "effect", S.Angle, AngleLimits);
    Number("noise", "effect", S.Noise, NoiseLimits);
    Number("spray", "effect", S.Spray, SprayLimits);
    Add("outline", "flag", "effect", Flag(S.Outline));
    Add("horz-mirror", "flag", "effect", Flag(S.HorzMirror));
    Add("vert-mirror", "flag", "effect", Flag(S.VertMirror));
    Add("shadow", "flag", "shadow", Flag(S.Shadow));
    Color("shadow-color", "shadow", S.ShadowColorTag);
    Number("shadow-blur", "shadow", S.ShadowBlur, ShadowBlurLimits);
    Number("shadow-alpha", "shadow", S.ShadowAlpha, ShadowAlphaLimits);
    Number("offset-x", "shadow", S.OffsetX, OffsetLimits);
    Number("offset-y", "shadow", S.OffsetY, OffsetLimits);
    Number("stroke", "layers", X.StrokeWidth, StrokeWidthLimits);
    Color("stroke-color", "layers", X.StrokeColor);
    Choice("stroke-position", "layers", "outside", ChoicesJson(StrokePositionNames, StrokePositionCount));
    Number("glow", "layers", X.GlowRadius, GlowRadiusLimits);
    Color("glow-color", "layers", X.GlowColor);
    Number("glow-alpha", "layers", X.GlowAlpha, GlowAlphaLimits);
    Number("shadow-radius", "layers", X.ShadowRadius, ShadowRadiusLimits);
    Number("letter-spacing", "layers", X.LetterSpacing, LetterSpacingLimits);
    Add("width", "number", "image", "null",
        ",\"min\":" + std::to_string(ImageSizeLimits.Min) + ",\"max\":" + std::to_string(ImageSizeLimits.Max));
    Add("height", "number", "image", "null",
        ",\"min\":" + std::to_string(ImageSizeLimits.Min) + ",\"max\":" + std::to_string(ImageSizeLimits.Max));
    Number("padding", "image", Job.Canvas.Padding, PaddingLimits);
    Choice("align", "image", "center",
           "[{\"value\":\"left\",\"label\":\"Left\"},{\"value\":\"center\",\"label\":\"Centre\"},"
           "{\"value\":\"right\",\"label\":\"Right\"}]");
    Number("seed", "image", Job.Seed, TSpinLimits{0, INT32_MAX});
    Number("quality", "image", Job.Export.Writer.JpegQuality, TSpinLimits{1, 100});
    Add("png-compression", "number", "image", "null", ",\"min\":0,\"max\":9");
    Color("matte", "image", Job.Export.Matte);
    return Out + "\n]\n";
}

}  // namespace kalvero::serve
