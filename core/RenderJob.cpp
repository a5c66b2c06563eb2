#include "core/RenderJob.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <unordered_map>

#include "core/BatchInput.h"
#include "core/BatchNames.h"
#include "core/ColorText.h"
#include "platform/FileRead.h"
#include "platform/Font.h"

namespace kalvero {

const char* const RenderUsage =
    "Usage: kalvero-render [DOCUMENT.art] [options] -o FILE\n"
    "       kalvero-render [DOCUMENT.art] [options] --text-file LINES -o PATTERN\n"
    "       kalvero-render [DOCUMENT.art] [options] --csv TABLE -o PATTERN\n"
    "       kalvero-render --list-fonts\n"
    "Renders art text (a line, or several) as an image; the format follows the\n"
    "output's extension: .jpg/.jpeg, .gif, .bmp or .png (or --format). Without a\n"
    "document the editor's start-up settings are the base; options change them.\n"
    "The image fits the text, with a border of --padding pixels on every side,\n"
    "unless --width and --height fix its size. Options take their value as\n"
    "--name VALUE or --name=VALUE; -- ends the options.\n"
    "\n"
    "Text and font:\n"
    "  --text TEXT             the text (default \"Kalvero\")\n"
    "  --font FACE             font family (default Arial), or a font file\n"
    "                          (.ttf, .otf, .ttc) whose first face is used\n"
    "  --list-fonts            print the installed font families, one a line\n"
    "  --size PT               size in points, 1..1000 (default 33)\n"
    "  --bold, --italic, --underline, --strikeout\n"
    "  --color COLOR           text colour (000000); a colour is RRGGBB, #RRGGBB,\n"
    "                          #RGB or a CSS name (red, navy, rebeccapurple)\n"
    "  --background COLOR      background colour (FFFFFF)\n"
    "  --transparent           no background: a GIF gets a transparent colour,\n"
    "                          a PNG real alpha; JPEG and BMP show the --matte\n"
    "Effect:\n"
    "  --alpha N               opacity in percent, 0..100 (100)\n"
    "  --blur N                blur, 0..100 (0)\n"
    "  --angle N               rotation in degrees, -360..360 (0)\n"
    "  --noise N               colour noise, 0..255 (0)\n"
    "  --spray N               spray, 0..255 (0)\n"
    "  --seed N                where the random draws of noise and spray start,\n"
    "                          0..4294967295 (0); every image starts afresh\n"
    "  --outline, --horz-mirror, --vert-mirror\n"
    "  --gradient STYLE        gradient fill: left-to-right, right-to-left,\n"
    "                          top-to-bottom, bottom-to-top, center-to-left-right,\n"
    "                          middle-to-top-bottom (or 0..5)\n"
    "  --start-color COLOR     gradient colours (with --gradient)\n"
    "  --end-color COLOR\n"
    "  --texture FILE          picture fill\n"
    "  --texture-mode MODE     normal, tile, stretched or center (or 0..3)\n"
    "  --shadow                drop shadow, with:\n"
    "  --shadow-color COLOR    (333333)\n"
    "  --shadow-blur N         0..100 (80)\n"
    "  --shadow-alpha N        0..100 (70)\n"
    "  --offset-x N, --offset-y N   -20..20 (2)\n"
    "Layer effects (each off at 0):\n"
    "  --stroke W              stroke around the letters, 0..50 pixels (0)\n"
    "  --stroke-color COLOR    (000000)\n"
    "  --stroke-position WHERE outside, center or inside the letters' edge\n"
    "                          (outside)\n"
    "  --glow R                outer glow, 0..100 pixels (0)\n"
    "  --glow-color COLOR      (FFFF00)\n"
    "  --glow-alpha N          glow opacity in percent, 0..100 (75)\n"
    "  --shadow-radius R       soften the --shadow by a radius in pixels, 0..100,\n"
    "                          in place of --shadow-blur (0)\n"
    "  --letter-spacing PX     pixels added after each letter, -1000..1000 (0);\n"
    "                          never tighter than half the font size\n"
    "Every switch, and --stroke, --glow and --shadow-radius, has a --no-... form,\n"
    "to turn off what a document turned on.\n"
    "Output:\n"
    "  -o, --output FILE       where to write the image; - for standard output\n"
    "  --format FORMAT         png, jpg, gif or bmp, whatever the name says\n"
    "  --quality N             JPEG quality, 1..100 (100)\n"
    "  --png-compression N     zlib level 0..9 for the smallest PNG files; by\n"
    "                          default a fast setting made for text images\n"
    "  --matte COLOR           what a --transparent JPEG, GIF or BMP shows behind\n"
    "                          the text (the editor's panel grey)\n"
    "  --save-art FILE         also write the settings as a document that the\n"
    "                          editor opens (-o may then be left out)\n"
    "  --align WHERE           left, center or right: the lines of a text of\n"
    "                          several lines, and the text in a given --width\n"
    "                          (center)\n"
    "  --padding N             pixels around the text where the image fits it,\n"
    "                          0..1000 (8)\n"
    "  --width W, --height H   image size, 1..16384; the text is centred and cut\n"
    "                          where it does not fit, with a warning. With only\n"
    "                          one of them the other fits the text and padding.\n"
    "                          --width 592 --height 163 is the editor's preview\n"
    "Batches:\n"
    "  --text-file FILE        render every line of FILE (UTF-8; - for standard\n"
    "                          input), one image each, each fitted to its line;\n"
    "                          -o is then a pattern with {n} (line number) and/or\n"
    "                          {text} (the line made safe for a file name)\n"
    "  --csv FILE              one image per row of a CSV table (- for standard\n"
    "                          input) whose header names options without their\n"
    "                          dashes (text, color, font, size, bold, ...;\n"
    "                          switches as 0 or 1); a row's cells apply on top\n"
    "                          of the other options, an empty cell leaves its\n"
    "                          option as they have it. -o takes {n} (the row\n"
    "                          number), {text} and {COLUMN} for any column;\n"
    "                          other columns are ignored, with a warning. A row\n"
    "                          whose text is empty is skipped, as is a blank line\n"
    "                          of a --text-file\n"
    "  --text-column NAME      the column that holds the text (text)\n"
    "  --csv-delimiter D       , ; or tab (found from the header line)\n"
    "  -j, --jobs N            render on N threads (every core the process may\n"
    "                          use); the images are the same for any N\n"
    "  --shard K/N             only lines K, K+N, K+2N, ... (K from 1), so that\n"
    "                          N runs share a batch; names and seeds as in one run\n"
    "  --shard-index I --shard-count N\n"
    "                          the same from 0, as job runners number their\n"
    "                          tasks: --shard I+1/N\n"
    "  --skip-existing         leave out the lines whose file is there already\n"
    "                          (files are only ever there whole), to resume\n"
    "  --manifest FILE         write a JSON line for each image as its file lands:\n"
    "                          the line, the file, its bytes, its sha256, its\n"
    "                          warnings and its render time\n"
    "  --no-sync               do not wait for the batch's files to reach the disk\n"
    "                          (each file still appears whole or not at all)\n"
    "  --quiet                 no progress lines or summary for a batch (warnings\n"
    "                          stay)\n"
    "  -h, --help              show this help\n"
    "  --version               show the version\n"
    "Warnings (a missing font or character, a cut text) go to standard error as\n"
    "\"kalvero-render: warning: ...\"; the image is written all the same.\n"
    "Exit status: 0 every image written (warnings included); 1 a file could not\n"
    "be read or written, for reasons another try may cure (a missing file, an\n"
    "I/O error, a full disk); 2 the command line or the batch's input is wrong\n"
    "(a bad option or value, a broken table, names that clash, a text that\n"
    "cannot be drawn), which no retry mends. A batch ends with a summary of\n"
    "the images written, cut, warned, skipped and failed.\n";

namespace {

std::string Lower(std::string S) {
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
    return S;
}

std::optional<int64_t> ParseInt(const std::string& S) {
    if (S.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(S.c_str(), &End, 10);
    if (errno || *End) return std::nullopt;
    return V;
}

template <typename TLimits>
int64_t ParseRange(const std::string& Option, const std::string& S, TLimits Limits) {
    const auto V = ParseInt(S);
    if (!V || *V < Limits.Min || *V > Limits.Max)
        throw EUsage(Option + ": expected a whole number from " + std::to_string(Limits.Min) + " to " +
                     std::to_string(Limits.Max) + ", got \"" + S + "\"");
    return *V;
}

struct TWideLimits {
    int64_t Min;
    int64_t Max;
};

TColor ParseColor(const std::string& Option, const std::string& Text) {
    if (const auto Color = ParseColorText(Text)) return *Color;
    throw EUsage(Option + ": expected a colour as RRGGBB, #RRGGBB, #RGB or a CSS name such as navy, got \"" + Text +
                 "\"");
}

// A list entry by slug, by its name in the window, or by index.
int32_t ParseChoice(const std::string& Option, const std::string& S, const std::vector<std::string>& Slugs,
                    const char* const* Names) {
    const std::string Key = Lower(S);
    for (size_t I = 0; I < Slugs.size(); ++I)
        if (Key == Slugs[I] || (Names && Key == Lower(Names[I])) || Key == std::to_string(I)) return int32_t(I);
    std::string List;
    for (const std::string& Slug : Slugs) List += (List.empty() ? "" : ", ") + Slug;
    throw EUsage(Option + ": expected one of " + List + ", got \"" + S + "\"");
}

const std::vector<std::string> GradientSlugs = {"left-to-right", "right-to-left",        "top-to-bottom",
                                                "bottom-to-top", "center-to-left-right", "middle-to-top-bottom"};
const std::vector<std::string> TextureSlugs = {"normal", "tile", "stretched", "center"};
// In TAlignment's order.
const std::vector<std::string> AlignSlugs = {"left", "right", "center"};
const char* const AlignNames[] = {"Left", "Right", "Centre"};
// In TExportFormat's order; "jpeg" is taken for "jpg" too.
const std::vector<std::string> FormatSlugs = {"jpg", "gif", "bmp", "png"};

using TBoolField = bool TArtSettings::*;
using TIntField = int32_t TArtSettings::*;
using TColorField = TColor TArtSettings::*;

const struct {
    const char* Name;
    TBoolField Field;
} kStyleFlags[] = {
    {"bold", &TArtSettings::Bold},           {"italic", &TArtSettings::Italic},
    {"underline", &TArtSettings::Underline}, {"strikeout", &TArtSettings::StrikeOut},
    {"outline", &TArtSettings::Outline},     {"horz-mirror", &TArtSettings::HorzMirror},
    {"vert-mirror", &TArtSettings::VertMirror},
};

const struct {
    const char* Name;
    void (*Set)(TArtSettings&, bool);
} kSwitches[] = {
    {"shadow", &SetShadowChecked},
    {"transparent", [](TArtSettings& S, bool On) { SetTransparentChecked(S, On); }},
};

const struct {
    const char* Name;
    TIntField Field;
    TSpinLimits Limits;
} kNumbers[] = {
    {"size", &TArtSettings::Size, RenderSizeLimits},
    {"alpha", &TArtSettings::Alpha, AlphaLimits},
    {"blur", &TArtSettings::Blur, BlurLimits},
    {"angle", &TArtSettings::Angle, AngleLimits},
    {"noise", &TArtSettings::Noise, NoiseLimits},
    {"spray", &TArtSettings::Spray, SprayLimits},
    {"shadow-blur", &TArtSettings::ShadowBlur, ShadowBlurLimits},
    {"shadow-alpha", &TArtSettings::ShadowAlpha, ShadowAlphaLimits},
    {"offset-x", &TArtSettings::OffsetX, OffsetLimits},
    {"offset-y", &TArtSettings::OffsetY, OffsetLimits},
};

const struct {
    const char* Name;
    TColorField Field;
} kColors[] = {
    {"color", &TArtSettings::TextColor},          {"background", &TArtSettings::BackgroundColor},
    {"start-color", &TArtSettings::StartColor},   {"end-color", &TArtSettings::EndColor},
    {"shadow-color", &TArtSettings::ShadowColor},
};

// The layer effects. An amount that switches its effect on has a --no- form,
// which sets it to 0 (off).
const struct {
    const char* Name;
    int32_t TArtExtraSettings::*Field;
    TSpinLimits Limits;
    bool Negatable;
} kExtraNumbers[] = {
    {"stroke", &TArtExtraSettings::StrokeWidth, StrokeWidthLimits, true},
    {"glow", &TArtExtraSettings::GlowRadius, GlowRadiusLimits, true},
    {"glow-alpha", &TArtExtraSettings::GlowAlpha, GlowAlphaLimits, false},
    {"shadow-radius", &TArtExtraSettings::ShadowRadius, ShadowRadiusLimits, true},
    {"letter-spacing", &TArtExtraSettings::LetterSpacing, LetterSpacingLimits, false},
};

const struct {
    const char* Name;
    TColor TArtExtraSettings::*Field;
} kExtraColors[] = {
    {"stroke-color", &TArtExtraSettings::StrokeColor},
    {"glow-color", &TArtExtraSettings::GlowColor},
};

// In StrokePositionNames' order.
const std::vector<std::string> StrokePositionSlugs = {"outside", "center", "inside"};

// The most runs one batch may be shared by.
constexpr int64_t MaxShards = 1000000;

// The installed families, read once: the font of every CSV row is matched
// against them.
const std::vector<std::string>& InstalledFamilies() {
    static const std::vector<std::string> Families = ScreenFontFamilies();
    return Families;
}

// One option of the command line. A switch takes no value on the command line
// ("--bold"; "--no-bold" when Negatable) and 0/1 in a CSV cell; Image options
// change one image and may be CSV columns, the others shape the run.
struct TOption {
    std::string Name;
    bool Switch = false;
    bool Negatable = false;
    bool Image = true;
    // Shown: the option as given, for messages; On: a switch's state.
    std::function<void(TJob&, const std::string& Shown, const std::string& Value, bool On)> Apply;
};

void AddEdit(TJob& Job, bool Switch, std::function<void(TArtSettings&)> Apply) {
    Job.Edits.push_back({Switch, std::move(Apply)});
}

std::vector<TOption> MakeOptions() {
    std::vector<TOption> O;
    auto Value = [&O](const char* Name, bool Image, auto Apply) {
        O.push_back({Name, false, false, Image,
                     [Apply](TJob& J, const std::string& Shown, const std::string& V, bool) { Apply(J, Shown, V); }});
    };
    auto Switch = [&O](const char* Name, bool Negatable, bool Image, auto Apply) {
        O.push_back({Name, true, Negatable, Image,
                     [Apply](TJob& J, const std::string&, const std::string&, bool On) { Apply(J, On); }});
    };
    for (const auto& F : kStyleFlags)
        Switch(F.Name, true, true, [Field = F.Field](TJob& J, bool On) {
            AddEdit(J, false, [Field, On](TArtSettings& S) { S.*Field = On; });
        });
    for (const auto& F : kSwitches)
        Switch(F.Name, true, true, [Set = F.Set](TJob& J, bool On) {
            AddEdit(J, true, [Set, On](TArtSettings& S) { Set(S, On); });
        });
    for (const auto& N : kNumbers)
        Value(N.Name, true, [Field = N.Field, Limits = N.Limits](TJob& J, const std::string& Shown, const std::string& V) {
            const int32_t Number = int32_t(ParseRange(Shown, V, Limits));
            AddEdit(J, false, [Field, Number](TArtSettings& S) { S.*Field = Number; });
        });
    for (const auto& C : kColors)
        Value(C.Name, true, [Field = C.Field](TJob& J, const std::string& Shown, const std::string& V) {
            const TColor Color = ParseColor(Shown, V);
            AddEdit(J, false, [Field, Color](TArtSettings& S) { S.*Field = Color; });
        });
    for (const auto& N : kExtraNumbers)
        O.push_back({N.Name, false, N.Negatable, true,
                     [Field = N.Field, Limits = N.Limits](TJob& J, const std::string& Shown, const std::string& V, bool On) {
                         const int32_t Number = On ? int32_t(ParseRange(Shown, V, Limits)) : 0;
                         AddEdit(J, false, [Field, Number](TArtSettings& S) { S.Extra.*Field = Number; });
                     }});
    for (const auto& C : kExtraColors)
        Value(C.Name, true, [Field = C.Field](TJob& J, const std::string& Shown, const std::string& V) {
            const TColor Color = ParseColor(Shown, V);
            AddEdit(J, false, [Field, Color](TArtSettings& S) { S.Extra.*Field = Color; });
        });
    Value("stroke-position", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        const int32_t Index = ParseChoice(Shown, V, StrokePositionSlugs, StrokePositionNames);
        AddEdit(J, false, [Index](TArtSettings& S) { S.Extra.StrokePosition = Index; });
    });
    Value("text", true, [](TJob& J, const std::string&, const std::string& V) {
        AddEdit(J, false, [V](TArtSettings& S) { S.Text = V; });
    });
    Value("font", true, [](TJob& J, const std::string& Shown, const std::string& Face) {
        if (Face.empty()) throw EUsage(Shown + ": expected a font family name or file");
        // A font file is named as given (JobSettings checks it). Of a family,
        // the installed family's own spelling when there is one; another name
        // is handed to the font lookup, which substitutes.
        const std::string Match = IsFontFileName(Face) ? std::string() : MatchFontFamily(InstalledFamilies(), Face);
        AddEdit(J, false, [V = Match.empty() ? Face : Match](TArtSettings& S) { S.FontName = V; });
    });
    // --gradient STYLE and --texture FILE turn their group on; only the
    // --no- forms turn it off.
    O.push_back({"gradient", false, true, true, [](TJob& J, const std::string& Shown, const std::string& V, bool On) {
                     if (!On) return AddEdit(J, true, [](TArtSettings& S) { SetGradualChecked(S, false); });
                     const int32_t Index = ParseChoice(Shown, V, GradientSlugs, GradualLayoutNames);
                     AddEdit(J, true, [](TArtSettings& S) { SetGradualChecked(S, true); });
                     AddEdit(J, false, [Index](TArtSettings& S) { S.GradualLayout = Index; });
                 }});
    O.push_back({"texture", false, true, true, [](TJob& J, const std::string& Shown, const std::string& File, bool On) {
                     if (!On) return AddEdit(J, true, [](TArtSettings& S) { SetTextureChecked(S, false); });
                     if (File.empty()) throw EUsage(Shown + ": expected a picture file");
                     AddEdit(J, true, [](TArtSettings& S) { SetTextureChecked(S, true); });
                     AddEdit(J, false, [File](TArtSettings& S) { S.TextureFile = File; });
                 }});
    Value("texture-mode", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        const int32_t Index = ParseChoice(Shown, V, TextureSlugs, TextureStyleNames);
        AddEdit(J, false, [Index](TArtSettings& S) { S.TextureStyle = Index; });
    });
    Value("width", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Canvas.Width = int32_t(ParseRange(Shown, V, ImageSizeLimits));
    });
    Value("height", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Canvas.Height = int32_t(ParseRange(Shown, V, ImageSizeLimits));
    });
    Value("padding", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Canvas.Padding = int32_t(ParseRange(Shown, V, PaddingLimits));
    });
    Value("align", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Align = TAlignment(ParseChoice(Shown, V, AlignSlugs, AlignNames));
    });
    Value("seed", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Seed = uint32_t(ParseRange(Shown, V, TWideLimits{0, UINT32_MAX}));
    });
    Value("quality", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Export.Writer.JpegQuality = int32_t(ParseRange(Shown, V, TSpinLimits{1, 100}));
    });
    Value("png-compression", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Export.Writer.PngCompression = int32_t(ParseRange(Shown, V, TSpinLimits{0, 9}));
    });
    Value("matte", true, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Export.Matte = ParseColor(Shown, V);
    });
    // The run as a whole.
    Value("output", false, [](TJob& J, const std::string&, const std::string& V) { J.Output = V; });
    Value("format", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Format = TExportFormat(ParseChoice(Shown, Lower(V) == "jpeg" ? "jpg" : V, FormatSlugs, nullptr));
        J.FormatGiven = true;
    });
    Value("text-file", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a text file, or - for standard input");
        J.TextFile = V;
    });
    Value("csv", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a CSV file, or - for standard input");
        J.CsvFile = V;
    });
    Value("text-column", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected the name of a column of the table");
        J.TextColumn = V;
    });
    Value("csv-delimiter", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        const std::string D = Lower(V);
        if (D == "," || D == "comma") {
            J.CsvDelimiter = ',';
        } else if (D == ";" || D == "semicolon") {
            J.CsvDelimiter = ';';
        } else if (D == "tab" || D == "\\t" || D == "\t") {
            J.CsvDelimiter = '\t';
        } else {
            throw EUsage(Shown + ": expected , ; or tab, got \"" + V + "\"");
        }
    });
    Value("save-art", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a document file name");
        J.SaveArt = V;
    });
    Value("jobs", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.Jobs = uint32_t(ParseRange(Shown, V, TSpinLimits{1, 1024}));
    });
    Value("shard", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        const size_t Slash = V.find('/');
        const auto K = ParseInt(V.substr(0, Slash)), N = Slash == std::string::npos ? std::nullopt : ParseInt(V.substr(Slash + 1));
        if (!K || !N || *N < 1 || *N > MaxShards || *K < 1 || *K > *N)
            throw EUsage(Shown + ": expected K/N with 1 <= K <= N (such as 2/8), got \"" + V + "\"");
        J.Shard = {uint32_t(*K), uint32_t(*N)};
        J.ShardGiven = true;
    });
    Value("shard-index", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.ShardIndex = uint32_t(ParseRange(Shown, V, TWideLimits{0, MaxShards - 1}));
    });
    Value("shard-count", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        J.ShardCount = uint32_t(ParseRange(Shown, V, TWideLimits{1, MaxShards}));
    });
    Value("manifest", false, [](TJob& J, const std::string& Shown, const std::string& V) {
        if (V.empty()) throw EUsage(Shown + ": expected a file name");
        J.Manifest = V;
    });
    Switch("skip-existing", false, false, [](TJob& J, bool) { J.SkipExisting = true; });
    Switch("sync", true, false, [](TJob& J, bool On) { J.Sync = On; });
    Switch("quiet", false, false, [](TJob& J, bool) { J.Quiet = true; });
    Switch("list-fonts", false, false, [](TJob& J, bool) { J.ListFonts = true; });
    return O;
}

const std::vector<TOption>& Options() {
    static const std::vector<TOption> All = MakeOptions();
    return All;
}

// The option Name (without dashes) names, and whether it is a --no- form.
const TOption* FindOption(const std::string& Name, bool& Negated) {
    for (const TOption& O : Options())
        if (O.Name == Name) {
            Negated = false;
            return &O;
        }
    if (Name.starts_with("no-"))
        for (const TOption& O : Options())
            if (O.Negatable && O.Name == Name.substr(3)) {
                Negated = true;
                return &O;
            }
    return nullptr;
}

// Levenshtein distance, with a swap of two neighbours counted as one edit.
size_t EditDistance(const std::string& A, const std::string& B) {
    std::vector<std::vector<size_t>> D(A.size() + 1, std::vector<size_t>(B.size() + 1));
    for (size_t I = 0; I <= A.size(); ++I) D[I][0] = I;
    for (size_t J = 0; J <= B.size(); ++J) D[0][J] = J;
    for (size_t I = 1; I <= A.size(); ++I)
        for (size_t J = 1; J <= B.size(); ++J) {
            D[I][J] = std::min({D[I - 1][J] + 1, D[I][J - 1] + 1, D[I - 1][J - 1] + (A[I - 1] != B[J - 1])});
            if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
                D[I][J] = std::min(D[I][J], D[I - 2][J - 2] + 1);
        }
    return D[A.size()][B.size()];
}

[[noreturn]] void UnknownOption(const std::string& Shown, const std::string& Name) {
    const std::string Near = NearestOption(Name);
    throw EUsage("unknown option \"" + Shown + "\"" + (Near.empty() ? " (see --help)" : " (did you mean --" + Near + "?)"));
}

}  // namespace

std::string NearestOption(const std::string& Name, bool ImageOnly) {
    if (Name.size() > 64) return {};
    std::string Best;
    size_t BestDistance = SIZE_MAX;
    auto Consider = [&](const std::string& Candidate) {
        const size_t D = EditDistance(Lower(Name), Candidate);
        if (D < BestDistance) BestDistance = D, Best = Candidate;
    };
    for (const TOption& O : Options()) {
        if (ImageOnly && !O.Image) continue;
        Consider(O.Name);
        if (O.Negatable && !ImageOnly) Consider("no-" + O.Name);
    }
    // Close enough to be a slip: two edits, or a third of the name.
    const size_t Allowed = std::max<size_t>(2, Best.size() / 3);
    return BestDistance <= Allowed && BestDistance < Name.size() ? Best : std::string();
}

bool IsImageOption(const std::string& Name) {
    bool Negated = false;
    const TOption* O = FindOption(Name, Negated);
    return O && O->Image && !Negated;
}

void ApplyImageOption(TJob& Job, const std::string& Name, const std::string& Value) {
    bool Negated = false;
    const TOption* O = FindOption(Name, Negated);
    if (!O || !O->Image || Negated) throw EUsage("--" + Name + ": not an option of one image");
    const std::string Shown = "--" + Name;
    if (O->Switch || O->Negatable) {
        // The switches and the two groups that a value turns on.
        // Of --gradient and --texture, whose values could be 0 and 1, only the
        // words turn the group off.
        const std::string V = Lower(Value);
        const bool On = V == "1" || V == "yes" || V == "true" || V == "on";
        const bool Off = (O->Switch && V == "0") || V == "no" || V == "false" || V == "off" || V == "none";
        if (O->Switch) {
            if (!On && !Off) throw EUsage(Shown + ": expected 0 or 1, got \"" + Value + "\"");
            O->Apply(Job, Shown, {}, On);
            return;
        }
        if (Off) return O->Apply(Job, Shown, {}, false);
    }
    O->Apply(Job, Shown, Value, true);
}

std::optional<TJob> ParseRenderArgs(int argc, char** argv) {
    TJob Job;
    bool OptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string A = argv[i];
        if (!OptionsEnded && A == "--") {
            OptionsEnded = true;
            continue;
        }
        if (OptionsEnded || A.size() < 2 || A[0] != '-') {
            if (Job.Document) throw EUsage("more than one document given (\"" + *Job.Document + "\", \"" + A + "\")");
            if (A.empty()) throw EUsage("an empty document name");
            Job.Document = A;
            continue;
        }
        if (A == "-h" || A == "--help") return std::nullopt;
        if (A == "--version") {
            Job.ShowVersion = true;
            return Job;
        }
        // "--name=value", "--name value", "-o FILE", "-oFILE", "-j N", "-jN".
        std::string Name, Shown = A;
        std::optional<std::string> Inline;
        if (A.starts_with("--")) {
            Name = A.substr(2);
            if (const size_t Equals = Name.find('='); Equals != std::string::npos) {
                Inline = Name.substr(Equals + 1);
                Name.erase(Equals);
                Shown = "--" + Name;
            }
        } else if (A[1] == 'o' || A[1] == 'j') {
            Name = A[1] == 'o' ? "output" : "jobs";
            Shown = A.substr(0, 2);
            if (A.size() > 2) Inline = A.substr(2);
        } else {
            UnknownOption(A, A.substr(1));
        }
        bool Negated = false;
        const TOption* O = FindOption(Name, Negated);
        if (!O) UnknownOption(Shown, Name);
        const bool TakesValue = !O->Switch && !Negated;
        if (!TakesValue && Inline) throw EUsage(Shown + ": takes no value");
        std::string Value;
        if (TakesValue) {
            if (Inline) {
                Value = *Inline;
            } else {
                if (i + 1 >= argc) throw EUsage(Shown + ": missing value");
                Value = argv[++i];
            }
        }
        O->Apply(Job, Shown, Value, !Negated);
    }
    if (Job.ListFonts) return Job;
    if (Job.TextFile && Job.CsvFile) throw EUsage("--text-file and --csv: give one of them");
    if (Job.ShardIndex || Job.ShardCount) {
        if (Job.ShardGiven) throw EUsage("--shard and --shard-index: give one of them");
        if (!Job.ShardCount) throw EUsage("--shard-index: give --shard-count as well");
        if (!Job.ShardIndex) throw EUsage("--shard-count: give --shard-index as well");
        if (*Job.ShardIndex >= *Job.ShardCount)
            throw EUsage("--shard-index: expected 0 to " + std::to_string(*Job.ShardCount - 1) + " for --shard-count " +
                         std::to_string(*Job.ShardCount) + ", got " + std::to_string(*Job.ShardIndex));
        Job.Shard = {*Job.ShardIndex + 1, *Job.ShardCount, true};
    }
    const bool Batch = Job.TextFile || Job.CsvFile;
    if ((Job.Shard.N > 1) && !Batch)
        throw EUsage(Job.Shard.FromZero ? "--shard-index: only with --text-file or --csv"
                                        : "--shard: only with --text-file or --csv");
    if (Job.Manifest && !Batch) throw EUsage("--manifest: only with --text-file or --csv");
    if (Job.SkipExisting && !Batch) throw EUsage("--skip-existing: only with --text-file or --csv");
    if (Job.TextColumn && !Job.CsvFile) throw EUsage("--text-column: only with --csv");
    if (Job.CsvDelimiter && !Job.CsvFile) throw EUsage("--csv-delimiter: only with --csv");
    if (Job.Output.empty()) {
        if (Job.SaveArt && !Job.TextFile && !Job.CsvFile) return Job;  // the document alone
        throw EUsage("no output file given (-o FILE)");
    }
    // Standard output by its name is standard output itself, so that what a
    // shell's >> appended to is kept, never replaced.
    if (Job.Output == "/dev/stdout" || Job.Output == "/dev/fd/1" || Job.Output == "/proc/self/fd/1") Job.Output = "-";
    if (Job.Output == "-") {
        if (!Job.FormatGiven) throw EUsage("-o -: give the format of standard output with --format png, jpg, gif or bmp");
        if (Job.Manifest) throw EUsage("--manifest: the files of a batch are listed; -o - writes none");
        if (Job.SkipExisting) throw EUsage("--skip-existing: -o - writes no file to find");
        return Job;
    }
    if (!Job.FormatGiven) {
        const auto Format = ExportFormatFromFileName(Job.Output);
        if (!Format)
            throw EUsage("-o: the output file must end in .jpg, .jpeg, .gif, .bmp or .png (or give --format)");
        Job.Format = *Format;
    }
    return Job;
}

namespace {

// Families: the installed families that the start-up font and the document's
// are matched against.
TArtSettings DocumentSettings(const TJob& Job, const std::vector<std::string>& Families) {
    TArtSettings S = StartupSettings(Families);
    if (Job.Document) {
        if (const TReadResult Check = CheckRegularFile(*Job.Document, MaxTextFileBytes); !Check)
            throw EFileError("Cannot open document " + *Job.Document + ": " + Check.Reason);
        S = ApplyDocument(S, ReadArtDocument(*Job.Document), Families, RenderSizeLimits);
    }
    return S;
}

// Whether the edits name a font file, which then replaces the font of the
// start-up settings and of the document whatever those are.
bool EditsNameFontFile(const std::vector<TEdit>& Edits) {
    TArtSettings Probe;
    for (const TEdit& E : Edits)
        if (!E.Switch) E.Apply(Probe);
    return IsFontFileName(Probe.FontName);
}

}  // namespace

TArtSettings DocumentSettings(const TJob& Job) { return DocumentSettings(Job, InstalledFamilies()); }

TArtSettings ApplyEdits(const TArtSettings& Base, const std::vector<TEdit>& Edits) {
    TArtSettings S = Base;
    for (const TEdit& E : Edits)
        if (E.Switch) E.Apply(S);
    for (const TEdit& E : Edits)
        if (!E.Switch) E.Apply(S);
    if (IsFontFileName(S.FontName)) CheckFontFile(S.FontName);
    return S;
}

TArtSettings JobSettings(const TJob& Job) {
    // The family list is most of what fontconfig costs at start-up; a font file
    // needs neither.
    static const std::vector<std::string> NoFamilies;
    const bool FontFile = EditsNameFontFile(Job.Edits);
    return ApplyEdits(DocumentSettings(Job, FontFile ? NoFamilies : InstalledFamilies()), Job.Edits);
}

std::string SafeFileText(const std::string& Text) {
    std::string Out;
    AppendSafeFileText(Out, Text);
    return Out;
}

std::string ReplaceAll(std::string S, const std::string& From, const std::string& To) {
    for (size_t At = S.find(From); At != std::string::npos; At = S.find(From, At + To.size()))
        S.replace(At, From.size(), To);
    return S;
}

namespace {

// A value shortened to Bytes: its start, whole characters only, "~" and the
// hash of the whole.
std::string ShortenedValue(const std::string& Value, size_t Bytes) {
    uint32_t Hash = 2166136261u;  // FNV-1a
    for (const char C : Value) Hash = (Hash ^ uint8_t(C)) * 16777619u;
    char Tail[16];
    std::snprintf(Tail, sizeof Tail, "~%08x", Hash);
    size_t Keep = Bytes - std::strlen(Tail);
    while (Keep > 0 && (uint8_t(Value[Keep]) & 0xC0) == 0x80) --Keep;
    return Value.substr(0, Keep) + Tail;
}

}  // namespace

std::string JoinNamePieces(const std::vector<TNamePiece>& Pieces) {
    // The pieces cut at the slashes, each with the part of the path it is in.
    struct TPiece {
        std::string Text;
        bool Value;
        size_t Part;
    };
    std::vector<TPiece> Cut;
    size_t Parts = 0;
    for (const TNamePiece& P : Pieces) {
        if (P.Value) {
            Cut.push_back({P.Text, true, Parts});
            continue;
        }
        for (size_t Start = 0;;) {
            const size_t Slash = P.Text.find('/', Start);
            Cut.push_back({P.Text.substr(Start, Slash - Start), false, Parts});
            if (Slash == std::string::npos) break;
            Cut.push_back({"/", false, SIZE_MAX});
            ++Parts;
            Start = Slash + 1;
        }
    }
    // A value keeps at least this much: a start and its hash.
    constexpr size_t Shortest = 16;
    for (size_t Part = 0; Part <= Parts; ++Part) {
        for (;;) {
            size_t Bytes = 0;
            TPiece* Longest = nullptr;
            for (TPiece& P : Cut) {
                if (P.Part != Part) continue;
                Bytes += P.Text.size();
                if (P.Value && P.Text.size() > Shortest && (!Longest || P.Text.size() > Longest->Text.size()))
                    Longest = &P;
            }
            if (Bytes <= MaxFileNameBytes || !Longest) break;
            // The longest alone may be too short to take all of the excess.
            const size_t Excess = Bytes - MaxFileNameBytes, Length = Longest->Text.size();
            Longest->Text = ShortenedValue(Longest->Text, Length > Excess ? std::max(Shortest, Length - Excess) : Shortest);
        }
    }
    std::string Name;
    for (const TPiece& P : Cut) Name += P.Text;
    return Name;
}

size_t LongestNamePart(const std::string& Name) {
    size_t Longest = 0;
    for (size_t Start = 0;;) {
        const size_t Slash = Name.find('/', Start);
        Longest = std::max(Longest, (Slash == std::string::npos ? Name.size() : Slash) - Start);
        if (Slash == std::string::npos) return Longest;
        Start = Slash + 1;
    }
}

std::vector<std::string> BatchOutputNames(const std::string& Pattern, const std::vector<std::string>& Lines) {
    const TNamePattern Compiled = TNamePattern::ForLines(Pattern);
    const size_t Digits = std::to_string(Lines.size()).size();
    std::vector<std::string> Names(Lines.size());
    for (size_t I = 0; I < Lines.size(); ++I) {
        std::string Number = std::to_string(I + 1);
        Number.insert(0, Digits - Number.size(), '0');
        Compiled.Expand(Names[I], Number, Lines[I]);
    }
    return Names;
}

std::string FileIdentity(const std::string& Name) {
    namespace fs = std::filesystem;
    std::error_code Error;
    fs::path Path = fs::absolute(Name, Error);
    if (Error) Path = Name;
    // The part that exists is resolved by the file system, links included;
    // the rest (a file still to be made) lexically.
    const fs::path Real = fs::weakly_canonical(Path, Error);
    return (Error ? Path.lexically_normal() : Real).string();
}

namespace {

// An existing device or pipe, which takes one image after another.
bool IsSpecialFile(const std::string& Name) {
    struct stat Info {};
    return stat(Name.c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
}

}  // namespace

std::string SingleOutputClash(const TJob& Job, const TArtSettings& Settings) {
    std::vector<std::pair<std::string, std::string>> Inputs;  // {what, file}
    if (Job.Document) Inputs.push_back({"the document", *Job.Document});
    if (Settings.Texture && !Settings.TextureFile.empty()) Inputs.push_back({"the texture", Settings.TextureFile});
    if (IsFontFileName(Settings.FontName)) Inputs.push_back({"the font file", Settings.FontName});
    const auto Same = [](const std::string& A, const std::string& B) {
        return !IsSpecialFile(A) && FileIdentity(A) == FileIdentity(B);
    };
    std::vector<std::pair<std::string, std::string>> Outputs;  // {option, file}
    if (!Job.Output.empty() && Job.Output != "-") Outputs.push_back({"-o", Job.Output});
    if (Job.SaveArt) Outputs.push_back({"--save-art", *Job.SaveArt});
    for (const auto& [Option, Output] : Outputs)
        for (const auto& [What, Input] : Inputs)
            if (Same(Output, Input) && !(Option == "--save-art" && What == "the document"))
                return Option + " " + Output + " would overwrite " + What + " " + Input;
    if (Outputs.size() == 2 && Same(Outputs[0].second, Outputs[1].second))
        return "-o " + Outputs[0].second + " and --save-art " + Outputs[1].second + " name one file";
    return {};
}

std::vector<std::vector<size_t>> GroupBySameFile(const std::vector<std::string>& Names) {
    std::vector<std::vector<size_t>> Groups;
    std::unordered_map<std::string, size_t> GroupOf;
    for (size_t I = 0; I < Names.size(); ++I) {
        struct stat Info {};
        const bool Special =
            stat(Names[I].c_str(), &Info) == 0 && !S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode);
        const auto [At, New] = GroupOf.try_emplace(FileIdentity(Names[I]), Groups.size());
        if (New || Special) {
            Groups.push_back({I});
        } else {
            Groups[At->second].push_back(I);
        }
    }
    return Groups;
}

std::string ReadInputFile(const std::string& FileName, const char* What) {
    std::string Bytes;
    if (FileName == "-") {
        // Standard input, whatever it is (a pipe, a file, a terminal), to its end.
        char Block[65536];
        for (;;) {
            const size_t Count = std::fread(Block, 1, sizeof Block, stdin);
            if (Count > 0 && Bytes.size() + Count > MaxTextFileBytes)
                throw EFileError(std::string("Cannot read the ") + What + " from standard input: it is larger than " +
                                 std::to_string(MaxTextFileBytes >> 20) + " MiB");
            Bytes.append(Block, Count);
            if (Count < sizeof Block) break;
        }
        if (std::ferror(stdin))
            throw EFileError(std::string("Cannot read the ") + What + " from standard input: " + std::strerror(errno),
                             errno);
        return Bytes;
    }
    if (const TReadResult Read = ReadRegularFile(FileName, MaxTextFileBytes, Bytes); !Read)
        throw EFileError(std::string("Cannot open ") + What + " " + FileName + ": " + Read.Reason);
    return Bytes;
}

std::vector<std::string> ReadLines(const std::string& FileName) {
    const std::string Bytes = ReadInputFile(FileName, "text file");
    size_t At = 0;
    TLineReader Reader([&](char* Buffer, size_t Size) {
        const size_t Count = std::min(Size, Bytes.size() - At);
        std::memcpy(Buffer, Bytes.data() + At, Count);
        At += Count;
        return Count;
    });
    std::vector<std::string> Lines;
    for (std::string_view Line; Reader.Next(Line);) Lines.emplace_back(Line);
    return Lines;
}

}  // namespace kalvero
